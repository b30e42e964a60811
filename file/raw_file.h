// ERawFile: a file object over an operating-system file. No buffering: each
// Read or Write is one system transfer.
#ifndef TESSARC_FILE_RAW_FILE_H_
#define TESSARC_FILE_RAW_FILE_H_

#include <cstdint>

#include "base/strings.h"
#include "file/file_object.h"
#include "platform/directory_handle.h"
#include "platform/file.h"

// A local calendar time: year, month (1 to 12), day of week (0 = Sunday),
// day, hour, minute, second, millisecond.
using CalendarTime = platform::CalendarTime;

// Positions and lengths are 64-bit, up to kMaxFilePosition; no size is
// ever wrapped or cut.
//
// Every operation may be called while the file is closed; the results are
// then 0 bytes, kInvalidPosition, or resultGeneralError. Read, Write,
// GetLength, Seek, GetPosition, Close and Duplicate take the object's lock.
class ERawFile : public VRBFileObject {
  VRB_DECLARE_CLASS(ERawFile, VRBFileObject)

 public:
  ERawFile() = default;
  ~ERawFile() override { Close(); }

  // Closes the current file, then opens path (code page 932; '\' and '/'
  // separate components) with the flags fileCreate, fileRead, fileWrite,
  // fileShareRead, fileShareWrite and fileOwnerOnly (with fileCreate: a file
  // for secrets, readable and writable by its owner only, also when it
  // existed). Without fileRead and fileWrite the file is
  // opened for queries only (GetFileTime, GetLength). Returns 0 when the file
  // is open (openFlags = flags) and 1 when the system refuses it or the path
  // cannot be represented (openFlags = 0). Directories are refused. On Linux
  // the sharing flags cannot be enforced and are ignored.
  [[nodiscard]] ResultCode Open(const char* path, unsigned flags);
  // Closes the current file and uses a duplicate of handle, which stays the
  // caller's. The path name becomes empty. Returns 0 (openFlags = flags) or 1
  // (openFlags = 0). On Linux the duplicate keeps the access of handle.
  [[nodiscard]] ResultCode Attach(platform::FileHandle handle, unsigned flags);
  // Closes the current file and takes handle (not kInvalidFile), which it
  // then owns and closes, with openFlags = flags; the path name becomes
  // empty. Saves Attach's duplicate for a handle opened just for this.
  void Adopt(platform::FileHandle handle, unsigned flags);
  // Closes the handle if one is open. openFlags keeps its last value.
  void Close();
  bool IsOpen() const { return handle_ != platform::kInvalidFile; }

  // Fills each non-null record with the creation, last-access and last-write
  // time in local calendar time. Returns 1, with the records untouched, when
  // the file is closed or the system cannot report the times. On Linux the
  // creation time is the birth time where the file system records one, else
  // the time of the last status change. Takes no lock.
  [[nodiscard]] ResultCode GetFileTime(CalendarTime* created, CalendarTime* lastAccess,
                                       CalendarTime* lastWrite);

  // The full path name (code page 932) resolved from the name given to Open:
  // absolute, with "." and ".." removed, '/' separators on Linux. The name as
  // given when it cannot be resolved; empty after Attach.
  const EString& GetPathName() const { return path_; }

  // What tells the open file apart from every other file of the system
  // (device and inode, or volume and file index). False when the file is
  // closed or the system cannot tell it.
  bool GetIdentity(platform::FileIdentity* identity) const {
    return platform::FileGetIdentity(handle_, identity);
  }

  // Returns a new ERawFile over a duplicate of the handle, owned by the
  // caller: both refer to the same open file and share its position. The new
  // object has the same path name and openFlags 0; it is closed when the
  // handle cannot be duplicated. Null only when memory runs out.
  VRBFileObject* Duplicate() override;
  // One transfer at the current position; the count moved (0 on failure).
  unsigned Read(void* buffer, unsigned count) override;
  unsigned Write(const void* buffer, unsigned count) override;
  // The size, or kInvalidPosition when it cannot be told or passes
  // kMaxFilePosition.
  uint64_t GetLength() override;
  // Moves by offset from fromBegin, fromCurrent or fromEnd and returns the new
  // position; kInvalidPosition, with the position unchanged, when the target
  // lies before the beginning or beyond kMaxFilePosition (also when the sum
  // would overflow), or the origin is unknown.
  uint64_t Seek(int64_t offset, int origin) override;
  uint64_t GetPosition() override;
  // Cuts or extends the file at the current position: 0, or 1 on failure.
  // Takes no lock.
  [[nodiscard]] ResultCode SetEndOfFile() override;

 private:
  platform::FileHandle handle_ = platform::kInvalidFile;
  EString path_;
};

#endif  // TESSARC_FILE_RAW_FILE_H_
