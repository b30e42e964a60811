// Locks and thread primitives of the platform layer.
#ifndef TESSARC_PLATFORM_THREAD_H_
#define TESSARC_PLATFORM_THREAD_H_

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

}  // namespace platform

#endif  // TESSARC_PLATFORM_THREAD_H_
