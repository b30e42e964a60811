/*
 * Turns an EntryExtra into a block of tagged fields and back. A field is a 16-bit tag, a 16-bit
 * length and that many bytes of value, with numbers stored low byte first. Encoding checks all
 * values before it appends anything, and decoding hands over its result only when the whole block
 * is well formed. Both directions apply the same limits, so the two must be changed together. A
 * digest can also be located in a finished block and overwritten in place, without encoding the
 * block again. FormatMode stands apart and only renders mode bits as text.
 */
#include "archive/entry_extra.h"

#include <cstring>

namespace {

// Stores the low 16 bits, low byte first: 0x1234 becomes 34 12. Higher bits are dropped silently,
// so lengths must be checked before they come here.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put64(std::vector<uint8_t>* out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}
// Widens to 32 bits before shifting, so that Get32 can move the upper half up by 16 without
// touching a sign bit.
uint32_t Get16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }
uint64_t Get64(const uint8_t* p) { return uint64_t{Get32(p)} | uint64_t{Get32(p + 4)} << 32; }

constexpr uint32_t kNanosecondsPerSecond = 1000000000;

// Empty text is refused because the decoder refuses a text field of length 0.
bool FitsText(const std::string& text) { return !text.empty() && text.size() <= kExtraMaxValue; }

void PutText(std::vector<uint8_t>* out, uint16_t tag, const std::string& text) {
  Put16(out, tag);
  Put16(out, static_cast<uint32_t>(text.size()));
  out->insert(out->end(), text.begin(), text.end());
}

// The name is stored up to a zero byte with the value behind it, so a zero inside the name would
// move the split. The value may hold zeros or be empty. The 1 is that separator: a name of 6 bytes
// and a value of 3 take 10.
bool FitsAttribute(const EntryExtra::Attribute& a) {
  return !a.name.empty() && a.name.find('\0') == std::string::npos &&
         a.name.size() + 1 + a.value.size() <= kExtraMaxValue;
}

// Extents ascending and apart, none empty, none reaching past 2^64.
bool ValidExtents(const std::vector<EntryExtra::Extent>& extents) {
  uint64_t end = 0;
  for (size_t i = 0; i < extents.size(); ++i) {
    const EntryExtra::Extent& e = extents[i];
    // The sum wraps when an extent runs too far, which makes it smaller than the offset. Extents
    // may touch: offset 0 length 4096 followed by offset 4096 passes, while a second offset of
    // 4095 overlaps and fails.
    if (e.length == 0 || e.offset + e.length < e.offset || (i > 0 && e.offset < end)) {
      return false;
    }
    end = e.offset + e.length;
  }
  return extents.size() <= kExtraMaxExtents;
}

// Walks the fields of a block; visit(tag, value, length) returns false to
// stop. False when a field reaches past the end or bytes are left over.
template <typename Visit>
bool WalkFields(const uint8_t* data, uint32_t size, Visit visit) {
  uint32_t at = 0;
  while (at < size) {
    // at never passes size, so the subtraction cannot wrap. Comparing the bytes left, rather than
    // adding length to at, keeps a large length from overflowing.
    if (size - at < kExtraFieldHeaderSize) return false;
    const uint32_t tag = Get16(data + at);
    const uint32_t length = Get16(data + at + 2);
    at += kExtraFieldHeaderSize;
    if (size - at < length) return false;
    // at is now the offset of the value, past the header, and the visitor gets it as its last
    // argument. A visitor that stops makes the walk return false, just as a malformed block does.
    if (!visit(tag, data + at, length, at)) return false;
    at += length;
  }
  return true;
}

}  // namespace

