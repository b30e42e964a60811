#include "app/pack_pipeline.h"

#include "app/chunked_copy.h"
#include "archive/encoder_chain.h"
#include "archive/file_list.h"
#include "file/raw_file.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace {

void Gather(EFileListNode& node, std::vector<EFileListItem*>& items) {
  for (unsigned i = 0; i < node.GetItemCount(); ++i) {
    EFileListItem* item = node.GetItemAt(i);
    if (item->IsDirectory()) {
      if (item->child != nullptr) Gather(*item->child, items);
    } else if (!item->isLink) {  // the flow stores a link itself
      items.push_back(item);
    }
  }
}

}  // namespace

ResultCode OpenItemFile(ERawFile& file, EFileListItem& item, unsigned flags) {
  if (item.systemPath.empty()) return file.Open(item.path.GetText(), flags);
  const platform::FileHandle handle =
      platform::FileOpen(item.systemPath.c_str(), flags, platform::nameSystem);
  if (handle == platform::kInvalidFile) return resultGeneralError;
  const ResultCode result = file.Attach(handle, flags);
  platform::FileClose(handle);  // Attach keeps a duplicate
  return result;
}

static_assert(EFileListItem::kUnknownSize == OrderedWorkers::kUnknownSize,
              "a size the walk did not see is one the workers do not know");

PackPipeline::PackPipeline(EFileListNode& root, unsigned threads, bool allowRawFallback)
    : allowRawFallback_(allowRawFallback) {
  std::vector<EFileListItem*> items;
  Gather(root, items);
  jobs_.resize(items.size());
  std::vector<uint64_t> sizes(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    jobs_[i].item = items[i];
    sizes[i] = items[i]->sizeSeen;
  }
  workers_ = std::make_unique<OrderedWorkers>(sizes, threads, kLargeFile);
  workers_->Start(WorkerEntry, this);
}

PackPipeline::~PackPipeline() = default;

void PackPipeline::WorkerEntry(void* context) {
  auto& pipeline = *static_cast<PackPipeline*>(context);
  EncoderChain chain;         // this worker's coders, kept from file to file
  std::vector<uint8_t> data;  // and its buffer for a file's bytes
  size_t batch, first, end;
  while (pipeline.workers_->Claim(&batch, &first, &end)) {
    for (size_t i = first; i < end; ++i) pipeline.Code(i, batch, chain, data);
    pipeline.workers_->Finish(batch);
  }
}

void PackPipeline::Code(size_t index, size_t batch, EncoderChain& chain,
                        std::vector<uint8_t>& data) {
  Job& job = jobs_[index];
  Result& r = job.result;
  uint64_t size = kUnknownLength64;
  bool read = false;
  {
    // Read whole and closed before anything is coded, so that what the
    // open allocated leaves no hole behind the coded bytes, which the flow
    // keeps until it takes them (the heap's search walks past every hole).
    ERawFile file;
    if (OpenItemFile(file, *job.item, fileRead | fileShareRead) == resultSuccess) {
      size = file.GetLength64();
    }
    if (size != kUnknownLength64 && size <= kLargeFile) {
      // Plain bytes, the coded ones and perhaps a second coding.
      workers_->Reserve(batch, 3 * size + 64);
      data.resize(static_cast<uint32_t>(size));
      read = size == 0 || file.Read(data.data(), static_cast<unsigned>(size)) == size;
    }
  }
  if (read) {
    const auto total = static_cast<uint32_t>(size);
    const uint32_t type = job.item->encodeType;
    const char* password = job.item->password.GetText();
    const uint64_t t0 = platform::ReadPerformanceCounter();
    bool ok = EncodeFileData(chain, type, password, data.data(), total, kCopyChunkSize,
                             &r.content) == resultSuccess;
    r.milliseconds = MillisecondsBetween(t0, platform::ReadPerformanceCounter());
    r.encodeType = type;
    // Coded data (with its checksum) no smaller than the file: stored
    // again without the coder, as the flow's fallback does.
    if (ok && allowRawFallback_ && IsCompressed(type) && r.content.size() >= total) {
      r.encodeType = type == encodeZelkaCode ? encodeRaw : encodeBshfCrypt;
      r.fellBack = true;
      ok = EncodeFileData(chain, r.encodeType, password, data.data(), total, kCopyChunkSize,
                          &r.content) == resultSuccess;
    }
    r.total = total;
    r.coded = ok;
  }
  if (!r.coded) r.content = std::vector<uint8_t>();
}

const PackPipeline::Result& PackPipeline::Take(const EFileListItem& item) {
  static const Result kByTheFlow;                     // for an item the pipeline does not know
  if (next_ > 0) jobs_[next_ - 1].result = Result();  // its bytes are given back
  if (next_ >= jobs_.size() || jobs_[next_].item != &item || !workers_->HasWorkers()) {
    return kByTheFlow;
  }
  workers_->Take(next_);
  return jobs_[next_++].result;
}
