#include "app/name_rules.h"

#include <cstring>

#include "archive/entry.h"
#include "archive/entry_extra.h"
#include "base/strings.h"
#include "platform/directory_handle.h"
#include "platform/path.h"
#include "platform/shown_text.h"
#include "platform/text.h"

bool IsExtractableName(const char* name) {
  if (CompareStrings(name, "..") == 0) return false;
  for (const char* p = name; *p != 0; p += CharacterLength(p)) {
    if (*p == '\\' || *p == '/' || (*p == ':' && !platform::kNamesMayHoldColon) ||
        *p == platform::kShownMark) {
      return false;
    }
  }
  return true;
}

OutputName OutputNameOf(const EArchiveEntry& entry, const EntryExtra& extra) {
  OutputName out;
  if (extra.hasRealName && platform::IsUsableName(extra.realName, platform::nameSystem)) {
    out.usable = true;
    out.name = extra.realName;
    out.text = platform::nameSystem;
    return out;
  }
  out.unsafeReal = extra.hasRealName;
  out.name = entry.GetName();
  out.usable = IsExtractableName(out.name.c_str()) &&
               platform::IsUsableName(out.name, platform::nameCodePage);
  return out;
}

std::string ShownOutputName(const OutputName& name) {
  if (name.text == platform::nameSystem) {
    return platform::SystemToShownText(name.name.data(), name.name.size());
  }
  return ShownStoredName(name.name);
}

std::string ShownStoredName(const std::string& name) {
  std::string shown;
  for (const char c : name) {
    if (c == platform::kShownMark) {
      shown += "\\xFF";
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string MakeStandIn(const std::string& name, bool representable,
                        const std::function<bool(const std::string&)>& taken) {
  std::string base;
  size_t dot = std::string::npos;  // the last '.' that is not the first character
  for (const char* p = name.c_str(); *p != 0;) {
    const unsigned n = CharacterLength(p);
    const auto c = static_cast<unsigned char>(*p);
    if (n == 1 && c == '?' && !representable) {
      // What the code page lacks shows as '?' for each byte: one '_' for
      // the character.
      if (base.empty() || base.back() != '_' || p == name.c_str() || p[-1] != '?') base += '_';
    } else if (n == 1 && (c == '\\' || c == '/' || c < 0x20 || c == 0x7F || c >= 0xFD ||
                          (c == ':' && !platform::kNamesMayHoldColon))) {
      base += '_';
    } else {
      if (n == 1 && c == '.' && !base.empty()) dot = base.size();
      base.append(p, n);
    }
    p += n;
  }
  if (base.empty() || base == "." || base == "..") base = "_";
  // A name that was itself taken needs a number; a changed one may not.
  if ((base != name || !representable) && !taken(base)) return base;
  const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : base.substr(dot);
  for (unsigned k = 1;; ++k) {
    std::string candidate = stem + "~" + std::to_string(k) + extension;
    if (!taken(candidate)) return candidate;
  }
}

std::string SystemTextOf(const char* text) {
  std::string out;
  return platform::CodePageToSystem(text, std::strlen(text), &out) ? out : std::string();
}
