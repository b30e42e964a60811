// OrderedWorkers: the bookkeeping both pipelines share. Items 0 to n - 1
// are grouped into batches of consecutive items (up to kBatchBytes of
// expected size or kBatchFiles items: a small item costs a share of one
// hand-over, not one of its own; an item of unknown size is a batch of its
// own). Worker threads claim the batches in order and one consumer (the
// flow) takes the items in the same order. The bytes the batches in flight
// hold stay within a budget (32 MiB, plus twice the largest file a worker
// takes per worker), and workers claim no batch that begins kMaxAhead items
// or more ahead of the consumer: far enough that, while the consumer waits
// for one long item, the other workers go on with many short ones. The batch the consumer
// takes next is always admitted, so the consumer never waits for a batch
// that nobody may start.
//
// The owner keeps the items' data in a vector of its own, indexed alike, and
// declares its OrderedWorkers last, so that the workers are stopped and
// joined before the data they use goes away.
#ifndef TESSARC_APP_ORDERED_WORKERS_H_
#define TESSARC_APP_ORDERED_WORKERS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/thread.h"

class OrderedWorkers {
 public:
  // Items the workers may run ahead of the consumer: enough batches for
  // many workers, few enough that what they hold stays small.
  static constexpr size_t kMaxAhead = 4096;
  static constexpr uint64_t kBatchBytes = 64u << 10;
  static constexpr size_t kBatchFiles = 64;
  static constexpr uint64_t kUnknownSize = ~uint64_t{0};

  // One item per size (kUnknownSize where it is not known), for threads
  // workers; largeFile is the size of the largest file a worker takes.
  OrderedWorkers(const std::vector<uint64_t>& sizes, unsigned threads, uint64_t largeFile);
  // Stops the workers (jobs not yet claimed are dropped) and joins them.
  ~OrderedWorkers();
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  // Starts the workers, each running work(context) until Claim returns
  // false; fewer when the system will not start more. Call it once the
  // owner's data, and the pointer by which work reaches this, are set.
  void Start(void (*work)(void*), void* context);

  // False when no worker runs: the consumer does every job itself.
  [[nodiscard]] bool HasWorkers() const { return !workers_.empty(); }

  // Worker side. Claims the next batch in order, its items first to end - 1,
  // waiting while it begins kMaxAhead items or more ahead of the consumer;
  // false when none is left or the workers stop.
  [[nodiscard]] bool Claim(size_t* batch, size_t* first, size_t* end);
  // Counts bytes against the budget for batch, waiting until they fit (or
  // until batch is the one the consumer takes next, or the workers stop).
  void Reserve(size_t batch, uint64_t bytes);
  // Marks batch done.
  void Finish(size_t batch);

  // Consumer side. Takes item, the next in order, waiting until its batch is
  // done; at the first item of a batch the bytes of the batch before are
  // given back. The consumer may drop an item's data once it takes the next.
  void Take(size_t item);

 private:
  // Gives back the bytes of the batch taken last and takes the next one,
  // waiting until it is done.
  void TakeNextBatch();

  struct Slot {
    bool done = false;
    uint64_t reserved = 0;
  };

  std::vector<Slot> slots_;         // one per batch
  std::vector<size_t> batchStart_;  // each batch's first item, then the item count
  const unsigned threads_;
  const uint64_t budget_;

  // Workers and the consumer wait on conditions of their own, and a change
  // wakes only the side that waits for it: with many workers, a job done
  // must not wake every one of them.
  platform::Mutex mutex_;
  platform::Condition workersWake_;
  platform::Condition consumerWakes_;
  unsigned workersWaiting_ = 0;
  bool consumerWaiting_ = false;
  size_t next_ = 0;        // the next batch a worker claims
  size_t taken_ = 0;       // batches the consumer has taken
  uint64_t inFlight_ = 0;  // bytes reserved by batches not yet given back
  bool stopping_ = false;
  std::vector<std::unique_ptr<platform::Thread>> workers_;
};

#endif  // TESSARC_APP_ORDERED_WORKERS_H_
