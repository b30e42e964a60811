#include "archive/content_digest.h"

#include "base/check.h"

// Header-only: the library's functions are compiled into this file alone.
#define XXH_INLINE_ALL
#include <xxhash.h>

struct ContentDigest::State {
  XXH3_state_t xxh;
};

ContentDigest::ContentDigest() {
  // The library aligns its state itself, from the C library's heap.
  state_ = reinterpret_cast<State*>(XXH3_createState());
  TESSARC_CHECK(state_ != nullptr, "no memory for a digest's state");
  Reset();
}

ContentDigest::~ContentDigest() { XXH3_freeState(&state_->xxh); }

void ContentDigest::Reset() { (void)XXH3_64bits_reset(&state_->xxh); }

void ContentDigest::Update(const void* data, size_t size) {
  if (size != 0) (void)XXH3_64bits_update(&state_->xxh, data, size);
}

uint64_t ContentDigest::Value() const { return XXH3_64bits_digest(&state_->xxh); }

uint64_t DigestOf(const void* data, size_t size) { return XXH3_64bits(data, size); }
