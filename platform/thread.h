// Locks and thread primitives of the platform layer.
#ifndef TESSARC_PLATFORM_THREAD_H_
#define TESSARC_PLATFORM_THREAD_H_

#include <cstdint>

namespace platform {

// A re-entrant mutual-exclusion lock: the thread that holds it may enter it
// again and must leave it as often as it entered. It allocates nothing, so the
// heap itself can use it.
class RecursiveLock {
 public:
  RecursiveLock();
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void Enter();
  void Leave();

 private:
  alignas(8) unsigned char storage_[64];  // the system's lock object
};

// A plain mutual-exclusion lock, for use with Condition. Not re-entrant.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Enter();
  void Leave();

 private:
  friend class Condition;
  alignas(8) unsigned char storage_[64];  // the system's lock object
};

// Holds a Mutex for a scope.
class MutexGuard {
 public:
  explicit MutexGuard(Mutex& mutex) : mutex_(mutex) { mutex_.Enter(); }
  ~MutexGuard() { mutex_.Leave(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  Mutex& mutex_;
};

// A condition variable. Wait must be called with mutex held (once); it
// releases it while waiting and holds it again on return. Wake-ups may be
// spurious: wait in a loop over the condition.
class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  void Wait(Mutex& mutex);
  void WakeAll();

 private:
  alignas(8) unsigned char storage_[64];  // the system's condition object
};

// A thread running routine(argument) from Start until it returns; Join
// waits for that. A started thread must be joined before destruction.
class Thread {
 public:
  Thread() = default;
  ~Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when the system cannot start a thread.
  bool Start(void (*routine)(void*), void* argument);
  void Join();

 private:
  uintptr_t handle_ = 0;
  bool started_ = false;
  void (*routine_)(void*) = nullptr;
  void* argument_ = nullptr;
  friend struct ThreadEntry;
};

// The processors this process may run on (at least 1).
unsigned ProcessorCount();

}  // namespace platform

#endif  // TESSARC_PLATFORM_THREAD_H_
