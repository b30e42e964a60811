#include "app/console.h"

#include <cstdio>

#include "base/memory.h"
#include "base/strings.h"

bool ConsolePrintV(platform::ConsoleStream stream, const char16_t* format, va_list args) {
  const EString narrow(format);
  va_list again;
  va_copy(again, args);
  char local[1024];
  char* text = local;
  int n = std::vsnprintf(local, sizeof(local), narrow.GetText(), args);
  bool ok = n >= 0;
  if (ok && static_cast<unsigned>(n) >= sizeof(local)) {
    text = static_cast<char*>(MemAlloc(nullptr, static_cast<unsigned>(n) + 1, 0));
    if (text != nullptr) {
      std::vsnprintf(text, static_cast<size_t>(n) + 1, narrow.GetText(), again);
    }
    ok = text != nullptr;
  }
  va_end(again);
  if (ok) ok = platform::ConsoleWrite(stream, text, static_cast<size_t>(n));
  if (text != local && text != nullptr) MemFree(nullptr, text);
  return ok;
}

bool ConsolePrint(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = ConsolePrintV(platform::consoleOutput, format, args);
  va_end(args);
  return ok;
}
