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
                                                        std::vector<Job> jobs, unsigned threads,
                                                        size_t levels) {
  std::unique_ptr<ExtractPipeline> pipeline(new ExtractPipeline(std::move(jobs)));
  pipeline->levels_ = std::make_unique<std::atomic<platform::DirectoryHandle>[]>(levels);
  for (size_t i = 0; i < levels; ++i) pipeline->levels_[i].store(nullptr);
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

ExtractPipeline::~ExtractPipeline() {
  // Workers waiting to write go on without: the workers then stop.
  platform::MutexGuard guard(writtenMutex_);
  stopping_ = true;
  writtenTaken_.WakeAll();
}

void ExtractPipeline::WorkerEntry(void* context) {
  auto& pipeline = *static_cast<ExtractPipeline*>(context);
  // At most one worker per file is started.
  ERawFile& file = *pipeline.files_[pipeline.nextFile_++];
  // The records of a batch lie close together: a block read serves many.
  EReadAheadFile reader(&file);
  DecoderChain chain;
  DecodedFile decoded;  // its buffer serves every file written here
  size_t batch, first, end;
  while (pipeline.workers_->Claim(&batch, &first, &end)) {
    for (size_t i = first; i < end; ++i) {
      pipeline.Decode(i, batch, reader, chain, &decoded);
      if (!pipeline.Write(i, first, decoded.bytes)) {
        pipeline.slots_[i].result.bytes = std::move(decoded.bytes);
      }
    }
    pipeline.workers_->Finish(batch);
  }
}

void ExtractPipeline::Decode(size_t index, size_t batch, VRBFileObject& file, DecoderChain& chain,
                             DecodedFile* decoded) {
  Slot& slot = slots_[index];
  const Job& job = slot.job;
  workers_->Reserve(batch, 2 * job.fileSize + 64);
  Result& r = slot.result;
  const uint64_t t0 = platform::ReadPerformanceCounter();
  DecodeFileRecord(chain, file, job.span, job.encodeType, job.password, job.name, job.fileSize,
                   kCopyChunkSize, decoded);
  const std::vector<uint8_t>& bytes = decoded->bytes;
  r.opened = decoded->opened;
  r.total = static_cast<uint32_t>(job.fileSize);
  r.delivered = bytes.size();
  r.checksumHeld = decoded->checksumHeld &&
                   (!job.hasDigest || DigestOf(bytes.data(), bytes.size()) == job.digest);
  r.sealFault = decoded->sealFault;
  r.milliseconds = MillisecondsBetween(t0, platform::ReadPerformanceCounter());
}

bool ExtractPipeline::Write(size_t index, size_t first, const std::vector<uint8_t>& bytes) {
  Slot& slot = slots_[index];
  Result& r = slot.result;
  const Job& job = slot.job;
  if (!job.writable || !r.opened || !r.checksumHeld || bytes.size() != job.fileSize) return false;
  if (written_.load() >= kMaxWritten && next_.load() < first) {
    platform::MutexGuard guard(writtenMutex_);
    ++waiting_;
    while (!stopping_ && written_.load() >= kMaxWritten && next_.load() < first) {
      wakeAt_ = first < wakeAt_ ? first : wakeAt_;
      writtenTaken_.Wait(writtenMutex_);
    }
    --waiting_;
    if (stopping_) return false;
  }
  ++written_;
  // Published before the flow takes any file of the level, withdrawn only
  // once it has taken them all: a directory seen here stays open while
  // this file is written.
  const platform::DirectoryHandle directory = levels_[job.level].load();
  auto output = directory != nullptr ? std::make_unique<TemporaryOutput>() : nullptr;
  if (output != nullptr && output->CreateUnnamed(directory)) {
    DecodedBytes from(&bytes, bytes.size());
    uint64_t done;
    if (CopyChunks(from, output->File(), job.fileSize, nullptr, kNoMessage, &done) ==
        copyComplete) {
      output->Finish(false, job.restore);
      r.written = std::move(output);
      return true;
    }
  }
  --written_;  // nothing written: the flow writes it
  return false;
}

const ExtractPipeline::Result& ExtractPipeline::Take(size_t step) {
  const size_t next = next_.load();
  TESSARC_CHECK(next < slots_.size() && slots_[next].job.step == step,
                "decoded files are taken in the order of the plan");
  if (next > 0) slots_[next - 1].result = Result();  // its bytes are given back
  workers_->Take(next);
  Result& r = slots_[next].result;
  next_.store(next + 1);
  if (r.written != nullptr) --written_;
  if (waiting_.load() > 0) {
    // Waiting workers go on once half the files were taken, or when the
    // flow reaches the batch one of them holds.
    platform::MutexGuard guard(writtenMutex_);
    if (written_.load() <= kMaxWritten / 2 || next + 1 >= wakeAt_) {
      wakeAt_ = SIZE_MAX;
      writtenTaken_.WakeAll();
    }
  }
  return r;
}

std::unique_ptr<TemporaryOutput> ExtractPipeline::TakeWritten() {
  const size_t next = next_.load();
  return next > 0 ? std::move(slots_[next - 1].result.written) : nullptr;
}

void ExtractPipeline::Publish(size_t level, platform::DirectoryHandle directory) {
  levels_[level].store(directory);
}
