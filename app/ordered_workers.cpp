#include "app/ordered_workers.h"

OrderedWorkers::OrderedWorkers(size_t count, unsigned threads, uint64_t largeFile)
    : slots_(count), threads_(threads), budget_((uint64_t{32} << 20) + threads * 2 * largeFile) {}

void OrderedWorkers::Start(void (*work)(void*), void* context) {
  for (unsigned i = 0; i < threads_; ++i) {
    auto worker = std::make_unique<platform::Thread>();
    if (!worker->Start(work, context)) break;  // fewer workers; the consumer copes
    workers_.push_back(std::move(worker));
  }
}

OrderedWorkers::~OrderedWorkers() {
  {
    platform::MutexGuard guard(mutex_);
    stopping_ = true;
    workersWake_.WakeAll();
  }
  for (auto& worker : workers_) worker->Join();
}

bool OrderedWorkers::Claim(size_t* job) {
  platform::MutexGuard guard(mutex_);
  while (!stopping_ && next_ < slots_.size() && next_ >= taken_ + kMaxAhead) {
    ++workersWaiting_;
    workersWake_.Wait(mutex_);
    --workersWaiting_;
  }
  if (stopping_ || next_ >= slots_.size()) return false;
  *job = next_++;
  return true;
}

void OrderedWorkers::Reserve(size_t job, uint64_t bytes) {
  platform::MutexGuard guard(mutex_);
  while (!stopping_ && inFlight_ + bytes > budget_ && job > taken_) {
    ++workersWaiting_;
    workersWake_.Wait(mutex_);
    --workersWaiting_;
  }
  inFlight_ += bytes;
  slots_[job].reserved += bytes;
}

void OrderedWorkers::Finish(size_t job) {
  platform::MutexGuard guard(mutex_);
  slots_[job].done = true;
  if (consumerWaiting_) consumerWakes_.WakeAll();
}

size_t OrderedWorkers::ReleaseLast() {
  platform::MutexGuard guard(mutex_);
  if (taken_ > 0) {
    Slot& last = slots_[taken_ - 1];
    inFlight_ -= last.reserved;
    last.reserved = 0;
    if (workersWaiting_ > 0) workersWake_.WakeAll();
  }
  return taken_;
}

void OrderedWorkers::TakeNext() {
  platform::MutexGuard guard(mutex_);
  Slot& slot = slots_[taken_++];
  if (workersWaiting_ > 0) workersWake_.WakeAll();
  consumerWaiting_ = true;
  while (!slot.done) consumerWakes_.Wait(mutex_);
  consumerWaiting_ = false;
}
