#include "app/extract_pipeline.h"

#include <cstring>

#include "app/flow_support.h"
#include "archive/zelka_archive.h"
#include "file/raw_file.h"
#include "platform/clock.h"

ExtractPipeline::ExtractPipeline(const char* archivePath, std::vector<Job> jobs, unsigned threads)
    : archivePath_(archivePath) {
  slots_.resize(jobs.size());
  uint64_t batchBytes = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const bool full = !batchStart_.empty() &&
                      (batchBytes >= kBatchBytes || i - batchStart_.back() == kBatchFiles);
    if (batchStart_.empty() || full) {
      batchStart_.push_back(i);
      batchBytes = 0;
    }
    batchBytes += jobs[i].fileSize;
    slots_[i].job = std::move(jobs[i]);
  }
  const size_t batches = batchStart_.size();
  batchStart_.push_back(slots_.size());
  workers_ = std::make_unique<OrderedWorkers>(batches, threads, kLargeFile);
  workers_->Start(WorkerEntry, this);
}

ExtractPipeline::~ExtractPipeline() = default;

void ExtractPipeline::WorkerEntry(void* context) {
  auto& pipeline = *static_cast<ExtractPipeline*>(context);
  // This worker's own view of the archive, and the levels it stands in.
  ERawFile file;
  ZELKAArchive archive;
  const bool usable =
      file.Open(pipeline.archivePath_.c_str(), fileRead | fileShareRead) == resultSuccess &&
      archive.Open(&file, nullptr) == resultSuccess;
  std::vector<std::string> at;
  size_t batch;
  while (pipeline.workers_->Claim(&batch)) {
    for (size_t i = pipeline.batchStart_[batch]; usable && i < pipeline.batchStart_[batch + 1]; ++i) {
      pipeline.Decode(i, batch, archive, at);
    }
    pipeline.workers_->Finish(batch);
  }
  (void)archive.Close();
}

void ExtractPipeline::Decode(size_t index, size_t batch, ZELKAArchive& archive,
                             std::vector<std::string>& at) {
  Slot& slot = slots_[index];
  const Job& job = slot.job;
  if (job.fileSize > kLargeFile) return;  // the flow's
  // Up to the levels both share, then down to the job's.
  size_t common = 0;
  while (common < at.size() && common < job.levels.size() && at[common] == job.levels[common]) {
    ++common;
  }
  while (at.size() > common) {
    (void)archive.AscendFile();  // nothing is written while reading
    at.pop_back();
  }
  while (at.size() < job.levels.size()) {
    if (archive.DescendFile(job.levels[at.size()].c_str(), nullptr) != resultSuccess) return;
    at.push_back(job.levels[at.size()]);
  }
  workers_->Reserve(batch, 2 * job.fileSize + 64);
  Result& r = slot.result;
  const uint64_t t0 = platform::ReadPerformanceCounter();
  r.opened = archive.OpenFileData(job.name.c_str(),
                                  job.hasPassword ? job.password.c_str() : nullptr) == resultSuccess;
  if (r.opened) {
    // The reads the flow's chunked copy makes, up to the first short one.
    r.total = archive.GetLength();
    r.bytes.resize(r.total);
    uint32_t done = 0;
    while (done < r.total) {
      const uint32_t chunk = r.total - done < kCopyChunkSize ? r.total - done : kCopyChunkSize;
      const uint32_t n = archive.Read(r.bytes.data() + done, chunk);
      done += n;
      if (n < chunk) break;
    }
    r.bytes.resize(done);
    r.checksumHeld = archive.CloseFileData() == resultSuccess;
  }
  r.milliseconds = MillisecondsBetween(t0, platform::ReadPerformanceCounter());
  r.handled = true;
}

const ExtractPipeline::Result& ExtractPipeline::Take(const char* name) {
  static const Result kByTheFlow;
  if (next_ > 0) slots_[next_ - 1].result = Result();  // its bytes are given back
  if (next_ >= slots_.size() || slots_[next_].job.name != name || !workers_->HasWorkers()) {
    return kByTheFlow;
  }
  if (next_ == batchStart_[batchesTaken_]) {
    // The first file of a batch: the budget of the one before is free.
    (void)workers_->ReleaseLast();
    workers_->TakeNext();
    ++batchesTaken_;
  }
  return slots_[next_++].result;
}
