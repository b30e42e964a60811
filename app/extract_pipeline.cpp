#include "app/extract_pipeline.h"

#include <cstring>

#include "app/chunked_copy.h"
#include "file/raw_file.h"
#include "platform/clock.h"

ExtractPipeline::ExtractPipeline(const char* archivePath, std::vector<Job> jobs, unsigned threads)
    : archivePath_(archivePath) {
  slots_.resize(jobs.size());
  std::vector<uint64_t> sizes(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    sizes[i] = jobs[i].fileSize;
    slots_[i].job = std::move(jobs[i]);
  }
  workers_ = std::make_unique<OrderedWorkers>(sizes, threads, kLargeFile);
  workers_->Start(WorkerEntry, this);
}

ExtractPipeline::~ExtractPipeline() = default;

void ExtractPipeline::WorkerEntry(void* context) {
  auto& pipeline = *static_cast<ExtractPipeline*>(context);
  // This worker's own view of the archive file, and its decoders.
  ERawFile file;
  const bool usable =
      file.Open(pipeline.archivePath_.c_str(), fileRead | fileShareRead) == resultSuccess;
  DecoderChain chain;
  size_t batch, first, end;
  while (pipeline.workers_->Claim(&batch, &first, &end)) {
    for (size_t i = first; usable && i < end; ++i) pipeline.Decode(i, batch, file, chain);
    pipeline.workers_->Finish(batch);
  }
}

void ExtractPipeline::Decode(size_t index, size_t batch, VRBFileObject& file, DecoderChain& chain) {
  Slot& slot = slots_[index];
  const Job& job = slot.job;
  if (!job.hasSpan || job.fileSize > kLargeFile) return;  // the flow's
  workers_->Reserve(batch, 2 * job.fileSize + 64);
  Result& r = slot.result;
  const uint64_t t0 = platform::ReadPerformanceCounter();
  DecodedFile decoded;
  DecodeFileRecord(chain, file, job.span, job.encodeType,
                   job.hasPassword ? job.password.c_str() : nullptr, job.fileSize, kCopyChunkSize,
                   &decoded);
  r.opened = decoded.opened;
  r.total = static_cast<uint32_t>(job.fileSize);
  r.bytes = std::move(decoded.bytes);
  r.checksumHeld = decoded.checksumHeld;
  r.milliseconds = MillisecondsBetween(t0, platform::ReadPerformanceCounter());
  r.handled = true;
}

const ExtractPipeline::Result& ExtractPipeline::Take(const char* name) {
  static const Result kByTheFlow;
  if (next_ > 0) slots_[next_ - 1].result = Result();  // its bytes are given back
  if (next_ >= slots_.size() || slots_[next_].job.name != name || !workers_->HasWorkers()) {
    return kByTheFlow;
  }
  workers_->Take(next_);
  return slots_[next_++].result;
}
