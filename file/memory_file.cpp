/*
 * Holds a file's bytes in one heap block, so reading and writing are block moves at position_. A
 * non-null buffer_ marks the file as open, and Read, Write, Seek and SetEndOfFile test it before
 * touching any data. Write and Seek raise length_ only after Reserve has made room, so a refused
 * growth leaves the file as it was.
 */
#include "file/memory_file.h"

#include <cstdint>

#include "base/block.h"
#include "file/file_lock.h"

VRB_IMPLEMENT_CLASS(EMemoryFile);

ResultCode EMemoryFile::Create(unsigned capacity) {
  FileLock lock(this);
  Close();
  // A zero capacity still gets a block, so that an open file has a buffer.
  buffer_ = static_cast<unsigned char*>(MemAlloc(nullptr, capacity != 0 ? capacity : 1, 0));
  if (buffer_ == nullptr) return resultGeneralError;
  capacity_ = capacity;
  openFlags = fileCreate | fileRead | fileWrite;
  return resultSuccess;
}

ResultCode EMemoryFile::Load(const void* data, unsigned size) {
  if (Create(size) != resultSuccess) return resultGeneralError;
  if (size > 0 && Write(data, size) != size) {
    Close();
    return resultGeneralError;
  }
  Seek(0, fromBegin);
  return resultSuccess;
}

void EMemoryFile::Close() {
  FileLock lock(this);
  if (buffer_ != nullptr) MemFree(nullptr, buffer_);
  buffer_ = nullptr;
  length_ = position_ = capacity_ = 0;
  openFlags = 0;
}

// A write of 200 bytes at position 4000 with capacity 4096 passes end 4200 and extra 200: the sum
// 4400 rounds up to 8192, which leaves room for more such writes without a reallocation.
bool EMemoryFile::Reserve(uint64_t end, uint64_t extra) {
  if (end <= capacity_) return true;
  // Checked before the sum, which a 64-bit claim could wrap.
  if (end >= kMemMaxRequest || extra >= kMemMaxRequest) return false;
  uint64_t capacity = end + extra + kGrowthGranule - 1;
  capacity -= capacity % kGrowthGranule;
  if (capacity >= kMemMaxRequest) return false;
  void* grown = MemRealloc(nullptr, buffer_, static_cast<unsigned>(capacity), 0);
  if (grown == nullptr) return false;
  buffer_ = static_cast<unsigned char*>(grown);
  capacity_ = static_cast<unsigned>(capacity);
  return true;
}

VRBFileObject* EMemoryFile::Duplicate() {
  FileLock lock(this);
  auto* copy = new EMemoryFile;
  if (copy == nullptr) return nullptr;
  // The copy is sized by length_, not capacity_, so its Write never has to grow it. A closed file
  // has length_ 0 and yields an open, empty copy.
  if (copy->Create(length_) != resultSuccess || copy->Write(buffer_, length_) != length_) {
    delete copy;
    return nullptr;
  }
  copy->Seek(0, fromBegin);
  return copy;
}

unsigned EMemoryFile::Read(void* buffer, unsigned count) {
  FileLock lock(this);
  if (buffer_ == nullptr) return 0;
  // Summed in 64 bits, as position_ plus a large count could wrap in 32. With length 10 and
  // position 8, a count of 5 becomes 2.
  if (uint64_t{position_} + count > length_) count = length_ - position_;
  BlockMove(buffer, buffer_ + position_, count);
  position_ += count;
  return count;
}

unsigned EMemoryFile::Write(const void* buffer, unsigned count) {
  FileLock lock(this);
  if (buffer_ == nullptr) return 0;
  uint64_t end = uint64_t{position_} + count;
  if (end > length_) {
    if (!Reserve(end, count)) return 0;
    length_ = static_cast<unsigned>(end);
  }
  BlockMove(buffer_ + position_, buffer, count);
  position_ = static_cast<unsigned>(end);
  return count;
}

uint64_t EMemoryFile::Seek(int64_t offset, int origin) {
  FileLock lock(this);
  if (buffer_ == nullptr) return kInvalidPosition;
  uint64_t base = position_;
  if (origin == fromBegin) {
    base = 0;
  } else if (origin == fromEnd) {
    base = length_;
  } else if (origin != fromCurrent) {
    // With base still at position_, a zero offset makes the target the current position.
    offset = 0;
  }
  uint64_t end = SeekTarget(base, offset);
  if (end == kInvalidPosition) {
    if (offset >= 0) return kInvalidPosition;  // beyond any buffer
    end = 0;                                   // a negative target becomes 0
  }
  if (end > length_) {
    if (!Reserve(end, end - length_)) return kInvalidPosition;
    // Bytes past length_ may be left over from before a SetEndOfFile, which cuts only the length;
    // without the fill they would come back as data.
    BlockFill(buffer_ + length_, 0, static_cast<unsigned>(end - length_));
    length_ = static_cast<unsigned>(end);
  }
  position_ = static_cast<unsigned>(end);
  return position_;
}

ResultCode EMemoryFile::SetEndOfFile() {
  if (buffer_ == nullptr) return resultGeneralError;
  length_ = position_;
  return resultSuccess;
}
