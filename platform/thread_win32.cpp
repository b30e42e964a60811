// The re-entrant lock is a critical section, re-entrant by nature.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include <new>

#include "platform/thread.h"

namespace platform {

static_assert(sizeof(CRITICAL_SECTION) <= 64, "RecursiveLock storage too small");

// Valid only after the constructor has built the section in storage_, and until the destructor
// deletes it.
static CRITICAL_SECTION* AsSection(unsigned char* storage) {
  return reinterpret_cast<CRITICAL_SECTION*>(storage);
}

RecursiveLock::RecursiveLock() { ::InitializeCriticalSection(new (storage_) CRITICAL_SECTION); }

RecursiveLock::~RecursiveLock() { ::DeleteCriticalSection(AsSection(storage_)); }

void RecursiveLock::Enter() { ::EnterCriticalSection(AsSection(storage_)); }

void RecursiveLock::Leave() { ::LeaveCriticalSection(AsSection(storage_)); }

static SRWLOCK* AsSrwLock(unsigned char* storage) { return reinterpret_cast<SRWLOCK*>(storage); }

Mutex::Mutex() { ::InitializeSRWLock(new (storage_) SRWLOCK); }

Mutex::~Mutex() {}  // a slim lock holds no resources

void Mutex::Enter() { ::AcquireSRWLockExclusive(AsSrwLock(storage_)); }

void Mutex::Leave() { ::ReleaseSRWLockExclusive(AsSrwLock(storage_)); }

static CONDITION_VARIABLE* AsCondition(unsigned char* storage) {
  return reinterpret_cast<CONDITION_VARIABLE*>(storage);
}

Condition::Condition() { ::InitializeConditionVariable(new (storage_) CONDITION_VARIABLE); }

Condition::~Condition() {}  // holds no resources

// The final 0 says that the slim lock is held in exclusive mode, which is how Mutex::Enter takes
// it. With INFINITE the wait has no timeout.
void Condition::Wait(Mutex& mutex) {
  ::SleepConditionVariableSRW(AsCondition(storage_), AsSrwLock(mutex.storage_), INFINITE, 0);
}

void Condition::WakeAll() { ::WakeAllConditionVariable(AsCondition(storage_)); }

struct ThreadEntry {
  static DWORD WINAPI Run(LPVOID thread) {
    auto* t = static_cast<Thread*>(thread);
    t->routine_(t->argument_);
    return 0;
  }
};

bool Thread::Start(void (*routine)(void*), void* argument) {
  if (started_) return false;
  // Both fields must be in place before CreateThread, because the new thread may run and read them
  // before handle_ is even stored.
  routine_ = routine;
  argument_ = argument;
  HANDLE handle = ::CreateThread(nullptr, 0, ThreadEntry::Run, this, 0, nullptr);
  if (handle == nullptr) return false;
  handle_ = reinterpret_cast<uintptr_t>(handle);
  started_ = true;
  return true;
}

void Thread::Join() {
  if (!started_) return;
  // The handle is closed only after the wait that needs it. Clearing started_ then makes a second
  // Join return at once instead of using a closed handle, and lets Start run again.
  HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  ::WaitForSingleObject(handle, INFINITE);
  ::CloseHandle(handle);
  started_ = false;
}

unsigned ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    // Each step clears the lowest set bit, so the loop runs once per allowed processor: 1011,
    // 1010, 1000, 0 gives 3.
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  // Reached when the mask call fails or yields 0, as it does for a process with threads in several
  // processor groups. This count ignores affinity.
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace platform
