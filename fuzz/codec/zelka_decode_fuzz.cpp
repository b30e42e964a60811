/*
 * Decodes arbitrary bytes as a Zelka stream, behind a password stage when the input carries a
 * password, then encodes the output and decodes it again to compare. The input is a four-byte
 * header, the password, then the stream. The second pass uses no password, so it covers the Zelka
 * coding alone.
 */
#include <cstring>
#include <vector>

#include "fuzz/codec/fuzz_entries.h"
#include "fuzz/codec/fuzz_support.h"

namespace {
constexpr size_t kHeader = 4;
}

int FuzzZelkaDecode(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const uint32_t count = data[0] | (uint32_t{data[1]} << 8);
  const fuzz::Sizes sizes = fuzz::ChooseSizes(data[2]);
  // The low six bits give 0 to 63: 0x45 means 5 bytes, and 0 leaves the cipher stage out.
  const size_t passwordLength = data[3] & 63;
  // Must come before streamSize is computed, as the unsigned subtraction would wrap on a shorter
  // input.
  if (size < kHeader + passwordLength) return 0;
  const uint8_t* password = data + kHeader;
  const uint8_t* stream = password + passwordLength;
  const size_t streamSize = size - kHeader - passwordLength;

  EMemoryFile file;
  if (!fuzz::LoadFile(file, stream, streamSize)) return 0;
  // Declared after file and before zelka, so each source outlives the context attached to it.
  ZELKADecodeContext cipher(sizes.buffer);
  ZELKADecodeContext zelka(sizes.buffer);
  if (passwordLength > 0) {
    cipher.AttachFileObject(&file);
    if (cipher.PrepareBshfDecoding(password, static_cast<uint32_t>(passwordLength)) !=
        resultSuccess)
      return 0;
    zelka.AttachDecodeContext(&cipher);
  } else {
    zelka.AttachFileObject(&file);
  }
  if (zelka.PrepareZelkaDecoding() != resultSuccess) return 0;
  std::vector<uint8_t> out(count + 1);
  const uint32_t produced = fuzz::DecodeInPieces(zelka, out.data(), count, sizes.piece);
  if (produced > count) return 1;
  // After a short count the decoder stays stopped.
  if (produced < count && zelka.DecodeBytes(out.data(), 1) != 0) return 1;

  // Whatever came out must survive a round trip.
  EMemoryFile coded;
  if (coded.Create(0) != resultSuccess) return 0;
  ZELKAEncodeContext encoder(kEncodeBufferSize);
  encoder.AttachFileObject(&coded);
  // Bits 5-6 of the byte that also chose the sizes, so the argument is 0 to 3: 0x4D gives 2, with
  // buffer 12 and piece 255.
  if (encoder.PrepareZelkaEncoding(data[2] >> 5 & 3) != resultSuccess) return 0;
  if (fuzz::EncodeInPieces(encoder, out.data(), produced, sizes.piece) != produced) return 1;
  if (encoder.FinishEncoding() != resultSuccess) return 1;
  coded.Seek(0, fromBegin);
  ZELKADecodeContext decoder(sizes.buffer);
  decoder.AttachFileObject(&coded);
  if (decoder.PrepareZelkaDecoding() != resultSuccess) return 0;
  std::vector<uint8_t> again(produced + 1);
  if (fuzz::DecodeInPieces(decoder, again.data(), produced, sizes.piece) != produced) return 1;
  return std::memcmp(out.data(), again.data(), produced) == 0 ? 0 : 1;
}
