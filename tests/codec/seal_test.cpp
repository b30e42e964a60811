// Sealed streams: a known answer composed from the format's description
// with another binding of the same library, round trips at the sizes where
// chunks turn over, and every way a stream can be refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/seal_stream.h"
#include "file/memory_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSealType = 0x40000100;

// Seals plain as the file name of type, with the tests' seed and the cheap
// cost (the key derivation of a generated password).
Bytes Seal(const Bytes& plain, const char* password, const char* name = "a.txt",
           uint32_t type = kSealType) {
  EMemoryFile sink;
  EXPECT_EQ(resultSuccess, sink.Create(0));
  SealWriter writer;
  EXPECT_EQ(sealSound, writer.Begin(&sink, password, name, type));
  EXPECT_EQ(plain.size(), writer.Write(plain.data(), static_cast<unsigned>(plain.size())));
  EXPECT_EQ(resultSuccess, writer.Finish(plain.size()));
  return Bytes(sink.GetBuffer(), sink.GetBuffer() + sink.GetLength());
}

struct Opened {
  SealFault fault = sealSound;
  Bytes plain;
};

// Unseals sealed in reads of 4096 bytes, as the file name of type that
// should hold size plain bytes; the fault is the first one met.
Opened Unseal(const Bytes& sealed, const char* password, uint64_t size, const char* name = "a.txt",
              uint32_t type = kSealType) {
  EMemoryFile source;
  EXPECT_EQ(resultSuccess, source.Load(sealed.data(), static_cast<unsigned>(sealed.size())));
  SealReader reader;
  Opened r;
  r.fault = reader.Begin(&source, password, name, type);
  if (r.fault != sealSound) return r;
  uint8_t piece[4096];
  while (r.plain.size() < size) {
    const uint64_t want = size - r.plain.size();
    const unsigned n = reader.Read(
        piece, want < sizeof piece ? static_cast<unsigned>(want) : unsigned{sizeof piece});
    r.plain.insert(r.plain.end(), piece, piece + n);
    if (n == 0) break;
  }
  r.fault = reader.Finish(size, true);
  return r;
}

Bytes Pattern(size_t size) {
  Bytes b(size);
  uint32_t x = 12345;
  for (auto& c : b) {
    x = x * 1103515245 + 12345;
    c = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

Bytes Hex(const char* text) {
  Bytes b;
  for (const char* p = text; p[0] != 0 && p[1] != 0; p += 2) {
    b.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
  }
  return b;
}

class SealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SealAvailable()) GTEST_SKIP() << "this build cannot seal";
    uint8_t seed[32];
    for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i);
    InjectSealSeedForTesting(seed);
    ASSERT_TRUE(StartSealedArchive(kSealCostGenerated));
  }
  void TearDown() override { InjectSealSeedForTesting(nullptr); }
};

TEST_F(SealTest, KnownAnswerFromTheFormatsDescription) {
  // Composed by hand from doc/format.md with PyNaCl (Argon2id with 1 pass
  // and 8 KiB over "pw" and the seed's salt, BLAKE2b for the file key, the
  // key check and the binding, crypto_secretstream begun from the header).
  const Bytes expected =
      Hex("54534c01020000000100000008000000a5add417d248c7b6c43fe7c1f3c36bf1"
          "e4ac1b28e79aa4336291ee95b7f0ccef238a51caec04771a3769ef14d1db2101"
          "13a97da669fbaa0ba7d6c14217844364e2b599952e49a58b13000000ec0db92d"
          "e2a77ee99ae79dd76082bca82f1146e8d1390c3afbd73e0eef9e4799e77fec13"
          "0800000020d7c5d3114d8c33bdc438c377a6ff8be6887468b9e76ed010");
  const char text[] = "hello, sealed world";
  const Bytes plain(text, text + sizeof text - 1);
  EXPECT_EQ(expected, Seal(plain, "pw"));
  const Opened back = Unseal(expected, "pw", plain.size());
  EXPECT_EQ(sealSound, back.fault);
  EXPECT_EQ(plain, back.plain);
}

TEST_F(SealTest, RoundTripsWhereChunksTurnOver) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{kSealChunkSize - 1}, size_t{kSealChunkSize},
                      size_t{kSealChunkSize + 1}, size_t{3 * kSealChunkSize + 7}}) {
    SCOPED_TRACE(size);
    const Bytes plain = Pattern(size);
    const Bytes sealed = Seal(plain, "pw");
    const size_t chunks = (size + kSealChunkSize - 1) / kSealChunkSize + 1;
    EXPECT_EQ(kSealHeaderSize + size + chunks * kSealChunkOverhead + 8, sealed.size());
    const Opened back = Unseal(sealed, "pw", size);
    EXPECT_EQ(sealSound, back.fault);
    EXPECT_EQ(plain, back.plain);
  }
}

