#include "app/extract_pipeline.h"

#include "app/chunked_copy.h"
#include "archive/content_digest.h"
#include "base/check.h"
#include "file/read_ahead_file.h"
#include "platform/clock.h"

ExtractPipeline::ExtractPipeline(std::vector<Job> jobs) {
  slots_.resize(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) slots_[i].job = jobs[i];
}

std::unique_ptr<ExtractPipeline> ExtractPipeline::Start(const char* archivePath,
                                                        std::vector<Job> jobs, unsigned threads) {
  std::unique_ptr<ExtractPipeline> pipeline(new ExtractPipeline(std::move(jobs)));
  for (unsigned i = 0; i < threads; ++i) {
    auto file = std::make_unique<ERawFile>();
    if (file->Open(archivePath, fileRead | fileShareRead) != resultSuccess) return nullptr;
    pipeline->files_.push_back(std::move(file));
  }
  std::vector<uint64_t> sizes(pipeline->slots_.size());
  uint64_t largest = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    sizes[i] = pipeline->slots_[i].job.fileSize;
    largest = sizes[i] > largest ? sizes[i] : largest;
  }
  pipeline->workers_ = std::make_unique<OrderedWorkers>(sizes, threads, largest);
  pipeline->workers_->Start(WorkerEntry, pipeline.get());
  if (!pipeline->workers_->HasWorkers()) return nullptr;
  return pipeline;
}

ExtractPipeline::~ExtractPipeline() = default;

void ExtractPipeline::WorkerEntry(void* context) {
  auto& pipeline = *static_cast<ExtractPipeline*>(context);
  // At most one worker per file is started.
  ERawFile& file = *pipeline.files_[pipeline.nextFile_++];
  // The records of a batch lie close together: a block read serves many.
  EReadAheadFile reader(&file);
  DecoderChain chain;
  size_t batch, first, end;
  while (pipeline.workers_->Claim(&batch, &first, &end)) {
    for (size_t i = first; i < end; ++i) pipeline.Decode(i, batch, reader, chain);
    pipeline.workers_->Finish(batch);
  }
}

void ExtractPipeline::Decode(size_t index, size_t batch, VRBFileObject& file, DecoderChain& chain) {
  Slot& slot = slots_[index];
  const Job& job = slot.job;
  workers_->Reserve(batch, 2 * job.fileSize + 64);
  Result& r = slot.result;
  const uint64_t t0 = platform::ReadPerformanceCounter();
  DecodedFile decoded;
  DecodeFileRecord(chain, file, job.span, job.encodeType, job.password, job.name, job.fileSize,
                   kCopyChunkSize, &decoded);
  r.opened = decoded.opened;
  r.total = static_cast<uint32_t>(job.fileSize);
  r.bytes = std::move(decoded.bytes);
  r.checksumHeld = decoded.checksumHeld &&
                   (!job.hasDigest || DigestOf(r.bytes.data(), r.bytes.size()) == job.digest);
  r.sealFault = decoded.sealFault;
  r.milliseconds = MillisecondsBetween(t0, platform::ReadPerformanceCounter());
}

const ExtractPipeline::Result& ExtractPipeline::Take(size_t step) {
  TESSARC_CHECK(next_ < slots_.size() && slots_[next_].job.step == step,
                "decoded files are taken in the order of the plan");
  if (next_ > 0) slots_[next_ - 1].result = Result();  // its bytes are given back
  workers_->Take(next_);
  return slots_[next_++].result;
}
