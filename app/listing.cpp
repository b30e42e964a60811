/*
 * Turns an archive entry and its extra block into one line of a listing, either padded text
 * columns or a JSON object. ListedExtra decodes the block, the name functions use OutputNameOf to
 * choose between the real and the stored name, and both formatters read a ListedEntry that holds
 * the entry, the block and the paths. Names headed for JSON first become UTF-16, which JsonString
 * then escapes into ASCII. The functions return their text and keep no state between calls.
 */
#include "app/listing.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "app/name_rules.h"
#include "archive/entry.h"
#include "archive/file_list.h"
#include "description/text_encoding.h"
#include "platform/shown_text.h"
#include "platform/text.h"

namespace {

// The recorded time, or empty when none was recorded (all zero).
std::string RecordedTime(const EArchiveEntry& entry) {
  const uint8_t* t = entry.fileTime;
  bool recorded = false;
  for (unsigned i = 0; i < kFileTimeSize; ++i) recorded = recorded || t[i] != 0;
  if (!recorded) return std::string();
  // Year and fields come from raw bytes, so they may be out of range; even a year of 65535 and
  // fields of 255 take 25 characters and fit.
  char text[32];
  // The year is stored low byte first: 0xE8, 0x07 gives 2024. Byte 3 is not shown, though a
  // nonzero value there still counts as a recorded time.
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", t[6] | (unsigned{t[7]} << 8),
                unsigned{t[5]}, unsigned{t[4]}, unsigned{t[2]}, unsigned{t[1]}, unsigned{t[0]});
  return text;
}

std::string TypeWord(uint32_t encodeType) {
  // A type without a keyword is shown as its number in hexadecimal, so the column is never blank.
  if (const char* keyword = GetEncodeTypeKeyword(encodeType)) return keyword;
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(encodeType));
  return text;
}

std::string Number(uint64_t value) { return std::to_string(value); }

// Code page 932 text as UTF-16.
std::u16string Wide(const std::string& text) {
  if (text.empty()) return std::u16string();
  // The first call, without a buffer, only measures; the second converts, and the string is cut to
  // the length that call reports.
  const int n = platform::CodePageToWide(text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string wide(static_cast<size_t>(n), u'\0');
  wide.resize(static_cast<size_t>(
      platform::CodePageToWide(text.data(), static_cast<int>(text.size()), wide.data(), n)));
  return wide;
}

// UTF-8 as UTF-16; a byte that does not begin a well-formed sequence
// becomes U+FFFD.
std::u16string WideOfUtf8(const std::string& text) {
  std::u16string wide;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    // The lead byte gives the length. 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could
    // only begin overlong forms, and 0xF5 upward would pass U+10FFFF, so all of these get 0.
    const size_t length = c < 0x80                ? 1
                          : c >= 0xC2 && c < 0xE0 ? 2
                          : c >= 0xE0 && c < 0xF0 ? 3
                          : c >= 0xF0 && c < 0xF5 ? 4
                                                  : 0;
    char32_t code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    // Checked before the loop below, so a sequence cut off by the end of the text is not read past
    // it.
    bool good = length != 0 && i + length <= n;
    for (size_t k = 1; good && k < length; ++k) {
      good = (p[i + k] & 0xC0) == 0x80;
      code = code << 6 | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
    good = good && !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000) &&
           !(code >= 0xD800 && code < 0xE000) && code <= 0x10FFFF;
    if (!good) {
      wide += u'\xFFFD';
      // Only one byte is skipped, so decoding resumes at the next possible lead byte: E3 81 41
      // gives U+FFFD twice and then "A".
      ++i;
      continue;
    }
    // Code points above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D
    // and 0xDE00.
    if (code >= 0x10000) {
      wide += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      wide += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<char16_t>(code);
    }
    i += length;
  }
  return wide;
}

