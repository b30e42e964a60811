// The counting side of the shim's test hosts: the host functions the shim may
// call (host_exports.cpp) record each call, and the host's main reads them.
#ifndef TESSARC_TESTS_SHIM_SHIM_HOST_H_
#define TESSARC_TESTS_SHIM_SHIM_HOST_H_

// Called first thing by each worker thread: notes whether the thread had its
// thread-attach call, on itself, before its own code ran.
void NoteWorkerStart();

// After this, a call of a task function (a thread call during process detach)
// prints a "late" line.
void NoteMainDone();

// Prints one line: the phase, then how often each host function was called
// (IL, CL, IT, CT), then own=A/B: A workers that found their attach done on
// themselves, B detach calls on a thread that had its attach.
void PrintHostCounts(const char* phase);

#endif  // TESSARC_TESTS_SHIM_SHIM_HOST_H_