// Appends to out, keeping what it already holds. Returns false with out untouched when a value
// breaks a limit. User and group names have no flag: an empty one means absent and is not written,
// so only their upper limit is tested.
bool EncodeEntryExtra(const EntryExtra& extra, std::vector<uint8_t>* out) {
  if ((extra.hasModified && extra.modifiedNanoseconds >= kNanosecondsPerSecond) ||
      (extra.hasLinkTarget && !FitsText(extra.linkTarget)) ||
      (extra.hasRealName && !FitsText(extra.realName)) || extra.userName.size() > kExtraMaxValue ||
      extra.groupName.size() > kExtraMaxValue || (extra.hasHardLink && !FitsText(extra.hardLink)) ||
      (extra.hasSparse && !ValidExtents(extra.extents)) ||
      extra.attributes.size() > kExtraMaxAttributes) {
    return false;
  }
  for (const EntryExtra::Attribute& a : extra.attributes) {
    if (!FitsAttribute(a)) return false;
  }
  // One block, of its final size: a field at a time would grow it again
  // and again.
  out->reserve(out->size() + (extra.hasMode ? kExtraFieldHeaderSize + kExtraModeSize : 0) +
               (extra.hasModified ? kExtraFieldHeaderSize + kExtraModifiedSize : 0) +
               (extra.hasLinkTarget ? kExtraFieldHeaderSize + extra.linkTarget.size() : 0) +
               (extra.hasRealName ? kExtraFieldHeaderSize + extra.realName.size() : 0) +
               (extra.hasDigest ? kExtraFieldHeaderSize + kExtraDigestSize : 0) +
               (extra.hasOwner ? kExtraFieldHeaderSize + kExtraOwnerSize : 0) +
               (extra.userName.empty() ? 0 : kExtraFieldHeaderSize + extra.userName.size()) +
               (extra.groupName.empty() ? 0 : kExtraFieldHeaderSize + extra.groupName.size()) +
               (extra.hasHardLink ? kExtraFieldHeaderSize + extra.hardLink.size() : 0) +
               (extra.hasDevice ? kExtraFieldHeaderSize + kExtraDeviceSize : 0));
  if (extra.hasMode) {
    Put16(out, extraTagMode);
    Put16(out, kExtraModeSize);
    Put32(out, extra.mode);
  }
  if (extra.hasModified) {
    Put16(out, extraTagModified);
    Put16(out, kExtraModifiedSize);
    // Times before 1970 are negative and are stored as two's complement: -1 becomes eight FF
    // bytes, which the decoder casts back to -1.
    const auto seconds = static_cast<uint64_t>(extra.modifiedSeconds);
    Put32(out, static_cast<uint32_t>(seconds));
    Put32(out, static_cast<uint32_t>(seconds >> 32));
    Put32(out, extra.modifiedNanoseconds);
  }
  if (extra.hasLinkTarget) PutText(out, extraTagLinkTarget, extra.linkTarget);
  if (extra.hasRealName) PutText(out, extraTagRealName, extra.realName);
  if (extra.hasDigest) {
    Put16(out, extraTagDigest);
    Put16(out, kExtraDigestSize);
    Put64(out, extra.digest);
  }
  if (extra.hasOwner) {
    Put16(out, extraTagOwner);
    Put16(out, kExtraOwnerSize);
    Put32(out, extra.userId);
    Put32(out, extra.groupId);
  }
  if (!extra.userName.empty()) PutText(out, extraTagUserName, extra.userName);
  if (!extra.groupName.empty()) PutText(out, extraTagGroupName, extra.groupName);
  if (extra.hasHardLink) PutText(out, extraTagHardLink, extra.hardLink);
  if (extra.hasDevice) {
    Put16(out, extraTagDevice);
    Put16(out, kExtraDeviceSize);
    Put32(out, extra.deviceMajor);
    Put32(out, extra.deviceMinor);
  }
  // An empty extent list still writes a field, of length 0, so that hasSparse survives the round
  // trip. Three extents of two 8-byte numbers each make a length of 48.
  if (extra.hasSparse) {
    Put16(out, extraTagSparse);
    Put16(out, static_cast<uint32_t>(extra.extents.size() * kExtraExtentSize));
    for (const EntryExtra::Extent& e : extra.extents) {
      Put64(out, e.offset);
      Put64(out, e.length);
    }
  }
  // Each attribute becomes a field of its own with the same tag, in list order. It is the one
  // known tag the decoder accepts more than once.
  for (const EntryExtra::Attribute& a : extra.attributes) {
    Put16(out, extraTagAttribute);
    Put16(out, static_cast<uint32_t>(a.name.size() + 1 + a.value.size()));
    out->insert(out->end(), a.name.begin(), a.name.end());
    out->push_back(0);
    out->insert(out->end(), a.value.begin(), a.value.end());
  }
  return true;
}