// A JSON string of UTF-16 text, in ASCII.
std::string JsonString(const std::u16string& text) {
  std::string out = "\"";
  for (const char16_t c : text) {
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      // Control characters, 0x7F and everything beyond ASCII end up here. A surrogate pair becomes
      // two escapes, which is how JSON writes such a character.
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  return out + "\"";
}

// The block's modification time, "YYYY-MM-DDThh:mm:ss.nnnnnnnnnZ" in UTC.
std::string UniversalTime(const EntryExtra& extra) {
  const auto seconds = static_cast<std::time_t>(extra.modifiedSeconds);
  std::tm utc = {};
#ifdef _WIN32
  // The Windows function takes its arguments in the opposite order and returns an error number. On
  // either system a time that cannot be converted gives empty text.
  if (gmtime_s(&utc, &seconds) != 0) return std::string();
#else
  if (gmtime_r(&seconds, &utc) == nullptr) return std::string();
#endif
  char text[48];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%09uZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<unsigned>(extra.modifiedNanoseconds));
  return text;
}

// "user/group" by the names the block holds, else the numbers.
std::string OwnerText(const EntryExtra& extra) {
  // User and group fall back separately, so a block with only a user name gives that name, a slash
  // and the group's number.
  const std::string user =
      !extra.userName.empty()
          ? platform::SystemToCodePageForDisplay(extra.userName.data(), extra.userName.size())
          : Number(extra.userId);
  const std::string group =
      !extra.groupName.empty()
          ? platform::SystemToCodePageForDisplay(extra.groupName.data(), extra.groupName.size())
          : Number(extra.groupId);
  return user + "/" + group;
}

}  // namespace

EntryExtra ListedExtra(const EArchiveEntry& entry) {
  EntryExtra extra;
  if (entry.extraLength != 0) (void)DecodeEntryExtra(entry.extraData, entry.extraLength, &extra);
  return extra;  // empty when damaged
}

std::string ShownName(const EArchiveEntry& entry, const EntryExtra& extra) {
  return ShownOutputName(OutputNameOf(entry, extra));
}

std::u16string ExactName(const EArchiveEntry& entry, const EntryExtra& extra) {
  const OutputName name = OutputNameOf(entry, extra);
  // A system name is converted straight from its own bytes, not through code page 932, which could
  // not hold every character.
  return name.text == platform::nameSystem ? WideOfUtf8(name.name) : Wide(entry.GetName());
}

std::string SystemName(const EArchiveEntry& entry, const EntryExtra& extra) {
  const OutputName name = OutputNameOf(entry, extra);
  return name.text == platform::nameSystem ? name.name : SystemTextOf(entry.GetName());
}

std::string FormatListLine(const ListedEntry& listed) {
  const EArchiveEntry& entry = *listed.entry;
  const bool file = !entry.IsDirectory();
  const std::string time = RecordedTime(entry);
  char text[128];
  // The temporary strings behind the c_str() calls live until the end of this whole statement, so
  // the pointers stay valid for the call.
  std::snprintf(text, sizeof(text), "%12s %12s %-11s %-19s ",
                file ? Number(entry.fileSize).c_str() : "-",
                file && listed.storedKnown ? Number(listed.stored).c_str() : "-",
                file ? TypeWord(entry.encodeType).c_str() : "-", time.empty() ? "-" : time.c_str());
  const EntryExtra& extra = listed.extra;
  std::string line = text;
  // Mode and owner appear only when the block has them, so the path does not start at a fixed
  // column.
  if (extra.hasMode) line += FormatMode(extra.mode) + " ";
  if (extra.hasOwner) line += OwnerText(extra) + " ";
  line += listed.path;
  if (extra.hasLinkTarget) {
    line += " -> " + platform::SystemToShownText(extra.linkTarget.data(), extra.linkTarget.size());
  }
  if (extra.hasHardLink) {
    line += " link to " + extra.hardLink;  // stored names: code page 932
  }
  return line;
}

