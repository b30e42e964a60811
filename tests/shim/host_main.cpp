// A host program for the shim. It prints the calls of its host functions after
// loading the shim and after some threads started and ended, and, when it
// loads the shim at run time (SHIM_HOST_LINKED 0, path in argv[1]), after
// unloading it. SHIM_HOST_IMPORTS makes it import the four names from another
// library instead of defining them.
#include <cstdio>
#include <thread>

#include "platform/module.h"
#include "shim/taskshim.h"
#include "tests/shim/shim_host.h"

#if SHIM_HOST_IMPORTS
extern "C" void qmrInitializeLibrary();
extern "C" void qmrCloseLibrary();
extern "C" void qmrInitializeTask();
extern "C" void qmrCloseTask();
// Referenced, so that the names stand in the executable's symbol table as
// imports.
platform::ExportedFunction volatile g_imported[] = {qmrInitializeLibrary, qmrCloseLibrary,
                                                    qmrInitializeTask, qmrCloseTask};
#endif

namespace {

constexpr int kWorkers = 4;

void RunWorkers() {
  std::thread workers[kWorkers];
  for (std::thread& worker : workers) worker = std::thread(NoteWorkerStart);
  for (std::thread& worker : workers) worker.join();
}

}  // namespace

int main(int argc, char** argv) {
#if SHIM_HOST_LINKED
  (void)argc;
  (void)argv;
  DLL_Taskshim();  // the shim was loaded before main
  PrintHostCounts("loaded");
  RunWorkers();
  PrintHostCounts("threads");
#else
  if (argc != 2) {
    std::fputs("usage: host SHIM-LIBRARY\n", stderr);
    return 2;
  }
  platform::LoadedModule* shim = platform::LoadModule(argv[1]);
  if (shim == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  PrintHostCounts("loaded");
  RunWorkers();
  PrintHostCounts("threads");
  platform::UnloadModule(shim);
  PrintHostCounts("unloaded");
#endif
  NoteMainDone();
  return 0;
}
