#include "app/console.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// A code page 932 string with every byte that is a control character (below
// 0x20, 0x7F, and 0x80, which some systems read as a C1 control) or that
// does not belong to a whole character written as \xHH, so that a name can
// neither steer the terminal nor hide text.
void AppendVisible(const char* text, std::string* out) {
  for (const char* p = text; *p != 0;) {
    const unsigned length = CharacterLength(p);
    const auto c = static_cast<unsigned char>(*p);
    if (length == 1 && (c < 0x20 || c == 0x7F || c == 0x80 || platform::IsLeadByte(c))) {
      char escaped[5];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
      out->append(escaped);
    } else {
      out->append(p, length);
    }
    p += length;
  }
}

// Appends one conversion (spec holds it whole, "%" to the conversion
// character) formatted with value.
template <typename T>
void AppendConversion(const std::string& spec, T value, std::string* out) {
  char local[64];
  const int n = std::snprintf(local, sizeof(local), spec.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof(local)) {
    out->append(local, static_cast<size_t>(n));
    return;
  }
  std::string wide(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&wide[0], wide.size(), spec.c_str(), value);
  out->append(wide.data(), static_cast<size_t>(n));
}

}  // namespace

namespace {
// Set once, before any thread but the first runs.
bool outputCarriesData = false;
}  // namespace

void KeepOutputForData() { outputCarriesData = true; }

bool ConsolePrintV(platform::ConsoleStream stream, const char16_t* format, va_list args) {
  if (outputCarriesData) stream = platform::consoleErrors;
  EString scratch;
  const char* const narrow = NarrowFormat(format, &scratch);
  // Reused from line to line, so that a line costs no allocation.
  static thread_local std::string text;
  text.clear();
  // The conversions the messages use: %s, %c, %d, %i, %u, %x, %X, %f, %e,
  // %g, with flags, width, precision and the l, ll and z lengths, and %%.
  for (const char* p = narrow; *p != 0; ++p) {
    if (*p != '%') {
      text.push_back(*p);
      continue;
    }
    const char* start = p++;
    while (*p != 0 && std::strchr("-+ #0123456789.lhz", *p) != nullptr) ++p;
    if (*p == 0) break;
    const std::string spec(start, static_cast<size_t>(p - start + 1));
    const bool isLong = spec.find('l') != std::string::npos;
    const bool isLongLong = spec.find("ll") != std::string::npos;
    const bool isSize = spec.find('z') != std::string::npos;
    switch (*p) {
      case '%':
        text.push_back('%');
        break;
      case 's': {
        // Every string argument is a name, a path or a system's reason:
        // shown with its control characters made visible.
        const char* value = va_arg(args, const char*);
        AppendVisible(value != nullptr ? value : "(null)", &text);
        break;
      }
      case 'c':
        AppendConversion(spec, va_arg(args, int), &text);
        break;
      case 'd':
      case 'i':
        if (isLongLong) {
          AppendConversion(spec, va_arg(args, long long), &text);
        } else if (isSize || isLong) {
          AppendConversion(spec, va_arg(args, long), &text);
        } else {
          AppendConversion(spec, va_arg(args, int), &text);
        }
        break;
      case 'u':
      case 'x':
      case 'X':
        if (isLongLong) {
          AppendConversion(spec, va_arg(args, unsigned long long), &text);
        } else if (isSize) {
          AppendConversion(spec, va_arg(args, size_t), &text);
        } else if (isLong) {
          AppendConversion(spec, va_arg(args, unsigned long), &text);
        } else {
          AppendConversion(spec, va_arg(args, unsigned), &text);
        }
        break;
      case 'f':
      case 'e':
      case 'g':
        AppendConversion(spec, va_arg(args, double), &text);
        break;
      default:
        text.append(spec);  // not a conversion the messages use
        break;
    }
  }
  return platform::ConsoleWrite(stream, text.data(), text.size());
}

bool ConsolePrint(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = ConsolePrintV(platform::consoleOutput, format, args);
  va_end(args);
  return ok;
}
