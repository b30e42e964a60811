/*
 * Splits the items into batches once, then coordinates workers and the consumer through two
 * counters under one mutex: next_, moved on by Claim, and taken_, moved on by TakeNextBatch. A
 * worker claims a batch, reserves bytes for it and finishes it. Take waits for that finish and
 * returns the previous batch's bytes, which lets held-up workers go on.
 */
#include "app/ordered_workers.h"

OrderedWorkers::OrderedWorkers(const std::vector<uint64_t>& sizes, unsigned threads,
                               uint64_t largeFile)
    : threads_(threads), budget_((uint64_t{32} << 20) + threads * 2 * largeFile) {
  uint64_t bytes = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    // Tested before the item is added, so a batch may pass kBatchBytes by its last item: three
    // items of 40 KiB give a batch of two (80 KiB) and a batch of one.
    const bool full = batchStart_.empty() || bytes >= kBatchBytes ||
                      i - batchStart_.back() == kBatchFiles || sizes[i] == kUnknownSize;
    if (full) {
      batchStart_.push_back(i);
      bytes = 0;
    }
    // An item of unknown size stands alone: the next one begins a batch.
    bytes = sizes[i] == kUnknownSize ? kBatchBytes : bytes + sizes[i];
  }
  slots_.resize(batchStart_.size());
  // Gives the last batch its end in Claim, and keeps batchStart_[taken_] readable there when the
  // consumer already waits for the last batch.
  batchStart_.push_back(sizes.size());
}

void OrderedWorkers::Start(void (*work)(void*), void* context) {
  for (unsigned i = 0; i < threads_; ++i) {
    auto worker = std::make_unique<platform::Thread>();
    if (!worker->Start(work, context)) break;  // fewer workers; the consumer copes
    workers_.push_back(std::move(worker));
  }
}

OrderedWorkers::~OrderedWorkers() {
  {
    // Under the mutex, so that no worker tests stopping_ and then falls asleep after the wake.
    platform::MutexGuard guard(mutex_);
    stopping_ = true;
    workersWake_.WakeAll();
  }
  for (auto& worker : workers_) worker->Join();
}

bool OrderedWorkers::Claim(size_t* batch, size_t* first, size_t* end) {
  platform::MutexGuard guard(mutex_);
  // The consumer's next batch begins at batchStart_[taken_] and is always
  // admitted.
  while (!stopping_ && next_ < slots_.size() &&
         batchStart_[next_] >= batchStart_[taken_] + kMaxAhead) {
    ++workersWaiting_;
    workersWake_.Wait(mutex_);
    --workersWaiting_;
  }
  if (stopping_ || next_ >= slots_.size()) return false;
  *batch = next_++;
  *first = batchStart_[*batch];
  *end = batchStart_[*batch + 1];
  return true;
}

void OrderedWorkers::Reserve(size_t batch, uint64_t bytes) {
  platform::MutexGuard guard(mutex_);
  // Bytes come back only as the consumer moves on, so holding up the batch it waits for would stop
  // both sides.
  while (!stopping_ && inFlight_ + bytes > budget_ && batch > taken_) {
    ++workersWaiting_;
    workersWake_.Wait(mutex_);
    --workersWaiting_;
  }
  inFlight_ += bytes;
  slots_[batch].reserved += bytes;
}

void OrderedWorkers::Finish(size_t batch) {
  platform::MutexGuard guard(mutex_);
  slots_[batch].done = true;
  if (consumerWaiting_) consumerWakes_.WakeAll();
}

void OrderedWorkers::Take(size_t item) {
  // Items are taken in order: only the first of a batch waits (an item
  // skipped would not leave its batch behind).
  while (taken_ < slots_.size() && item >= batchStart_[taken_]) TakeNextBatch();
}

void OrderedWorkers::TakeNextBatch() {
  platform::MutexGuard guard(mutex_);
  if (taken_ > 0) {
    Slot& last = slots_[taken_ - 1];
    inFlight_ -= last.reserved;
    last.reserved = 0;
  }
  Slot& slot = slots_[taken_++];
  // Waiters in Claim and Reserve need different changes, so all of them test again.
  if (workersWaiting_ > 0) workersWake_.WakeAll();
  consumerWaiting_ = true;
  while (!slot.done) consumerWakes_.Wait(mutex_);
  consumerWaiting_ = false;
}
