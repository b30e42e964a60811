// EMemoryFile: a file object that keeps the whole file in one growable heap
// buffer, which it owns.
#ifndef TESSARC_FILE_MEMORY_FILE_H_
#define TESSARC_FILE_MEMORY_FILE_H_

#include "file/file_object.h"

// Closed after construction (no buffer, openFlags 0), open after Create.
// While open: position <= length <= capacity. While closed, Read and Write
// move 0 bytes, Seek returns kInvalidPosition and SetEndOfFile 1.
class EMemoryFile : public VRBFileObject {
  VRB_DECLARE_CLASS(EMemoryFile, VRBFileObject)

 public:
  // Capacities are rounded up to multiples of this size when the file grows.
  static constexpr unsigned kGrowthGranule = 4096;

  EMemoryFile() = default;
  ~EMemoryFile() override { Close(); }

  // Releases any previous content and allocates capacity bytes: length and
  // position 0, openFlags fileCreate | fileRead | fileWrite. Returns 0, or 1
  // (closed) when the memory cannot be had.
  [[nodiscard]] ResultCode Create(unsigned capacity);
  // Create holding a copy of the size bytes at data, positioned at 0.
  // Returns 0, or 1 (closed) when the memory cannot be had.
  [[nodiscard]] ResultCode Load(const void* data, unsigned size);
  // Releases the buffer; openFlags 0.
  void Close();

  // The data (length bytes), or null while closed. Valid until the next
  // call that may grow the file.
  const unsigned char* GetBuffer() const { return buffer_; }
  unsigned GetCapacity() const { return capacity_; }

  // An independent copy of the data, positioned at its beginning; null when
  // memory runs out.
  VRBFileObject* Duplicate() override;
  // Reads up to count bytes at the position: fewer at the end.
  unsigned Read(void* buffer, unsigned count) override;
  // Writes at the position, growing the file as needed; the capacity then
  // becomes the end of the write plus count, rounded up to a multiple of
  // kGrowthGranule. Returns count, or 0 (nothing written) when the memory
  // cannot be had.
  unsigned Write(const void* buffer, unsigned count) override;
  // Takes no lock.
  uint64_t GetLength() override { return length_; }
  // fromBegin, fromCurrent or fromEnd; an unknown origin leaves the position.
  // A negative target becomes 0. A target beyond the length extends the file
  // with zero bytes, growing the buffer as a write of the added bytes would.
  // Returns the position, or kInvalidPosition (nothing changed) when the
  // memory for an extension cannot be had (the buffer stays below
  // kMemMaxRequest).
  uint64_t Seek(int64_t offset, int origin) override;
  // Takes no lock.
  uint64_t GetPosition() override { return position_; }
  // The length becomes the position; the buffer keeps its size. Takes no
  // lock.
  [[nodiscard]] ResultCode SetEndOfFile() override;

 private:
  // Makes the capacity at least end, choosing end + extra rounded up to the
  // granule when it must grow. False when the memory cannot be had.
  bool Reserve(uint64_t end, uint64_t extra);

  unsigned char* buffer_ = nullptr;
  unsigned length_ = 0;
  unsigned position_ = 0;
  unsigned capacity_ = 0;
};

#endif  // TESSARC_FILE_MEMORY_FILE_H_
