// SparseOutput: the sink of an extracted file whose block maps its data
// extents. Bytes that fall outside every extent and are all zeros (whole
// blocks of kHoleBlock bytes, counted from the file's start) are skipped
// rather than written, so the file system leaves holes there; any other
// byte is written, so a map that does not match the data never loses a
// byte. Finish sets the file's length at the end of what was passed.
#ifndef TESSARC_APP_SPARSE_OUTPUT_H_
#define TESSARC_APP_SPARSE_OUTPUT_H_

#include <cstdint>
#include <vector>

#include "archive/entry_extra.h"
#include "file/file_object.h"

class SparseOutput : public VRBFileObject {
 public:
  static constexpr unsigned kHoleBlock = 4096;

  // Writes to file (borrowed, at its start) with the extents of a block.
  SparseOutput(VRBFileObject& file, std::vector<EntryExtra::Extent> extents)
      : file_(file), extents_(std::move(extents)) {}

  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Read(void*, unsigned) override { return 0; }
  // Takes count bytes at the current position: the count, or fewer when
  // the file did not take them.
  unsigned Write(const void* buffer, unsigned count) override;
  uint64_t GetLength() override { return position_; }
  uint64_t Seek(int64_t, int) override { return kInvalidPosition; }
  uint64_t GetPosition() override { return position_; }
  // Makes the file end where the bytes passed end (a hole at the end is
  // kept). False when the file cannot be positioned or cut there.
  [[nodiscard]] bool Finish();

 private:
  // Whether [at, at + n) lies outside every extent.
  bool InHole(uint64_t at, uint64_t n) const;
  // Moves the file past the bytes skipped; false when it cannot.
  bool PassSkipped();

  VRBFileObject& file_;
  std::vector<EntryExtra::Extent> extents_;
  uint64_t position_ = 0;  // bytes passed
  uint64_t skipped_ = 0;   // bytes skipped and not yet seeked past
};

#endif  // TESSARC_APP_SPARSE_OUTPUT_H_
