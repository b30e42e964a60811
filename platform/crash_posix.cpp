// Processor exceptions as signals. The handler runs on a signal stack in a
// process whose heap and locks may be broken, so everything it reaches here
// uses system calls and stack buffers only.
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

#include "platform/crash.h"

namespace platform {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

CrashHandler g_handler = nullptr;
// The thread inside the handler, 0 when none: a second faulting thread waits
// for it, a fault inside the handler takes the default course.
std::atomic<long> g_owner{0};
alignas(16) char g_signalStack[64 * 1024];

// Code page 932 to the terminal's UTF-8, opened before any fault so that
// converting allocates nothing.
iconv_t g_toTerminal = reinterpret_cast<iconv_t>(-1);

void OpenTerminalConverter() {
  if (g_toTerminal == reinterpret_cast<iconv_t>(-1)) g_toTerminal = iconv_open("UTF-8", "CP932");
}

uint32_t ExceptionCode(int signal, const siginfo_t* info, uintptr_t stackPointer) {
  switch (signal) {
    case SIGSEGV: {
      // A fault close to the stack pointer is the stack running into its guard.
      uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
      uintptr_t distance = address > stackPointer ? address - stackPointer : stackPointer - address;
      return distance < 64 * 1024 ? exceptionStackOverflow : exceptionAccessViolation;
    }
    case SIGBUS:
      // Other bus errors are a mapped file's page that cannot be brought in.
      return info->si_code == BUS_ADRALN ? exceptionAlignment : exceptionInPageError;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV:
          return exceptionIntDivideByZero;
        case FPE_INTOVF:
          return exceptionIntOverflow;
        case FPE_FLTDIV:
          return exceptionFloatDivideByZero;
        case FPE_FLTOVF:
          return exceptionFloatOverflow;
        case FPE_FLTUND:
          return exceptionFloatUnderflow;
        case FPE_FLTRES:
          return exceptionFloatInexact;
        case FPE_FLTINV:
          return exceptionFloatInvalid;
        case FPE_FLTSUB:
          return exceptionArrayBounds;
        default:
          return 0;
      }
    case SIGILL:
      return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG
                 ? exceptionPrivileged
                 : exceptionIllegalInstruction;
    case SIGTRAP:
      return info->si_code == TRAP_TRACE ? exceptionSingleStep : exceptionBreakpoint;
    default:
      return 0;
  }
}

#if defined(__x86_64__) || defined(__i386__)
uint16_t ReadSegment(int which) {
  uint16_t value = 0;
  switch (which) {
    case 0:
      __asm__ volatile("movw %%ds, %0" : "=r"(value));
      break;
    case 1:
      __asm__ volatile("movw %%es, %0" : "=r"(value));
      break;
    default:
      __asm__ volatile("movw %%ss, %0" : "=r"(value));
      break;
  }
  return value;
}
#endif

void ReadContext(const ucontext_t* uc, CrashContext* c) {
  const greg_t* g = uc->uc_mcontext.gregs;
#if defined(__x86_64__)
  c->eax = g[REG_RAX];
  c->ebx = g[REG_RBX];
  c->ecx = g[REG_RCX];
  c->edx = g[REG_RDX];
  c->esi = g[REG_RSI];
  c->edi = g[REG_RDI];
  c->ebp = g[REG_RBP];
  c->esp = g[REG_RSP];
  c->eip = g[REG_RIP];
  c->flags = g[REG_EFL];
  // The signal frame keeps CS, GS and FS; the data segments are the same in
  // the handler as at the fault.
  uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
  c->cs = static_cast<uint16_t>(csgsfs);
  c->gs = static_cast<uint16_t>(csgsfs >> 16);
  c->fs = static_cast<uint16_t>(csgsfs >> 32);
  c->ds = ReadSegment(0);
  c->es = ReadSegment(1);
  c->ss = ReadSegment(2);
#elif defined(__i386__)
  c->eax = g[REG_EAX];
  c->ebx = g[REG_EBX];
  c->ecx = g[REG_ECX];
  c->edx = g[REG_EDX];
  c->esi = g[REG_ESI];
  c->edi = g[REG_EDI];
  c->ebp = g[REG_EBP];
  c->esp = g[REG_ESP];
  c->eip = g[REG_EIP];
  c->flags = g[REG_EFL];
  c->cs = g[REG_CS];
  c->ds = g[REG_DS];
  c->es = g[REG_ES];
  c->fs = g[REG_FS];
  c->gs = g[REG_GS];
  c->ss = g[REG_SS];
#else
  (void)g;  // other processors: registers read 0
#endif
}

