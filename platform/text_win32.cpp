// Code page 932 through the system's own tables (MultiByteToWideChar and
// WideCharToMultiByte), and console output. The narrow system text of this
// layer's interfaces is UTF-8 on Windows as on Linux: the wide calls take
// UTF-16, and UTF-8 is the one narrow form that holds all of it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/shown_text.h"
#include "platform/text.h"
#include "platform/win32_shared.h"

namespace platform {

namespace {

constexpr UINT kCodePage = 932;

// WriteConsoleW is given at most this many units at a time: older consoles
// refuse a single call of much more than 64 KiB.
constexpr size_t kConsoleChunk = 8192;

bool FitsInt(size_t n) { return n <= static_cast<size_t>(INT_MAX); }

bool ToWide(UINT codePage, const char* text, size_t n, std::wstring* out) {
  out->clear();
  if (n == 0) return true;
  if (!FitsInt(n)) return false;
  const int length = static_cast<int>(n);
  int units = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
  if (units <= 0) return false;
  out->resize(static_cast<size_t>(units));
  return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, length, &(*out)[0], units) ==
         units;
}

// For code page 932 a character without a form there is reported through
// usedDefault (best-fit look-alikes are refused); UTF-8 takes neither that
// nor a default character, and reports unpaired surrogates as errors.
bool FromWide(UINT codePage, const wchar_t* text, size_t n, std::string* out) {
  out->clear();
  if (n == 0) return true;
  if (!FitsInt(n)) return false;
  const int length = static_cast<int>(n);
  const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* used = codePage == CP_UTF8 ? nullptr : &usedDefault;
  int bytes = ::WideCharToMultiByte(codePage, flags, text, length, nullptr, 0, nullptr, used);
  if (bytes <= 0 || usedDefault) return false;
  out->resize(static_cast<size_t>(bytes));
  return ::WideCharToMultiByte(codePage, flags, text, length, &(*out)[0], bytes, nullptr, used) ==
             bytes &&
         !usedDefault;
}

bool WriteToConsole(HANDLE console, const char* text, size_t n) {
  // Text that went out through the C library comes first.
  std::fflush(stdout);
  if (n == 0) return true;
  if (!FitsInt(n)) return false;
  // Bytes outside code page 932 show as the system's substitute character.
  const int length = static_cast<int>(n);
  int units = ::MultiByteToWideChar(kCodePage, 0, text, length, nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  if (::MultiByteToWideChar(kCodePage, 0, text, length, &wide[0], units) != units) return false;
  size_t done = 0;
  while (done < wide.size()) {
    size_t chunk = wide.size() - done < kConsoleChunk ? wide.size() - done : kConsoleChunk;
    DWORD written = 0;
    if (!::WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(chunk), &written,
                         nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

namespace win32 {

bool CodePageToUtf16(const char* text, size_t n, std::wstring* out) {
  if (std::memchr(text, kShownMark, n) == nullptr) return ToWide(kCodePage, text, n, out);
  // Marked characters (platform/shown_text.h) are UTF-8; a byte that is no
  // UTF-8 has no UTF-16 form.
  std::wstring run, whole;
  std::string character;
  for (size_t i = 0; i < n;) {
    const char* mark = static_cast<const char*>(std::memchr(text + i, kShownMark, n - i));
    const size_t end = mark != nullptr ? static_cast<size_t>(mark - text) : n;
    if (end > i) {
      if (!ToWide(kCodePage, text + i, end - i, &run)) return false;
      whole += run;
    }
    if (end == n) break;
    const size_t marked = ReadShownCharacter(text + end, n - end, &character);
    if (marked == 0 || character.size() == 1 ||
        !ToWide(CP_UTF8, character.data(), character.size(), &run)) {
      return false;
    }
    whole += run;
    i = end + marked;
  }
  *out = whole;
  return true;
}

bool Utf16ToCodePage(const wchar_t* text, size_t n, std::string* out) {
  return FromWide(kCodePage, text, n, out);
}

bool Utf8ToUtf16(const char* text, size_t n, std::wstring* out) {
  return ToWide(CP_UTF8, text, n, out);
}

bool Utf16ToUtf8(const wchar_t* text, size_t n, std::string* out) {
  return FromWide(CP_UTF8, text, n, out);
}

}  // namespace win32

bool IsLeadByte(unsigned char c) { return ::IsDBCSLeadByteEx(kCodePage, c) != FALSE; }

int CodePageToWide(const char* src, int srcLen, char16_t* dst, int dstCap) {
  if (src == nullptr || srcLen == 0) return 0;
  static_assert(sizeof(char16_t) == sizeof(wchar_t), "UTF-16 units on Windows");
  wchar_t* out = dst == nullptr || dstCap == 0 ? nullptr : reinterpret_cast<wchar_t*>(dst);
  return ::MultiByteToWideChar(kCodePage, 0, src, srcLen < 0 ? -1 : srcLen, out,
                               out == nullptr ? 0 : dstCap);
}

int WideToCodePage(const char16_t* src, int srcLen, char* dst, int dstCap) {
  if (src == nullptr || srcLen == 0) return 0;
  char* out = dst == nullptr || dstCap == 0 ? nullptr : dst;
  // No best fit: a character without a code page 932 form becomes '?', never
  // a look-alike.
  return ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS,
                               reinterpret_cast<const wchar_t*>(src), srcLen < 0 ? -1 : srcLen, out,
                               out == nullptr ? 0 : dstCap, "?", nullptr);
}

bool CodePageToSystem(const char* text, size_t n, std::string* out) {
  std::wstring wide;
  return win32::CodePageToUtf16(text, n, &wide) &&
         win32::Utf16ToUtf8(wide.data(), wide.size(), out);
}

bool SystemToCodePage(const char* text, size_t n, std::string* out) {
  std::wstring wide;
  return win32::Utf8ToUtf16(text, n, &wide) &&
         win32::Utf16ToCodePage(wide.data(), wide.size(), out);
}

std::string SystemToCodePageForDisplay(const char* text, size_t n) {
  std::wstring wide;
  if (!win32::Utf8ToUtf16(text, n, &wide)) return std::string(n, '?');
  const std::u16string units(wide.begin(), wide.end());
  std::string out(units.size() * 2 + 1, 0);
  const int bytes = WideToCodePage(units.data(), static_cast<int>(units.size()), &out[0],
                                   static_cast<int>(out.size()));
  out.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
  return out;
}

// Every line is written out at once here: nothing is held.
void FlushConsole() { std::fflush(stdout); }

bool ConsoleWrite(ConsoleStream stream, const char* text, size_t n) {
  HANDLE output = ::GetStdHandle(stream == consoleErrors ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  const bool console =
      output != nullptr && output != INVALID_HANDLE_VALUE && ::GetConsoleMode(output, &mode);
  // Redirected: the code page 932 bytes themselves, through the C library's
  // stream (in its text mode a line ends in CR LF, as a file on this system
  // does); a marked character the code page lacks is '?' there. On a
  // console it goes out as UTF-16.
  std::FILE* file = stream == consoleErrors ? stderr : stdout;
  std::string character;
  bool whole = true;
  for (size_t i = 0; i < n && whole;) {
    size_t end = i;
    while (end < n && text[end] != kShownMark) ++end;
    if (end > i) {
      whole = console ? WriteToConsole(output, text + i, end - i)
                      : std::fwrite(text + i, 1, end - i, file) == end - i;
    }
    if (end == n || !whole) break;
    const size_t marked = ReadShownCharacter(text + end, n - end, &character);
    std::wstring wide;
    if (console && marked != 0 && win32::Utf8ToUtf16(character.data(), character.size(), &wide)) {
      DWORD written = 0;
      whole = ::WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written,
                              nullptr) != 0;
    } else {
      whole = console ? WriteToConsole(output, "?", 1) : std::fwrite("?", 1, 1, file) == 1;
    }
    i = end + (marked != 0 ? marked : 1);
  }
  return console ? whole : std::fflush(file) == 0 && whole;
}

bool IsTerminal(ConsoleStream stream) {
  HANDLE output = ::GetStdHandle(stream == consoleErrors ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return output != nullptr && output != INVALID_HANDLE_VALUE && ::GetConsoleMode(output, &mode);
}

unsigned TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<unsigned>(columns) : 80;
}

bool UserPrefersJapanese() { return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE; }

std::string DescribeLastError() {
  const DWORD error = ::GetLastError();
  if (error == 0) return std::string();
  wchar_t* reason = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&reason), 0, nullptr);
  std::string text;
  if (length > 0 && reason != nullptr) {
    DWORD end = length;
    while (end > 0 && (reason[end - 1] == L'\r' || reason[end - 1] == L'\n' ||
                       reason[end - 1] == L'.' || reason[end - 1] == L' ')) {
      --end;
    }
    const int n = ::WideCharToMultiByte(kCodePage, 0, reason, static_cast<int>(end), nullptr, 0,
                                        nullptr, nullptr);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0)
      ::WideCharToMultiByte(kCodePage, 0, reason, static_cast<int>(end), &text[0], n, nullptr,
                            nullptr);
  }
  if (reason != nullptr) ::LocalFree(reason);
  return text;
}

}  // namespace platform
