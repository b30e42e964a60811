// EStreamFileBuffer: the byte queue of EStreamBuffer presented as a file.
// What is written is appended at the tail; what is read is consumed at the
// head, which is always position 0.
#ifndef TESSARC_FILE_STREAM_FILE_H_
#define TESSARC_FILE_STREAM_FILE_H_

#include "base/stream_buffer.h"
#include "file/file_object.h"

// Two bases: the file object first, the queue second. The queue's own
// operations (GetWriteBuffer, CommitWrite, GetReadBuffer, CommitRead, Clear,
// and Read, Write, GetLength through an EStreamBuffer reference) stay
// available. openFlags is fileRead | fileWrite from construction on. Takes no
// lock of its own.
class EStreamFileBuffer : public VRBFileObject, public EStreamBuffer {
 public:
  static const char* const kClassName;

  // The allocation operators of both bases would be ambiguous.
  VRB_DECLARE_ALLOCATION()

  EStreamFileBuffer() { openFlags = fileRead | fileWrite; }

  const char* GetClassName() const override { return kClassName; }
  // Answers for both bases.
  int IsKindOf(const char* name) const override;
  // "EStreamBuffer" yields the address of the queue part, which differs from
  // the object's address; the names of the first base yield the object's.
  void* DynamicCast(const char* name) override;

  // A new, empty EStreamFileBuffer owned by the caller; the queued bytes are
  // not copied.
  VRBFileObject* Duplicate() override;
  // Takes and consumes up to count bytes from the head; returns how many.
  unsigned Read(void* buffer, unsigned count) override;
  // Appends the bytes; returns count (0 when memory runs out).
  unsigned Write(const void* buffer, unsigned count) override;
  // The number of bytes queued.
  uint64_t GetLength() override { return EStreamBuffer::GetLength(); }
  // Skips bytes forward: offset bytes, or with fromEnd offset plus the
  // queued count; a negative count skips nothing. Always returns 0 (the head
  // is the position); there is no backward seek.
  uint64_t Seek(int64_t offset, int origin) override;
  uint64_t GetPosition() override { return 0; }
  // SetEndOfFile is not overridden: it returns 1.
};

#endif  // TESSARC_FILE_STREAM_FILE_H_
