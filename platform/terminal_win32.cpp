/*
 * Asks for a secret on the console itself, opened as CONIN$ and CONOUT$, so redirected standard
 * streams play no part. ReadSecretLine shows the prompt, turns echo off, gathers UTF-16 units up
 * to the line feed, puts the saved mode back and then converts the line to UTF-8.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstring>

#include "platform/terminal.h"
#include "platform/text.h"
#include "platform/win32_shared.h"

namespace platform {

bool HasTerminal() {
  HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  DWORD mode;
  const bool console = ::GetConsoleMode(in, &mode) != 0;
  ::CloseHandle(in);
  return console;
}

bool ReadSecretLine(const char* prompt, std::string* line) {
  line->clear();
  // The console itself, also when standard input is redirected.
  HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  // Counts the units first; at 0, as for an empty prompt, nothing is shown but the line is still
  // read.
  const int promptUnits = CodePageToWide(prompt, static_cast<int>(std::strlen(prompt)), nullptr, 0);
  if (out != INVALID_HANDLE_VALUE && promptUnits > 0) {
    std::u16string wide(static_cast<size_t>(promptUnits), u'\0');
    CodePageToWide(prompt, static_cast<int>(std::strlen(prompt)), &wide[0], promptUnits);
    DWORD written;
    (void)::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  }
  DWORD saved = 0;
  const bool isConsole = ::GetConsoleMode(in, &saved) != 0;
  if (isConsole) {
    (void)::SetConsoleMode(in, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) |
                                   ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
  }
  std::wstring text;
  bool ended = false;
  wchar_t unit;
  DWORD got;
  while (isConsole && ::ReadConsoleW(in, &unit, 1, &got, nullptr) && got == 1) {
    // Enter arrives as CR LF: "ab" comes as a, b, CR, LF and leaves "ab".
    if (unit == L'\r') continue;
    if (unit == L'\n') {
      ended = true;
      break;
    }
    text.push_back(unit);
  }
  // The mode belongs to the console's input buffer, so closing the handle would not bring echo
  // back.
  if (isConsole) (void)::SetConsoleMode(in, saved);
  if (out != INVALID_HANDLE_VALUE) {
    DWORD written;
    (void)::WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
    ::CloseHandle(out);
  }
  ::CloseHandle(in);
  // Enter alone sets ended too, so an empty answer succeeds with an empty line.
  if (!ended) return false;
  return win32::Utf16ToUtf8(text.data(), text.size(), line);
}

}  // namespace platform
