// EReadAheadFile: a read-only view of another file object that reads it a
// block at a time and serves smaller reads, and every seek, from memory.
// Many small reads at nearby positions (record headers, the data of small
// records, their checksums) then cost one transfer per block instead of a
// seek and a read each.
#ifndef TESSARC_FILE_READ_AHEAD_FILE_H_
#define TESSARC_FILE_READ_AHEAD_FILE_H_

#include <cstdint>
#include <vector>

#include "file/file_object.h"

class EReadAheadFile : public VRBFileObject {
  VRB_DECLARE_CLASS(EReadAheadFile, VRBFileObject)

 public:
  // Reads of this many bytes or more go straight to the file.
  static constexpr unsigned kBlockSize = 64u << 10;

  // Reads file (borrowed; it must outlive this view and is moved by this
  // view alone while the view is used), starting at file's position;
  // openFlags are file's, but for fileCreate and fileWrite.
  explicit EReadAheadFile(VRBFileObject* file);

  // A view is never duplicated: returns null.
  VRBFileObject* Duplicate() override { return nullptr; }
  // count bytes from the position, as the file holds them now or held them
  // when their block was read: fewer only at the end of the file or when
  // the file's read fails.
  unsigned Read(void* buffer, unsigned count) override;
  // Nothing is written: returns 0.
  unsigned Write(const void*, unsigned) override { return 0; }
  // The file's length.
  uint64_t GetLength() override { return file_->GetLength(); }
  // As a file seeks, without moving the file: kInvalidPosition, the
  // position unchanged, for a target before the beginning or beyond
  // kMaxFilePosition.
  uint64_t Seek(int64_t offset, int origin) override;
  uint64_t GetPosition() override { return position_; }

 private:
  // Moves the file to at unless it is there; false when it cannot be.
  bool MoveTo(uint64_t at);

  VRBFileObject* file_;
  uint64_t under_;  // the file's position (kInvalidPosition: not known)
  uint64_t position_;
  std::vector<uint8_t> block_;  // made at the first read that needs it
  uint64_t blockStart_ = 0;
  unsigned blockLength_ = 0;
};

#endif  // TESSARC_FILE_READ_AHEAD_FILE_H_
