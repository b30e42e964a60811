// Processor exceptions: catching them with the faulting thread's registers,
// and the few services a crash handler may still use once the program is in
// an unknown state (memory probing, the user's dialogs, a log file, process
// facts). Nothing here allocates or takes a lock while a handler runs.
#ifndef TESSARC_PLATFORM_CRASH_H_
#define TESSARC_PLATFORM_CRASH_H_

#include <cstddef>
#include <cstdint>

namespace platform {

// Exception codes. Where the system reports faults another way (signals),
// they are mapped onto these.
enum : uint32_t {
  exceptionAccessViolation = 0xC0000005,
  exceptionAlignment = 0x80000002,
  exceptionArrayBounds = 0xC000008C,
  exceptionFloatDenormal = 0xC000008D,
  exceptionFloatDivideByZero = 0xC000008E,
  exceptionFloatInexact = 0xC000008F,
  exceptionFloatInvalid = 0xC0000090,
  exceptionFloatOverflow = 0xC0000091,
  exceptionFloatStackCheck = 0xC0000092,
  exceptionFloatUnderflow = 0xC0000093,
  exceptionIntDivideByZero = 0xC0000094,
  exceptionIntOverflow = 0xC0000095,
  exceptionPrivileged = 0xC0000096,
  exceptionInPageError = 0xC0000006,
  exceptionIllegalInstruction = 0xC000001D,
  exceptionStackOverflow = 0xC00000FD,
  exceptionInvalidDisposition = 0xC0000026,
  exceptionGuardPage = 0x80000001,
  exceptionBreakpoint = 0x80000003,
  exceptionSingleStep = 0x80000004,
};

// The trap flag of the flags word: set, the processor stops after each
// instruction.
constexpr uintptr_t kTrapFlag = 0x100;

// Registers of the faulting thread under the names of the 32-bit x86
// processor. On a 64-bit processor each holds the register of the same role
// (RAX in eax, RSP in esp, RIP in eip) at full width. Registers a processor
// does not have read 0.
struct CrashContext {
  uintptr_t eax, ebx, ecx, edx, esi, edi, ebp, esp;
  uintptr_t eip;
  uintptr_t flags;
  uint16_t cs, ds, es, fs, gs, ss;
};

struct CrashException {
  uint32_t code;
  // Where it happened: the faulting instruction; for a breakpoint, the
  // breakpoint instruction itself (eip points at it as well).
  uintptr_t address;
  // A handler that continues execution may change eip and flags; the thread
  // resumes with them.
  CrashContext context;
};

// Verdicts of a handler.
enum : int {
  crashContinueExecution = -1,  // resume the thread (the faulting instruction runs again)
  crashContinueSearch = 0,      // the system's default course: usually the end of the process
};

using CrashHandler = int (*)(CrashException* exception);

// Makes handler see every processor exception of every thread of the process
// (faults the program raises itself; not signals another process sends). The
// calling thread also gets a stack of its own for the handler, so a stack
// overflow there is reported too. Prepares the terminal text conversion, so
// the handler allocates nothing. Returns false when the system refused.
[[nodiscard]] bool InstallCrashHandler(CrashHandler handler);

// Copies up to n bytes at address of this process into dst without touching
// the memory itself, so unreadable memory never faults. Returns how many of
// the leading bytes were readable (0 when the first one is not).
size_t ReadMemorySafely(uintptr_t address, void* dst, size_t n);

// Full path of the program's executable in system text, cut to capacity - 1
// bytes and terminated. Returns its length; 0 when it cannot be told.
size_t GetExecutablePath(char* buffer, size_t capacity);

uint32_t GetCurrentThreadId();

// Executes the processor's breakpoint instruction: a debugger stops here;
// without one it is a breakpoint exception.
void BreakIntoDebugger();

// Ends the process at once with code, running no clean-up of the program.
[[noreturn]] void ExitProcessNow(int code);

// The system's dialogs for a crash. On a console system they are the
// terminal: texts on standard error, answers read from standard input.
enum CrashAnswer { crashAnswerYes, crashAnswerNo, crashAnswerCancel, crashAnswerNone };
enum CrashButtons { crashButtonsYesNo, crashButtonsYesNoCancel };

// Shows text under title (both code page 932) in front of everything and
// returns the button chosen; crashAnswerNone when nobody can answer (on a
// console: standard input is not a terminal, or it ended).
CrashAnswer ShowCrashMessage(const char* title, const char* text, CrashButtons buttons);

// The save-file dialog: asks for a new file's path, offering to overwrite an
// existing file and requiring an existing folder; a name without an extension
// gets defaultExtension. Texts are code page 932. Fills path (system text,
// terminated) and returns true, or returns false when cancelled or nobody can
// answer.
struct CrashSaveRequest {
  const char* title;
  const char* filterName;        // e.g. the kind of file, with its pattern
  const char* pattern;           // e.g. "*.log"
  const char* defaultExtension;  // without the dot
};
[[nodiscard]] bool ShowCrashSaveDialog(const CrashSaveRequest& request, char* path,
                                       size_t capacity);

// Files a crash handler can still write. CrashFileCreate creates path (system
// text) for writing, replacing an existing file; only the owner may read it,
// as it may hold memory contents. Returns a handle, or -1. Writes report
// nothing.
intptr_t CrashFileCreate(const char* path);
void CrashFileWrite(intptr_t file, const void* data, size_t n);
void CrashFileClose(intptr_t file);

}  // namespace platform

#endif  // TESSARC_PLATFORM_CRASH_H_
