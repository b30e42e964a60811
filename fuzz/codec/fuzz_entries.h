// Entry functions of the codec fuzz targets. Each takes any byte string and
// returns 0, or 1 when a property of the decoder does not hold; a crash, a
// hang or an access outside a buffer is a failure too. libFuzzer drives them
// through libfuzzer_main.cpp; codec_tests replays their seed corpora.
#ifndef TESSARC_FUZZ_CODEC_FUZZ_ENTRIES_H_
#define TESSARC_FUZZ_CODEC_FUZZ_ENTRIES_H_

#include <cstddef>
#include <cstdint>

// Input: output count (2 bytes, little-endian), a byte choosing the decode
// buffer size and the piece size of the DecodeBytes calls, a byte whose low 6
// bits are the length of a cipher password that follows (0: no cipher), then
// the coded stream. Decodes at most the count, then checks that the decoded
// bytes survive an encode and decode round trip.
int FuzzZelkaDecode(const uint8_t* data, size_t size);

// Input: output count (2 bytes, little-endian), a byte choosing the decode
// buffer size and the piece size of the DecodeBytes calls, then a ZELKA2
// stream. Decodes at most the count, checks that a short result stays
// stopped, and that the decoded bytes survive an encode and decode round
// trip.
int FuzzZelka2Decode(const uint8_t* data, size_t size);

// Input: a byte whose low 6 bits are the password length, the password, a
// byte choosing the buffer and piece sizes, then the cipher stream. Checks
// that exactly the whole blocks are decoded and that enciphering them again
// gives back the stream.
int FuzzBshfDecode(const uint8_t* data, size_t size);

#endif  // TESSARC_FUZZ_CODEC_FUZZ_ENTRIES_H_
