#include "app/console.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "platform/clock.h"
#include "platform/shown_text.h"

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
// 0x20, 0x7F, and 0x80, which some systems read as a C1 control), that no
// code page 932 text holds (0xFD to 0xFF) or that does not belong to a
// whole character written as \xHH, so that a name can
// neither steer the terminal nor hide text. Marked characters of a system
// name (platform/shown_text.h) stay marked for ConsoleWrite, but for the
// controls and direction marks among them, written as \uHHHH.
void AppendVisible(const char* text, std::string* out) {
  for (const char* p = text; *p != 0;) {
    const unsigned length = CharacterLength(p);
    const auto c = static_cast<unsigned char>(*p);
    std::string utf8;
    const size_t marked =
        *p == platform::kShownMark ? platform::ReadShownCharacter(p, std::strlen(p), &utf8) : 0;
    if (marked != 0) {
      // A character of a system name: as it is, unless it steers the
      // terminal or the direction of the text.
      const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
      char32_t code = utf8.size() == 2 ? u[0] & 0x1F : utf8.size() == 3 ? u[0] & 0x0F : u[0] & 0x07;
      for (size_t k = 1; k < utf8.size(); ++k) code = code << 6 | (u[k] & 0x3F);
      if (utf8.size() == 1) {  // a byte that is no UTF-8
        char escaped[5];
        std::snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<unsigned>(u[0]));
        out->append(escaped);
      } else if (code < 0xA0 || (code >= 0x200E && code <= 0x200F) ||
                 (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069)) {
        char escaped[12];
        std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(code));
        out->append(escaped);
      } else {
        out->append(p, marked);
      }
      p += marked;
      continue;
    }
    if (length == 1 &&
        (c < 0x20 || c == 0x7F || c == 0x80 || c >= 0xFD || platform::IsLeadByte(c))) {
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

// Set once, before any thread but the first runs.
bool outputCarriesData = false;

// Progress goes where the other lines go: standard error while standard
// output carries data.
platform::ConsoleStream ProgressStream() {
  return outputCarriesData ? platform::consoleErrors : platform::consoleOutput;
}

// The progress line left on the terminal: its columns, when it was written,
// and the file it is of.
struct ProgressState {
  bool shown = false;
  unsigned columns = 0;
  uint64_t writtenAt = 0;
  bool anyWritten = false;
  std::string name;
  uint64_t startedAt = 0;
};
ProgressState& Progress() {
  static ProgressState state;
  return state;
}

// Spaces over the progress line, and back to its start.
void ClearProgress() {
  ProgressState& p = Progress();
  if (!p.shown) return;
  std::string blank = "\r";
  blank.append(p.columns, ' ');
  blank += '\r';
  (void)platform::ConsoleWrite(ProgressStream(), blank.data(), blank.size());
  p.shown = false;
  p.columns = 0;
}

// Formats into text (cleared first).
void FormatInto(const char* narrow, va_list args, std::string* text);

// The time left as "m:ss" or "h:mm:ss"; "-:--" when it cannot be told.
void FormatDuration(double seconds, char* out, unsigned size) {
  if (!(seconds >= 0) || seconds > 359999) {
    std::snprintf(out, size, "-:--");
    return;
  }
  const auto s = static_cast<unsigned>(seconds + 0.5);
  if (s >= 3600) {
    std::snprintf(out, size, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(out, size, "%u:%02u", s / 60, s % 60);
  }
}

// Formats a progress line from its narrow format.
void FormatProgress(const char* narrow, std::string* text, ...) {
  va_list args;
  va_start(args, text);
  FormatInto(narrow, args, text);
  va_end(args);
}

}  // namespace

void KeepOutputForData() {
  platform::FlushConsole();  // lines said so far come before the data
  outputCarriesData = true;
}

void FormatSize(uint64_t bytes, char* out, unsigned size) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) {
    std::snprintf(out, size, "%u B", static_cast<unsigned>(bytes));
    return;
  }
  double value = static_cast<double>(bytes) / 1024;
  unsigned unit = 0;
  while (value >= 1024 && unit + 1 < sizeof(kUnits) / sizeof(kUnits[0])) {
    value /= 1024;
    ++unit;
  }
  std::snprintf(out, size, "%.1f %s", value, kUnits[unit]);
}

