// Sealing with libsodium: Argon2id for the archive's key, BLAKE2b for each
// file's key, its key check and its binding, crypto_secretstream
// (XChaCha20-Poly1305) for the chunks.
#include <sodium.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/seal_stream.h"
#include "platform/random.h"
#include "platform/thread.h"

namespace {

// Seals a file's bytes into an authenticated chunk stream and opens such streams again.
// Process-wide settings supply the archive's salt and cost; a process-wide cache turns password,
// salt and cost into an archive key, from which each file's key is hashed. The writer's Begin
// writes the header, Write fills and seals chunks, and Finish adds the final chunk. The reader's
// Begin checks the header and the password, Read opens chunks on demand, and Finish runs to the
// final chunk and settles the verdict. Chunks have to be opened in the order they were sealed,
// because the cipher state advances with each one.
constexpr uint32_t kKeySize = 32;
constexpr uint32_t kBindingSize = 32;
constexpr uint32_t kFinalSize = 8;  // the final chunk: the plain size, u64
// Upper bounds on a cost read from an archive. ContinueSealedArchive applies them directly; the
// reader applies Settings::most, which starts out equal to them.
constexpr uint32_t kMaxOpsLimit = 16;
constexpr uint32_t kMaxMemLimitKiB = 1u << 20;  // 1 GiB

// The header declares these sizes as plain numbers, without including the library. If they
// differed from the library's, the stream layout and the buffers would no longer fit, so the build
// stops instead.
static_assert(kSealStreamHeaderSize == crypto_secretstream_xchacha20poly1305_HEADERBYTES, "");
static_assert(kSealChunkOverhead == 4 + crypto_secretstream_xchacha20poly1305_ABYTES, "");
static_assert(kSealSaltSize == crypto_pwhash_SALTBYTES, "");

// Each label keeps one use of the hash apart from the others. They are part of the format: with a
// changed label, streams already written no longer open.
const char kFileKeyLabel[] = "tessarc-seal-file-key";
const char kCheckLabel[] = "tessarc-seal-key-check";
const char kBindingLabel[] = "tessarc-seal-binding";

// Written byte by byte so that the stored form does not depend on the machine's byte order: 65536
// becomes 00 00 01 00.
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t GetLE64(const uint8_t* p) { return uint64_t{GetLE32(p)} | uint64_t{GetLE32(p + 4)} << 32; }

// What the archive being written uses, and what tests inject.
struct Settings {
  // Guards the salt, the cost, the seed and their flags, which writers on several threads copy in
  // Begin. availableForTesting and most are accessed without it, so they are to be set while no
  // thread seals or opens.
  platform::Mutex lock;
  // True while salt holds a value drawn or taken over for the archive; when false, the next
  // SealWriter::Begin draws one.
  bool started = false;
  SealCost cost = kSealCostTyped;
  uint8_t salt[kSealSaltSize] = {};
  bool seeded = false;
  uint8_t seed[32] = {};
  bool availableForTesting = true;
  SealCost most = {kMaxOpsLimit, kMaxMemLimitKiB};
};
Settings& TheSettings() {
  static Settings* settings = new Settings;  // never destroyed: used to the end
  return *settings;
}

// The archive keys made so far: Argon2id runs once per password, salt and
// cost in a process. Locked while a key is made, so that threads wanting
// the same key wait for the one making it.
struct CachedKey {
  std::string password;
  uint8_t salt[kSealSaltSize];
  SealCost cost;
  uint8_t key[kKeySize];
};
struct KeyCache {
  platform::Mutex lock;
  std::vector<CachedKey> keys;
  // Entries stay for the life of the process, so the keys and passwords held in them are cleared
  // here. sodium_memzero is used because a plain memset of memory about to be freed may be
  // optimized away.
  ~KeyCache() {
    for (CachedKey& k : keys) {
      sodium_memzero(k.key, kKeySize);
      sodium_memzero(&k.password[0], k.password.size());
    }
  }
};
KeyCache& TheKeys() {
  static KeyCache cache;
  return cache;
}

// sodium_init returns 1 when the library is already initialized and a negative value on failure,
// so calling it each time is fine and only negative results count.
bool Ready() { return TheSettings().availableForTesting && sodium_init() >= 0; }

SealFault ArchiveKey(const std::string& password, const uint8_t* salt, const SealCost& cost,
                     uint8_t key[kKeySize]) {
  KeyCache& cache = TheKeys();
  platform::MutexGuard guard(cache.lock);
  for (const CachedKey& k : cache.keys) {
    // The cost belongs to the match, since the same password and salt give another key under
    // another cost.
    if (k.password == password && std::memcmp(k.salt, salt, kSealSaltSize) == 0 &&
        k.cost.opsLimit == cost.opsLimit && k.cost.memLimitKiB == cost.memLimitKiB) {
      std::memcpy(key, k.key, kKeySize);
      return sealSound;
    }
  }
  CachedKey made;
  made.password = password;
  std::memcpy(made.salt, salt, kSealSaltSize);
  made.cost = cost;
  // The limit is kept in KiB and the library takes bytes: 65536 becomes 67108864. A failure
  // returns before anything is cached, so a later call tries again.
  if (crypto_pwhash(made.key, kKeySize, password.data(), password.size(), salt, cost.opsLimit,
                    size_t{cost.memLimitKiB} * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return sealNoMemory;
  }
  std::memcpy(key, made.key, kKeySize);
  cache.keys.push_back(std::move(made));
  return sealSound;
}

// The file's key and key check from the archive key and the file's nonce.
void FileKey(const uint8_t archiveKey[kKeySize], const uint8_t* nonce, uint8_t fileKey[kKeySize],
             uint8_t check[kSealCheckSize]) {
  // The archive key is the hash key and the nonce the message, so files under one archive key get
  // different keys as long as their nonces differ.
  crypto_generichash_state h;
  crypto_generichash_init(&h, archiveKey, kKeySize, kKeySize);
  crypto_generichash_update(&h, reinterpret_cast<const uint8_t*>(kFileKeyLabel),
                            sizeof kFileKeyLabel - 1);
  crypto_generichash_update(&h, nonce, kSealNonceSize);
  crypto_generichash_final(&h, fileKey, kKeySize);
  // The check is a keyed hash made with the file key. It can stand in the header because the key
  // cannot be computed back from it, yet a reader with the wrong password sees the mismatch before
  // opening a chunk.
  crypto_generichash(check, kSealCheckSize, reinterpret_cast<const uint8_t*>(kCheckLabel),
                     sizeof kCheckLabel - 1, fileKey, kKeySize);
}

// What every chunk is bound to: the header, the encode type and the name.
void Binding(const uint8_t* header, uint32_t encodeType, const char* name,
             uint8_t binding[kBindingSize]) {
  uint8_t words[8];
  const size_t nameLength = name != nullptr ? std::strlen(name) : 0;
  PutLE32(words, encodeType);
  // The name's length is hashed before the name, and the other parts have fixed sizes, so
  // different inputs cannot run together into the same bytes. A null name counts as an empty one.
  PutLE32(words + 4, static_cast<uint32_t>(nameLength));
  crypto_generichash_state h;
  crypto_generichash_init(&h, nullptr, 0, kBindingSize);
  crypto_generichash_update(&h, reinterpret_cast<const uint8_t*>(kBindingLabel),
                            sizeof kBindingLabel - 1);
  crypto_generichash_update(&h, header, kSealHeaderSize);
  crypto_generichash_update(&h, words, sizeof words);
  crypto_generichash_update(&h, reinterpret_cast<const uint8_t*>(name), nameLength);
  crypto_generichash_final(&h, binding, kBindingSize);
}

// A chunk's additional data: the binding and the chunk's length word.
void ChunkData(const uint8_t binding[kBindingSize], uint32_t length,
               uint8_t out[kBindingSize + 4]) {
  std::memcpy(out, binding, kBindingSize);
  // The length word travels unencrypted in front of the chunk; including it here makes a changed
  // length fail authentication.
  PutLE32(out + kBindingSize, length);
}

// Tests' stand-in for drawing: length bytes from the seed, label, type and name.
void Derive(const uint8_t seed[32], const char* label, uint32_t encodeType, const char* name,
            uint8_t* out, size_t length) {
  uint8_t word[4];
  PutLE32(word, encodeType);
  // One hash gives at most 64 bytes, so length must not exceed that. The callers ask for 16 (the
  // salt) and 40 (nonce and stream header).
  uint8_t full[64];
  crypto_generichash_state h;
  crypto_generichash_init(&h, seed, 32, sizeof full);
  crypto_generichash_update(&h, reinterpret_cast<const uint8_t*>(label), std::strlen(label) + 1);
  crypto_generichash_update(&h, word, sizeof word);
  if (name != nullptr) {
    crypto_generichash_update(&h, reinterpret_cast<const uint8_t*>(name), std::strlen(name));
  }
  crypto_generichash_final(&h, full, sizeof full);
  std::memcpy(out, full, length);
}

// The caller must hold s.lock, as this writes the shared salt.
bool DrawSalt(Settings& s) {
  if (s.seeded) {
    Derive(s.seed, "salt", 0, nullptr, s.salt, kSealSaltSize);
    return true;
  }
  return platform::FillSecureRandom(s.salt, kSealSaltSize);
}

// Reads exactly count bytes.
bool ReadAll(VRBFileObject& source, uint8_t* buffer, uint32_t count) {
  while (count > 0) {
    const unsigned n = source.Read(buffer, count);
    // A short read is continued, while 0 means the end or a failure. A result above count is
    // refused because the subtraction below would wrap around.
    if (n == 0 || n > count) return false;
    buffer += n;
    count -= n;
  }
  return true;
}

}  // namespace

bool SealAvailable() { return Ready(); }

bool StartSealedArchive(const SealCost& cost) {
  Settings& s = TheSettings();
  platform::MutexGuard guard(s.lock);
  s.cost = cost;
  // After a failed draw started stays false, so no file is sealed with a half-filled salt; Begin
  // draws again first.
  s.started = DrawSalt(s);
  return s.started;
}

bool ContinueSealedArchive(const uint8_t* parameters) {
  // The block is header bytes 8 to 31: passes at 0, KiB at 4, salt at 8. The bounds are checked
  // before the settings are touched, which keeps them unchanged on false.
  const SealCost cost = {GetLE32(parameters), GetLE32(parameters + 4)};
  if (cost.opsLimit < crypto_pwhash_OPSLIMIT_MIN || cost.opsLimit > kMaxOpsLimit ||
      cost.memLimitKiB < crypto_pwhash_MEMLIMIT_MIN / 1024 || cost.memLimitKiB > kMaxMemLimitKiB) {
    return false;
  }
  Settings& s = TheSettings();
  platform::MutexGuard guard(s.lock);
  s.cost = cost;
  std::memcpy(s.salt, parameters + 8, kSealSaltSize);
  s.started = true;
  return true;
}

void InjectSealSeedForTesting(const uint8_t* seed) {
  Settings& s = TheSettings();
  platform::MutexGuard guard(s.lock);
  s.seeded = seed != nullptr;
  if (seed != nullptr) std::memcpy(s.seed, seed, sizeof s.seed);
  // Drops the current salt, so the next archive or file draws one by the new rule, from the seed
  // or from the system. The cost is kept.
  s.started = false;
}

void SetSealAvailableForTesting(bool available) { TheSettings().availableForTesting = available; }

void LimitSealCostForTesting(const SealCost& most) { TheSettings().most = most; }

// ------------------------------------------------------------ writing

struct SealWriter::State {
  crypto_secretstream_xchacha20poly1305_state stream;
  uint8_t binding[kBindingSize];
  // Plain bytes waiting in the buffer. SealChunk empties it as soon as it is full, so between
  // calls it is below kSealChunkSize.
  uint32_t fill = 0;
  uint32_t touched = 0;  // plain bytes held since Begin, at most: cleared by Release
  uint8_t plain[kSealChunkSize];
  // Length word, ciphertext and tag lie together so that a chunk reaches the sink in a single
  // write.
  uint8_t sealed[4 + kSealChunkSize + crypto_secretstream_xchacha20poly1305_ABYTES];
};

SealWriter::SealWriter() = default;
SealWriter::~SealWriter() { Release(); }

// Clears the key's state and the plain bytes held; a small file costs no
// clearing of the whole chunk buffer.
void SealWriter::Release() {
  // The state is cleared but not freed, so the next Begin reuses its buffers. It is null until a
  // Begin first gets as far as the stream.
  if (state_ != nullptr) {
    State& st = *state_;
    sodium_memzero(&st.stream, sizeof st.stream);
    sodium_memzero(st.plain, st.touched);
    st.fill = st.touched = 0;
  }
  active_ = false;
  sink_ = nullptr;
}

SealFault SealWriter::Begin(VRBFileObject* sink, const char* password, const char* name,
                            uint32_t encodeType) {
  Release();
  failed_ = false;
  if (!Ready()) return sealUnavailable;
  // Sealing under no password would hide nothing.
  std::string bytes;
  if (!SealPasswordBytes(password, &bytes) || bytes.empty()) return sealWrongPassword;
  uint8_t header[kSealHeaderSize] = {};
  uint8_t* salt = header + kSealSaltOffset;
  uint8_t* nonce = salt + kSealSaltSize;
  uint8_t* check = nonce + kSealNonceSize;
  uint8_t* streamHeader = check + kSealCheckSize;
  SealCost cost;
  bool seeded;
  uint8_t seed[32];
  {
    // The settings are copied out under the lock and the lock is dropped before the key is made,
    // so the slow password hash does not hold up other users of the settings.
    Settings& s = TheSettings();
    platform::MutexGuard guard(s.lock);
    if (!s.started && !(s.started = DrawSalt(s))) return sealNoMemory;
    std::memcpy(salt, s.salt, kSealSaltSize);
    cost = s.cost;
    seeded = s.seeded;
    std::memcpy(seed, s.seed, sizeof seed);
  }
  std::memcpy(header, kSealMagic, sizeof kSealMagic);
  // Bytes 5 to 7 stay zero from the initializer; the reader refuses a header where they are not.
  header[4] = kSealKdfArgon2id13;
  PutLE32(header + 8, cost.opsLimit);
  PutLE32(header + 12, cost.memLimitKiB);
  if (seeded) {
    uint8_t drawn[kSealNonceSize + kSealStreamHeaderSize];
    Derive(seed, "file", encodeType, name, drawn, sizeof drawn);
    std::memcpy(nonce, drawn, kSealNonceSize);
    std::memcpy(streamHeader, drawn + kSealNonceSize, kSealStreamHeaderSize);
  } else if (!platform::FillSecureRandom(nonce, kSealNonceSize)) {
    return sealNoMemory;
  }
  uint8_t archiveKey[kKeySize];
  uint8_t fileKey[kKeySize];
  const SealFault made = ArchiveKey(bytes, salt, cost, archiveKey);
  sodium_memzero(&bytes[0], bytes.size());
  if (made != sealSound) return made;
  FileKey(archiveKey, nonce, fileKey, check);
  sodium_memzero(archiveKey, kKeySize);
  if (state_ == nullptr) state_ = std::make_unique<State>();
  State& st = *state_;
  // Drawn by the library from the system unless a test gave the bytes; a
  // stream begun from given header bytes is the one that header names.
  if (seeded) {
    (void)crypto_secretstream_xchacha20poly1305_init_pull(&st.stream, streamHeader, fileKey);
  } else {
    (void)crypto_secretstream_xchacha20poly1305_init_push(&st.stream, streamHeader, fileKey);
  }
  sodium_memzero(fileKey, kKeySize);
  // Must follow the stream's start: the binding hashes the whole header, and its last 24 bytes are
  // filled in only by then.
  Binding(header, encodeType, name, st.binding);
  st.fill = 0;
  // The first write to the sink, made after all the other steps have succeeded, so an earlier
  // failure leaves the sink untouched.
  if (sink->Write(header, kSealHeaderSize) != kSealHeaderSize) return sealDamaged;
  sink_ = sink;
  active_ = true;
  return sealSound;
}

bool SealWriter::SealChunk(bool final, uint64_t plainSize) {
  State& st = *state_;
  uint8_t finalBytes[kFinalSize];
  const uint8_t* plain = st.plain;
  uint32_t length = st.fill;
  // The final chunk carries the plain size and not the held bytes, so Finish has to seal those
  // first.
  if (final) {
    PutLE64(finalBytes, plainSize);
    plain = finalBytes;
    length = kFinalSize;
  }
  uint8_t data[kBindingSize + 4];
  ChunkData(st.binding, length, data);
  PutLE32(st.sealed, length);
  unsigned long long sealedLength = 0;
  crypto_secretstream_xchacha20poly1305_push(
      &st.stream, st.sealed + 4, &sealedLength, plain, length, data, sizeof data,
      final ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
            : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
  // A full chunk takes 4 + 65536 + 17 = 65557 bytes, the final one 4 + 8 + 17 = 29.
  const auto total = static_cast<unsigned>(4 + sealedLength);
  if (!final) st.fill = 0;
  // A short write leaves the sink's stream broken, so the failure sticks: Write then takes nothing
  // and Finish reports an error.
  if (sink_->Write(st.sealed, total) != total) failed_ = true;
  return !failed_;
}

unsigned SealWriter::Write(const void* buffer, unsigned count) {
  if (!active_ || failed_) return 0;
  State& st = *state_;
  const auto* p = static_cast<const uint8_t*>(buffer);
  unsigned taken = 0;
  while (taken < count) {
    const uint32_t room = kSealChunkSize - st.fill;
    const uint32_t n = count - taken < room ? count - taken : room;
    std::memcpy(st.plain + st.fill, p + taken, n);
    st.fill += n;
    if (st.fill > st.touched) st.touched = st.fill;
    taken += n;
    // When the sink refuses a chunk, the piece that completed it is not counted. With 65000 bytes
    // held, a Write of 1000 copies 536, fails and returns 0.
    if (st.fill == kSealChunkSize && !SealChunk(false, 0)) return taken - n;
  }
  return taken;
}

ResultCode SealWriter::Finish(uint64_t plainSize) {
  if (!active_) return resultGeneralError;
  bool ok = !failed_;
  // A partly filled chunk goes out before the final one. An empty file has none, so its stream is
  // the 88-byte header and the 29-byte final chunk.
  if (ok && state_->fill > 0) ok = SealChunk(false, 0);
  if (ok) ok = SealChunk(true, plainSize);
  Release();
  return ok ? resultSuccess : resultGeneralError;
}

// ------------------------------------------------------------ reading

struct SealReader::State {
  crypto_secretstream_xchacha20poly1305_state stream;
  uint8_t binding[kBindingSize];
  // Set once the final chunk has been authenticated; finalSize is meaningful only from then on.
  bool ended = false;
  uint64_t finalSize = 0;
  uint32_t touched = 0;  // as the writer's
  // The bytes from cursor up to available are deciphered but not yet delivered; when the two are
  // equal, the next chunk is needed.
  uint32_t available = 0;
  uint32_t cursor = 0;
  uint8_t plain[kSealChunkSize];
  uint8_t sealed[kSealChunkSize + crypto_secretstream_xchacha20poly1305_ABYTES];
};

SealReader::SealReader() = default;
SealReader::~SealReader() { Release(); }

// Leaves fault_ alone, so Fault still gives the reason after the stream is dropped.
void SealReader::Release() {
  if (state_ != nullptr) {
    State& st = *state_;
    sodium_memzero(&st.stream, sizeof st.stream);
    sodium_memzero(st.plain, st.touched);
    st.touched = st.available = st.cursor = 0;
  }
  active_ = false;
  source_ = nullptr;
}

SealFault SealReader::Begin(VRBFileObject* source, const char* password, const char* name,
                            uint32_t encodeType) {
  Release();
  fault_ = sealSound;
  if (!Ready()) return fault_ = sealUnavailable;
  uint8_t header[kSealHeaderSize];
  if (!ReadAll(*source, header, kSealHeaderSize)) return fault_ = sealDamaged;
  // The cost comes from the file and is checked below before the password hash runs with it.
  const SealCost cost = {GetLE32(header + 8), GetLE32(header + 12)};
  // Parameters beyond these would let an archive demand any memory or time.
  if (std::memcmp(header, kSealMagic, sizeof kSealMagic) != 0 || header[4] != kSealKdfArgon2id13 ||
      header[5] != 0 || header[6] != 0 || header[7] != 0 ||
      cost.opsLimit < crypto_pwhash_OPSLIMIT_MIN || cost.opsLimit > TheSettings().most.opsLimit ||
      cost.memLimitKiB < crypto_pwhash_MEMLIMIT_MIN / 1024 ||
      cost.memLimitKiB > TheSettings().most.memLimitKiB) {
    return fault_ = sealDamaged;
  }
  const uint8_t* salt = header + kSealSaltOffset;
  const uint8_t* nonce = salt + kSealSaltSize;
  const uint8_t* check = nonce + kSealNonceSize;
  const uint8_t* streamHeader = check + kSealCheckSize;
  std::string bytes;
  // Unlike in the writer, an empty password is not refused here; it is hashed and left to the key
  // check.
  if (!SealPasswordBytes(password, &bytes)) return fault_ = sealWrongPassword;
  uint8_t archiveKey[kKeySize];
  uint8_t fileKey[kKeySize];
  uint8_t expected[kSealCheckSize];
  const SealFault made = ArchiveKey(bytes, salt, cost, archiveKey);
  sodium_memzero(&bytes[0], bytes.size());
  if (made != sealSound) return fault_ = made;
  FileKey(archiveKey, nonce, fileKey, expected);
  sodium_memzero(archiveKey, kKeySize);
  // Compares in constant time, so the time taken does not tell how many bytes matched.
  if (sodium_memcmp(expected, check, kSealCheckSize) != 0) {
    sodium_memzero(fileKey, kKeySize);
    return fault_ = sealWrongPassword;
  }
  if (state_ == nullptr) state_ = std::make_unique<State>();
  State& st = *state_;
  (void)crypto_secretstream_xchacha20poly1305_init_pull(&st.stream, streamHeader, fileKey);
  sodium_memzero(fileKey, kKeySize);
  Binding(header, encodeType, name, st.binding);
  // The state may be left from an earlier stream, so its end mark and positions are reset.
  st.ended = false;
  st.available = st.cursor = 0;
  st.finalSize = 0;
  source_ = source;
  active_ = true;
  return sealSound;
}

bool SealReader::OpenChunk() {
  State& st = *state_;
  if (!active_ || fault_ != sealSound || st.ended) return false;
  uint8_t word[4];
  if (!ReadAll(*source_, word, 4)) {
    fault_ = sealDamaged;  // cut off before its final chunk
    return false;
  }
  const uint32_t length = GetLE32(word);
  // The length is not authenticated yet, so it is bounded before it sizes a read into the fixed
  // buffer.
  if (length > kSealChunkSize) {
    fault_ = sealTampered;
    return false;
  }
  const uint32_t sealedLength = length + crypto_secretstream_xchacha20poly1305_ABYTES;
  if (!ReadAll(*source_, st.sealed, sealedLength)) {
    fault_ = sealDamaged;
    return false;
  }
  uint8_t data[kBindingSize + 4];
  ChunkData(st.binding, length, data);
  unsigned long long plainLength = 0;
  unsigned char tag = 0;
  // Verifies the tag over the ciphertext, the binding and the length, and moves the state on. A
  // chunk out of order or from another file fails here.
  if (crypto_secretstream_xchacha20poly1305_pull(&st.stream, st.plain, &plainLength, &tag,
                                                 st.sealed, sealedLength, data, sizeof data) != 0) {
    fault_ = sealTampered;
    return false;
  }
  st.cursor = 0;
  st.available = 0;
  // Raised before the tag is looked at, because the final chunk's 8 bytes lie in plain too and
  // Release must clear them.
  if (plainLength > st.touched) st.touched = static_cast<uint32_t>(plainLength);
  if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
    if (plainLength != kFinalSize) {
      fault_ = sealTampered;
      return false;
    }
    st.finalSize = GetLE64(st.plain);
    st.ended = true;
    // The regular end also returns false, but with fault_ still sealSound; callers tell an end
    // from a failure by fault_.
    return false;
  }
  // The writer uses only the message and final tags, so the library's other tags are refused.
  if (tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE) {
    fault_ = sealTampered;
    return false;
  }
  st.available = static_cast<uint32_t>(plainLength);
  return true;
}

unsigned SealReader::Read(void* buffer, unsigned count) {
  if (!active_) return 0;
  State& st = *state_;
  auto* out = static_cast<uint8_t*>(buffer);
  unsigned done = 0;
  while (done < count) {
    // Opens a chunk only when the last one is used up, so small reads share one chunk and a large
    // read spans several.
    if (st.cursor == st.available && !OpenChunk()) break;
    const uint32_t left = st.available - st.cursor;
    const uint32_t n = count - done < left ? count - done : left;
    std::memcpy(out + done, st.plain + st.cursor, n);
    st.cursor += n;
    done += n;
  }
  return done;
}

SealFault SealReader::Finish(uint64_t plainSize, bool exact) {
  // Without an open stream, the answer is the fault that Begin stored, or sealDamaged if there is
  // none.
  if (!active_) return fault_ != sealSound ? fault_ : sealDamaged;
  State& st = *state_;
  // More plain data than the entry's size: the size or the record is not
  // the one sealed.
  if (exact && st.cursor != st.available) fault_ = sealTampered;
  // Each pass consumes a chunk, reaches the end or sets a fault, so the loop finishes. Without
  // exact, unread chunks are authenticated and skipped; with it, one more data chunk is itself the
  // fault.
  while (fault_ == sealSound && !st.ended) {
    if (OpenChunk() && exact) fault_ = sealTampered;
  }
  if (fault_ == sealSound && st.finalSize != plainSize) fault_ = sealTampered;
  const SealFault fault = fault_;
  Release();
  return fault;
}