// On failure *extra is left empty, never half filled. A known field that repeats is refused,
// attributes excepted, and a field of fixed size must have exactly that length, which is checked
// before its value is read.
bool DecodeEntryExtra(const uint8_t* data, uint32_t size, EntryExtra* extra) {
  *extra = EntryExtra();
  EntryExtra parsed;
  // EntryExtra has no flags for these two names, so locals remember whether their field was seen.
  bool hasUserName = false, hasGroupName = false;
  const bool formed =
      WalkFields(data, size, [&](uint32_t tag, const uint8_t* value, uint32_t length, uint32_t) {
        const char* text = reinterpret_cast<const char*>(value);
        switch (tag) {
          case extraTagMode:
            if (parsed.hasMode || length != kExtraModeSize) return false;
            parsed.hasMode = true;
            parsed.mode = Get32(value);
            return true;
          case extraTagModified: {
            if (parsed.hasModified || length != kExtraModifiedSize) return false;
            // The nanoseconds follow the 8 bytes of seconds. A full second or more is refused, as
            // in the encoder.
            const uint32_t nanoseconds = Get32(value + 8);
            if (nanoseconds >= kNanosecondsPerSecond) return false;
            parsed.hasModified = true;
            parsed.modifiedSeconds = static_cast<int64_t>(Get64(value));
            parsed.modifiedNanoseconds = nanoseconds;
            return true;
          }
          case extraTagLinkTarget:
            if (parsed.hasLinkTarget || length == 0) return false;
            parsed.hasLinkTarget = true;
            parsed.linkTarget.assign(text, length);
            return true;
          case extraTagRealName:
            if (parsed.hasRealName || length == 0) return false;
            parsed.hasRealName = true;
            parsed.realName.assign(text, length);
            return true;
          case extraTagDigest:
            if (parsed.hasDigest || length != kExtraDigestSize) return false;
            parsed.hasDigest = true;
            parsed.digest = Get64(value);
            return true;
          case extraTagOwner:
            if (parsed.hasOwner || length != kExtraOwnerSize) return false;
            parsed.hasOwner = true;
            parsed.userId = Get32(value);
            parsed.groupId = Get32(value + 4);
            return true;
          case extraTagUserName:
          case extraTagGroupName: {
            bool& seen = tag == extraTagUserName ? hasUserName : hasGroupName;
            if (seen || length == 0) return false;
            seen = true;
            (tag == extraTagUserName ? parsed.userName : parsed.groupName).assign(text, length);
            return true;
          }
          case extraTagHardLink:
            if (parsed.hasHardLink || length == 0) return false;
            parsed.hasHardLink = true;
            parsed.hardLink.assign(text, length);
            return true;
          case extraTagDevice:
            if (parsed.hasDevice || length != kExtraDeviceSize) return false;
            parsed.hasDevice = true;
            parsed.deviceMajor = Get32(value);
            parsed.deviceMinor = Get32(value + 4);
            return true;
          case extraTagSparse:
            // A whole number of extents keeps both reads of each loop step inside the value.
            // Length 0 is accepted and gives an empty list.
            if (parsed.hasSparse || length % kExtraExtentSize != 0) return false;
            parsed.hasSparse = true;
            parsed.extents.reserve(length / kExtraExtentSize);
            for (uint32_t at = 0; at < length; at += kExtraExtentSize) {
              parsed.extents.push_back({Get64(value + at), Get64(value + at + 8)});
            }
            return ValidExtents(parsed.extents);
          case extraTagAttribute: {
            // The name ends at the first zero byte; it is not empty.
            const void* zero = std::memchr(value, 0, length);
            // No zero byte means no end of the name, and a zero in first place means an empty
            // name.
            if (zero == nullptr || zero == value ||
                parsed.attributes.size() >= kExtraMaxAttributes) {
              return false;
            }
            // With length 10 and the zero at 6, the name takes 6 bytes and the value 10 - 6 - 1 =
            // 3. Later zeros belong to the value.
            const auto nameLength =
                static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - value);
            parsed.attributes.push_back(
                {std::string(text, nameLength),
                 std::string(text + nameLength + 1, length - nameLength - 1)});
            return true;
          }
          default:
            // Nothing of it is kept in parsed, so decoding a block and encoding the result drops
            // such fields.
            return true;  // a later field: skipped
        }
      });
  if (!formed) return false;
  *extra = std::move(parsed);
  return true;
}

// Gives the offset of the digest's value, not of its header, as PutExtraDigest expects. *offset is
// written only on success.
bool FindExtraDigest(const uint8_t* data, uint32_t size, uint32_t* offset) {
  EntryExtra extra;
  if (!DecodeEntryExtra(data, size, &extra) || !extra.hasDigest) return false;
  // The decode above has shown the block to be well formed and to hold a digest, so here false can
  // only mean that the visitor stopped at it.
  return WalkFields(data, size, [offset](uint32_t tag, const uint8_t*, uint32_t, uint32_t at) {
           if (tag != extraTagDigest) return true;
           *offset = at;
           return false;  // found: the walk stops here
         }) == false;
}

// Overwrites the value in the byte order Put64 uses, leaving the block's size and other fields
// alone. Nothing is checked: offset must come from FindExtraDigest on the same block.
void PutExtraDigest(uint8_t* data, uint32_t offset, uint64_t digest) {
  for (unsigned i = 0; i < kExtraDigestSize; ++i) {
    data[offset + i] = static_cast<uint8_t>(digest >> (8 * i));
  }
}

// Builds ten characters, the file type and then three groups of rwx, as ls shows them. A regular
// file keeps the leading dash, and a type not listed shows a question mark.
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
    case kModeFifo:
      out[0] = 'p';
      break;
    case kModeCharDevice:
      out[0] = 'c';
      break;
    case kModeBlockDevice:
      out[0] = 'b';
      break;
    case kModeSocket:
      out[0] = 's';
      break;
    default:
      out[0] = '?';
      break;
  }
  static const char kLetters[] = "rwx";
  for (int i = 0; i < 9; ++i) {
    // The mask runs from 0400, the owner's read bit, down to 1, execute for others, while i % 3
    // cycles through the letters.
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
    // This must follow the loop above, since it reads the execute place that the loop filled. For
    // a regular file, 04755 gives -rwsr-xr-x and 04644 gives -rwSr--r--.
    out[s.place] = out[s.place] == 'x' ? s.lower : static_cast<char>(s.lower - 'a' + 'A');
  }
  return out;
}
