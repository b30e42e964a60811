/*
 * Decodes arbitrary bytes as a Zelka2 stream, then encodes the result and decodes it again,
 * expecting the same bytes. Three leading bytes set the output count and the sizes; the rest is
 * the stream. The result is 1 when a check fails, and 0 when the checks hold or the stream is
 * refused at preparation.
 */
#include <cstring>
#include <vector>

#include "fuzz/codec/fuzz_entries.h"
#include "fuzz/codec/fuzz_support.h"

namespace {
constexpr size_t kHeader = 3;
}

int FuzzZelka2Decode(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  // Low byte first: 0x34, 0x12 ask for 0x1234 = 4660 bytes. Two bytes cap the count at 65535,
  // which bounds out.
  const uint32_t count = data[0] | (uint32_t{data[1]} << 8);
  const fuzz::Sizes sizes = fuzz::ChooseSizes(data[2]);
  EMemoryFile file;
  if (!fuzz::LoadFile(file, data + kHeader, size - kHeader)) return 0;
  ZELKADecodeContext zelka2(sizes.buffer);
  zelka2.AttachFileObject(&file);
  if (zelka2.PrepareZelka2Decoding() != resultSuccess) return 0;
  // The extra byte keeps data() pointing at real storage when count is 0.
  std::vector<uint8_t> out(count + 1);
  const uint32_t produced = fuzz::DecodeInPieces(zelka2, out.data(), count, sizes.piece);
  if (produced > count) return 1;
  // After a short count the decoder stays stopped.
  if (produced < count && zelka2.DecodeBytes(out.data(), 1) != 0) return 1;

  // Whatever came out must survive a round trip.
  EMemoryFile coded;
  if (coded.Create(0) != resultSuccess) return 0;
  ZELKAEncodeContext encoder(kEncodeBufferSize);
  encoder.AttachFileObject(&coded);
  if (encoder.PrepareZelka2Encoding(produced) != resultSuccess) return 0;
  if (fuzz::EncodeInPieces(encoder, out.data(), produced, sizes.piece) != produced) return 1;
  if (encoder.FinishEncoding() != resultSuccess) return 1;
  coded.Seek(0, fromBegin);
  ZELKADecodeContext decoder(sizes.buffer);
  decoder.AttachFileObject(&coded);
  if (decoder.PrepareZelka2Decoding() != resultSuccess) return 0;
  std::vector<uint8_t> again(produced + 1);
  if (fuzz::DecodeInPieces(decoder, again.data(), produced, sizes.piece) != produced) return 1;
  return std::memcmp(out.data(), again.data(), produced) == 0 ? 0 : 1;
}
