#include "app/pack_pipeline.h"

#include "app/chunked_copy.h"
#include "archive/content_digest.h"
#include "archive/encoder_chain.h"
#include "archive/file_list.h"
#include "base/check.h"
#include "file/raw_file.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/text.h"

ResultCode OpenItemFile(ERawFile& file, EFileListItem& item, unsigned flags, uint64_t* size) {
  // Opened by the handle alone: nothing needs the full path name.
  const bool bySystemPath = !item.systemPath.empty();
  const platform::FileHandle handle =
      platform::FileOpen(bySystemPath ? item.systemPath.c_str() : item.path.GetText(), flags,
                         bySystemPath ? platform::nameSystem : platform::nameCodePage, size);
  if (handle == platform::kInvalidFile) return resultGeneralError;
  file.Adopt(handle, flags);
  return resultSuccess;
}

void CodeFile(EFileListItem& item, const char* storedPath, const CodingRules& rules,
              EncoderChain& chain, std::vector<uint8_t>& data, CodedFile* out) {
  CodedFile& r = *out;
  r = CodedFile();
  chain.SetSearch(rules.search);
  uint64_t size = kInvalidPosition;
  {
    // Read whole and closed before anything is coded, so that what the
    // open allocated leaves no hole behind the coded bytes, which the flow
    // keeps until it takes them (the heap's search walks past every hole).
    ERawFile file;
    if (OpenItemFile(file, item, fileRead | fileShareRead, &size) != resultSuccess) {
      r.reason = platform::DescribeLastError();
      return;
    }
    // Held whole with 32-bit counts: a larger file streams, whatever the rules.
    if (size > rules.largeFile || size > UINT32_MAX) {
      r.outcome = CodedFile::tooLarge;
      return;
    }
    data.resize(static_cast<uint32_t>(size));
    if (size != 0 && file.Read(data.data(), static_cast<unsigned>(size)) != size) return;
  }
  const auto total = static_cast<uint32_t>(size);
  const char* password = item.password.GetText();
  const uint64_t t0 = platform::ReadPerformanceCounter();
  uint32_t type = item.encodeType;
  if (rules.sampleFirst) type = PredictEncodeType(chain, type, data.data(), total, &r.content);
  // Memory that ran out leaves the file to the flow's streaming, which
  // needs little.
  const char* name = storedPath;
  if (EncodeFileData(chain, type, password, name, data.data(), total, kCodingPieceSize,
                     &r.content) != resultSuccess) {
    r.outcome = CodedFile::tooLarge;
    return;
  }
  r.milliseconds = MillisecondsBetween(t0, platform::ReadPerformanceCounter());
  r.encodeType = rules.rawFallback ? FallbackEncodeType(type, total, r.content.size()) : type;
  if (r.encodeType != type &&
      EncodeFileData(chain, r.encodeType, password, name, data.data(), total, kCodingPieceSize,
                     &r.content) != resultSuccess) {
    r.outcome = CodedFile::tooLarge;
    return;
  }
  r.digest = DigestOf(data.data(), total);
  r.total = total;
  r.outcome = CodedFile::coded;
}

PackPipeline::PackPipeline(std::vector<EFileListItem*> items, const std::vector<uint64_t>& sizes,
                           const std::vector<std::string>& paths, unsigned threads,
                           const CodingRules& rules)
    : items_(std::move(items)),
      sizes_(sizes),
      paths_(paths),
      results_(items_.size()),
      rules_(rules) {
  workers_ = std::make_unique<OrderedWorkers>(sizes_, threads, rules.largeFile);
  workers_->Start(WorkerEntry, this);
}

PackPipeline::~PackPipeline() = default;

void PackPipeline::WorkerEntry(void* context) {
  auto& pipeline = *static_cast<PackPipeline*>(context);
  EncoderChain chain;         // this worker's coders, kept from file to file
  std::vector<uint8_t> data;  // and its buffer for a file's bytes
  size_t batch, first, end;
  while (pipeline.workers_->Claim(&batch, &first, &end)) {
    for (size_t i = first; i < end; ++i) {
      // Plain bytes, the coded ones and perhaps a second coding.
      pipeline.workers_->Reserve(batch, 3 * pipeline.sizes_[i] + 64);
      CodeFile(*pipeline.items_[i], pipeline.paths_[i].c_str(), pipeline.rules_, chain, data,
               &pipeline.results_[i]);
    }
    pipeline.workers_->Finish(batch);
  }
}

const CodedFile& PackPipeline::Take(size_t job) {
  TESSARC_CHECK(job == next_ && job < results_.size(), "a coded file taken out of order");
  if (job > 0) results_[job - 1] = CodedFile();  // its bytes are given back
  workers_->Take(job);
  ++next_;
  return results_[job];
}
