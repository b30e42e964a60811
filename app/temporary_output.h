// Files and directories the flows write through: a directory held open
// for a scope, and a file written under a temporary name that takes its
// final name only once complete.
#ifndef TESSARC_APP_TEMPORARY_OUTPUT_H_
#define TESSARC_APP_TEMPORARY_OUTPUT_H_

#include <cstdint>
#include <string>

#include "file/raw_file.h"
#include "platform/directory_handle.h"

// A directory held open for the length of a scope; null when it could not be
// opened.
class HeldDirectory {
 public:
  explicit HeldDirectory(platform::DirectoryHandle handle) : handle_(handle) {}
  ~HeldDirectory() { platform::DirectoryClose(handle_); }
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;
  platform::DirectoryHandle Get() const { return handle_; }

 private:
  platform::DirectoryHandle handle_;
};

// What extraction gives a file besides its bytes: permission bits (only
// mode & 0777 are ever set) and the modification time, each when known.
struct FileRestore {
  bool hasOwner = false;  // given only where the process may (the superuser)
  uint32_t user = 0;
  uint32_t group = 0;
  bool hasMode = false;
  uint32_t mode = 0;
  bool hasTime = false;
  int64_t seconds = 0;  // since 1970-01-01 UTC
  uint32_t nanoseconds = 0;
};

// A file written in its directory without a name (or, where the system
// has no such files, under a temporary name) and given its final name only
// when it is complete, so that a failed or interrupted run never leaves a
// torn file under that name nor loses what was there. The temporary file is
// removed unless it was committed.
class TemporaryOutput {
 public:
  TemporaryOutput() = default;
  ~TemporaryOutput() { Discard(); }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  // Creates the temporary file (owner-only, exclusive) in directory, which
  // stays the caller's and must stay open until Commit or Discard. False
  // when it cannot be created.
  // With named, or where the system has no files without a name, the file
  // has a temporary name from the start.
  bool Create(platform::DirectoryHandle directory, bool named = false);
  // Create for a file without a name only; false where there is none.
  bool CreateUnnamed(platform::DirectoryHandle directory);
  // The open temporary file (opened as for fileCreate).
  ERawFile& File() { return file_; }
  // The open temporary file's handle (kInvalidFile when none is open).
  platform::FileHandle Handle() const { return handle_; }
  // Its temporary name in its directory (code page 932), while it exists;
  // empty for a file without a name.
  const std::string& Name() const { return name_; }
  // Its identity; false when none is open.
  bool GetIdentity(platform::FileIdentity* identity) const;
  // Gives the complete file, through the open file, the access of an
  // ordinary new file unless ownerOnly or restore gives a mode, and
  // restore's owner and time when it has them. Commit does this unless it
  // was done (by another thread, say: the file is then the caller's alone
  // until Commit); nothing may be written after it.
  void Finish(bool ownerOnly, const FileRestore* restore);
  // Finishes the file unless that was done (with ownerOnly and restore),
  // closes it and gives it finalName (written in text) in its directory
  // (replacing a file or a link there unless keep, when anything there
  // makes it fail). False, the temporary file removed, when that fails;
  // *restored (when not null) tells whether the mode and time given could
  // be set.
  bool Commit(const char* finalName, bool ownerOnly,
              platform::NameText text = platform::nameCodePage,
              const FileRestore* restore = nullptr, bool* restored = nullptr, bool keep = false);
  // Closes and removes the temporary file, if there is one.
  void Discard();

 private:
  platform::DirectoryHandle directory_ = nullptr;
  platform::FileHandle handle_ = platform::kInvalidFile;  // file_'s own
  std::string name_;  // the temporary name; empty for a file without one
  ERawFile file_;
  // Set by Finish: whether the access could be set (else the file is not
  // named) and whether the mode and time given could be.
  bool finished_ = false;
  bool ready_ = false;
  bool restored_ = false;
};

#endif  // TESSARC_APP_TEMPORARY_OUTPUT_H_
