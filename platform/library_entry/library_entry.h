// The notifications a shared library receives from the system: its own load
// and unload, and the start and end of the process's threads.
//
// The source file beside this header is the library's entry: it is compiled
// into the one shared library that wants the notifications, never into a
// static library or a program (on Linux it replaces pthread_create for the
// whole process). That is why it lives in this folder, away from the platform
// library's sources.
//
// Windows: the library's entry point is the notification routine; the system
// calls it with the reason codes below, holding its loader lock.
//
// Linux has no such notifications; the entry builds the nearest form:
// - process attach: the library's constructor, when it is loaded (at start-up
//   when the program links it or it is preloaded, otherwise in dlopen);
// - process detach: its destructor, when it is unloaded (in the last dlclose,
//   or in exit);
// - thread attach: on each thread that pthread_create makes once process
//   attach has run, on that thread before its start routine. The library
//   exports its own pthread_create, which the process's calls reach only when
//   the library comes before the C library in the global symbol order: when
//   the program links it or it is preloaded (LD_PRELOAD). A library loaded
//   later with dlopen receives no thread notifications;
// - thread detach: on each thread that had its attach, when it ends (returns
//   from its start routine, calls pthread_exit or is cancelled), through a
//   thread-specific key's destructor.
// Limits of that form: threads the process made before the library was
// loaded, the thread that loads it, and threads made other than through
// pthread_create get neither call, as on Windows for the loading thread; a
// thread that is still running when the process exits gets no detach, as on
// Windows. One lock stands in for the loader lock: notifications never run at
// the same time, a new thread's attach waits until process attach is done, and
// none comes after process detach began. As on Windows, a notification that
// waits for another thread to start or end can therefore deadlock.
#ifndef TESSARC_PLATFORM_LIBRARY_ENTRY_LIBRARY_ENTRY_H_
#define TESSARC_PLATFORM_LIBRARY_ENTRY_LIBRARY_ENTRY_H_

namespace platform {

// Reason codes of a notification; the values are the system's own on Windows.
enum LibraryNotification {
  libraryProcessDetach = 0,
  libraryProcessAttach = 1,
  libraryThreadAttach = 2,
  libraryThreadDetach = 3,
};

}  // namespace platform

// Defined by the library that is built with the entry, not by the platform
// layer. Called once with libraryProcessAttach before any other notification,
// and with libraryProcessDetach after every other one; thread notifications
// arrive on the thread that starts or ends.
void HandleLibraryNotification(platform::LibraryNotification reason);

#endif  // TESSARC_PLATFORM_LIBRARY_ENTRY_LIBRARY_ENTRY_H_
