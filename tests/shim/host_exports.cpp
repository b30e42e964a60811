// The host functions the shim looks for, in the set and spelling the build
// chooses: SHIM_HOST_LIBRARY_FUNCTIONS (qmrInitializeLibrary,
// qmrCloseLibrary), SHIM_HOST_TASK_FUNCTIONS (qmrInitializeTask,
// qmrCloseTask), SHIM_HOST_WRONG_CASE (the same names in another case).
#include <atomic>
#include <cstdio>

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
thread_local bool t_attached = false;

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
  t_attached = true;
  ++g_initializeTask;
  ReportLate("InitializeTask");
}

[[maybe_unused]] void CloseTask() {
  ++g_closeTask;
  if (t_attached) ++g_closedOnAttachedThread;
  ReportLate("CloseTask");
}

}  // namespace

void NoteWorkerStart() {
  if (t_attached) ++g_workersAttached;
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
