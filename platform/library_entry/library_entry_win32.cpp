// The library's entry point on Windows is the notification routine itself:
// the system calls it with the reason codes of library_entry.h, on the
// thread that starts or ends, holding its loader lock. Linked as the image's
// entry (not behind a runtime library's start-up), it runs before and after
// everything else of the library.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include "platform/library_entry/library_entry.h"

static_assert(platform::libraryProcessDetach == DLL_PROCESS_DETACH &&
                  platform::libraryProcessAttach == DLL_PROCESS_ATTACH &&
                  platform::libraryThreadAttach == DLL_THREAD_ATTACH &&
                  platform::libraryThreadDetach == DLL_THREAD_DETACH,
              "the reason codes are the system's");

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
    case DLL_PROCESS_DETACH:
    case DLL_THREAD_ATTACH:
    case DLL_THREAD_DETACH:
      HandleLibraryNotification(static_cast<platform::LibraryNotification>(reason));
      break;
    default:
      break;  // reasons of later systems: nothing to forward
  }
  return TRUE;
}