void WriteContext(const CrashContext& c, ucontext_t* uc) {
#if defined(__x86_64__)
  uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(c.eip);
  uc->uc_mcontext.gregs[REG_EFL] = static_cast<greg_t>(c.flags);
#elif defined(__i386__)
  uc->uc_mcontext.gregs[REG_EIP] = static_cast<greg_t>(c.eip);
  uc->uc_mcontext.gregs[REG_EFL] = static_cast<greg_t>(c.flags);
#else
  (void)c;
  (void)uc;
#endif
}

// The default action of signal, once the handler has returned.
void TakeDefaultCourse(int signal) {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Blocked while the handler runs, so it is delivered as the handler
  // returns, before the interrupted code runs on (a breakpoint would not
  // fault again by itself).
  raise(signal);
}

void OnSignal(int signal, siginfo_t* info, void* context) {
  // Signals another process sends are not processor exceptions.
  if (info->si_code <= 0 || g_handler == nullptr) {
    TakeDefaultCourse(signal);
    return;
  }
  long self = static_cast<long>(GetCurrentThreadId());
  for (;;) {
    long owner = 0;
    if (g_owner.compare_exchange_strong(owner, self)) break;
    if (owner == self) {  // the handler itself faulted
      TakeDefaultCourse(signal);
      return;
    }
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }

  auto* uc = static_cast<ucontext_t*>(context);
  CrashException exception;
  memset(&exception, 0, sizeof(exception));
  ReadContext(uc, &exception.context);
  exception.code = ExceptionCode(signal, info, exception.context.esp);
  exception.address = exception.context.eip;
#if defined(__x86_64__) || defined(__i386__)
  // After the breakpoint instruction (0xCC) the processor points past it;
  // report the instruction itself, as the handler expects.
  if (exception.code == exceptionBreakpoint &&
      (info->si_code == SI_KERNEL || info->si_code == TRAP_BRKPT)) {
    unsigned char previous = 0;
    if (ReadMemorySafely(exception.context.eip - 1, &previous, 1) == 1 && previous == 0xCC) {
      exception.context.eip -= 1;
      exception.address = exception.context.eip;
    }
  }
#endif
  int verdict = g_handler(&exception);
  if (verdict == crashContinueExecution) {
    WriteContext(exception.context, uc);
  } else {
    TakeDefaultCourse(signal);
  }
  g_owner.store(0);
}

// --- terminal ---

void WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    data += done;
    n -= static_cast<size_t>(done);
  }
}

void WriteSystemText(const char* text) { WriteAll(STDERR_FILENO, text, strlen(text)); }

// Code page 932 text to the terminal; a byte that does not convert shows as '?'.
void WriteCodePageText(const char* text) {
  size_t left = strlen(text);
  OpenTerminalConverter();
  if (g_toTerminal == reinterpret_cast<iconv_t>(-1)) {
    WriteAll(STDERR_FILENO, text, left);
    return;
  }
  iconv(g_toTerminal, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text);
  char out[512];
  while (left > 0) {
    char* o = out;
    size_t room = sizeof(out);
    size_t r = iconv(g_toTerminal, &in, &left, &o, &room);
    WriteAll(STDERR_FILENO, out, static_cast<size_t>(o - out));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      WriteAll(STDERR_FILENO, "?", 1);
      ++in;
      --left;
    }
  }
}

bool HasTerminal() { return isatty(STDIN_FILENO) == 1; }

// One line of standard input without its line end, cut to capacity - 1
// bytes. False at the end of the input.
bool ReadLine(char* line, size_t capacity) {
  size_t n = 0;
  bool any = false;
  for (;;) {
    char c;
    ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (!any) return false;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (c != '\r' && n + 1 < capacity) line[n++] = c;
  }
  line[n] = 0;
  return true;
}

bool IsWord(const char* line, const char* letter, const char* word) {
  return strcasecmp(line, letter) == 0 || strcmp(line, word) == 0;
}

CrashAnswer AskOnTerminal(CrashButtons buttons) {
  bool cancel = buttons == crashButtonsYesNoCancel;
  for (;;) {
    WriteSystemText(cancel ? "[はい(Y) / いいえ(N) / キャンセル(C)] > "
                           : "[はい(Y) / いいえ(N)] > ");
    char line[64];
    if (!ReadLine(line, sizeof(line))) return crashAnswerNone;
    if (IsWord(line, "y", "はい") || strcasecmp(line, "yes") == 0) return crashAnswerYes;
    if (IsWord(line, "n", "いいえ") || strcasecmp(line, "no") == 0) return crashAnswerNo;
    if (cancel && (IsWord(line, "c", "キャンセル") || strcasecmp(line, "cancel") == 0)) {
      return crashAnswerCancel;
    }
  }
}

enum PathKind { pathMissing, pathDirectory, pathOther };

