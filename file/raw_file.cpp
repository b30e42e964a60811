/*
 * Carries out each file operation as a platform call on handle_, reporting failures as
 * kInvalidPosition or resultGeneralError where no byte count is returned. Open, Attach and Adopt
 * begin with Close and then set handle_, path_ and openFlags for the new file. The position is
 * kept by the system, not in the object, so GetPosition and a Seek from the current position have
 * to query it.
 */
#include "file/raw_file.h"

#include <string>

#include "file/file_lock.h"

VRB_IMPLEMENT_CLASS(ERawFile);

// Open hands its flags on untranslated, so a flag added to the enum needs a matching pair here.
static_assert(fileCreate == platform::kFileCreate && fileRead == platform::kFileRead &&
                  fileWrite == platform::kFileWrite && fileShareRead == platform::kFileShareRead &&
                  fileShareWrite == platform::kFileShareWrite &&
                  fileOwnerOnly == platform::kFileOwnerOnly,
              "open flags are passed to the platform layer unchanged");
static_assert(fromBegin == platform::kSeekBegin && fromCurrent == platform::kSeekCurrent &&
                  fromEnd == platform::kSeekEnd,
              "seek origins are passed to the platform layer unchanged");

ResultCode ERawFile::Open(const char* path, unsigned flags) {
  Close();
  platform::FileHandle handle =
      path != nullptr ? platform::FileOpen(path, flags) : platform::kInvalidFile;
  // A null path ends here too, so path can be used freely below. path_ is not touched on failure
  // and keeps the name it had before the call.
  if (handle == platform::kInvalidFile) {
    openFlags = 0;
    return resultGeneralError;
  }
  handle_ = handle;
  openFlags = flags;
  static thread_local std::string full;  // reused: an open makes no scratch block
  if (platform::FileFullPath(path, &full)) {
    path_ = EString(full.data(), static_cast<int>(full.size()));
  } else {
    path_ = path;
  }
  return resultSuccess;
}

ResultCode ERawFile::Attach(platform::FileHandle handle, unsigned flags) {
  Close();
  path_ = "";
  handle_ = platform::FileDuplicate(handle);
  // IsOpen tests the handle_ just assigned, so a failed duplication gives openFlags 0 and the
  // error result.
  openFlags = IsOpen() ? flags : 0;
  return IsOpen() ? resultSuccess : resultGeneralError;
}

// The handle is not checked: passing kInvalidFile would leave a closed object whose openFlags
// claim otherwise.
void ERawFile::Adopt(platform::FileHandle handle, unsigned flags) {
  Close();
  path_ = "";
  handle_ = handle;
  openFlags = flags;
}

void ERawFile::Close() {
  FileLock lock(this);
  platform::FileClose(handle_);
  // Without this reset, the destructor's Close after an explicit one would close the same handle
  // value twice.
  handle_ = platform::kInvalidFile;
}

ResultCode ERawFile::GetFileTime(CalendarTime* created, CalendarTime* lastAccess,
                                 CalendarTime* lastWrite) {
  return platform::FileGetTimes(handle_, created, lastAccess, lastWrite) ? resultSuccess
                                                                         : resultGeneralError;
}

VRBFileObject* ERawFile::Duplicate() {
  FileLock lock(this);
  auto* copy = new ERawFile;
  if (copy == nullptr) return nullptr;
  // Members are set directly because Attach would empty the path name.
  copy->path_ = path_;
  copy->handle_ = platform::FileDuplicate(handle_);
  return copy;
}

unsigned ERawFile::Read(void* buffer, unsigned count) {
  FileLock lock(this);
  return platform::FileRead(handle_, buffer, count);
}

unsigned ERawFile::Write(const void* buffer, unsigned count) {
  FileLock lock(this);
  return platform::FileWrite(handle_, buffer, count);
}

uint64_t ERawFile::GetLength() {
  FileLock lock(this);
  uint64_t size;
  if (!platform::FileGetSize(handle_, &size) || size > kMaxFilePosition) return kInvalidPosition;
  return size;
}

uint64_t ERawFile::Seek(int64_t offset, int origin) {
  FileLock lock(this);
  // The target is worked out first so that a refused move leaves the
  // position where it was.
  uint64_t base;
  if (origin == fromBegin) {
    base = 0;
  } else if (origin == fromCurrent) {
    // A move by 0 from the current position changes nothing and reports the position in base.
    if (!platform::FileSeek(handle_, 0, platform::kSeekCurrent, &base)) return kInvalidPosition;
  } else if (origin == fromEnd) {
    if (!platform::FileGetSize(handle_, &base)) return kInvalidPosition;
  } else {
    return kInvalidPosition;
  }
  // With a size of 100 and fromEnd, offset -100 gives target 0, while -150 is refused before any
  // system seek is made. EMemoryFile would go to 0 instead.
  const uint64_t target = SeekTarget(base, offset);
  uint64_t moved;
  if (target == kInvalidPosition ||
      !platform::FileSeek(handle_, static_cast<int64_t>(target), platform::kSeekBegin, &moved)) {
    return kInvalidPosition;
  }
  return moved;
}

uint64_t ERawFile::GetPosition() {
  FileLock lock(this);
  uint64_t at;
  if (!platform::FileSeek(handle_, 0, platform::kSeekCurrent, &at) || at > kMaxFilePosition) {
    return kInvalidPosition;
  }
  return at;
}

ResultCode ERawFile::SetEndOfFile() {
  return platform::FileTruncate(handle_) ? resultSuccess : resultGeneralError;
}
