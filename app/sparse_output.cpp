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
      // The skipped bytes are passed over by a seek (kept within an int).
      while (skipped_ > 0) {
        const auto step = static_cast<int>(std::min<uint64_t>(skipped_, 1u << 30));
        if (file_.Seek(step, fromCurrent) == kInvalidPosition) return done;
        skipped_ -= static_cast<unsigned>(step);
      }
      if (file_.Write(bytes + done, n) != n) return done;
    }
    position_ += n;
    done += n;
  }
  return done;
}

bool SparseOutput::Finish() {
  while (skipped_ > 0) {
    const auto step = static_cast<int>(std::min<uint64_t>(skipped_, 1u << 30));
    if (file_.Seek(step, fromCurrent) == kInvalidPosition) return false;
    skipped_ -= static_cast<unsigned>(step);
  }
  return file_.SetEndOfFile() == resultSuccess;
}
