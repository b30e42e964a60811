// VRBFileObject: the abstract byte-stream file through which everything
// reads and writes, so the same code works on disk files, memory and streams.
#ifndef TESSARC_FILE_FILE_OBJECT_H_
#define TESSARC_FILE_FILE_OBJECT_H_

#include <cstdint>

#include "base/object.h"
#include "platform/thread.h"

// Bits of openFlags and of the flags argument of Open.
enum : unsigned {
  fileCreate = 0x01,  // create, replacing an existing file
  fileRead = 0x02,
  fileWrite = 0x04,
  fileShareRead = 0x10,   // others may read meanwhile
  fileShareWrite = 0x20,  // others may write meanwhile
  fileOwnerOnly = 0x100,  // with fileCreate: only the owner may read and write
};

// Seek origins.
enum : int { fromBegin = 0, fromCurrent = 1, fromEnd = 2 };

// Position and length returned when a file cannot report them.
constexpr uint64_t kInvalidPosition = ~uint64_t{0};
// The largest size, position or length accepted anywhere: 2^63 - 1, so that
// every position is also a signed seek offset and the sum of two of them
// never wraps. A size, position or length beyond it (a file's, a record's,
// an entry's claim) is refused, never cut or wrapped.
constexpr uint64_t kMaxFilePosition = uint64_t{INT64_MAX};

// base moved by offset: the target of a seek, or kInvalidPosition when it
// lies before 0 or beyond kMaxFilePosition (base included).
constexpr uint64_t SeekTarget(uint64_t base, int64_t offset) {
  if (base > kMaxFilePosition) return kInvalidPosition;
  // Both terms lie within 2^63 in magnitude: the unsigned sum wraps only
  // for a negative offset, whose magnitude is checked first.
  if (offset < 0 && static_cast<uint64_t>(-(offset + 1)) >= base) return kInvalidPosition;
  const uint64_t target = base + static_cast<uint64_t>(offset);
  return target <= kMaxFilePosition ? target : kInvalidPosition;
}

class VRBFileObject : public VRBObject {
  VRB_DECLARE_CLASS(VRBFileObject, VRBObject)

 public:
  VRBFileObject() = default;
  VRBFileObject(const VRBFileObject&) = delete;
  VRBFileObject& operator=(const VRBFileObject&) = delete;

  // Returns a new file object giving access to the same data; the caller
  // owns it. Each class says whether it shares or copies the data.
  virtual VRBFileObject* Duplicate() = 0;
  // Returns the bytes read: fewer than count at the end of the data or on
  // failure. Counts per call stay 32-bit; positions and lengths are 64-bit.
  virtual unsigned Read(void* buffer, unsigned count) = 0;
  // Returns the bytes written; fewer than count on failure.
  virtual unsigned Write(const void* buffer, unsigned count) = 0;
  virtual uint64_t GetLength() = 0;
  // Returns the new position, or kInvalidPosition when the move is refused.
  virtual uint64_t Seek(int64_t offset, int origin) = 0;
  virtual uint64_t GetPosition() = 0;
  // Cuts (or extends) the data at the current position. This base cannot.
  [[nodiscard]] virtual ResultCode SetEndOfFile() { return resultGeneralError; }

  // The object's re-entrant lock: concrete classes bracket their state
  // changes with it; a user may hold it across a sequence of calls.
  void Lock() { lock_.Enter(); }
  void Unlock() { lock_.Leave(); }

  // The flags the file was opened with; 0 while closed.
  unsigned openFlags = 0;

 private:
  platform::RecursiveLock lock_;
};

#endif  // TESSARC_FILE_FILE_OBJECT_H_
