// The platform layer's threads, mutex and condition, as the pack's pipeline
// uses them: workers that take turns in a fixed order and hand results
// back under one lock.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Relay {
  platform::Mutex mutex;
  platform::Condition changed;
  unsigned turn = 0;  // whose turn it is
  unsigned workers = 0;
  unsigned rounds = 0;
  std::vector<unsigned> order;  // who went, in order
  unsigned sum = 0;             // plain increments under the lock
};

struct Worker {
  Relay* relay;
  unsigned id;
};

void TakeTurns(void* argument) {
  auto* w = static_cast<Worker*>(argument);
  Relay& r = *w->relay;
  for (unsigned round = 0; round < r.rounds; ++round) {
    platform::MutexGuard guard(r.mutex);
    while (r.turn % r.workers != w->id) r.changed.Wait(r.mutex);
    r.order.push_back(w->id);
    ++r.sum;
    ++r.turn;
    r.changed.WakeAll();
  }
}

TEST(ThreadTest, WorkersTakeTurnsUnderTheLockAndAreJoined) {
  Relay relay;
  relay.workers = 4;
  relay.rounds = 500;
  std::vector<Worker> args(relay.workers);
  std::vector<platform::Thread> threads(relay.workers);
  // Started in reverse, so that the turns, not the start order, decide.
  for (unsigned i = relay.workers; i-- > 0;) {
    args[i] = {&relay, i};
    ASSERT_TRUE(threads[i].Start(TakeTurns, &args[i]));
  }
  for (platform::Thread& t : threads) t.Join();
  ASSERT_EQ(relay.workers * relay.rounds, relay.order.size());
  for (size_t k = 0; k < relay.order.size(); ++k) ASSERT_EQ(k % relay.workers, relay.order[k]) << k;
  EXPECT_EQ(relay.workers * relay.rounds, relay.sum);
}

TEST(ThreadTest, ProcessorCountIsAtLeastOne) { EXPECT_GE(platform::ProcessorCount(), 1u); }

}  // namespace
