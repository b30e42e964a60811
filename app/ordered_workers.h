// OrderedWorkers: the bookkeeping both pipelines share. Jobs 0 to count - 1
// are claimed by worker threads in order and taken by one consumer (the
// flow) in the same order. The bytes the jobs in flight hold stay within a
// budget (32 MiB, plus twice the largest file a worker takes per worker),
// and workers run at most kMaxAhead jobs
// ahead of the consumer: far enough that, while the consumer waits for one
// long job, the other workers go on with many short ones. The job the
// consumer takes next is always admitted, so the consumer never waits for
// a job that nobody may start.
//
// The owner keeps the jobs' data in a vector of its own, indexed alike, and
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
  static constexpr size_t kMaxAhead = 1024;

  // count jobs for threads workers; largeFile is the size of the largest
  // file a worker takes.
  OrderedWorkers(size_t count, unsigned threads, uint64_t largeFile);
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

  // Worker side. Claims the next job in order, waiting while the workers
  // are kMaxAhead jobs ahead of the consumer; false when none is left or the
  // workers stop.
  [[nodiscard]] bool Claim(size_t* job);
  // Counts bytes against the budget for job, waiting until they fit (or
  // until job is the one the consumer takes next, or the workers stop).
  void Reserve(size_t job, uint64_t bytes);
  // Marks job done.
  void Finish(size_t job);

  // Consumer side. Gives back the bytes of the job taken last and returns
  // the job to take next (count when every job is taken).
  size_t ReleaseLast();
  // Takes the job ReleaseLast returned, waiting until it is done.
  void TakeNext();

 private:
  struct Slot {
    bool done = false;
    uint64_t reserved = 0;
  };

  std::vector<Slot> slots_;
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
  size_t next_ = 0;        // the next job a worker claims
  size_t taken_ = 0;       // jobs the consumer has taken
  uint64_t inFlight_ = 0;  // bytes reserved by jobs not yet given back
  bool stopping_ = false;
  std::vector<std::unique_ptr<platform::Thread>> workers_;
};

#endif  // TESSARC_APP_ORDERED_WORKERS_H_
