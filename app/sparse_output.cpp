#include "app/sparse_output.h"

#include <algorithm>

namespace {

bool AllZero(const uint8_t* p, unsigned n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

}  // namespace

bool SparseOutput::InHole(uint64_t at, uint64_t n) const {
  for (const EntryExtra::Extent& e : extents_) {
    if (e.offset >= at + n) break;  // ascending: none further can meet it
    if (e.offset + e.length > at) return false;
  }
  return true;
}

unsigned SparseOutput::Write(const void* buffer, unsigned count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  unsigned done = 0;
  while (done < count) {
    // Up to the next block boundary of the file.
    const unsigned intoBlock = static_cast<unsigned>(position_ % kHoleBlock);
    const unsigned n = std::min(count - done, kHoleBlock - intoBlock);
    if (intoBlock == 0 && n == kHoleBlock && InHole(position_, n) && AllZero(bytes + done, n)) {
      skipped_ += n;
    } else {
      if (!PassSkipped() || file_.Write(bytes + done, n) != n) return done;
    }
    position_ += n;
    done += n;
  }
  return done;
}

bool SparseOutput::PassSkipped() {
  // The skipped bytes are passed over by one seek; they lie within the
  // file's size, so they fit a seek's offset.
  if (skipped_ == 0) return true;
  if (file_.Seek(static_cast<int64_t>(skipped_), fromCurrent) == kInvalidPosition) return false;
  skipped_ = 0;
  return true;
}

bool SparseOutput::Finish() { return PassSkipped() && file_.SetEndOfFile() == resultSuccess; }
