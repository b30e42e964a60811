// The parts of sealing that do not need the cryptographic library: the
// password's bytes and the seal header's salt.
#include <cstring>

#include "codec/seal_stream.h"
#include "platform/text.h"

namespace {

// Turns a password into the bytes that are hashed and picks an archive's shared seal parameters
// out of a stream's header. The password goes from code page 932 to UTF-16, is converted back and
// compared, and is then written as UTF-8. The parameters are copied only once the magic matches.
void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

bool SealPasswordBytes(const char* password, std::string* out) {
  out->clear();
  if (password == nullptr || *password == 0) return true;
  const int length = static_cast<int>(std::strlen(password));
  const int units = platform::CodePageToWide(password, length, nullptr, 0);
  // The call with a null buffer only measures; the second call must fill exactly that many units.
  if (units <= 0) return false;
  std::u16string wide(static_cast<size_t>(units), u'\0');
  if (platform::CodePageToWide(password, length, &wide[0], units) != units) return false;
  // Bytes that are no code page 932 text come back as U+30FB: refused
  // rather than hashed as a different password.
  std::string back(static_cast<size_t>(length) + 1, '\0');
  if (platform::WideToCodePage(wide.data(), units, &back[0], length + 1) != length ||
      std::memcmp(back.data(), password, static_cast<size_t>(length)) != 0) {
    return false;
  }
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t c = wide[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
      // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = 0x1F600, written as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    }
    AppendUtf8(c, out);
  }
  return true;
}

bool ReadSealArchiveParameters(VRBFileObject& source,
                               uint8_t parameters[kSealArchiveParametersSize]) {
  uint8_t header[kSealArchiveParametersOffset + kSealArchiveParametersSize];
  // The 8 bytes before the parameters and the 24 of them must arrive in one read of 32. On false,
  // parameters is left untouched.
  if (source.Read(header, sizeof header) != sizeof header ||
      std::memcmp(header, kSealMagic, sizeof kSealMagic) != 0) {
    return false;
  }
  std::memcpy(parameters, header + kSealArchiveParametersOffset, kSealArchiveParametersSize);
  return true;
}
