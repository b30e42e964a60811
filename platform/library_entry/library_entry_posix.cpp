// The library's notifications on Linux: constructor and destructor for load
// and unload, an interposed pthread_create and a thread-specific key for the
// threads. The header describes the mapping and its limits.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>

#include "platform/library_entry/library_entry.h"
#include "platform/module.h"

namespace {

using CreateThreadFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

enum EntryState { entryLoading, entryAttached, entryDetached };

// Stands in for the loader lock; re-entrant like it, so that a notification
// may end the process (exit runs the destructor on the same thread).
// Initialised without code: pthread_create can be called before this
// library's constructor runs.
pthread_mutex_t g_entryLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
EntryState g_state = entryLoading;  // guarded by g_entryLock
pthread_key_t g_threadKey;          // set on threads that had their attach
bool g_haveThreadKey = false;       // written by the constructor only
// Threads made before the constructor began run as they are; those made
// later have their attach once process attach is done.
std::atomic<bool> g_loadBegun{false};

std::atomic<CreateThreadFunction> g_nextCreateThread{nullptr};

struct ThreadStart {
  void* (*routine)(void*);
  void* argument;
};

// The key's destructor: runs as a thread that had its attach ends.
void EndThread(void*) {
  pthread_mutex_lock(&g_entryLock);
  if (g_state == entryAttached) HandleLibraryNotification(platform::libraryThreadDetach);
  pthread_mutex_unlock(&g_entryLock);
}

void* StartThread(void* data) {
  const ThreadStart start = *static_cast<ThreadStart*>(data);
  free(data);
  pthread_mutex_lock(&g_entryLock);
  // The key is set first: a thread that had its attach must get its detach.
  if (g_state == entryAttached && pthread_setspecific(g_threadKey, &g_threadKey) == 0) {
    HandleLibraryNotification(platform::libraryThreadAttach);
  }
  pthread_mutex_unlock(&g_entryLock);
  return start.routine(start.argument);
}

CreateThreadFunction NextCreateThread() {
  CreateThreadFunction next = g_nextCreateThread.load(std::memory_order_acquire);
  if (next == nullptr) {
    next = reinterpret_cast<CreateThreadFunction>(dlsym(RTLD_NEXT, "pthread_create"));
    g_nextCreateThread.store(next, std::memory_order_release);
  }
  return next;
}

__attribute__((constructor)) void AttachProcess() {
  g_loadBegun.store(true, std::memory_order_release);
  pthread_mutex_lock(&g_entryLock);
  g_haveThreadKey = pthread_key_create(&g_threadKey, EndThread) == 0;
  HandleLibraryNotification(platform::libraryProcessAttach);
  // Without a key no thread could get its detach, so none gets an attach.
  if (g_haveThreadKey) g_state = entryAttached;
  pthread_mutex_unlock(&g_entryLock);
}

__attribute__((destructor)) void DetachProcess() {
  pthread_mutex_lock(&g_entryLock);
  g_state = entryDetached;
  HandleLibraryNotification(platform::libraryProcessDetach);
  // Once unloaded, the key's destructor would point at unmapped code.
  if (g_haveThreadKey) (void)pthread_key_delete(g_threadKey);  // fails only for a bad key
  pthread_mutex_unlock(&g_entryLock);
}

}  // namespace

// Every thread the process makes once it has loaded this library starts in
// StartThread, so that it is announced on itself before its own code runs.
extern "C" PLATFORM_MODULE_EXPORT int pthread_create(pthread_t* thread,
                                                     const pthread_attr_t* attributes,
                                                     void* (*routine)(void*),
                                                     void* argument) noexcept {
  const CreateThreadFunction next = NextCreateThread();
  if (next == nullptr) return EAGAIN;
  if (!g_loadBegun.load(std::memory_order_acquire)) {
    return next(thread, attributes, routine, argument);
  }
  ThreadStart* start = static_cast<ThreadStart*>(malloc(sizeof(ThreadStart)));
  if (start == nullptr) return EAGAIN;  // what pthread_create answers when short of resources
  start->routine = routine;
  start->argument = argument;
  const int result = next(thread, attributes, StartThread, start);
  if (result != 0) free(start);
  return result;
}