TEST_F(SealTest, EveryChangeIsRefusedWithItsFault) {
  const Bytes plain = Pattern(2 * kSealChunkSize + 100);  // three data chunks
  const Bytes sealed = Seal(plain, "pw");
  const size_t chunk = kSealChunkOverhead + kSealChunkSize;  // a full chunk's bytes
  const size_t first = kSealHeaderSize;
  Bytes swapped = sealed;  // the first two chunks change places
  std::memcpy(&swapped[first], &sealed[first + chunk], chunk);
  std::memcpy(&swapped[first + chunk], &sealed[first], chunk);
  Bytes flipped = sealed;
  flipped[first + chunk + 100] ^= 0x04;
  Bytes badCheck = sealed;
  badCheck[kSealSaltOffset + kSealSaltSize + kSealNonceSize] ^= 1;
  Bytes badMagic = sealed;
  badMagic[0] = 'X';
  Bytes greedy = sealed;  // parameters that would take 4 GiB
  greedy[15] = 0x40;
  Bytes noFinal(sealed.begin(), sealed.end() - (kSealChunkOverhead + 8));
  Bytes cut(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(first + chunk + 10));
  Bytes dropped = sealed;  // the second chunk left out
  dropped.erase(dropped.begin() + static_cast<std::ptrdiff_t>(first + chunk),
                dropped.begin() + static_cast<std::ptrdiff_t>(first + 2 * chunk));
  const struct {
    const char* what;
    const Bytes& bytes;
    const char* password;
    const char* name;
    uint32_t type;
    uint64_t size;
    SealFault fault;
  } kCases[] = {
      {"intact", sealed, "pw", "a.txt", kSealType, plain.size(), sealSound},
      {"wrong password", sealed, "pW", "a.txt", kSealType, plain.size(), sealWrongPassword},
      {"no password", sealed, "", "a.txt", kSealType, plain.size(), sealWrongPassword},
      {"key check changed", badCheck, "pw", "a.txt", kSealType, plain.size(), sealWrongPassword},
      {"flipped bit", flipped, "pw", "a.txt", kSealType, plain.size(), sealTampered},
      {"two chunks swapped", swapped, "pw", "a.txt", kSealType, plain.size(), sealTampered},
      {"a chunk dropped", dropped, "pw", "a.txt", kSealType, plain.size(), sealTampered},
      {"another file's name", sealed, "pw", "b.txt", kSealType, plain.size(), sealTampered},
      {"another encode type", sealed, "pw", "a.txt", 0xC0000110, plain.size(), sealTampered},
      {"a smaller size", sealed, "pw", "a.txt", kSealType, plain.size() - 1, sealTampered},
      {"final chunk cut off", noFinal, "pw", "a.txt", kSealType, plain.size(), sealDamaged},
      {"cut inside a chunk", cut, "pw", "a.txt", kSealType, plain.size(), sealDamaged},
      {"no seal header", badMagic, "pw", "a.txt", kSealType, plain.size(), sealDamaged},
      {"parameters beyond the bounds", greedy, "pw", "a.txt", kSealType, plain.size(), sealDamaged},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Opened r = Unseal(c.bytes, c.password, c.size, c.name, c.type);
    EXPECT_EQ(c.fault, r.fault);
    // Only bytes of chunks that passed their check are ever delivered.
    EXPECT_LE(r.plain.size(), c.size);
    EXPECT_TRUE(std::equal(r.plain.begin(), r.plain.end(), plain.begin()));
    // A wrong password deciphers nothing at all.
    if (c.fault == sealWrongPassword) {
      EXPECT_TRUE(r.plain.empty());
    }
  }
}

TEST_F(SealTest, TheSameSeedGivesTheSameBytesAndDrawingDiffers) {
  const Bytes plain = Pattern(1000);
  EXPECT_EQ(Seal(plain, "pw"), Seal(plain, "pw"));
  InjectSealSeedForTesting(nullptr);
  ASSERT_TRUE(StartSealedArchive(kSealCostGenerated));
  const Bytes a = Seal(plain, "pw");
  const Bytes b = Seal(plain, "pw");
  // One archive: the same salt; each file its own nonce and stream.
  EXPECT_EQ(0, std::memcmp(&a[kSealSaltOffset], &b[kSealSaltOffset], kSealSaltSize));
  EXPECT_NE(0, std::memcmp(&a[kSealSaltOffset + kSealSaltSize], &b[kSealSaltOffset + kSealSaltSize],
                           kSealNonceSize));
  ASSERT_TRUE(StartSealedArchive(kSealCostGenerated));
  const Bytes c = Seal(plain, "pw");
  EXPECT_NE(0, std::memcmp(&a[kSealSaltOffset], &c[kSealSaltOffset], kSealSaltSize));
  EXPECT_EQ(plain, Unseal(c, "pw", plain.size()).plain);
}

TEST(SealPasswordTest, TheHashTakesTheUtf8TextOfTheCodePageText) {
  std::string bytes;
  ASSERT_TRUE(SealPasswordBytes("\x83\x5C\x41", &bytes));  // ソA in code page 932
  EXPECT_EQ(
      "\xE3\x82\xBD"
      "A",
      bytes);
  EXPECT_FALSE(SealPasswordBytes("\x85\x40", &bytes));  // no character of the code page
}

}  // namespace
