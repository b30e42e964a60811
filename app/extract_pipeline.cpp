#include "app/extract_pipeline.h"

#include <cstring>

#include "app/flow_support.h"
#include "archive/zelka_archive.h"
#include "file/raw_file.h"
#include "platform/clock.h"

ExtractPipeline::ExtractPipeline(const char* archivePath, std::vector<Job> jobs, unsigned threads)
    : archivePath_(archivePath),
      maxInFlight_(2 * size_t{threads} + 2),
      budget_(32 * (uint64_t{1} << 20) + threads * 2 * kLargeFile) {
  slots_.resize(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) slots_[i].job = std::move(jobs[i]);
  for (unsigned i = 0; i < threads; ++i) {
    auto worker = std::make_unique<platform::Thread>();
    if (!worker->Start(WorkerEntry, this)) break;  // fewer workers; the flow copes
    workers_.push_back(std::move(worker));
  }
}

ExtractPipeline::~ExtractPipeline() {
  {
    platform::MutexGuard guard(mutex_);
    stopping_ = true;
    changed_.WakeAll();
  }
  for (auto& worker : workers_) worker->Join();
}

void ExtractPipeline::WorkerEntry(void* pipeline) {
  static_cast<ExtractPipeline*>(pipeline)->Work();
}

void ExtractPipeline::Work() {
  // This worker's own view of the archive, and the levels it stands in.
  ERawFile file;
  ZELKAArchive archive;
  const bool usable = file.Open(archivePath_.c_str(), fileRead | fileShareRead) == resultSuccess &&
                      archive.Open(&file, nullptr) == resultSuccess;
  std::vector<std::string> at;
  for (;;) {
    Slot* slot;
    {
      platform::MutexGuard guard(mutex_);
      while (!stopping_ && next_ < slots_.size() && next_ >= taken_ + maxInFlight_) {
        changed_.Wait(mutex_);
      }
      if (stopping_ || next_ >= slots_.size()) break;
      slot = &slots_[next_++];
    }
    if (usable) Decode(*slot, archive, at);
    platform::MutexGuard guard(mutex_);
    slot->done = true;
    changed_.WakeAll();
  }
  (void)archive.Close();
}

void ExtractPipeline::Decode(Slot& slot, ZELKAArchive& archive, std::vector<std::string>& at) {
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
  const uint64_t need = 2 * job.fileSize + 64;
  {
    platform::MutexGuard guard(mutex_);
    // The file the flow takes next (or waits for) is always admitted.
    while (!stopping_ && inFlight_ + need > budget_ &&
           static_cast<size_t>(&slot - slots_.data()) > taken_) {
      changed_.Wait(mutex_);
    }
    inFlight_ += need;
    slot.reserved = need;
  }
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
  platform::MutexGuard guard(mutex_);
  if (taken_ > 0) {
    Slot& previous = slots_[taken_ - 1];
    previous.result = Result();
    inFlight_ -= previous.reserved;
    previous.reserved = 0;
  }
  if (taken_ >= slots_.size() || slots_[taken_].job.name != name || workers_.empty()) {
    return kByTheFlow;
  }
  Slot& slot = slots_[taken_++];
  changed_.WakeAll();
  while (!slot.done) changed_.Wait(mutex_);
  return slot.result;
}
