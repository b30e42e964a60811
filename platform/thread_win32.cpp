// The re-entrant lock is a critical section, re-entrant by nature.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include <new>

#include "platform/thread.h"

namespace platform {

static_assert(sizeof(CRITICAL_SECTION) <= 64, "RecursiveLock storage too small");

static CRITICAL_SECTION* AsSection(unsigned char* storage) {
  return reinterpret_cast<CRITICAL_SECTION*>(storage);
}

RecursiveLock::RecursiveLock() { ::InitializeCriticalSection(new (storage_) CRITICAL_SECTION); }

RecursiveLock::~RecursiveLock() { ::DeleteCriticalSection(AsSection(storage_)); }

void RecursiveLock::Enter() { ::EnterCriticalSection(AsSection(storage_)); }

void RecursiveLock::Leave() { ::LeaveCriticalSection(AsSection(storage_)); }

}  // namespace platform
