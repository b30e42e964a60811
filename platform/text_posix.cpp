// Code page 932 through the C library's iconv.
#include <errno.h>
#include <iconv.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/shown_text.h"
#include "platform/text.h"

namespace platform {

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr const char kUtf16[] = "UTF-16BE";
#else
constexpr const char kUtf16[] = "UTF-16LE";
#endif

// iconv descriptors are costly to open and not shareable between threads, so
// each thread keeps its own, opened on first use.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (Valid()) iconv_close(cd_);
  }
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return cd_;
  }

 private:
  iconv_t cd_;
};

Converter& CpToUtf16() {
  thread_local Converter c(kUtf16, "CP932");
  return c;
}
Converter& Utf16ToCp() {
  thread_local Converter c("CP932", kUtf16);
  return c;
}
Converter& CpToUtf8() {
  thread_local Converter c("UTF-8", "CP932");
  return c;
}
Converter& Utf8ToCp() {
  thread_local Converter c("CP932", "UTF-8");
  return c;
}

// The bytes of the UTF-8 character at p (of n bytes): its lead byte's
// length when the continuation bytes follow, else 1.
size_t Utf8CharacterAt(const char* p, size_t n) {
  const auto c = static_cast<unsigned char>(p[0]);
  const size_t length = c >= 0xF0 && c < 0xF5   ? 4
                        : c >= 0xE0 && c < 0xF0 ? 3
                        : c >= 0xC2 && c < 0xE0 ? 2
                                                : 1;
  if (length > n) return 1;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(p[k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// Runs a whole conversion into out. With a replacement, an invalid or
// unconvertible input unit (inUnit bytes; 0 for a UTF-8 character) is
// replaced and skipped; without one the conversion fails.
bool Convert(Converter& conv, const char* src, size_t n, size_t inUnit, const char* replacement,
             size_t replacementSize, std::string* out) {
  out->clear();
  if (!conv.Valid()) return false;
  iconv_t cd = conv.Get();
  char* in = const_cast<char*>(src);
  size_t inLeft = n;
  char chunk[1024];
  while (inLeft > 0) {
    char* o = chunk;
    size_t oLeft = sizeof(chunk);
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out->append(chunk, o - chunk);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (replacement == nullptr) return false;
    // EILSEQ or EINVAL (cut at the end): replace one unit and go on.
    out->append(replacement, replacementSize);
    const size_t unit = inUnit != 0 ? inUnit : Utf8CharacterAt(in, inLeft);
    size_t skip = unit < inLeft ? unit : inLeft;
    in += skip;
    inLeft -= skip;
  }
  char* o = chunk;
  size_t oLeft = sizeof(chunk);
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  out->append(chunk, o - chunk);
  return true;
}

// Code page 932 and UTF-8 share their first 128 bytes, each itself: text
// of those only (most names) converts without the conversion's calls.
bool IsAscii(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

size_t WideLength(const char16_t* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

}  // namespace

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

int CodePageToWide(const char* src, int srcLen, char16_t* dst, int dstCap) {
  if (src == nullptr) return 0;
  size_t n = srcLen < 0 ? strlen(src) + 1 : static_cast<size_t>(srcLen);
  if (n == 0) return 0;
  static const char16_t kReplacement = 0x30FB;
  std::string bytes;
  // One bad byte at a time: a lead byte with a bad trail resumes at the trail.
  Convert(CpToUtf16(), src, n, 1, reinterpret_cast<const char*>(&kReplacement),
          sizeof(kReplacement), &bytes);
  size_t units = bytes.size() / 2;
  if (dst == nullptr || dstCap == 0) return static_cast<int>(units);
  if (units > static_cast<size_t>(dstCap)) return 0;
  memcpy(dst, bytes.data(), units * 2);
  return static_cast<int>(units);
}

int WideToCodePage(const char16_t* src, int srcLen, char* dst, int dstCap) {
  if (src == nullptr) return 0;
  size_t n = srcLen < 0 ? WideLength(src) + 1 : static_cast<size_t>(srcLen);
  if (n == 0) return 0;
  std::string bytes;
  Convert(Utf16ToCp(), reinterpret_cast<const char*>(src), n * 2, 2, "?", 1, &bytes);
  if (dst == nullptr || dstCap == 0) return static_cast<int>(bytes.size());
  if (bytes.size() > static_cast<size_t>(dstCap)) return 0;
  memcpy(dst, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

bool CodePageToSystem(const char* text, size_t n, std::string* out) {
  static_assert(static_cast<unsigned char>(kShownMark) >= 0x80, "a mark is never ASCII");
  if (IsAscii(text, n)) {
    out->assign(text, n);
    return true;
  }
  if (memchr(text, kShownMark, n) == nullptr)
    return Convert(CpToUtf8(), text, n, 1, nullptr, 0, out);
  // Marked characters (platform/shown_text.h) are their own bytes.
  std::string run, character, whole;
  for (size_t i = 0; i < n;) {
    const char* mark = static_cast<const char*>(memchr(text + i, kShownMark, n - i));
    const size_t end = mark != nullptr ? static_cast<size_t>(mark - text) : n;
    if (end > i) {
      if (!Convert(CpToUtf8(), text + i, end - i, 1, nullptr, 0, &run)) return false;
      whole += run;
    }
    if (end == n) break;
    const size_t marked = ReadShownCharacter(text + end, n - end, &character);
    if (marked == 0) return false;
    whole += character;
    i = end + marked;
  }
  *out = whole;
  return true;
}

bool SystemToCodePage(const char* text, size_t n, std::string* out) {
  if (IsAscii(text, n)) {
    out->assign(text, n);
    return true;
  }
  return Convert(Utf8ToCp(), text, n, 1, nullptr, 0, out);
}

std::string SystemToCodePageForDisplay(const char* text, size_t n) {
  std::string out;
  Convert(Utf8ToCp(), text, n, 0, "?", 1, &out);  // one '?' per character
  return out;
}

namespace {

bool OutputIsTerminal() {
  static const bool terminal = isatty(STDOUT_FILENO) == 1;
  return terminal;
}

uint64_t MonotonicMilliseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

// When standard output was last written out.
std::atomic<uint64_t> lastOutputFlush{0};

}  // namespace

bool ConsoleWrite(ConsoleStream stream, const char* text, size_t n) {
  // Kept from one line to the next: a line costs no allocation.
  static thread_local std::string utf8, run, character;
  utf8.clear();
  // Code page 932 runs converted, marked characters as their own bytes.
  for (size_t i = 0; i < n;) {
    size_t end = i;
    while (end < n && text[end] != kShownMark) ++end;
    if (end > i) {
      if (!Convert(CpToUtf8(), text + i, end - i, 1, "?", 1, &run)) return false;
      utf8 += run;
    }
    if (end == n) break;
    const size_t marked = ReadShownCharacter(text + end, n - end, &character);
    utf8 += marked != 0 ? character : std::string("?");
    i = end + (marked != 0 ? marked : 1);
  }
  if (stream == consoleOutput && !OutputIsTerminal()) {
    // Held in the C library's buffer of standard output: a line a file costs
    // no system call. Written out when the oldest held text may be 100 ms old.
    const bool whole = fwrite(utf8.data(), 1, utf8.size(), stdout) == utf8.size();
    const uint64_t now = MonotonicMilliseconds();
    if (now - lastOutputFlush.load(std::memory_order_relaxed) < 100) return whole;
    lastOutputFlush.store(now, std::memory_order_relaxed);
    return fflush(stdout) == 0 && whole;
  }
  if (stream == consoleErrors) fflush(stdout);
  FILE* out = stream == consoleErrors ? stderr : stdout;
  bool whole = fwrite(utf8.data(), 1, utf8.size(), out) == utf8.size();
  return fflush(out) == 0 && whole;
}

void FlushConsole() {
  fflush(stdout);
  lastOutputFlush.store(MonotonicMilliseconds(), std::memory_order_relaxed);
}

bool IsTerminal(ConsoleStream stream) {
  return isatty(stream == consoleErrors ? STDERR_FILENO : STDOUT_FILENO) == 1;
}

unsigned TerminalColumns() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

bool UserPrefersJapanese() {
  return LocaleSettingIsJapanese(getenv("LC_ALL"), getenv("LC_MESSAGES"), getenv("LANG"));
}

std::string DescribeLastError() {
  const int error = errno;
  if (error == 0) return std::string();
  // The reason in the user's language where the system has a translation,
  // through a locale object of the user's settings: the process's own
  // locale stays "C", so that formatting never changes.
  static const locale_t user = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", locale_t{});
  const char* reason = user != locale_t{} ? strerror_l(error, user) : strerror(error);
  std::string text;
  Convert(Utf8ToCp(), reason, strlen(reason), 0, "?", 1, &text);
  return text;
}

}  // namespace platform
