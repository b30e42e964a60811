// QPXBshfBuffer: the bit-shuffle cipher's key and block transform.
//
// The cipher cuts data into 32-byte blocks and moves every bit of a block to
// another place in the same block, by a permutation computed from the key; a
// different stretch of the key is used for each block. It keeps casual
// readers out and is kept for the format's sake, but it is not secure: anyone
// who knows or guesses some of the content can undo it.
#ifndef TESSARC_CODEC_BSHF_BUFFER_H_
#define TESSARC_CODEC_BSHF_BUFFER_H_

#include <cstdint>

#include "base/object.h"
#include "base/strings.h"

// Settings of the cipher. They are part of the stream format: every archive
// written with one value must be read with the same one, so they never change
// once archives exist.
//
// The password used when none is given (null or empty). It protects nothing:
// it only makes such streams enciphered the same way everywhere.
constexpr char kBshfDefaultPassword[] = "z";
// Appended to a password shorter than kBshfMinKeyLength before the key is
// extended to that length.
constexpr uint8_t kBshfKeySeparator = '#';
// Completes the last block of a stream; the decoder cannot tell it from data.
constexpr uint8_t kBshfPaddingByte = ' ';

constexpr uint32_t kBshfBlockSize = 32;
constexpr uint32_t kBshfBlockBits = kBshfBlockSize * 8;
constexpr uint32_t kBshfMinKeyLength = 32;

class QPXBshfBuffer : public VRBObject {
  VRB_DECLARE_CLASS(QPXBshfBuffer, VRBObject)

 public:
  QPXBshfBuffer() = default;
  QPXBshfBuffer(const QPXBshfBuffer&) = delete;
  QPXBshfBuffer& operator=(const QPXBshfBuffer&) = delete;

  // Builds the key from length password bytes (none: the default password)
  // and starts again at block 0. Returns 1 when memory cannot be had.
  [[nodiscard]] ResultCode SetPassword(const uint8_t* password, uint32_t length);
  const EString& GetKey() const { return key_; }
  uint32_t GetBlockCounter() const { return blockCounter_; }

  // Computes the permutation of the next block into target (a bit position
  // for each of the 256 bit positions) and advances the block counter.
  // Positions count from the most significant bit of byte 0.
  void NextPermutation(uint8_t target[kBshfBlockBits]);
  // Transform inputBlock into outputBlock with the next block's
  // permutation: encryption takes output bit i from input bit P(i),
  // decryption puts input bit i at output bit P(i).
  void EncryptBlock();
  void DecryptBlock();

  uint8_t inputBlock[kBshfBlockSize] = {};
  uint8_t outputBlock[kBshfBlockSize] = {};

 private:
  EString key_;
  uint32_t blockCounter_ = 0;
  // One bit per bit position: taken while a permutation is computed.
  uint8_t occupancy_[kBshfBlockSize] = {};
};

// Creates *cipher on first use (kept for later preparations) and sets its
// password. Returns 1 when memory cannot be had.
[[nodiscard]] ResultCode PrepareCipher(QPXBshfBuffer** cipher, const void* password,
                                       uint32_t length);

#endif  // TESSARC_CODEC_BSHF_BUFFER_H_
