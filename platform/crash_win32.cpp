// Processor exceptions through the process's unhandled-exception filter,
// and the system's own dialogs for them. The filter runs in a process whose
// heap and locks may be broken, so everything it reaches here works on stack
// buffers and on what InstallCrashHandler prepared: the dialog libraries
// that a console program does not load by itself, and the log file's
// security descriptor.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include <commctrl.h>
#include <commdlg.h>

#include <atomic>
#include <cstring>

#include "platform/crash.h"
#include "platform/win32_shared.h"

namespace platform {

namespace {

// Room the system keeps on the installing thread's stack for the filter
// once the stack has overflowed: the dialogs need a good part of it.
constexpr ULONG kOverflowReserve = 128 * 1024;

constexpr int kPathUnits = 1024;  // the save dialog's file-name buffer
constexpr int kTextUnits = 2048;  // any message of the filter
constexpr int kTitleUnits = 256;  // titles and the filter line

CrashHandler g_handler = nullptr;
// The thread inside the filter, 0 when none: a second faulting thread waits
// for it, a fault inside the filter goes on to the system.
std::atomic<DWORD> g_owner{0};

using InitCommonControlsExFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
using GetSaveFileNameFunction = BOOL(WINAPI*)(OPENFILENAMEW*);
InitCommonControlsExFunction g_initCommonControls = nullptr;
GetSaveFileNameFunction g_getSaveFileName = nullptr;

// Only the user who runs the program may open the log: it holds memory
// contents. Without a descriptor (the system could not build one) the file
// gets the folder's usual protection.
SECURITY_ATTRIBUTES g_logSecurity = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};

void PrepareDialogs() {
  if (g_getSaveFileName != nullptr) return;
  g_initCommonControls = win32::FindSystemFunctionAs<InitCommonControlsExFunction>(
      L"comctl32.dll", "InitCommonControlsEx");
  g_getSaveFileName =
      win32::FindSystemFunctionAs<GetSaveFileNameFunction>(L"comdlg32.dll", "GetSaveFileNameW");
}

void ReadContext(const CONTEXT& x, CrashContext* c) {
#if defined(_M_X64) || defined(__x86_64__)
  c->eax = x.Rax;
  c->ebx = x.Rbx;
  c->ecx = x.Rcx;
  c->edx = x.Rdx;
  c->esi = x.Rsi;
  c->edi = x.Rdi;
  c->ebp = x.Rbp;
  c->esp = x.Rsp;
  c->eip = x.Rip;
#elif defined(_M_IX86) || defined(__i386__)
  c->eax = x.Eax;
  c->ebx = x.Ebx;
  c->ecx = x.Ecx;
  c->edx = x.Edx;
  c->esi = x.Esi;
  c->edi = x.Edi;
  c->ebp = x.Ebp;
  c->esp = x.Esp;
  c->eip = x.Eip;
#endif
#if defined(_M_X64) || defined(__x86_64__) || defined(_M_IX86) || defined(__i386__)
  c->flags = x.EFlags;
  c->cs = static_cast<uint16_t>(x.SegCs);
  c->ds = static_cast<uint16_t>(x.SegDs);
  c->es = static_cast<uint16_t>(x.SegEs);
  c->fs = static_cast<uint16_t>(x.SegFs);
  c->gs = static_cast<uint16_t>(x.SegGs);
  c->ss = static_cast<uint16_t>(x.SegSs);
#endif
}

void WriteContext(const CrashContext& c, CONTEXT* x) {
#if defined(_M_X64) || defined(__x86_64__)
  x->Rip = c.eip;
  x->EFlags = static_cast<DWORD>(c.flags);
#elif defined(_M_IX86) || defined(__i386__)
  x->Eip = static_cast<DWORD>(c.eip);
  x->EFlags = static_cast<DWORD>(c.flags);
#else
  (void)c;
  (void)x;
#endif
}

LONG WINAPI FilterException(EXCEPTION_POINTERS* pointers) {
  if (g_handler == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD self = ::GetCurrentThreadId();
  for (;;) {
    DWORD owner = 0;
    if (g_owner.compare_exchange_strong(owner, self)) break;
    if (owner == self) return EXCEPTION_CONTINUE_SEARCH;  // the filter itself faulted
    ::Sleep(10);
  }
  CrashException exception;
  std::memset(&exception, 0, sizeof(exception));
  exception.code = pointers->ExceptionRecord->ExceptionCode;
  exception.address = reinterpret_cast<uintptr_t>(pointers->ExceptionRecord->ExceptionAddress);
  ReadContext(*pointers->ContextRecord, &exception.context);
  const int verdict = g_handler(&exception);
  LONG result = EXCEPTION_CONTINUE_SEARCH;
  if (verdict == crashContinueExecution) {
    WriteContext(exception.context, pointers->ContextRecord);
    result = EXCEPTION_CONTINUE_EXECUTION;
  }
  g_owner.store(0);
  return result;
}

// Code page 932 text into a terminated wide buffer; bytes outside the code
// page show as the system's substitute character, and text that does not
// fit is cut.
void ToWideText(const char* text, wchar_t* out, int capacity) {
  int n = ::MultiByteToWideChar(932, 0, text, -1, out, capacity);
  if (n == 0) {
    // Too long: convert what fits (a cut character shows as a substitute).
    n = ::MultiByteToWideChar(932, 0, text, capacity - 1, out, capacity - 1);
    out[n] = 0;
  }
}

// UTF-8 path of this layer's system text into a wide buffer; false when it
// is not UTF-8 or does not fit.
bool PathToWide(const char* path, wchar_t* out, int capacity) {
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, capacity) > 0;
}

// Wide text as UTF-8 into buffer, cut at a character boundary to fit
// capacity - 1 bytes, and terminated. Returns its length.
size_t ToSystemText(const wchar_t* text, char* buffer, size_t capacity) {
  if (capacity == 0) return 0;
  char whole[3 * kPathUnits + 4];
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, whole, sizeof(whole), nullptr, nullptr);
  size_t length = n > 0 ? static_cast<size_t>(n - 1) : 0;
  if (length > capacity - 1) {
    length = capacity - 1;
    while (length > 0 && (static_cast<unsigned char>(whole[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(buffer, whole, length);
  buffer[length] = 0;
  return length;
}

// The dialog's filter: name and pattern, each terminated, then an empty one.
void BuildFilter(const char* name, const char* pattern, wchar_t* out, int capacity) {
  ToWideText(name, out, capacity / 2);
  int used = ::lstrlenW(out) + 1;
  ToWideText(pattern, out + used, capacity - used - 1);
  used += ::lstrlenW(out + used) + 1;
  out[used] = 0;
}

}  // namespace

bool InstallCrashHandler(CrashHandler handler) {
  PrepareDialogs();
  g_logSecurity.lpSecurityDescriptor = win32::OwnerOnlySecurity();
  // Without the reserve a stack overflow would leave the filter no stack;
  // the filter still sees every other exception.
  ULONG reserve = kOverflowReserve;
  (void)::SetThreadStackGuarantee(&reserve);
  g_handler = handler;
  ::SetUnhandledExceptionFilter(FilterException);
  return true;
}

size_t ReadMemorySafely(uintptr_t address, void* dst, size_t n) {
  // Page by page: the system copies a range only when all of it is readable.
  constexpr uintptr_t kPage = 4096;
  size_t done = 0;
  while (done < n) {
    const uintptr_t at = address + done;
    size_t chunk = static_cast<size_t>(kPage - at % kPage);
    if (chunk > n - done) chunk = n - done;
    SIZE_T got = 0;
    if (!::ReadProcessMemory(::GetCurrentProcess(), reinterpret_cast<const void*>(at),
                             static_cast<char*>(dst) + done, chunk, &got) ||
        got != chunk) {
      break;
    }
    done += chunk;
  }
  return done;
}

size_t GetExecutablePath(char* buffer, size_t capacity) {
  if (capacity == 0) return 0;
  wchar_t path[kPathUnits];
  DWORD n = ::GetModuleFileNameW(nullptr, path, kPathUnits);
  if (n == 0 || n >= static_cast<DWORD>(kPathUnits)) path[n == 0 ? 0 : kPathUnits - 1] = 0;
  return ToSystemText(path, buffer, capacity);
}

uint32_t GetCurrentThreadId() { return ::GetCurrentThreadId(); }

void BreakIntoDebugger() {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("int3");
#else
  ::DebugBreak();
#endif
}

void ExitProcessNow(int code) {
  // No library's unload notification and nothing of the program runs.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));  // only should the termination be refused
}

CrashAnswer ShowCrashMessage(const char* title, const char* text, CrashButtons buttons) {
  wchar_t wideTitle[kTitleUnits];
  wchar_t wideText[kTextUnits];
  ToWideText(title, wideTitle, kTitleUnits);
  ToWideText(text, wideText, kTextUnits);
  const UINT style = (buttons == crashButtonsYesNo ? MB_YESNO : MB_YESNOCANCEL) | MB_ICONERROR |
                     MB_SETFOREGROUND | MB_TOPMOST;
  switch (::MessageBoxW(nullptr, wideText, wideTitle, style)) {
    case IDYES:
      return crashAnswerYes;
    case IDNO:
      return crashAnswerNo;
    case IDCANCEL:
      return crashAnswerCancel;
    default:
      return crashAnswerNone;  // no desktop to show it on
  }
}

bool ShowCrashSaveDialog(const CrashSaveRequest& request, char* path, size_t capacity) {
  if (g_getSaveFileName == nullptr || capacity == 0) return false;
  if (g_initCommonControls != nullptr) {
    INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    g_initCommonControls(&controls);
  }
  wchar_t title[kTitleUnits];
  wchar_t filter[kTitleUnits];
  wchar_t extension[16];
  wchar_t file[kPathUnits];
  ToWideText(request.title, title, kTitleUnits);
  BuildFilter(request.filterName, request.pattern, filter, kTitleUnits);
  ToWideText(request.defaultExtension, extension, 16);
  file[0] = 0;
  OPENFILENAMEW dialog;
  std::memset(&dialog, 0, sizeof(dialog));
  dialog.lStructSize = sizeof(dialog);
  dialog.lpstrFilter = filter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = kPathUnits;
  dialog.lpstrTitle = title;
  dialog.lpstrDefExt = extension;
  // The program may go on after the crash: its current directory must not
  // move to the log's folder.
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!g_getSaveFileName(&dialog)) return false;
  char whole[3 * kPathUnits + 4];
  if (ToSystemText(file, whole, sizeof(whole)) >= capacity) return false;  // would be cut
  std::memcpy(path, whole, std::strlen(whole) + 1);
  return true;
}

intptr_t CrashFileCreate(const char* path) {
  wchar_t name[kPathUnits + 8];
  if (path == nullptr || !PathToWide(path, name, kPathUnits + 8)) return -1;
  SECURITY_ATTRIBUTES* security =
      g_logSecurity.lpSecurityDescriptor != nullptr ? &g_logSecurity : nullptr;
  HANDLE file = ::CreateFileW(name, GENERIC_WRITE, 0, security, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(file);
}

void CrashFileWrite(intptr_t file, const void* data, size_t n) {
  if (file == -1) return;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD put = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(file), p, chunk, &put, nullptr) || put == 0) return;
    p += put;
    n -= put;
  }
}

void CrashFileClose(intptr_t file) {
  if (file != -1) ::CloseHandle(reinterpret_cast<HANDLE>(file));
}

}  // namespace platform
