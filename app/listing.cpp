#include "app/listing.h"

#include <cstdio>
#include <vector>

#include "archive/entry.h"
#include "archive/file_list.h"
#include "platform/text.h"

namespace {

// The recorded time, or empty when none was recorded (all zero).
std::string RecordedTime(const EArchiveEntry& entry) {
  const uint8_t* t = entry.fileTime;
  bool recorded = false;
  for (unsigned i = 0; i < kFileTimeSize; ++i) recorded = recorded || t[i] != 0;
  if (!recorded) return std::string();
  char text[32];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", t[6] | (unsigned{t[7]} << 8),
                unsigned{t[5]}, unsigned{t[4]}, unsigned{t[2]}, unsigned{t[1]}, unsigned{t[0]});
  return text;
}

std::string TypeWord(uint32_t encodeType) {
  if (const char* keyword = GetEncodeTypeKeyword(encodeType)) return keyword;
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(encodeType));
  return text;
}

std::string Number(uint64_t value) { return std::to_string(value); }

// A JSON string of code page 932 text.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  if (!text.empty()) {
    const int n = platform::CodePageToWide(text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::vector<char16_t> wide(static_cast<size_t>(n) + 1);
    const int got = platform::CodePageToWide(text.data(), static_cast<int>(text.size()), wide.data(), n);
    for (int i = 0; i < got; ++i) {
      const char16_t c = wide[static_cast<size_t>(i)];
      if (c == u'"' || c == u'\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
        out += escaped;
      }
    }
  }
  return out + "\"";
}

}  // namespace

std::string FormatListLine(const ListedEntry& listed) {
  const EArchiveEntry& entry = *listed.entry;
  const bool file = !entry.IsDirectory();
  const std::string time = RecordedTime(entry);
  char text[128];
  std::snprintf(text, sizeof(text), "%12s %12s %-11s %-19s ", file ? Number(entry.fileSize).c_str() : "-",
                file && listed.storedKnown ? Number(listed.stored).c_str() : "-",
                file ? TypeWord(entry.encodeType).c_str() : "-", time.empty() ? "-" : time.c_str());
  return text + listed.path;
}

std::string FormatJsonLine(const ListedEntry& listed) {
  const EArchiveEntry& entry = *listed.entry;
  const bool file = !entry.IsDirectory();
  const std::string time = RecordedTime(entry);
  return "{\"path\":" + JsonString(listed.path) + ",\"directory\":" + (file ? "false" : "true") +
         ",\"size\":" + (file ? Number(entry.fileSize) : "null") +
         ",\"stored\":" + (file && listed.storedKnown ? Number(listed.stored) : "null") +
         ",\"type\":" + (file ? "\"" + TypeWord(entry.encodeType) + "\"" : "null") +
         ",\"time\":" + (time.empty() ? "null" : "\"" + time + "\"") + "}";
}
