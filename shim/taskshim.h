// Taskshim: a shared library that forwards its own load and unload, and the
// start and end of the process's threads, to functions exported by the
// executable that hosts it. A host thereby gets per-thread notifications
// without being a library itself.
//
// The host exports, by exactly these names, any of (each optional, each
// taking no arguments, any result ignored):
//   qmrInitializeLibrary  when the library is loaded (process attach)
//   qmrCloseLibrary       when it is unloaded (process detach)
//   qmrInitializeTask     on each thread created after loading, as it starts
//   qmrCloseTask          on each such thread, as it ends
// They are looked up once, at load, among the main executable's own exports
// only; a name the host does not export is never called. They run as a
// library's load notification does: one at a time, and on Windows holding the
// loader lock, so they must not wait for other threads to start or end.
//
// On Linux (built with -rdynamic so that its functions are exported) a host
// receives the thread calls only when the library is in place before the C
// library: the host links it or it is preloaded. Loaded with dlopen, it gets
// the load and unload calls only. For its thread hook the library exports
// pthread_create besides DLL_Taskshim. platform/library_entry/library_entry.h
// gives the whole mapping.
#ifndef TESSARC_SHIM_TASKSHIM_H_
#define TESSARC_SHIM_TASKSHIM_H_

#include "platform/module.h"

#if defined(TASKSHIM_BUILD)
#define TASKSHIM_EXPORT PLATFORM_MODULE_EXPORT
#else
#define TASKSHIM_EXPORT
#endif

// The library's own export (on Linux its thread hook is the other). Takes no
// arguments and does nothing; a host that links the library may call it to
// keep the library among its dependencies.
extern "C" TASKSHIM_EXPORT void DLL_Taskshim();

#endif  // TESSARC_SHIM_TASKSHIM_H_
