#include "archive/entry_extra.h"

namespace {

void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
uint32_t Get16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

constexpr uint32_t kNanosecondsPerSecond = 1000000000;

bool FitsText(const std::string& text) { return !text.empty() && text.size() <= kExtraMaxValue; }

void PutText(std::vector<uint8_t>* out, uint16_t tag, const std::string& text) {
  Put16(out, tag);
  Put16(out, static_cast<uint32_t>(text.size()));
  out->insert(out->end(), text.begin(), text.end());
}

}  // namespace

bool EncodeEntryExtra(const EntryExtra& extra, std::vector<uint8_t>* out) {
  if ((extra.hasModified && extra.modifiedNanoseconds >= kNanosecondsPerSecond) ||
      (extra.hasLinkTarget && !FitsText(extra.linkTarget)) ||
      (extra.hasRealName && !FitsText(extra.realName))) {
    return false;
  }
  // One block, of its final size: a field at a time would grow it again
  // and again.
  out->reserve(out->size() + (extra.hasMode ? kExtraFieldHeaderSize + kExtraModeSize : 0) +
               (extra.hasModified ? kExtraFieldHeaderSize + kExtraModifiedSize : 0) +
               (extra.hasLinkTarget ? kExtraFieldHeaderSize + extra.linkTarget.size() : 0) +
               (extra.hasRealName ? kExtraFieldHeaderSize + extra.realName.size() : 0));
  if (extra.hasMode) {
    Put16(out, extraTagMode);
    Put16(out, kExtraModeSize);
    Put32(out, extra.mode);
  }
  if (extra.hasModified) {
    Put16(out, extraTagModified);
    Put16(out, kExtraModifiedSize);
    const auto seconds = static_cast<uint64_t>(extra.modifiedSeconds);
    Put32(out, static_cast<uint32_t>(seconds));
    Put32(out, static_cast<uint32_t>(seconds >> 32));
    Put32(out, extra.modifiedNanoseconds);
  }
  if (extra.hasLinkTarget) PutText(out, extraTagLinkTarget, extra.linkTarget);
  if (extra.hasRealName) PutText(out, extraTagRealName, extra.realName);
  return true;
}

bool DecodeEntryExtra(const uint8_t* data, uint32_t size, EntryExtra* extra) {
  *extra = EntryExtra();
  EntryExtra parsed;
  uint32_t at = 0;
  while (at < size) {
    if (size - at < kExtraFieldHeaderSize) return false;
    const uint32_t tag = Get16(data + at);
    const uint32_t length = Get16(data + at + 2);
    at += kExtraFieldHeaderSize;
    if (size - at < length) return false;
    const uint8_t* value = data + at;
    at += length;
    switch (tag) {
      case extraTagMode:
        if (parsed.hasMode || length != kExtraModeSize) return false;
        parsed.hasMode = true;
        parsed.mode = Get32(value);
        break;
      case extraTagModified: {
        if (parsed.hasModified || length != kExtraModifiedSize) return false;
        const uint64_t seconds = uint64_t{Get32(value)} | uint64_t{Get32(value + 4)} << 32;
        const uint32_t nanoseconds = Get32(value + 8);
        if (nanoseconds >= kNanosecondsPerSecond) return false;
        parsed.hasModified = true;
        parsed.modifiedSeconds = static_cast<int64_t>(seconds);
        parsed.modifiedNanoseconds = nanoseconds;
        break;
      }
      case extraTagLinkTarget:
        if (parsed.hasLinkTarget || length == 0) return false;
        parsed.hasLinkTarget = true;
        parsed.linkTarget.assign(reinterpret_cast<const char*>(value), length);
        break;
      case extraTagRealName:
        if (parsed.hasRealName || length == 0) return false;
        parsed.hasRealName = true;
        parsed.realName.assign(reinterpret_cast<const char*>(value), length);
        break;
      default:
        break;  // a later field: skipped
    }
  }
  *extra = std::move(parsed);
  return true;
}

std::string FormatMode(uint32_t mode) {
  std::string out(10, '-');
  switch (mode & kModeTypeMask) {
    case kModeRegular:
      break;
    case kModeDirectory:
      out[0] = 'd';
      break;
    case kModeLink:
      out[0] = 'l';
      break;
    default:
      out[0] = '?';
      break;
  }
  static const char kLetters[] = "rwx";
  for (int i = 0; i < 9; ++i) {
    if (mode & (0400u >> i)) out[1 + i] = kLetters[i % 3];
  }
  // The special bits show in the execute places, upper case without execute.
  const struct {
    uint32_t bit;
    int place;
    char lower;
  } kSpecial[] = {{04000, 3, 's'}, {02000, 6, 's'}, {01000, 9, 't'}};
  for (const auto& s : kSpecial) {
    if ((mode & s.bit) == 0) continue;
    out[s.place] = out[s.place] == 'x' ? s.lower : static_cast<char>(s.lower - 'a' + 'A');
  }
  return out;
}
