#include "app/pack_pipeline.h"

#include "app/flow_support.h"
#include "archive/encoder_chain.h"
#include "archive/file_list.h"
#include "file/raw_file.h"
#include "platform/clock.h"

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

PackPipeline::PackPipeline(EFileListNode& root, unsigned threads, bool allowRawFallback)
    : allowRawFallback_(allowRawFallback),
      maxInFlight_(2 * size_t{threads} + 2),
      // Plain and coded bytes of the files in flight: room for every worker
      // to hold a large-ish file while finished ones wait for the flow.
      budget_(32 * (uint64_t{1} << 20) + threads * 2 * kLargeFile) {
  std::vector<EFileListItem*> items;
  Gather(root, items);
  jobs_.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) jobs_[i].item = items[i];
  for (unsigned i = 0; i < threads; ++i) {
    auto worker = std::make_unique<platform::Thread>();
    if (!worker->Start(WorkerEntry, this)) break;  // fewer workers; the flow copes
    workers_.push_back(std::move(worker));
  }
}

PackPipeline::~PackPipeline() {
  {
    platform::MutexGuard guard(mutex_);
    stopping_ = true;
    changed_.WakeAll();
  }
  for (auto& worker : workers_) worker->Join();
}

void PackPipeline::WorkerEntry(void* pipeline) { static_cast<PackPipeline*>(pipeline)->Work(); }

void PackPipeline::Work() {
  EncoderChain chain;  // this worker's coders, kept from file to file
  for (;;) {
    Job* job;
    {
      platform::MutexGuard guard(mutex_);
      // Jobs are taken in order, so that the flow never waits for a file
      // that nobody codes while later ones are done.
      while (!stopping_ && nextJob_ < jobs_.size() && nextJob_ >= taken_ + maxInFlight_) {
        changed_.Wait(mutex_);
      }
      if (stopping_ || nextJob_ >= jobs_.size()) return;
      job = &jobs_[nextJob_++];
    }
    Code(*job, chain);
  }
}

void PackPipeline::Code(Job& job, EncoderChain& chain) {
  Result& r = job.result;
  ERawFile file;
  uint64_t size = kUnknownLength64;
  if (OpenItemFile(file, *job.item, fileRead | fileShareRead) == resultSuccess) {
    size = file.GetLength64();
  }
  // Plain bytes, the coded ones and perhaps a second coding.
  const uint64_t need = size != kUnknownLength64 && size <= kLargeFile ? 3 * size + 64 : 0;
  {
    platform::MutexGuard guard(mutex_);
    // The file the flow takes next (or waits for) is always admitted, so
    // that the flow moves on.
    while (need != 0 && !stopping_ && inFlight_ + need > budget_ &&
           static_cast<size_t>(&job - jobs_.data()) > taken_) {
      changed_.Wait(mutex_);
    }
    if (need != 0) {
      inFlight_ += need;
      job.reserved = need;
    }
  }
  if (need != 0) {
    const auto total = static_cast<uint32_t>(size);
    std::vector<uint8_t> data(total);
    if (total == 0 || file.Read(data.data(), total) == total) {
      const uint32_t type = job.item->encodeType;
      const char* password = job.item->password.GetText();
      const uint64_t t0 = platform::ReadPerformanceCounter();
      bool ok = EncodeFileData(chain, type, password, data.data(), total, kCopyChunkSize, &r.content) ==
                resultSuccess;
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
  }
  if (!r.coded) r.content = std::vector<uint8_t>();
  platform::MutexGuard guard(mutex_);
  job.done = true;
  changed_.WakeAll();
}

const PackPipeline::Result& PackPipeline::Take(const EFileListItem& item) {
  static const Result kByTheFlow;  // for an item the pipeline does not know
  platform::MutexGuard guard(mutex_);
  // The previous file's bytes are given back.
  if (taken_ > 0) {
    Job& previous = jobs_[taken_ - 1];
    previous.result = Result();
    inFlight_ -= previous.reserved;
    previous.reserved = 0;
  }
  if (taken_ >= jobs_.size() || jobs_[taken_].item != &item || workers_.empty()) {
    return kByTheFlow;
  }
  Job& job = jobs_[taken_++];
  changed_.WakeAll();
  while (!job.done) changed_.Wait(mutex_);
  return job.result;
}
