// The host functions the shim looks for, in the set and spelling the build
// chooses: SHIM_HOST_LIBRARY_FUNCTIONS (qmrInitializeLibrary,
// qmrCloseLibrary), SHIM_HOST_TASK_FUNCTIONS (qmrInitializeTask,
// qmrCloseTask), SHIM_HOST_WRONG_CASE (the same names in another case).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/crash.h"
#include "platform/module.h"
#include "tests/shim/shim_host.h"

namespace {

std::atomic<int> g_initializeLibrary{0};
std::atomic<int> g_closeLibrary{0};
std::atomic<int> g_initializeTask{0};
std::atomic<int> g_closeTask{0};
std::atomic<int> g_workersAttached{0};
std::atomic<int> g_closedOnAttachedThread{0};
std::atomic<bool> g_mainDone{false};
// Threads that had their attach and not yet their detach, by the system's
// identifier. (Neither a thread_local flag nor the language's thread id: on
// Windows the run-time library sets a thread up after its attach, and both
// start afresh then.)
std::mutex g_attachedLock;
std::vector<uint32_t> g_attached;  // system thread identifiers

bool HadAttach() {
  std::lock_guard<std::mutex> lock(g_attachedLock);
  return std::find(g_attached.begin(), g_attached.end(), platform::GetCurrentThreadId()) !=
         g_attached.end();
}

void ReportLate(const char* name) {
  if (!g_mainDone.load()) return;
  std::printf("late %s\n", name);
  std::fflush(stdout);
}

[[maybe_unused]] void InitializeLibrary() { ++g_initializeLibrary; }

[[maybe_unused]] void CloseLibrary() {
  ++g_closeLibrary;
  PrintHostCounts("detach");
}

[[maybe_unused]] void InitializeTask() {
  {
    std::lock_guard<std::mutex> lock(g_attachedLock);
    g_attached.push_back(platform::GetCurrentThreadId());
  }
  ++g_initializeTask;
  ReportLate("InitializeTask");
}

[[maybe_unused]] void CloseTask() {
  ++g_closeTask;
  std::lock_guard<std::mutex> lock(g_attachedLock);
  auto self = std::find(g_attached.begin(), g_attached.end(), platform::GetCurrentThreadId());
  if (self != g_attached.end()) {
    ++g_closedOnAttachedThread;
    g_attached.erase(self);
  }
  ReportLate("CloseTask");
}

}  // namespace

void NoteWorkerStart() {
  if (HadAttach()) ++g_workersAttached;
}

void NoteMainDone() { g_mainDone = true; }

void PrintHostCounts(const char* phase) {
  std::printf("%s IL=%d CL=%d IT=%d CT=%d own=%d/%d\n", phase, g_initializeLibrary.load(),
              g_closeLibrary.load(), g_initializeTask.load(), g_closeTask.load(),
              g_workersAttached.load(), g_closedOnAttachedThread.load());
  std::fflush(stdout);
}

#if SHIM_HOST_WRONG_CASE
#define HOST_FUNCTION(exact, otherCase) extern "C" PLATFORM_MODULE_EXPORT void otherCase()
#else
#define HOST_FUNCTION(exact, otherCase) extern "C" PLATFORM_MODULE_EXPORT void exact()
#endif

#if SHIM_HOST_LIBRARY_FUNCTIONS
HOST_FUNCTION(qmrInitializeLibrary, qmrinitializelibrary) { InitializeLibrary(); }
HOST_FUNCTION(qmrCloseLibrary, QMRCLOSELIBRARY) { CloseLibrary(); }
#endif

#if SHIM_HOST_TASK_FUNCTIONS
HOST_FUNCTION(qmrInitializeTask, qmrInitializetask) { InitializeTask(); }
HOST_FUNCTION(qmrCloseTask, QmrCloseTask) { CloseTask(); }
#endif
