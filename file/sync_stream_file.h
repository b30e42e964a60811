// ESyncStreamFile: a file that one thread writes while another reads it,
// like a pipe that keeps everything. The writer appends; the reader blocks
// until the bytes it wants have been written or the writer declares the end.
// Nothing is discarded, so the reader may also seek back.
#ifndef TESSARC_FILE_SYNC_STREAM_FILE_H_
#define TESSARC_FILE_SYNC_STREAM_FILE_H_

#include <atomic>
#include <cstdint>

#include "base/array.h"
#include "file/file_object.h"
#include "platform/event.h"

// One writer thread (Write, Finish) and one reader thread (Read, Seek). The
// object's lock guards the pages and positions; Read and Seek give it up
// while they wait, so a caller must not hold Lock() around them (the writer
// could then never write).
//
// Writing (after construction or Reset: openFlags 7) -> finished (after
// Finish: openFlags 2, the length known).
class ESyncStreamFile : public VRBFileObject {
  VRB_DECLARE_CLASS(ESyncStreamFile, VRBFileObject)

 public:
  static constexpr unsigned kPageSize = 16384;

  // Empty and writing; the length is open (-1).
  ESyncStreamFile();
  ~ESyncStreamFile() override;

  // Empties the file for a new run: every page released, both positions 0,
  // openFlags 7, the length finalLength (-1 when it is not known in advance).
  // No reader may be waiting meanwhile.
  void Reset(int64_t finalLength);
  // Declares the end: the length becomes the bytes written, openFlags 2, and
  // every waiting and later Read and Seek returns without waiting for more.
  void Finish();

  // A new EMemoryFile (the caller owns it) holding every byte written so
  // far, positioned at the read position; null when memory runs out.
  VRBFileObject* Duplicate() override;
  // Blocks until count bytes have been read or the file is finished: fewer
  // than count only at the declared end, and then 0 at once on later calls.
  unsigned Read(void* buffer, unsigned count) override;
  // Appends count bytes and wakes the reader. Returns count; fewer only when
  // memory runs out or the file would pass kMaxFilePosition.
  unsigned Write(const void* buffer, unsigned count) override;
  // The length declared by Reset or Finish: kInvalidPosition (-1) while
  // open. Takes no lock.
  uint64_t GetLength() override;
  // fromBegin, fromCurrent (from the read position) or fromEnd (from the
  // length, or from the bytes written while it is open). Blocks until the
  // target has been written and returns it as the new read position. When
  // the writer finishes first, or the target is negative or the origin
  // unknown, returns the read position unchanged.
  uint64_t Seek(int64_t offset, int origin) override;
  // The read position. Takes no lock.
  uint64_t GetPosition() override;
  // Finish(); returns 0.
  [[nodiscard]] ResultCode SetEndOfFile() override;

 private:
  // kPageSize bytes from page index * kPageSize on.
  class Page : public VRBObject {
   public:
    Page();
    ~Page() override;
    unsigned char* block;  // null when it could not be allocated
    unsigned used = 0;
  };

  // Called holding the lock; releases it while waiting for a write or the
  // end. Returns false when the writer has finished.
  bool WaitForData();

  EObjectArray<Page> pages_;
  platform::ManualResetEvent finished_;
  platform::ManualResetEvent data_;  // set by every write, reset by the waiting reader
  std::atomic<int64_t> finalLength_;
  std::atomic<uint64_t> readPosition_;
  uint64_t writePosition_ = 0;
};

#endif  // TESSARC_FILE_SYNC_STREAM_FILE_H_
