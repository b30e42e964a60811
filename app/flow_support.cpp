/*
 * Tests entry names, opens listed files, copies data in chunks and puts a finished output under
 * its final name. A TemporaryOutput goes from Create through writes to File() and then to Commit
 * or Discard; the destructor also calls Discard. A non-null directory_ means that a temporary file
 * exists: Create sets it, Commit and Discard clear it, and both return at once when it is null.
 */
#include "app/flow_support.h"

#include "app/messages.h"
#include "archive/file_list.h"
#include "base/strings.h"
#include "file/file_object.h"
#include "platform/interrupt.h"
#include "platform/path.h"

bool IsExtractableName(const char* name) {
  if (CompareStrings(name, "..") == 0) return false;
  for (const char* p = name; *p != 0; p += CharacterLength(p)) {
    if (*p == '\\' || *p == '/' || (*p == ':' && !platform::kNamesMayHoldColon)) return false;
  }
  return true;
}

ResultCode OpenItemFile(ERawFile& file, EFileListItem& item, unsigned flags) {
  if (item.systemPath.empty()) return file.Open(item.path.GetText(), flags);
  const platform::FileHandle handle =
      platform::FileOpen(item.systemPath.c_str(), flags, platform::nameSystem);
  if (handle == platform::kInvalidFile) return resultGeneralError;
  const ResultCode result = file.Attach(handle, flags);
  platform::FileClose(handle);  // Attach keeps a duplicate
  return result;
}

CopyOutcome CopyChunks(VRBFileObject& from, VRBFileObject& to, unsigned total, const char* name,
                       MessageId progress, unsigned* done) {
  uint8_t buffer[kCopyChunkSize];
  *done = 0;
  while (*done < total) {
    if (platform::InterruptExitCode() != 0) return copyInterrupted;
    if (progress != kNoMessage) Say(progress, name, *done, total);
    // A total of 40000 bytes goes in chunks of 16384, 16384 and 7232, with progress lines showing
    // 0, 16384 and 32768 done.
    const unsigned chunk = total - *done < kCopyChunkSize ? total - *done : kCopyChunkSize;
    const unsigned got = from.Read(buffer, chunk);
    // The write is tested first, so a chunk that falls short on both sides ends as copyShortWrite.
    if (to.Write(buffer, got) < got) return copyShortWrite;
    if (got < chunk) return copyShortRead;
    *done += chunk;
  }
  return copyComplete;
}

void PrintCompletion(const char* name, bool measureTime, double milliseconds, unsigned done,
                     unsigned total) {
  if (measureTime) {
    Say(msgDoneTime, name, milliseconds);
  } else {
    Say(msgDone, name, done, total);
  }
}

bool TemporaryOutput::Create(platform::DirectoryHandle directory) {
  // Removes a file left by an earlier Create, so one object can serve several outputs in turn.
  Discard();
  handle_ = platform::DirectoryCreateTemporary(directory, &name_);
  if (handle_ == platform::kInvalidFile) return false;
  // Set before Attach, because Discard removes nothing while this is null.
  directory_ = directory;
  if (file_.Attach(handle_, fileCreate | fileRead | fileWrite) != resultSuccess) {
    Discard();
    return false;
  }
  return true;
}

bool TemporaryOutput::GetIdentity(platform::FileIdentity* identity) const {
  return platform::FileGetIdentity(handle_, identity);
}

bool TemporaryOutput::Commit(const char* finalName, bool ownerOnly, platform::NameText text,
                             const FileRestore* restore, bool* restored, bool keep) {
  if (directory_ == nullptr) return false;
  const bool restoresMode = !ownerOnly && restore != nullptr && restore->hasMode;
  // Ordinary access is set here only when the file is neither owner-only nor about to get a
  // restored mode.
  bool ready = ownerOnly || restoresMode || platform::FileSetOrdinaryAccess(handle_);
  bool set = true;
  // Through the open file, after its last write: nothing else can be
  // reached this way.
  if (restore != nullptr && restore->hasTime) {
    set = platform::FileSetModified(handle_, restore->seconds, restore->nanoseconds);
  }
  // When the mode cannot be set, ordinary access takes its place and the commit can still succeed;
  // *restored then reports false.
  if (restoresMode && !platform::FileSetAccess(handle_, restore->mode)) {
    set = false;
    ready = platform::FileSetOrdinaryAccess(handle_);
  }
  if (restored != nullptr) *restored = set;
  file_.Close();
  platform::FileClose(handle_);
  handle_ = platform::kInvalidFile;
  const bool renamed =
      ready && (keep ? platform::DirectoryRenameNew(directory_, name_.c_str(), finalName, text)
                     : platform::DirectoryRename(directory_, name_.c_str(), finalName, text));
  if (!renamed) (void)platform::DirectoryRemove(directory_, name_.c_str());
  // Cleared whether or not the rename worked, so the destructor's Discard does not remove the name
  // a second time.
  directory_ = nullptr;
  return renamed;
}

void TemporaryOutput::Discard() {
  if (directory_ == nullptr) return;
  file_.Close();
  platform::FileClose(handle_);
  handle_ = platform::kInvalidFile;
  (void)platform::DirectoryRemove(directory_, name_.c_str());
  directory_ = nullptr;
}

int ReportInterruption() {
  const int code = platform::InterruptExitCode();
  if (code != 0) Say(msgRunInterrupted);
  return code;
}
