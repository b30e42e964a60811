#include "app/console.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory.h"
#include "base/strings.h"

namespace {

// The code page form of a format. The formats are a few constant texts,
// converted once each: a line per file must not cost a conversion and its
// allocations (which, when the heap's regions are full, make a region and
// release it again). Known by address and checked by content, so a format
// in a reused buffer is converted anew.
const char* NarrowFormat(const char16_t* format, EString* scratch) {
  struct Converted {
    const char16_t* address;
    std::u16string text;
    EString narrow;
  };
  constexpr size_t kMaxKept = 64;
  static thread_local std::vector<Converted> kept;
  const std::u16string_view text(format);
  for (const Converted& c : kept) {
    if (c.address == format && c.text == text) return c.narrow.GetText();
  }
  if (kept.size() == kMaxKept) {
    *scratch = EString(format);
    return scratch->GetText();
  }
  kept.push_back({format, std::u16string(text), EString(format)});
  return kept.back().narrow.GetText();
}

}  // namespace

bool ConsolePrintV(platform::ConsoleStream stream, const char16_t* format, va_list args) {
  EString scratch;
  const char* narrow = NarrowFormat(format, &scratch);
  va_list again;
  va_copy(again, args);
  char local[1024];
  char* text = local;
  int n = std::vsnprintf(local, sizeof(local), narrow, args);
  bool ok = n >= 0;
  if (ok && static_cast<unsigned>(n) >= sizeof(local)) {
    text = static_cast<char*>(MemAlloc(nullptr, static_cast<unsigned>(n) + 1, 0));
    if (text != nullptr) {
      std::vsnprintf(text, static_cast<size_t>(n) + 1, narrow, again);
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
