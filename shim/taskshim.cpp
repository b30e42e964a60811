#include "shim/taskshim.h"

#include "platform/library_entry/library_entry.h"
#include "platform/module.h"

namespace {

using HostFunction = platform::ExportedFunction;

// The host's functions, looked up once at process attach; null where the host
// exports no such name. Written before any thread notification can arrive.
HostFunction g_initializeLibrary = nullptr;
HostFunction g_closeLibrary = nullptr;
HostFunction g_initializeTask = nullptr;
HostFunction g_closeTask = nullptr;

void CallHost(HostFunction function) {
  if (function != nullptr) function();
}

}  // namespace

extern "C" void DLL_Taskshim() {}

void HandleLibraryNotification(platform::LibraryNotification reason) {
  switch (reason) {
    case platform::libraryProcessAttach:
      g_initializeLibrary = platform::FindExecutableExport("qmrInitializeLibrary");
      g_closeLibrary = platform::FindExecutableExport("qmrCloseLibrary");
      g_initializeTask = platform::FindExecutableExport("qmrInitializeTask");
      g_closeTask = platform::FindExecutableExport("qmrCloseTask");
      CallHost(g_initializeLibrary);
      break;
    case platform::libraryProcessDetach:
      CallHost(g_closeLibrary);
      break;
    case platform::libraryThreadAttach:
      CallHost(g_initializeTask);
      break;
    case platform::libraryThreadDetach:
      CallHost(g_closeTask);
      break;
  }
}
