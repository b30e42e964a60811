/*
 * Turns one input byte into a buffer and a piece size, loads input into a memory file, and drives
 * a decode or encode context piece by piece until the count is met or a call falls short.
 */
#include "fuzz/codec/fuzz_support.h"

namespace fuzz {

Sizes ChooseSizes(uint8_t choice) {
  static const uint32_t kBuffers[4] = {4, 12, 1000, kDecodeBufferSize};
  static const uint32_t kPieces[8] = {1, 3, 32, 255, 777, 4096, 16384, 65536};
  // Bits 0-1 pick the buffer and bits 2-4 the piece: 0x0D gives 12 and 255.
  return {kBuffers[choice & 3], kPieces[(choice >> 2) & 7]};
}

bool LoadFile(EMemoryFile& file, const uint8_t* bytes, size_t size) {
  return file.Load(bytes, static_cast<unsigned>(size)) == resultSuccess;
}

uint32_t DecodeInPieces(ZELKADecodeContext& context, uint8_t* out, uint32_t count, uint32_t piece) {
  uint32_t done = 0;
  while (done < count) {
    // The last piece is cut to what is left. A piece of 0 would keep n at 0 and the loop would not
    // end.
    uint32_t n = count - done < piece ? count - done : piece;
    uint32_t got = context.DecodeBytes(out + done, n);
    done += got;
    if (got < n) break;
  }
  return done;
}

uint32_t EncodeInPieces(ZELKAEncodeContext& context, const uint8_t* data, uint32_t count,
                        uint32_t piece) {
  uint32_t done = 0;
  while (done < count) {
    uint32_t n = count - done < piece ? count - done : piece;
    uint32_t got = context.EncodeBytes(data + done, n);
    done += got;
    if (got < n) break;
  }
  return done;
}

}  // namespace fuzz
