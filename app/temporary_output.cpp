/*
 * Holds one output file, unnamed or under a temporary name, until Commit gives it its final name
 * or Discard drops it. A non-null directory_ marks a file as pending, and an empty name_ marks it
 * as unnamed. Finish sets the file's attributes through the open handle and stores the outcome,
 * which Commit then acts on; it may be called ahead of Commit, otherwise Commit calls it.
 */
#include "app/temporary_output.h"

#include "platform/file.h"
#include "platform/metadata.h"

bool TemporaryOutput::CreateUnnamed(platform::DirectoryHandle directory) {
  // Comes before name_ is cleared, since Discard needs the old name to remove a file still
  // pending.
  Discard();
  name_.clear();
  finished_ = false;
  handle_ = platform::DirectoryCreateUnnamed(directory);
  if (handle_ == platform::kInvalidFile) return false;
  directory_ = directory;
  file_.Adopt(handle_, fileCreate | fileRead | fileWrite);
  return true;
}

bool TemporaryOutput::Create(platform::DirectoryHandle directory, bool named) {
  Discard();
  finished_ = false;
  // A file without a name costs the directory one entry, not a temporary
  // one and a rename; where there are none, a temporary name serves.
  name_.clear();
  handle_ = platform::kInvalidFile;
  if (!named) handle_ = platform::DirectoryCreateUnnamed(directory);
  if (handle_ == platform::kInvalidFile)
    handle_ = platform::DirectoryCreateTemporary(directory, &name_);
  if (handle_ == platform::kInvalidFile) return false;
  // Set only on success, so after a failed creation Commit returns false and Discard does nothing.
  directory_ = directory;
  file_.Adopt(handle_, fileCreate | fileRead | fileWrite);
  return true;
}

bool TemporaryOutput::GetIdentity(platform::FileIdentity* identity) const {
  return platform::FileGetIdentity(handle_, identity);
}

void TemporaryOutput::Finish(bool ownerOnly, const FileRestore* restore) {
  finished_ = true;
  const bool restoresMode = !ownerOnly && restore != nullptr && restore->hasMode;
  // Ordinary access is skipped when the file stays owner-only or a stored mode is due below.
  bool ready = ownerOnly || restoresMode || platform::FileSetOrdinaryAccess(handle_);
  bool set = true;
  // Through the open file, after its last write: nothing else can be
  // reached this way. The owner first: giving a file away may clear mode
  // bits.
  if (restore != nullptr && restore->hasOwner &&
      !platform::FileSetOwner(handle_, restore->user, restore->group)) {
    set = false;
  }
  if (restore != nullptr && restore->hasTime) {
    set = platform::FileSetModified(handle_, restore->seconds, restore->nanoseconds);
  }
  if (restoresMode && !platform::FileSetAccess(handle_, restore->mode)) {
    set = false;
    // Falls back to ordinary access: if that works, the file can still be named, with restored_
    // false.
    ready = platform::FileSetOrdinaryAccess(handle_);
  }
  ready_ = ready;
  restored_ = set;
}

bool TemporaryOutput::Commit(const char* finalName, bool ownerOnly, platform::NameText text,
                             const FileRestore* restore, bool* restored, bool keep) {
  if (directory_ == nullptr) return false;
  // After an earlier Finish, the ownerOnly and restore passed here have no effect.
  if (!finished_) Finish(ownerOnly, restore);
  const bool ready = ready_;
  if (restored != nullptr) *restored = restored_;
  bool named;
  if (name_.empty()) {
    // An unnamed file is named through its handle, so it is closed only afterwards.
    named = ready && platform::DirectoryNameUnnamed(directory_, handle_, finalName, !keep, text);
    file_.Close();
  } else {
    file_.Close();
    named =
        ready && (keep ? platform::DirectoryRenameNew(directory_, name_.c_str(), finalName, text)
                       : platform::DirectoryRename(directory_, name_.c_str(), finalName, text));
    if (!named) (void)platform::DirectoryRemove(directory_, name_.c_str());
  }
  handle_ = platform::kInvalidFile;
  // Cleared on failure too: a Commit cannot be repeated, and a later Discard leaves the named file
  // alone.
  directory_ = nullptr;
  return named;
}

void TemporaryOutput::Discard() {
  if (directory_ == nullptr) return;
  file_.Close();
  handle_ = platform::kInvalidFile;
  if (!name_.empty()) (void)platform::DirectoryRemove(directory_, name_.c_str());
  directory_ = nullptr;
}
