// VRBFileObject: the abstract byte-stream file through which everything
// reads and writes, so the same code works on disk files, memory and streams.
#ifndef TESSARC_FILE_FILE_OBJECT_H_
#define TESSARC_FILE_FILE_OBJECT_H_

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
constexpr unsigned kInvalidPosition = 0xFFFFFFFF;
// The furthest a position (and so a length) may reach: positions are 32-bit
// and the all-ones value means failure.
constexpr unsigned kMaxFilePosition = kInvalidPosition - 1;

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
  // failure.
  virtual unsigned Read(void* buffer, unsigned count) = 0;
  // Returns the bytes written; fewer than count on failure.
  virtual unsigned Write(const void* buffer, unsigned count) = 0;
  virtual unsigned GetLength() = 0;
  // Returns the new position, or kInvalidPosition when the move is refused.
  virtual unsigned Seek(int offset, int origin) = 0;
  virtual unsigned GetPosition() = 0;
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
