/*
 * Keeps two positions apart: position_ is where the caller reads next, under_ is where the wrapped
 * file stands. Seek changes only position_; Read copies from the block while position_ lies inside
 * it, and otherwise calls MoveTo before a transfer. Each transfer must advance under_ as well, or
 * MoveTo would skip a seek that is needed.
 */
#include "file/read_ahead_file.h"

#include <cstring>

#include "file/file_lock.h"

VRB_IMPLEMENT_CLASS(EReadAheadFile);

EReadAheadFile::EReadAheadFile(VRBFileObject* file)
    : file_(file), under_(file->GetPosition()), position_(under_) {
  openFlags = file->openFlags & ~unsigned{fileCreate | fileWrite};
}

bool EReadAheadFile::MoveTo(uint64_t at) {
  if (under_ == at) return true;
  // A refused seek leaves under_ at kInvalidPosition, so the next MoveTo seeks again.
  under_ =
      at <= kMaxFilePosition ? file_->Seek(static_cast<int64_t>(at), fromBegin) : kInvalidPosition;
  return under_ == at;
}

unsigned EReadAheadFile::Read(void* buffer, unsigned count) {
  FileLock lock(this);
  if (position_ == kInvalidPosition) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  unsigned done = 0;
  while (done < count) {
    const unsigned left = count - done;
    // The first test keeps the unsigned subtraction from wrapping; a blockLength_ of 0 never
    // matches.
    if (position_ >= blockStart_ && position_ - blockStart_ < blockLength_) {
      const auto inBlock = static_cast<unsigned>(blockStart_ + blockLength_ - position_);
      const unsigned n = left < inBlock ? left : inBlock;
      std::memcpy(out + done, block_.data() + (position_ - blockStart_), n);
      position_ += n;
      done += n;
      continue;
    }
    if (!MoveTo(position_)) break;
    if (left >= kBlockSize) {  // large reads need no copy through the block
      const unsigned got = file_->Read(out + done, left);
      under_ += got;
      position_ += got;
      done += got;
      break;  // all of it, or the end of the file
    }
    if (block_.empty()) block_.resize(kBlockSize);
    // The next round copies from this block. If 500 bytes are wanted and only 300 remain, those
    // are copied, the following fill returns 0 and Read returns 300.
    blockLength_ = file_->Read(block_.data(), kBlockSize);
    blockStart_ = position_;
    under_ += blockLength_;
    if (blockLength_ == 0) break;
  }
  return done;
}

uint64_t EReadAheadFile::Seek(int64_t offset, int origin) {
  FileLock lock(this);
  uint64_t base;
  if (origin == fromBegin) {
    base = 0;
  } else if (origin == fromCurrent) {
    // The wrapped file may already stand at the end of the block, so its own position would be
    // wrong here.
    base = position_;
  } else if (origin == fromEnd) {
    base = file_->GetLength();
  } else {
    return kInvalidPosition;
  }
  const uint64_t target = base == kInvalidPosition ? kInvalidPosition : SeekTarget(base, offset);
  if (target == kInvalidPosition) return kInvalidPosition;
  position_ = target;
  return target;
}
