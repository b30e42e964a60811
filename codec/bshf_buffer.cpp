#include "codec/bshf_buffer.h"

#include <cstring>

VRB_IMPLEMENT_CLASS(QPXBshfBuffer);

namespace {

inline uint8_t BitMask(uint32_t position) { return static_cast<uint8_t>(0x80u >> (position & 7)); }

inline bool TestBit(const uint8_t* block, uint32_t position) {
  return (block[position >> 3] & BitMask(position)) != 0;
}

inline void SetBit(uint8_t* block, uint32_t position) { block[position >> 3] |= BitMask(position); }

}  // namespace

ResultCode QPXBshfBuffer::SetPassword(const uint8_t* password, uint32_t length) {
  if (password == nullptr || length == 0) {
    password = reinterpret_cast<const uint8_t*>(kBshfDefaultPassword);
    length = sizeof(kBshfDefaultPassword) - 1;
  }
  blockCounter_ = 0;
  if (length >= kBshfMinKeyLength) {
    key_ = EString(reinterpret_cast<const char*>(password), static_cast<int>(length));
  } else {
    // A short password gets the separator, then is extended to the minimum
    // length by adding the previous key byte and a byte of the first part.
    uint8_t key[kBshfMinKeyLength];
    std::memcpy(key, password, length);
    key[length] = kBshfKeySeparator;
    const uint32_t n = length + 1;
    for (uint32_t i = n; i < kBshfMinKeyLength; ++i) {
      key[i] = static_cast<uint8_t>(key[i - 1] + key[i % n]);
    }
    key_ = EString(reinterpret_cast<const char*>(key), static_cast<int>(kBshfMinKeyLength));
  }
  return key_.GetBuffer() != nullptr ? resultSuccess : resultGeneralError;
}

ResultCode PrepareCipher(QPXBshfBuffer** cipher, const void* password, uint32_t length) {
  if (*cipher == nullptr) *cipher = new QPXBshfBuffer;
  if (*cipher == nullptr) return resultGeneralError;
  return (*cipher)->SetPassword(static_cast<const uint8_t*>(password), length);
}

void QPXBshfBuffer::NextPermutation(uint8_t target[kBshfBlockBits]) {
  const auto* key = reinterpret_cast<const uint8_t*>(key_.GetText());
  const uint32_t length = key_.GetLength();
  uint32_t k = blockCounter_;
  blockCounter_ = k + 1 == length ? 0 : k + 1;
  std::memset(occupancy_, 0, sizeof(occupancy_));
  uint32_t pos = 0;
  for (uint32_t i = 0; i < kBshfBlockBits; ++i) {
    pos = (pos + key[k]) & 0xFF;
    if (++k == length) k = 0;
    // A full byte passes on to the same bit of the next byte. Fewer than 256
    // bits are taken, so some byte has a free bit and the loop ends.
    while (occupancy_[pos >> 3] == 0xFF) pos = (pos + 8) & 0xFF;
    // Then the first free bit from pos to the end of its byte; past the end,
    // from the first bit of the byte two ahead. The starting byte has a free
    // bit and is reached again after 16 such jumps.
    uint32_t free = ~occupancy_[pos >> 3] & (0xFFu >> (pos & 7)) & 0xFF;
    while (free == 0) {
      pos = ((pos & ~7u) + 16) & 0xFF;
      free = ~occupancy_[pos >> 3] & 0xFF;
    }
    uint32_t bit = 0;
    while ((free & (0x80u >> bit)) == 0) ++bit;
    pos = (pos & ~7u) | bit;
    SetBit(occupancy_, pos);
    target[i] = static_cast<uint8_t>(pos);
  }
}

void QPXBshfBuffer::EncryptBlock() {
  uint8_t p[kBshfBlockBits];
  NextPermutation(p);
  std::memset(outputBlock, 0, sizeof(outputBlock));
  for (uint32_t i = 0; i < kBshfBlockBits; ++i) {
    if (TestBit(inputBlock, p[i])) SetBit(outputBlock, i);
  }
}

void QPXBshfBuffer::DecryptBlock() {
  uint8_t p[kBshfBlockBits];
  NextPermutation(p);
  std::memset(outputBlock, 0, sizeof(outputBlock));
  for (uint32_t i = 0; i < kBshfBlockBits; ++i) {
    if (TestBit(inputBlock, i)) SetBit(outputBlock, p[i]);
  }
}
