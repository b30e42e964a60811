/*
 * Splits the input into password, sizes and stream, runs the stream through a decoder and the
 * result through an encoder with the same password and sizes, and returns 1 at the first
 * comparison that fails; a setup step that fails returns 0.
 */
#include <cstring>
#include <vector>

#include "codec/bshf_buffer.h"
#include "fuzz/codec/fuzz_entries.h"
#include "fuzz/codec/fuzz_support.h"

int FuzzBshfDecode(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t passwordLength = data[0] & 63;
  // The 2 covers the length byte and the sizes byte after the password: a password of 3 bytes
  // needs 5, which leaves an empty stream.
  if (size < 2 + passwordLength) return 0;
  const uint8_t* password = data + 1;
  const fuzz::Sizes sizes = fuzz::ChooseSizes(data[1 + passwordLength]);
  const uint8_t* stream = password + passwordLength + 1;
  const size_t streamSize = size - passwordLength - 2;

  EMemoryFile file;
  if (!fuzz::LoadFile(file, stream, streamSize)) return 0;
  ZELKADecodeContext decoder(sizes.buffer);
  decoder.AttachFileObject(&file);
  if (decoder.PrepareBshfDecoding(password, static_cast<uint32_t>(passwordLength)) != resultSuccess)
    return 0;
  // Ask for more than there is: exactly the whole blocks come out.
  const uint32_t count = static_cast<uint32_t>(streamSize + 40);
  std::vector<uint8_t> out(count);
  const uint32_t produced = fuzz::DecodeInPieces(decoder, out.data(), count, sizes.piece);
  // The division rounds down, so a partial block at the end of the stream must yield nothing.
  if (produced != streamSize / kBshfBlockSize * kBshfBlockSize) return 1;

  // Enciphering the plain blocks again gives the stream back.
  EMemoryFile coded;
  if (coded.Create(0) != resultSuccess) return 0;
  ZELKAEncodeContext encoder(sizes.buffer);
  encoder.AttachFileObject(&coded);
  if (encoder.PrepareBshfEncoding(password, static_cast<uint32_t>(passwordLength)) != resultSuccess)
    return 0;
  if (fuzz::EncodeInPieces(encoder, out.data(), produced, sizes.piece) != produced) return 1;
  if (encoder.FinishEncoding() != resultSuccess) return 1;
  if (coded.GetLength() != produced) return 1;
  return produced == 0 || std::memcmp(coded.GetBuffer(), stream, produced) == 0 ? 0 : 1;
}
