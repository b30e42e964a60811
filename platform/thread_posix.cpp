/*
 * Builds POSIX mutexes and condition variables inside their owners' storage_ bytes; the
 * constructors create them in place and the other methods reach them through AsMutex and
 * AsCondition. A Thread hands its own address to ThreadEntry::Run, which calls the stored routine
 * on the new thread.
 */
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <new>

#include "platform/thread.h"

namespace platform {

// Covers Mutex as well, whose storage_ has the same 64 bytes.
static_assert(sizeof(pthread_mutex_t) <= 64, "RecursiveLock storage too small");

static pthread_mutex_t* AsMutex(unsigned char* storage) {
  return reinterpret_cast<pthread_mutex_t*>(storage);
}

RecursiveLock::RecursiveLock() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (storage_) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

RecursiveLock::~RecursiveLock() { pthread_mutex_destroy(AsMutex(storage_)); }

void RecursiveLock::Enter() { pthread_mutex_lock(AsMutex(storage_)); }

void RecursiveLock::Leave() { pthread_mutex_unlock(AsMutex(storage_)); }

static_assert(sizeof(pthread_cond_t) <= 64, "Condition storage too small");

Mutex::Mutex() { pthread_mutex_init(new (storage_) pthread_mutex_t, nullptr); }

Mutex::~Mutex() { pthread_mutex_destroy(AsMutex(storage_)); }

void Mutex::Enter() { pthread_mutex_lock(AsMutex(storage_)); }

void Mutex::Leave() { pthread_mutex_unlock(AsMutex(storage_)); }

static pthread_cond_t* AsCondition(unsigned char* storage) {
  return reinterpret_cast<pthread_cond_t*>(storage);
}

Condition::Condition() { pthread_cond_init(new (storage_) pthread_cond_t, nullptr); }

Condition::~Condition() { pthread_cond_destroy(AsCondition(storage_)); }

void Condition::Wait(Mutex& mutex) {
  pthread_cond_wait(AsCondition(storage_), AsMutex(mutex.storage_));
}

void Condition::WakeAll() { pthread_cond_broadcast(AsCondition(storage_)); }

struct ThreadEntry {
  // Reads the routine from the Thread object itself, so that object must stay in place while the
  // thread starts.
  static void* Run(void* thread) {
    auto* t = static_cast<Thread*>(thread);
    t->routine_(t->argument_);
    return nullptr;
  }
};

bool Thread::Start(void (*routine)(void*), void* argument) {
  // One run at a time: a second Start fails until Join clears started_.
  if (started_) return false;
  // Stored before pthread_create, since the new thread may read them before that call returns.
  routine_ = routine;
  argument_ = argument;
  pthread_t id;
  if (pthread_create(&id, nullptr, ThreadEntry::Run, this) != 0) return false;
  static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "thread handle too large");
  handle_ = static_cast<uintptr_t>(id);
  started_ = true;
  return true;
}

void Thread::Join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

unsigned ProcessorCount() {
  cpu_set_t set;
  // Counts the affinity mask, so a process confined to 2 of 8 processors gets 2; if the call
  // fails, the online count serves instead.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure, which becomes 1.
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

}  // namespace platform
