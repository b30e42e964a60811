// The strong checksum of a file's plain data that the extension block
// carries (doc/format.md): the 64-bit XXH3 hash, seed 0, of the xxHash
// library (Debian's libxxhash-dev, used header-only so that the Windows
// builds need no library of their own). It catches what the 4-byte XOR
// checksum misses (two words swapped, two equal changes) and covers files
// stored raw, which carry no checksum of their own. It catches damage, not
// deliberate changes: anyone can compute it.
#ifndef TESSARC_ARCHIVE_CONTENT_DIGEST_H_
#define TESSARC_ARCHIVE_CONTENT_DIGEST_H_

#include <cstddef>
#include <cstdint>

// A running digest; split updates give the same value as one.
class ContentDigest {
 public:
  ContentDigest();
  ~ContentDigest();
  ContentDigest(const ContentDigest&) = delete;
  ContentDigest& operator=(const ContentDigest&) = delete;

  // Starts again from no bytes.
  void Reset();
  void Update(const void* data, size_t size);
  // The digest of the bytes so far.
  uint64_t Value() const;

 private:
  struct State;
  State* state_;  // the library's state, which wants 64-byte alignment
};

// The digest of size bytes at data.
uint64_t DigestOf(const void* data, size_t size);

#endif  // TESSARC_ARCHIVE_CONTENT_DIGEST_H_
