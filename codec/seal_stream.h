// Sealing: authenticated encryption of a file's coded bytes, a stage that
// any coder's output can pass through on its way to the archive (and back).
//
// A sealed stream is a header (the password hash's parameters and salt, the
// file's nonce, a key check and the stream's header), then chunks of at
// most kSealChunkSize bytes, each a 4-byte little-endian length followed by
// its bytes enciphered and authenticated (crypto_secretstream with
// XChaCha20-Poly1305); the last chunk carries the final tag. The key of the
// archive comes from the password by Argon2id, once per password and salt
// per process; each file's key from it and the file's nonce. Every chunk is
// bound to the file's stored path and encode type, the last one to its
// plain size too, so that a chunk moved, dropped, cut or taken from another
// file fails, and a wrong password fails at the key check before any chunk
// is opened. doc/format.md describes the bytes.
//
// Builds without the cryptographic library (SealAvailable false) refuse to
// seal or unseal: every Begin fails with sealUnavailable.
#ifndef TESSARC_CODEC_SEAL_STREAM_H_
#define TESSARC_CODEC_SEAL_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "file/file_object.h"

// Why a sealed stream was refused; sealSound when it was not.
enum SealFault : uint8_t {
  sealSound,
  sealUnavailable,    // this build cannot seal or unseal
  sealDamaged,        // no seal header, unknown parameters, a chunk cut short
  sealWrongPassword,  // the key check failed: nothing was deciphered
  sealTampered,       // a chunk failed its authentication: changed, moved or cut
  sealNoMemory,       // the password hash could not have its memory
};

constexpr uint32_t kSealChunkSize = 65536;
constexpr uint32_t kSealSaltSize = 16;
constexpr uint32_t kSealNonceSize = 16;
constexpr uint32_t kSealCheckSize = 16;
constexpr uint32_t kSealStreamHeaderSize = 24;
// magic[4], kdf id, 3 zero bytes, opslimit u32, memlimit in KiB u32, salt,
// file nonce, key check, stream header.
constexpr uint32_t kSealHeaderSize =
    16 + kSealSaltSize + kSealNonceSize + kSealCheckSize + kSealStreamHeaderSize;
constexpr uint8_t kSealMagic[4] = {'T', 'S', 'L', 1};
constexpr uint8_t kSealKdfArgon2id13 = 2;
constexpr uint32_t kSealSaltOffset = 16;
// Per chunk: the length word and the authentication tag.
constexpr uint32_t kSealChunkOverhead = 4 + 17;

// The cost of the password hash a writer uses. Typed passwords get the
// interactive cost (64 MiB, 2 passes); generated ones ("/gp": random and
// long) the least that the hash allows, as their strength is their length.
struct SealCost {
  uint32_t opsLimit;
  uint32_t memLimitKiB;
};
constexpr SealCost kSealCostTyped = {2, 65536};
constexpr SealCost kSealCostGenerated = {1, 8};

// Whether this build can seal and unseal.
bool SealAvailable();

// The writer's settings for the archive being written, set before any file
// is sealed and left alone while files are: StartSealedArchive draws the
// archive's salt (every sealed file of one archive carries the same salt)
// with cost. False when the system's random source failed.
[[nodiscard]] bool StartSealedArchive(const SealCost& cost);
// The same for an archive whose sealed files are kept (an update): its
// salt and cost (kSealArchiveParametersSize bytes, as ReadSealArchive-
// Parameters gives them) serve the files sealed anew, so that all of them
// share one salt. False, changing nothing, for a cost beyond a reader's
// bounds.
[[nodiscard]] bool ContinueSealedArchive(const uint8_t* parameters);
// Tests: with a seed (32 bytes), the salt and every file's nonce and stream
// header are derived from it, the file's name and its encode type instead
// of drawn, so that the same input gives the same bytes on any thread
// count; null goes back to drawing. Never for real archives: two files of
// one name and type would share their keys.
void InjectSealSeedForTesting(const uint8_t* seed);
// Tests of a build without sealing: SealAvailable answers available.
void SetSealAvailableForTesting(bool available);
// Fuzzing: a reader refuses, as damage, a header whose hash costs more than
// most, so that no input takes long.
void LimitSealCostForTesting(const SealCost& most);

