// Golden streams: small coded files checked in, so that any change to the
// coded bytes is caught. Their inputs are generated here from fixed seeds.
// Run with TESSARC_UPDATE_GOLDEN=1 to write them (and the fuzz seeds) anew
// after a deliberate format change, which must never happen once archives
// exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz/codec/fuzz_entries.h"
#include "tests/codec/codec_test_util.h"
#include "tests/codec/sample_data.h"
#include "tests/support/test_data.h"

namespace {

using codec_test::Bytes;
using codec_test::Coding;

bool Updating() { return std::getenv("TESSARC_UPDATE_GOLDEN") != nullptr; }

struct Golden {
  const char* file;
  Bytes data;
  Coding coding;
};

std::vector<Golden> GoldenCases() {
  Coding matches;
  Coding both;
  both.flags = zelkaSearchMatches | zelkaSearchRuns;
  both.piece = 777;
  Coding cipher;
  cipher.kind = Coding::kBshf;
  cipher.password = "golden";
  Coding chain;
  chain.kind = Coding::kZelkaBshf;
  chain.password = "a golden password longer than thirty-two bytes";
  Coding zelka2;
  zelka2.kind = Coding::kZelka2;
  Coding zelka2Pieces = zelka2;
  zelka2Pieces.piece = 777;
  Coding zelka2Class16 = zelka2;
  zelka2Class16.sizeHint = 100000;
  return {
      {"codec/golden/text_matches.zlk", sample::EnglishLikeText(6000, 21), matches},
      {"codec/golden/text.zk2", sample::EnglishLikeText(6000, 26), zelka2},
      {"codec/golden/mixed_pieces.zk2", sample::MixedBytes(9000, 27), zelka2Pieces},
      {"codec/golden/mixed_class16.zk2", sample::MixedBytes(3000, 28), zelka2Class16},
      {"codec/golden/mixed_runs_pieces.zlk", sample::MixedBytes(9000, 22), both},
      {"codec/golden/mixed.bshf", sample::MixedBytes(3000, 23), cipher},
      {"codec/golden/text_chain.zbshf", sample::EnglishLikeText(5000, 24), chain},
  };
}

TEST(GoldenTest, StreamsAreUnchangedAndDecode) {
  for (const Golden& g : GoldenCases()) {
    SCOPED_TRACE(g.file);
    Bytes stream = codec_test::Encode(g.data, g.coding);
    ASSERT_FALSE(stream.empty());
    if (Updating()) {
      ASSERT_TRUE(codec_test::WriteTestData(g.file, stream));
      continue;
    }
    const std::string bytes = ReadTestData(g.file);
    const Bytes golden(bytes.begin(), bytes.end());
    EXPECT_EQ(golden, stream);
    EXPECT_EQ(g.data, codec_test::Decode(golden, g.data.size(), g.coding));
  }
}

// The archive keeps its contexts from one file to the next and resets them:
// a reset context must give every golden stream exactly, whatever it coded
// before (another stream in full, one cut off before its end, invalid data
// that stopped the decoder), and decode it again. A reset clears only what
// a short input wrote, so inputs shorter and longer than the history come
// before.
TEST(GoldenTest, ResetContextsGiveTheSameStreams) {
  const std::vector<Golden> cases = GoldenCases();
  std::vector<Golden> befores = cases;
  Coding both;
  both.flags = zelkaSearchMatches | zelkaSearchRuns;
  befores.push_back({"140,000 mixed bytes", sample::MixedBytes(140000, 25), both});
  ZELKAEncodeContext cipher(kEncodeBufferSize), zelka(kEncodeBufferSize);
  ZELKADecodeContext decipher(kDecodeBufferSize), unzelka(kDecodeBufferSize);
  Bytes garbage(4000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
  for (const Golden& before : befores) {
    // Dirty every table and register: a whole stream, then an unfinished
    // one; on the decode side a partial read, then invalid data.
    (void)codec_test::Encode(before.data, before.coding, cipher, zelka);
    zelka.Reset();
    zelka.AttachFileObject(nullptr);
    ASSERT_EQ(resultSuccess, zelka.PrepareZelkaEncoding(zelkaSearchMatches | zelkaSearchRuns));
    (void)zelka.EncodeBytes(before.data.data(), 1000);
    const Bytes stream = codec_test::Encode(before.data, before.coding);
    (void)codec_test::Decode(stream, before.data.size() / 2, before.coding, decipher, unzelka);
    (void)codec_test::Decode(garbage, 20000, before.coding, decipher, unzelka);
    for (const Golden& g : cases) {
      SCOPED_TRACE(std::string(before.file) + " then " + g.file);
      const std::string bytes = ReadTestData(g.file);
      const Bytes golden(bytes.begin(), bytes.end());
      EXPECT_EQ(golden, codec_test::Encode(g.data, g.coding, cipher, zelka));
      EXPECT_EQ(g.data, codec_test::Decode(golden, g.data.size(), g.coding, decipher, unzelka));
    }
  }
}

// A reset clears only what the previous input wrote: whatever came before,
// a reset context codes every input exactly as a fresh one. Inputs that
// begin with zero bytes read the cleared history from their first byte.
TEST(GoldenTest, ResetContextsCodeLikeFreshOnes) {
  Coding matches;
  Coding both;
  both.flags = zelkaSearchMatches | zelkaSearchRuns;
  auto zerosThen = [](size_t zeros, Bytes rest) {
    rest.insert(rest.begin(), zeros, 0);
    return rest;
  };
  const std::vector<Bytes> inputs = {
      sample::MixedBytes(140000, 31),  // longer than the history
      sample::EnglishLikeText(3000, 32),
      zerosThen(300, sample::MixedBytes(2000, 33)),
      zerosThen(3, sample::EnglishLikeText(700, 34)),
      sample::RandomBytes(70000, 35),
  };
  ZELKAEncodeContext cipher(kEncodeBufferSize), zelka(kEncodeBufferSize);
  ZELKADecodeContext decipher(kDecodeBufferSize), unzelka(kDecodeBufferSize);
  for (const Coding& coding : {matches, both}) {
    for (size_t b = 0; b < inputs.size(); ++b) {
      for (size_t a = 0; a < inputs.size(); ++a) {
        SCOPED_TRACE("input " + std::to_string(a) + " after input " + std::to_string(b) +
                     (coding.flags & zelkaSearchRuns ? ", runs" : ""));
        const Bytes before = codec_test::Encode(inputs[b], coding, cipher, zelka);
        (void)codec_test::Decode(before, inputs[b].size(), coding, decipher, unzelka);
        const Bytes fresh = codec_test::Encode(inputs[a], coding);
        EXPECT_EQ(fresh, codec_test::Encode(inputs[a], coding, cipher, zelka));
        EXPECT_EQ(inputs[a],
                  codec_test::Decode(fresh, inputs[a].size(), coding, decipher, unzelka));
      }
    }
  }
}

// The made seeds of the fuzz targets: valid streams in the targets' input
// layout (see fuzz/codec/fuzz_entries.h), plus cut and empty ones. Found
// crash inputs may sit beside them.
TEST(GoldenTest, FuzzSeedsAreCurrent) {
  auto zelkaSeed = [](const Bytes& data, uint8_t sizes, const char* password, size_t cut) {
    Coding c;
    if (password != nullptr) {
      c.kind = Coding::kZelkaBshf;
      c.password = password;
    }
    Bytes stream = codec_test::Encode(data, c);
    if (cut < stream.size()) stream.resize(cut);
    std::string pw = password != nullptr ? password : "";
    Bytes seed = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8), sizes,
                  static_cast<uint8_t>(pw.size())};
    seed.insert(seed.end(), pw.begin(), pw.end());
    seed.insert(seed.end(), stream.begin(), stream.end());
    EXPECT_EQ(0, FuzzZelkaDecode(seed.data(), seed.size()));
    return seed;
  };
  auto zelka2Seed = [](const Bytes& data, uint8_t sizes, size_t cut, int patchAt, uint8_t patch) {
    Coding c;
    c.kind = Coding::kZelka2;
    Bytes stream = codec_test::Encode(data, c);
    if (cut < stream.size()) stream.resize(cut);
    if (patchAt >= 0) stream[static_cast<size_t>(patchAt)] = patch;
    Bytes seed(3 + stream.size());
    seed[0] = static_cast<uint8_t>(data.size());
    seed[1] = static_cast<uint8_t>(data.size() >> 8);
    seed[2] = sizes;
    std::copy(stream.begin(), stream.end(), seed.begin() + 3);
    EXPECT_EQ(0, FuzzZelka2Decode(seed.data(), seed.size()));
    return seed;
  };
  auto bshfSeed = [](const Bytes& data, const char* password, uint8_t sizes, size_t extra) {
    Coding c;
    c.kind = Coding::kBshf;
    c.password = password;
    Bytes stream = codec_test::Encode(data, c);
    stream.insert(stream.end(), extra, 0x5A);
    std::string pw = password;
    Bytes seed = {static_cast<uint8_t>(pw.size())};
    seed.insert(seed.end(), pw.begin(), pw.end());
    seed.push_back(sizes);
    seed.insert(seed.end(), stream.begin(), stream.end());
    EXPECT_EQ(0, FuzzBshfDecode(seed.data(), seed.size()));
    return seed;
  };
  const Bytes text = sample::EnglishLikeText(3000, 31);
  const Bytes mixed = sample::MixedBytes(5000, 32);
  const struct {
    const char* file;
    Bytes seed;
  } kSeeds[] = {
      {"codec/seeds/zelka_decode/text", zelkaSeed(text, 0x03, nullptr, SIZE_MAX)},
      {"codec/seeds/zelka_decode/mixed_small_buffer_pieces",
       zelkaSeed(mixed, 0x05 | 0x20, nullptr, SIZE_MAX)},
      {"codec/seeds/zelka_decode/mixed_cut", zelkaSeed(mixed, 0x0A, nullptr, 900)},
      {"codec/seeds/zelka_decode/zeros", zelkaSeed(Bytes(300, 0), 0x0F, nullptr, SIZE_MAX)},
      {"codec/seeds/zelka_decode/text_enciphered", zelkaSeed(text, 0x13, "seed", SIZE_MAX)},
      {"codec/seeds/zelka_decode/empty_stream", zelkaSeed(Bytes(100, 0), 0x00, nullptr, 0)},
      {"codec/seeds/zelka2_decode/text", zelka2Seed(text, 0x03, SIZE_MAX, -1, 0)},
      {"codec/seeds/zelka2_decode/mixed_small_buffer_pieces",
       zelka2Seed(mixed, 0x05, SIZE_MAX, -1, 0)},
      {"codec/seeds/zelka2_decode/mixed_cut", zelka2Seed(mixed, 0x0A, 900, -1, 0)},
      {"codec/seeds/zelka2_decode/zeros", zelka2Seed(Bytes(3000, 0), 0x0F, SIZE_MAX, -1, 0)},
      {"codec/seeds/zelka2_decode/class_out_of_range", zelka2Seed(text, 0x03, SIZE_MAX, 1, 30)},
      {"codec/seeds/zelka2_decode/empty_stream", zelka2Seed(Bytes(100, 0), 0x00, 0, -1, 0)},
      {"codec/seeds/bshf_decode/text", bshfSeed(text, "seed", 0x03, 0)},
      {"codec/seeds/bshf_decode/mixed_part_block",
       bshfSeed(mixed, "a much longer password for the seed corpus", 0x11, 7)},
      {"codec/seeds/bshf_decode/default_password", bshfSeed(Bytes(64, 'x'), "", 0x1C, 0)},
  };
  for (const auto& s : kSeeds) {
    SCOPED_TRACE(s.file);
    if (Updating()) {
      ASSERT_TRUE(codec_test::WriteTestData(s.file, s.seed));
      continue;
    }
    const std::string bytes = ReadTestData(s.file);
    const Bytes stored(bytes.begin(), bytes.end());
    EXPECT_EQ(s.seed, stored);
  }
}

}  // namespace