unsigned ColumnsOf(const char* text, unsigned length) {
  unsigned columns = 0;
  for (unsigned i = 0; i < length;) {
    const unsigned n = i + 1 < length ? CharacterLength(text + i) : 1;
    columns += n == 2 ? 2 : 1;
    i += n;
  }
  return columns;
}

bool ConsoleShowsProgress() {
  static const bool output = platform::IsTerminal(platform::consoleOutput);
  static const bool errors = platform::IsTerminal(platform::consoleErrors);
  return outputCarriesData ? errors : output;
}

void ConsoleProgress(const char16_t* format, const char* name, uint64_t done, uint64_t total) {
  if (!ConsoleShowsProgress()) return;
  ProgressState& p = Progress();
  const uint64_t now = platform::ReadPerformanceCounter();
  const uint64_t frequency = platform::GetPerformanceFrequency();
  if (done == 0 || p.name != name) {
    p.name = name;
    p.startedAt = now;
  }
  if (p.anyWritten && now - p.writtenAt < frequency / 10) return;
  const double seconds = static_cast<double>(now - p.startedAt) / static_cast<double>(frequency);
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char doneText[32], totalText[32], rateText[32], leftText[32];
  FormatSize(done, doneText, sizeof(doneText));
  FormatSize(total, totalText, sizeof(totalText));
  FormatSize(static_cast<uint64_t>(rate), rateText, sizeof(rateText));
  FormatDuration(rate > 0 ? static_cast<double>(total - done) / rate : -1, leftText,
                 sizeof(leftText));
  const unsigned percent = total != 0 ? static_cast<unsigned>(done * 100 / total) : 100;
  EString scratch;
  const char* narrow = NarrowFormat(format, &scratch);
  static std::string line;
  const unsigned width = platform::TerminalColumns();
  const unsigned limit = width > 1 ? width - 1 : 1;
  // The name loses its start until the line fits.
  std::string shown = name;
  for (const char* rest = name;;) {
    FormatProgress(narrow, &line, shown.c_str(), percent, doneText, totalText, rateText, leftText);
    if (ColumnsOf(line.data(), static_cast<unsigned>(line.size())) <= limit || *rest == 0) break;
    rest += CharacterLength(rest);
    shown = std::string("..") + rest;
  }
  unsigned columns = ColumnsOf(line.data(), static_cast<unsigned>(line.size()));
  if (columns > limit) {  // even without a name: cut at the end, on a character
    size_t keep = 0;
    unsigned used = 0;
    while (keep < line.size()) {
      const unsigned n = CharacterLength(line.c_str() + keep);
      if (used + (n == 2 ? 2 : 1) > limit) break;
      used += n == 2 ? 2 : 1;
      keep += n;
    }
    line.resize(keep);
    columns = used;
  }
  std::string text = "\r" + line;
  if (p.shown && p.columns > columns) text.append(p.columns - columns, ' ');
  (void)platform::ConsoleWrite(ProgressStream(), text.data(), text.size());
  p.shown = true;
  p.columns = p.columns > columns ? p.columns : columns;
  p.writtenAt = now;
  p.anyWritten = true;
}

bool ConsolePrintV(platform::ConsoleStream stream, const char16_t* format, va_list args) {
  if (outputCarriesData) stream = platform::consoleErrors;
  EString scratch;
  const char* const narrow = NarrowFormat(format, &scratch);
  ClearProgress();
  // Reused from line to line, so that a line costs no allocation.
  static thread_local std::string text;
  FormatInto(narrow, args, &text);
  return platform::ConsoleWrite(stream, text.data(), text.size());
}

namespace {

void FormatInto(const char* narrow, va_list args, std::string* out) {
  std::string& text = *out;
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
}

}  // namespace

bool ConsolePrint(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = ConsolePrintV(platform::consoleOutput, format, args);
  va_end(args);
  return ok;
}