PathKind KindOfPath(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return pathMissing;
  return S_ISDIR(st.st_mode) ? pathDirectory : pathOther;
}

bool FolderExists(const char* path) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) return true;  // the current folder
  if (slash == path) return true;     // the root
  char folder[4096];
  size_t n = static_cast<size_t>(slash - path);
  if (n >= sizeof(folder)) return false;
  memcpy(folder, path, n);
  folder[n] = 0;
  return KindOfPath(folder) == pathDirectory;
}

// Appends "." and extension when the file name has none. False when it does
// not fit.
bool AddDefaultExtension(char* path, size_t capacity, const char* extension) {
  const char* slash = strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  if (strchr(name, '.') != nullptr || extension == nullptr || extension[0] == 0) return true;
  size_t length = strlen(path);
  size_t extra = strlen(extension) + 1;
  if (length + extra >= capacity) return false;
  path[length] = '.';
  memcpy(path + length + 1, extension, extra);
  return true;
}

}  // namespace

bool InstallCrashHandler(CrashHandler handler) {
  OpenTerminalConverter();
  stack_t stack;
  memset(&stack, 0, sizeof(stack));
  stack.ss_sp = g_signalStack;
  stack.ss_size = sizeof(g_signalStack);
  if (sigaltstack(&stack, nullptr) != 0) return false;
  g_handler = handler;
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFaultSignals) {
    if (sigaction(signal, &action, nullptr) != 0) return false;
  }
  return true;
}

size_t ReadMemorySafely(uintptr_t address, void* dst, size_t n) {
  // The kernel copies what is written to a pipe and stops at the first byte
  // it cannot read, where the program itself would fault.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
  size_t done = 0;
  while (done < n) {
    size_t chunk = n - done < 4096 ? n - done : 4096;  // fits an empty pipe
    ssize_t put = write(fds[1], reinterpret_cast<const char*>(address + done), chunk);
    if (put <= 0) break;
    ssize_t got = read(fds[0], static_cast<char*>(dst) + done, static_cast<size_t>(put));
    if (got != put) break;
    done += static_cast<size_t>(put);
    if (static_cast<size_t>(put) < chunk) break;
  }
  close(fds[0]);
  close(fds[1]);
  return done;
}

size_t GetExecutablePath(char* buffer, size_t capacity) {
  if (capacity == 0) return 0;
  ssize_t n = readlink("/proc/self/exe", buffer, capacity - 1);
  if (n < 0) n = 0;
  buffer[n] = 0;
  return static_cast<size_t>(n);
}

uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

void BreakIntoDebugger() {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("int3");
#else
  __builtin_trap();
#endif
}

void ExitProcessNow(int code) { _exit(code); }

CrashAnswer ShowCrashMessage(const char* title, const char* text, CrashButtons buttons) {
  if (!HasTerminal()) return crashAnswerNone;
  WriteSystemText("\n");
  WriteCodePageText(title);
  WriteSystemText("\n\n");
  WriteCodePageText(text);
  WriteSystemText("\n\n");
  return AskOnTerminal(buttons);
}

bool ShowCrashSaveDialog(const CrashSaveRequest& request, char* path, size_t capacity) {
  if (!HasTerminal() || capacity == 0) return false;
  WriteSystemText("\n");
  WriteCodePageText(request.title);
  WriteSystemText(" - ");
  WriteCodePageText(request.filterName);
  WriteSystemText("\n");
  for (;;) {
    WriteSystemText("ファイル名（空行で取り消し）> ");
    if (!ReadLine(path, capacity) || path[0] == 0) return false;
    if (!AddDefaultExtension(path, capacity, request.defaultExtension)) {
      WriteSystemText("ファイル名が長すぎます。\n");
      continue;
    }
    if (!FolderExists(path)) {
      WriteSystemText("フォルダが見つかりません。\n");
      continue;
    }
    PathKind kind = KindOfPath(path);
    if (kind == pathDirectory) {
      WriteSystemText("フォルダは指定できません。\n");
      continue;
    }
    if (kind == pathOther) {
      WriteSystemText(path);
      WriteSystemText(" は既に存在します。上書きしますか？\n");
      CrashAnswer answer = AskOnTerminal(crashButtonsYesNo);
      if (answer == crashAnswerNone) return false;
      if (answer != crashAnswerYes) continue;
    }
    return true;
  }
}

intptr_t CrashFileCreate(const char* path) {
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void CrashFileWrite(intptr_t file, const void* data, size_t n) {
  if (file >= 0) WriteAll(static_cast<int>(file), static_cast<const char*>(data), n);
}

void CrashFileClose(intptr_t file) {
  if (file >= 0) close(static_cast<int>(file));
}

}  // namespace platform
