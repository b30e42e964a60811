// Facts and steps that the packing and extraction flows share.
#ifndef TESSARC_APP_FLOW_SUPPORT_H_
#define TESSARC_APP_FLOW_SUPPORT_H_

#include <cstdint>
#include <string>

#include "app/messages.h"
#include "file/raw_file.h"
#include "platform/clock.h"
#include "platform/directory_handle.h"

class EFileListItem;
class VRBFileObject;

// Data moves between files in chunks of at most this many bytes, with one
// progress line per chunk.
constexpr unsigned kCopyChunkSize = 16384;

// Milliseconds between two readings of the performance counter.
inline double MillisecondsBetween(uint64_t start, uint64_t end) {
  return static_cast<double>(end - start) * 1000.0 /
         static_cast<double>(platform::GetPerformanceFrequency());
}

// True when an entry name can be used as one path component under a target
// directory: not "..", and no separator, nor a colon where the system takes
// it for a drive or a stream. Tested on characters, as file names are split:
// the trail byte 0x5C of a double-byte character is not a backslash.
// Packing refuses what extraction would refuse.
bool IsExtractableName(const char* name);

// Opens the file of a packing list item with the file flags: by its system
// path when the walk set one (EFileListItem::systemPath), else by its path.
[[nodiscard]] ResultCode OpenItemFile(ERawFile& file, EFileListItem& item, unsigned flags);

// How a chunked copy ended.
enum CopyOutcome {
  copyComplete,     // every byte arrived
  copyShortRead,    // the source delivered less than a chunk asked for
  copyShortWrite,   // the destination took less than it was given
  copyInterrupted,  // the user asked the run to stop (platform::InterruptExitCode)
};

// Copies total bytes from the position of from to that of to in chunks of
// kCopyChunkSize. Before each chunk, unless progress is kNoMessage, prints
// that progress line with name, the bytes done and total. *done
// counts the bytes of the chunks that arrived whole. Stops at the first
// chunk that came short; a short read is still written before it is
// reported Stops before a chunk once the user has asked the run to stop.
CopyOutcome CopyChunks(VRBFileObject& from, VRBFileObject& to, unsigned total, const char* name,
                       MessageId progress, unsigned* done);

// Prints the completion line of a file: its milliseconds when measureTime,
// else the bytes done of total.
void PrintCompletion(const char* name, bool measureTime, double milliseconds, unsigned done,
                     unsigned total);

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
  bool hasMode = false;
  uint32_t mode = 0;
  bool hasTime = false;
  int64_t seconds = 0;  // since 1970-01-01 UTC
  uint32_t nanoseconds = 0;
};

// A file written under a temporary name in its directory and given its
// final name only when it is complete, so that a failed or interrupted run
// never leaves a torn file under that name nor loses what was there. The
// temporary file is removed unless it was committed.
class TemporaryOutput {
 public:
  TemporaryOutput() = default;
  ~TemporaryOutput() { Discard(); }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  // Creates the temporary file (owner-only, exclusive) in directory, which
  // stays the caller's and must stay open until Commit or Discard. False
  // when it cannot be created.
  bool Create(platform::DirectoryHandle directory);
  // The open temporary file (opened as for fileCreate).
  ERawFile& File() { return file_; }
  // Its identity; false when none is open.
  bool GetIdentity(platform::FileIdentity* identity) const;
  // Closes the file and gives it finalName (written in text) in its
  // directory (replacing a file or a link there unless keep, when anything
  // there makes it fail), with the access of an ordinary new file unless
  // ownerOnly or restore gives a mode; restore's time, when it has one, is
  // set first. False, the temporary file removed, when that fails;
  // *restored (when not null) tells whether the mode and time given could
  // be set.
  bool Commit(const char* finalName, bool ownerOnly,
              platform::NameText text = platform::nameCodePage,
              const FileRestore* restore = nullptr, bool* restored = nullptr, bool keep = false);
  // Closes and removes the temporary file, if there is one.
  void Discard();

 private:
  platform::DirectoryHandle directory_ = nullptr;
  platform::FileHandle handle_ = platform::kInvalidFile;
  std::string name_;
  ERawFile file_;
};

// Prints the one line that says the run stopped at the user's request and
// returns the exit code for it; 0, printing nothing, when no request came.
int ReportInterruption();

#endif  // TESSARC_APP_FLOW_SUPPORT_H_