// The bytes of the password in the form the hash takes: the UTF-8 text of
// password (code page 932 text). False when it is no code page 932 text.
bool SealPasswordBytes(const char* password, std::string* out);

// What every sealed file of one archive shares: the password hash's
// parameters and the salt (header bytes 8 to 31).
constexpr uint32_t kSealArchiveParametersOffset = 8;
constexpr uint32_t kSealArchiveParametersSize = 8 + kSealSaltSize;
// Reads them from a sealed stream whose header lies at source's position.
// False when it holds no seal header.
bool ReadSealArchiveParameters(VRBFileObject& source,
                               uint8_t parameters[kSealArchiveParametersSize]);

class SealWriter : public VRBFileObject {
 public:
  SealWriter();
  ~SealWriter() override;
  SealWriter(const SealWriter&) = delete;
  SealWriter& operator=(const SealWriter&) = delete;

  // Starts a sealed stream into sink (borrowed) for the file stored at the
  // path name (ZELKAArchive::StoredPath) with encodeType, keyed by password (code page 932; an
  // empty one is refused as sealWrongPassword), and writes its header. sealSound, or why not (the
  // sink's refusal is sealDamaged).
  SealFault Begin(VRBFileObject* sink, const char* password, const char* name, uint32_t encodeType);
  // Takes coded bytes; full chunks are sealed and written to the sink.
  // Fewer than count once the sink refused bytes.
  unsigned Write(const void* buffer, unsigned count) override;
  // Seals what is held as the final chunk, bound to plainSize, the plain
  // bytes of the file. 1 when any byte could not be written.
  [[nodiscard]] ResultCode Finish(uint64_t plainSize);
  // Drops the stream; nothing more is written.
  void Release();
  bool IsActive() const { return active_; }

  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Read(void*, unsigned) override { return 0; }
  uint64_t GetLength() override { return 0; }
  uint64_t Seek(int64_t, int) override { return kInvalidPosition; }
  uint64_t GetPosition() override { return 0; }

 private:
  struct State;
  [[nodiscard]] bool SealChunk(bool final, uint64_t plainSize);

  std::unique_ptr<State> state_;
  VRBFileObject* sink_ = nullptr;
  bool active_ = false;
  bool failed_ = false;
};

class SealReader : public VRBFileObject {
 public:
  SealReader();
  ~SealReader() override;
  SealReader(const SealReader&) = delete;
  SealReader& operator=(const SealReader&) = delete;

  // Reads the header of a sealed stream at source's position (borrowed),
  // derives the key from password and checks it, before anything is
  // deciphered. sealSound, or why not.
  SealFault Begin(VRBFileObject* source, const char* password, const char* name,
                  uint32_t encodeType);
  // Delivers deciphered bytes, only of chunks that passed their check;
  // fewer than count at the final chunk's end or at a fault (then 0 ever
  // after).
  unsigned Read(void* buffer, unsigned count) override;
  // After the reads: reads the rest of the stream up to its final chunk,
  // checking every chunk, and the final chunk against plainSize. With
  // exact, what the reads took must be every deciphered byte (the stream is
  // the plain data itself). sealSound, or the first fault.
  SealFault Finish(uint64_t plainSize, bool exact);
  SealFault Fault() const { return fault_; }
  void Release();
  bool IsActive() const { return active_; }

  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Write(const void*, unsigned) override { return 0; }
  uint64_t GetLength() override { return 0; }
  uint64_t Seek(int64_t, int) override { return kInvalidPosition; }
  uint64_t GetPosition() override { return 0; }

 private:
  struct State;
  // Opens the next chunk into the buffer; false at the end or a fault.
  bool OpenChunk();

  std::unique_ptr<State> state_;
  VRBFileObject* source_ = nullptr;
  SealFault fault_ = sealSound;
  bool active_ = false;
};

#endif  // TESSARC_CODEC_SEAL_STREAM_H_