namespace {

// ",\"pathBytes\":\"...\"" for a path whose bytes are no UTF-8, else empty.
std::string PathBytes(const ListedEntry& listed) {
  // WideOfUtf8 leaves U+FFFD where a byte could not be decoded, so finding none means the path
  // field already says everything.
  if (WideOfUtf8(listed.pathBytes).find(u'\xFFFD') == std::u16string::npos) return std::string();
  EString text;
  if (EncodeBase64(text, listed.pathBytes.data(), static_cast<unsigned>(listed.pathBytes.size())) !=
      resultSuccess) {
    return std::string();
  }
  return ",\"pathBytes\":\"" + std::string(text.GetText()) + "\"";
}

}  // namespace

std::string FormatJsonLine(const ListedEntry& listed) {
  const EArchiveEntry& entry = *listed.entry;
  const bool file = !entry.IsDirectory();
  const std::string time = RecordedTime(entry);
  // These fields are in every object, with null where a value is unknown or does not apply to a
  // directory. The optional ones after them each bring their own leading comma.
  std::string json = "{\"path\":" + JsonString(listed.exactPath) + PathBytes(listed) +
                     ",\"directory\":" + (file ? "false" : "true") +
                     ",\"size\":" + (file ? Number(entry.fileSize) : "null") + ",\"stored\":" +
                     (file && listed.storedKnown ? Number(listed.stored) : "null") +
                     ",\"type\":" + (file ? "\"" + TypeWord(entry.encodeType) + "\"" : "null") +
                     ",\"time\":" + (time.empty() ? "null" : "\"" + time + "\"");
  const EntryExtra& extra = listed.extra;
  if (extra.hasMode) {
    char mode[16];
    // Seven octal digits leave room for the file type above the permission bits: a regular file
    // with 0644 gives "0100644".
    std::snprintf(mode, sizeof(mode), "%07o", static_cast<unsigned>(extra.mode));
    json += ",\"mode\":\"" + std::string(mode) + "\"";
  }
  if (extra.hasModified) json += ",\"modified\":\"" + UniversalTime(extra) + "\"";
  if (extra.hasLinkTarget) json += ",\"link\":" + JsonString(WideOfUtf8(extra.linkTarget));
  // With a real name in the block, the path may differ from the stored name, so the latter is
  // given as well.
  if (extra.hasRealName) json += ",\"storedName\":" + JsonString(Wide(entry.GetName()));
  if (extra.hasOwner) {
    json += ",\"uid\":" + Number(extra.userId) + ",\"gid\":" + Number(extra.groupId);
  }
  if (!extra.userName.empty()) json += ",\"user\":" + JsonString(WideOfUtf8(extra.userName));
  if (!extra.groupName.empty()) json += ",\"group\":" + JsonString(WideOfUtf8(extra.groupName));
  if (extra.hasHardLink) json += ",\"hardLink\":" + JsonString(Wide(extra.hardLink));
  if (extra.hasDevice) {
    json += ",\"device\":\"" + Number(extra.deviceMajor) + ":" + Number(extra.deviceMinor) + "\"";
  }
  if (extra.hasSparse) {
    uint64_t data = 0;
    // The extents are the parts that hold data, so two of 4096 and 8192 bytes give 12288 whatever
    // the file's full size.
    for (const EntryExtra::Extent& e : extra.extents) data += e.length;
    json += ",\"sparseData\":" + Number(data);
  }
  if (!extra.attributes.empty()) {
    json += ",\"attributes\":[";
    for (size_t i = 0; i < extra.attributes.size(); ++i) {
      json += (i > 0 ? "," : "") + JsonString(WideOfUtf8(extra.attributes[i].name));
    }
    json += "]";
  }
  if (extra.hasDigest) {
    char digest[24];
    // Written as a string of 16 digits, since many JSON readers hold numbers as doubles and would
    // round a 64-bit value.
    std::snprintf(digest, sizeof(digest), "%016llx", static_cast<unsigned long long>(extra.digest));
    json += ",\"digest\":\"" + std::string(digest) + "\"";
  }
  if (entry.damaged) json += ",\"damaged\":true";
  return json + "}";
}
