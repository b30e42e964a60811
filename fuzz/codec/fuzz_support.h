// Helpers shared by the codec fuzz entries.
#ifndef TESSARC_FUZZ_CODEC_FUZZ_SUPPORT_H_
#define TESSARC_FUZZ_CODEC_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>

#include "codec/code_context.h"
#include "file/memory_file.h"

namespace fuzz {

// A context buffer size and a piece size for the Decode/EncodeBytes calls,
// chosen by one input byte so that buffer turn-overs and tiny pieces occur.
struct Sizes {
  uint32_t buffer;
  uint32_t piece;
};
Sizes ChooseSizes(uint8_t choice);

// Makes file hold bytes, positioned at its start. False when out of memory.
bool LoadFile(EMemoryFile& file, const uint8_t* bytes, size_t size);

// Decodes up to count bytes in pieces; returns the number produced.
uint32_t DecodeInPieces(ZELKADecodeContext& context, uint8_t* out, uint32_t count, uint32_t piece);
// Encodes in pieces; returns the number taken.
uint32_t EncodeInPieces(ZELKAEncodeContext& context, const uint8_t* data, uint32_t count,
                        uint32_t piece);

}  // namespace fuzz

#endif  // TESSARC_FUZZ_CODEC_FUZZ_SUPPORT_H_
