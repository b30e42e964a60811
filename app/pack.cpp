// The packing flow: gather the files, build each level's entries, write
// the archive, then the list file.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/chunked_copy.h"
#include "app/console.h"
#include "app/messages.h"
#include "app/name_rules.h"
#include "app/name_set.h"
#include "app/pack_flow.h"
#include "app/temporary_output.h"
#include "archive/entry.h"
#include "archive/entry_extra.h"
#include "archive/file_list.h"
#include "archive/zelka_archive.h"
#include "file/memory_file.h"
#include "file/raw_file.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/directory_handle.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/path.h"
#include "platform/random.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

// The largest file that MayReplaceList reads to tell a list file.
constexpr unsigned kMaxListFileCheck = 64u << 20;

// Password characters: every printable ASCII character once and the
// backslash a second time.
constexpr unsigned kPasswordAlphabetSize = 96;
char PasswordCharacter(unsigned index) {
  return index < 95 ? static_cast<char>(0x20 + index) : '\\';
}

// A value below range (at most 256), every one equally likely: random bytes
// at or above the largest multiple of range are drawn again.
bool DrawUniform(unsigned range, unsigned* value) {
  const unsigned limit = 256 - 256 % range;
  for (;;) {
    unsigned char byte;
    if (!platform::FillSecureRandom(&byte, 1)) return false;
    if (byte < limit) {
      *value = byte % range;
      return true;
    }
  }
}

// A list file is replaced only when it is one in the layout this program
// writes (or is empty): elements only, with nothing but white space between
// them (the writer escapes every '>' inside a value), and readable as a
// list. Never a text the user named by mistake. A missing one is created;
// anything that is not a file is left to the rename, which refuses a
// directory.
bool MayReplaceList(const char* path) {
  if (platform::GetPathKind(path) != platform::pathFile) return true;
  ERawFile file;
  const unsigned length = file.Open(path, fileRead | fileShareRead) == resultSuccess
                              ? file.GetLength()
                              : kInvalidPosition;
  if (length == kInvalidPosition || length > kMaxListFileCheck) return false;
  std::string bytes(length, '\0');
  if (length != 0 && file.Read(&bytes[0], length) != length) return false;
  bool inMarkup = false;
  for (const char c : bytes) {
    if (c == '<' || c == '>') {
      inMarkup = c == '<';
    } else if (!inMarkup && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      return false;
    }
  }
  EFileList list;
  return file.Seek(0, fromBegin) == 0 && list.LoadListFile(file) == resultSuccess;
}

// True when the two paths name the same file: the same file that exists, or
// the same full path name.
bool SameFile(const char* a, const char* b) {
  platform::FileIdentity first, second;
  if (platform::PathGetIdentity(a, &first) && platform::PathGetIdentity(b, &second)) {
    return first == second;
  }
  std::string fullA, fullB;
  return platform::FileFullPath(a, &fullA) && platform::FileFullPath(b, &fullB) && fullA == fullB;
}

// An existing file is replaced only when it is an archive of this format;
// a missing one is created. Anything else (a file of other data, perhaps a
// second match of the user's pattern that the shell passed on, a device or
// a FIFO) is left alone. A directory, or a path the system cannot examine,
// is left to the open, which reports it.
bool MayReplace(const char* path) {
  switch (platform::GetPathKind(path)) {
    case platform::pathMissing:
    case platform::pathDirectory:
    case platform::pathUnknown:
      return true;
    case platform::pathOther:
      return false;
    case platform::pathFile:
      break;
  }
  ERawFile file;
  uint8_t signature[kOVCSignatureSize];
  return file.Open(path, fileRead | fileShareRead) == resultSuccess &&
         file.Read(signature, sizeof(signature)) == sizeof(signature) &&
         std::memcmp(signature, kOVCSignature, sizeof(signature)) == 0;
}

void ToFileTime(const CalendarTime& t, uint8_t out[kFileTimeSize]) {
  out[0] = static_cast<uint8_t>(t.second);
  out[1] = static_cast<uint8_t>(t.minute);
  out[2] = static_cast<uint8_t>(t.hour);
  out[3] = static_cast<uint8_t>(t.dayOfWeek);
  out[4] = static_cast<uint8_t>(t.day);
  out[5] = static_cast<uint8_t>(t.month);
  out[6] = static_cast<uint8_t>(t.year);
  out[7] = static_cast<uint8_t>(t.year >> 8);
}

// The name the lines give a file: its own (code page 932, '?' for what the
// code page lacks), also where its entry has a stand-in: the real name of
// its block, else the last component of the system's path to it.
std::string ShownFileName(EFileListItem& item) {
  if (item.storedName.IsEmpty()) return item.path.GetFileName();
  std::string real;
  EntryExtra extra;
  if (!item.extra.empty() &&
      DecodeEntryExtra(item.extra.data(), static_cast<uint32_t>(item.extra.size()), &extra) &&
      extra.hasRealName) {
    real = extra.realName;
  } else if (!item.systemPath.empty()) {
    // Only the system's separators end a component: on POSIX a backslash
    // is part of a name.
    const char* separators = platform::kPathSeparator == '/' ? "/" : "/\\";
    real = item.systemPath.substr(item.systemPath.find_last_of(separators) + 1);
  } else {
    return item.path.GetFileName();
  }
  return platform::SystemToCodePageForDisplay(real.data(), real.size());
}

}  // namespace

// The names of one level's items that have been admitted so far, told
// apart as the archive tells them.
class PackFlow::LevelNames : public NameSet {
 public:
  LevelNames() : NameSet(true) {}
};

namespace {

// The system's text of a name or path given in code page 932; empty when it
// has none.
std::string SystemTextOf(const char* text) {
  std::string out;
  return platform::CodePageToSystem(text, std::strlen(text), &out) ? out : std::string();
}

// Cuts off what was written of the entry name from start and marks the
// entry as never written (position and size 0), so that a file whose copy
// failed part-way is reported missing on extraction rather than extracted
// truncated. Failures here change nothing of that: the directory records
// the reset whatever the cut achieved.
void ForgetFile(ZELKAArchive& archive, const char* name, unsigned start) {
  (void)archive.CloseFileData();  // the file is left anyway
  if (archive.Seek(static_cast<int>(start), fromBegin) == start) (void)archive.SetEndOfFile();
  if (EArchiveEntry* entry = archive.GetCurrentLevel()->FindEntry(name)) {
    entry->fileSize = 0;
    entry->recordPosition = 0;
  }
}

// Where an archive write was cut short by the 32-bit limit rather than by
// the disk: the underlying file stands within the coders' buffers of it.
bool NearSizeLimit(ZELKAArchive& archive) {
  const unsigned at = archive.GetFile()->GetPosition();
  return at == kInvalidPosition || kMaxFilePosition - at <= 2 * uint64_t{kEncodeBufferSize};
}

}  // namespace

int PackFlow::Run() {
  packIncomplete_ = false;
  notStored_ = 0;
  standIns_ = 0;
  walkAncestors_.clear();
  archiveFailureReported_ = false;
  const bool fromPattern = !options_.source.IsEmpty();
  if (fromPattern) {
    const MessageId refusal = CheckPasswordOptions();
    if (refusal != kNoMessage) {
      Say(refusal);
      return 1;
    }
  }
  if (!MayReplace(options_.destination.GetText())) {
    Say(msgNotAnArchive, options_.destination.GetText());
    return 1;
  }
  // The archive is written under a temporary name beside its final one,
  // which it takes only once it has been closed; the list file likewise.
  EString archiveDirectoryName = options_.destination.GetDirectory();
  EString destination = options_.destination;
  const char* archiveName = destination.GetFileName();
  const bool writesList = fromPattern && !options_.listFile.IsEmpty();
  if (writesList && SameFile(options_.listFile.GetText(), options_.destination.GetText())) {
    Say(msgPackCannotOpen, options_.listFile.GetText());
    return 1;
  }
  if (writesList && !MayReplaceList(options_.listFile.GetText())) {
    Say(msgNotAListFile, options_.listFile.GetText());
    return 1;
  }
  // An earlier archive of that name, should the walk come across it, is
  // not packed into the new one.
  writingKnown_ = false;
  replacedKnown_ = platform::PathGetIdentity(options_.destination.GetText(), &replaced_);

  EFileList list;
  if (fromPattern) {
    std::string pattern;
    if (!platform::MakeAbsolutePath(options_.source.GetText(), &pattern)) {
      Say(msgNoCurrentDirectory);
      return 1;
    }
    // A pattern that ends in a separator ("src/", as tab completion writes
    // it) names the directory itself.
    while (pattern.size() > 1 && *EString(pattern.c_str()).GetFileName() == 0) pattern.pop_back();
    // A link back into the pattern's own directory is not followed either.
    platform::FileIdentity top;
    if (options_.followLinks &&
        platform::PathGetIdentity(EString(pattern.c_str()).GetDirectory().GetText(), &top)) {
      walkAncestors_.push_back(top);
    }
    if (WalkPattern(list, pattern.c_str()) != resultSuccess) {
      if (const int interrupted = ReportInterruption()) return interrupted;
      return 1;
    }
  } else {
    // Each item carries its own encode type and options_.password.
    ERawFile file;
    if (file.Open(options_.listFile.GetText(), fileRead | fileShareRead) != resultSuccess) {
      Say(msgPackCannotOpenBecause, options_.listFile.GetText(),
          platform::DescribeLastError().c_str());
      return 1;
    }
    if (list.LoadListFile(file) != resultSuccess) {
      Say(msgPackCannotLoadList, options_.listFile.GetText());
      return 1;
    }
    RefuseUnstorableNames(list.GetRoot());
  }
  EEntryList entries;
  BuildEntryList(list.GetRoot(), entries);
  // Nothing is written for a pattern that packs nothing: a typo, or a stray
  // word taken for a pattern, must not replace an archive with an empty one.
  // (An empty list file asks for an empty archive.)
  if (fromPattern && list.GetRoot().GetItemCount() == 0) {
    if (notStored_ > 0) {
      Say(msgNotStored, notStored_);
    } else {
      Say(msgNothingMatches, options_.source.GetText());
    }
    return 1;
  }

  // The list file is created before the archive is written: passwords made
  // by "/gp" must never end up in an archive without a list that holds
  // them. It too is written under a temporary name, owner-only.
  EString listDirectoryName = options_.listFile.GetDirectory();
  const HeldDirectory listDirectory(
      writesList ? platform::DirectoryOpen(listDirectoryName.GetText()) : nullptr);
  TemporaryOutput listOut;
  if (writesList && !listOut.Create(listDirectory.Get())) {
    Say(msgPackCannotOpenBecause, options_.listFile.GetText(),
        platform::DescribeLastError().c_str());
    return 1;
  }
  const HeldDirectory archiveDirectory(platform::DirectoryOpen(archiveDirectoryName.GetText()));
  if (*archiveName == 0 ||
      platform::GetPathKind(options_.destination.GetText()) == platform::pathDirectory) {
    Say(msgPackCannotOpen, options_.destination.GetText());
    return 1;
  }
  TemporaryOutput archiveOut;
  if (!archiveOut.Create(archiveDirectory.Get())) {
    Say(msgPackCannotOpenBecause, options_.destination.GetText(),
        platform::DescribeLastError().c_str());
    return 1;
  }
  writingKnown_ = archiveOut.GetIdentity(&writing_);
  ResultCode result;
  {
    ZELKAArchive archive;
    if (archive.Open(&archiveOut.File(), &entries) != resultSuccess) {
      Say(msgHeaderFailed);
      return 1;
    }
    // Several files at once unless one thread is asked for; the list stays
    // unchanged while the workers read it.
    const unsigned threads = options_.ThreadCount();
    std::unique_ptr<PackPipeline> pipeline;
    if (threads > 1)
      pipeline = std::make_unique<PackPipeline>(list.GetRoot(), threads, options_.allowRawFallback);
    pipeline_ = pipeline.get();
    result = PackLevel(archive, list);
    pipeline_ = nullptr;
    pipeline.reset();
    // Closed properly after a failure too: the files before it stay usable.
    if (archive.Close() != resultSuccess && platform::InterruptExitCode() == 0) {
      ReportArchiveFailure();
      result = resultGeneralError;
    }
  }
  // An interrupted pack puts nothing in place; the temporary files go.
  if (const int interrupted = ReportInterruption()) return interrupted;

  if (writesList) {
    if (list.SaveListFile(listOut.File()) != resultSuccess) {
      Say(msgListWriteFailed);
      listOut.Discard();
      // An archive whose generated passwords are lost is of no use.
      if (!(options_.generatePasswords && IsEnciphered(options_.encodeType)))
        (void)archiveOut.Commit(archiveName, false);
      return 1;
    }
    if (!listOut.Commit(EString(options_.listFile).GetFileName(), true)) {
      Say(msgPackCannotOpenBecause, options_.listFile.GetText(),
          platform::DescribeLastError().c_str());
      return 1;
    }
  }
  if (!archiveOut.Commit(archiveName, false)) {
    Say(msgPackCannotOpenBecause, options_.destination.GetText(),
        platform::DescribeLastError().c_str());
    return 1;
  }
  if (notStored_ > 0) Say(msgNotStored, notStored_);
  if (standIns_ > 0) Say(msgStandInsMade, standIns_);
  return result != resultSuccess || packIncomplete_ || notStored_ > 0 || standIns_ > 0 ? 1 : 0;
}

bool PackFlow::IsArchiveItself(const char* path) {
  // Most packs replace no archive inside their tree: no look-up then.
  if (!writingKnown_ && !replacedKnown_) return false;
  platform::FileIdentity identity;
  if (!platform::PathGetIdentity(path, &identity) ||
      !((writingKnown_ && identity == writing_) || (replacedKnown_ && identity == replaced_))) {
    return false;
  }
  Say(msgArchiveItself, options_.destination.GetText());
  return true;
}

MessageId PackFlow::CheckPasswordOptions() const {
  if (!IsEnciphered(options_.encodeType))
    return options_.password.IsEmpty() ? kNoMessage : msgPasswordWithoutCipher;
  if (!options_.generatePasswords)
    return options_.password.IsEmpty() ? msgCipherWithoutPassword : kNoMessage;
  return options_.listFile.IsEmpty() ? msgPasswordsWouldBeLost : kNoMessage;
}

void PackFlow::RefuseName(MessageId why, const char* shownPath) {
  Say(why, shownPath);
  ++notStored_;
}

std::string PackFlow::AdmitName(LevelNames& taken, const std::string& name, bool representable,
                                const char* shownPath) {
  if (representable && IsExtractableName(name.c_str()) && taken.Insert(name)) return name;
  std::string standIn = MakeStandIn(name, representable,
                                    [&taken](const std::string& n) { return taken.Contains(n); });
  (void)taken.Insert(standIn);  // new: MakeStandIn found it free
  if (options_.plain) {
    Say(msgStandIn, shownPath, standIn.c_str());
    ++standIns_;
  }
  return standIn;
}

std::vector<uint8_t> PackFlow::MakeExtra(const platform::EntryStatus* status,
                                         const std::string& realName) const {
  std::vector<uint8_t> block;
  if (options_.plain) return block;
  EntryExtra extra;
  if (status != nullptr) {
    extra.hasMode = true;
    extra.mode = status->mode;
    extra.hasModified = true;
    extra.modifiedSeconds = status->modifiedSeconds;
    extra.modifiedNanoseconds = status->modifiedNanoseconds;
    extra.hasLinkTarget = !status->linkTarget.empty();
    extra.linkTarget = status->linkTarget;
  }
  extra.hasRealName = !realName.empty();
  extra.realName = realName;
  // A text too long for a field (no system makes one) is left out.
  if (!EncodeEntryExtra(extra, &block)) {
    extra.hasLinkTarget = extra.hasRealName = false;
    block.clear();
    (void)EncodeEntryExtra(extra, &block);  // what is left always fits
  }
  return block;
}

ResultCode PackFlow::WalkPattern(EFileList& list, const char* pattern, unsigned depth,
                                 const std::string& systemDirectory) {
  const EString directory = EString(pattern).GetDirectory();
  std::vector<platform::DirectoryMatch> matches;
  std::vector<std::string> unrepresentable;
  const platform::LinkMode links = options_.followLinks ? platform::linksFollowed
                                   : options_.plain     ? platform::linksToFilesOnly
                                                        : platform::linksAsLinks;
  if (!platform::FindMatches(pattern, &matches, &unrepresentable, links, true,
                             systemDirectory.empty() ? nullptr : systemDirectory.c_str())) {
    // Stored as an empty directory, but the pack fails.
    Say(msgCannotReadDirectory, directory.GetText(), platform::DescribeLastError().c_str());
    packIncomplete_ = true;
  }
  for (const std::string& name : unrepresentable)
    RefuseName(msgUnrepresentableName, (directory + name.c_str()).GetText());
  const char separator[] = {platform::kPathSeparator, 0};
  // Below a name that code page 932 cannot reach, entries are reached by
  // their system paths.
  const std::string systemParent =
      !systemDirectory.empty() ? systemDirectory : SystemTextOf(directory.GetText());
  LevelNames taken;
  for (const platform::DirectoryMatch& match : matches) {
    if (platform::InterruptExitCode() != 0) return resultGeneralError;
    const char* name = match.name.c_str();
    const EString shown = directory + name;
    if (match.isDirectory && !options_.includeSubdirs) continue;
    if (IsExcluded(name)) continue;  // a directory is not even read
    if (match.isDangling) {
      Say(msgDanglingLink, shown.GetText());
      continue;
    }
    // A name with a backslash would be split by the code page path.
    const bool bySystemPath =
        !systemDirectory.empty() || !match.representable || std::strchr(name, '\\') != nullptr;
    const std::string systemName =
        !match.systemName.empty() ? match.systemName : SystemTextOf(name);
    const std::string systemPath = bySystemPath ? systemParent + systemName : std::string();
    const char* statusPath = bySystemPath ? systemPath.c_str() : shown.GetText();
    const platform::NameText statusText =
        bySystemPath ? platform::nameSystem : platform::nameCodePage;
    // Under "/plain" a link found is one to a file, stored as that file.
    const bool followed = options_.followLinks || options_.plain;
    if (!match.isDirectory && (!match.isLink || followed) && !bySystemPath &&
        IsArchiveItself(shown.GetText())) {
      continue;
    }
    platform::EntryStatus status;
    const bool known = platform::GetEntryStatus(statusPath, statusText, followed, &status);
    // Followed, a link back into a directory the walk is inside would lead
    // round for ever.
    const bool tracked = match.isDirectory && options_.followLinks && known;
    if (tracked && match.isLink) {
      bool loops = false;
      for (const platform::FileIdentity& above : walkAncestors_)
        loops = loops || above == status.identity;
      if (loops) {
        Say(msgLinkLoop, shown.GetText());
        continue;
      }
    }
    const std::string stored = AdmitName(taken, match.name, match.representable, shown.GetText());
    const std::string realName =
        stored != match.name || !match.representable ? systemName : std::string();
    std::vector<uint8_t> extra = MakeExtra(known ? &status : nullptr, realName);
    if (match.isDirectory) {
      // Bounded here as the archive bounds its levels, so that the walk's
      // recursion stays shallow.
      if (depth + 1 > kMaxLevelDepth) {
        Say(msgPackTooDeep, shown.GetText(), kMaxLevelDepth);
        return resultGeneralError;
      }
      list.AddDirectory(stored.c_str());
      (void)list.DescendList(stored.c_str());  // the item just added: no other has its name
      EFileListNode* parent = list.GetCurrentNode()->GetParent();
      parent->GetItemAt(parent->GetItemCount() - 1)->extra = std::move(extra);
      if (tracked) walkAncestors_.push_back(status.identity);
      const ResultCode result =
          WalkPattern(list, (shown + separator + "*.*").GetText(), depth + 1,
                      bySystemPath ? systemPath + platform::kPathSeparator : std::string());
      if (tracked) walkAncestors_.pop_back();
      list.AscendList();
      if (result != resultSuccess) return result;
      continue;
    }
    const bool isLink = match.isLink && !followed && known && !status.linkTarget.empty();
    EString generated;
    if (options_.generatePasswords && !isLink) {
      generated = GeneratePassword();
      if (generated.IsEmpty()) {
        Say(msgNoPassword);
        return resultGeneralError;
      }
    }
    // Links are stored as they are: their few bytes neither shrink nor
    // need hiding, as the block names the target anyway.
    list.AddFile(shown.GetText(), isLink ? encodeRaw : options_.encodeType,
                 isLink                       ? ""
                 : options_.generatePasswords ? generated.GetText()
                                              : options_.password.GetText());
    EFileListItem* item =
        list.GetCurrentNode()->GetItemAt(list.GetCurrentNode()->GetItemCount() - 1);
    item->systemPath = systemPath;
    if (stored != match.name) item->storedName = stored.c_str();
    item->extra = std::move(extra);
    item->isLink = isLink;
    if (isLink) item->linkTarget = status.linkTarget;
    if (known) item->sizeSeen = status.size;
  }
  return resultSuccess;
}

void PackFlow::RefuseUnstorableNames(EFileListNode& node) {
  LevelNames taken;
  for (unsigned i = 0; i < node.GetItemCount();) {
    EFileListItem* item = node.GetItemAt(i);
    if (IsExcluded(item->path.GetFileName()) ||
        (!item->IsDirectory() && IsArchiveItself(item->path.GetText()))) {
      node.DeleteItemAt(i);
      continue;
    }
    const std::string name = item->path.GetFileName();
    if (item->IsDirectory()) {
      // A directory item is found by its path, which is its name: a second
      // directory of the same name is left out with everything below it.
      if (!taken.Insert(name)) {
        RefuseName(msgNameTaken, item->path.GetText());
        node.DeleteItemAt(i);
        continue;
      }
      RefuseUnstorableNames(*item->child);
    } else {
      const std::string stored = AdmitName(taken, name, true, item->path.GetText());
      if (stored != name) item->storedName = stored.c_str();
    }
    ++i;
  }
}

bool PackFlow::IsExcluded(const char* name) const {
  for (const std::string& pattern : options_.excludes) {
    if (platform::MatchesWildcard(pattern.c_str(), name)) return true;
  }
  return false;
}

EString PackFlow::GeneratePassword() {
  unsigned length;
  if (!DrawUniform(16, &length)) return EString();
  length += 8;
  char text[24];
  for (unsigned i = 0; i < length; ++i) {
    unsigned index;
    if (!DrawUniform(kPasswordAlphabetSize, &index)) return EString();
    text[i] = PasswordCharacter(index);
  }
  return EString(text, static_cast<int>(length));
}

void PackFlow::BuildEntryList(EFileListNode& node, EEntryList& entries) {
  for (unsigned i = 0; i < node.GetItemCount();) {
    EFileListItem* item = node.GetItemAt(i);
    // Add fails only when memory runs out; PackLevel then fails on the item.
    if (item->IsDirectory()) {
      if (EArchiveEntry* entry =
              entries.Add(item->path.GetText(), kAttributeDirectory, encodeRaw, nullptr)) {
        (void)entry->SetExtraData(item->extra.data(), static_cast<uint32_t>(item->extra.size()));
      }
      ++i;
      continue;
    }
    if (item->isLink) {
      // Its own time in the block; fileTime, which stands for the file's
      // data, stays empty as a directory's does.
      if (EArchiveEntry* entry = entries.Add(item->GetStoredName(), 0, encodeRaw, nullptr)) {
        (void)entry->SetExtraData(item->extra.data(), static_cast<uint32_t>(item->extra.size()));
      }
      ++i;
      continue;
    }
    // Opened for its size and times only, and closed before its entry is
    // made, so that what the open allocated leaves no hole behind the entry
    // (the heap's search walks past every such hole).
    bool opened;
    uint64_t size = kUnknownLength64;
    uint8_t fileTime[kFileTimeSize] = {};
    {
      ERawFile file;
      opened = OpenItemFile(file, *item, 0) == resultSuccess;
      CalendarTime lastWrite;
      if (opened) size = file.GetLength64();
      if (opened && file.GetFileTime(nullptr, nullptr, &lastWrite) == resultSuccess) {
        ToFileTime(lastWrite, fileTime);
      }
    }
    if (opened) {
      // Refused here, so that it gets no entry that would never be written.
      if (size != kUnknownLength64 && size > kMaxFilePosition) {
        RefuseName(msgFileTooLarge, item->path.GetText());
        node.DeleteItemAt(i);
        continue;
      }
      if (item->extra.empty() && item->systemPath.empty() && !options_.plain) {
        // An item of a list file: the file it names, links followed.
        platform::EntryStatus status;
        const bool known =
            platform::GetEntryStatus(item->path.GetText(), platform::nameCodePage, true, &status);
        item->extra = MakeExtra(
            known ? &status : nullptr,
            item->storedName.IsEmpty() ? std::string() : SystemTextOf(item->path.GetFileName()));
      }
      if (EArchiveEntry* entry =
              entries.Add(item->GetStoredName(), 0, item->encodeType, fileTime)) {
        (void)entry->SetExtraData(item->extra.data(), static_cast<uint32_t>(item->extra.size()));
      }
    }
    // A file that cannot be opened gets no entry; PackFile reports it and
    // the pack stops there.
    ++i;
  }
}

ResultCode PackFlow::PackLevel(ZELKAArchive& archive, EFileList& list) {
  EFileListNode* node = list.GetCurrentNode();
  for (unsigned i = 0; i < node->GetItemCount(); ++i) {
    if (platform::InterruptExitCode() != 0) return resultGeneralError;
    EFileListItem* item = node->GetItemAt(i);
    if (!item->IsDirectory()) {
      if (PackFile(archive, *item) != resultSuccess) return resultGeneralError;
      continue;
    }
    (void)list.DescendList(item->path.GetText());  // names in a level are unique
    EEntryList entries;
    BuildEntryList(*list.GetCurrentNode(), entries);
    if (archive.DescendFile(item->path.GetFileName(), &entries) != resultSuccess) {
      if (archive.GetFault() == archiveFaultTooDeep) {  // a list file may nest deeper
        Say(msgPackTooDeep, list.GetCurrentPath().GetText(), kMaxLevelDepth);
      } else {
        Say(msgDirectoryFailed, list.GetCurrentPath().GetText());
      }
      return resultGeneralError;
    }
    ResultCode result = PackLevel(archive, list);
    if (archive.AscendFile() != resultSuccess) {
      ReportArchiveFailure();
      result = resultGeneralError;
    }
    list.AscendList();
    if (result != resultSuccess) return result;
  }
  return resultSuccess;
}

ResultCode PackFlow::PackFile(ZELKAArchive& archive, EFileListItem& item) {
  if (item.isLink) {
    // The data is the target's bytes, so that a reader that ignores the
    // extra data extracts a small file naming the target.
    EMemoryFile target;
    const auto total = static_cast<unsigned>(item.linkTarget.size());
    if (target.Load(reinterpret_cast<const uint8_t*>(item.linkTarget.data()), total) !=
        resultSuccess) {
      Say(msgOutOfMemory);
      return resultGeneralError;
    }
    const unsigned start = archive.GetPosition();
    const uint64_t t0 = platform::ReadPerformanceCounter();
    unsigned done;
    if (StoreFile(archive, target, item, total, !options_.measureTime, &done) != resultSuccess) {
      ForgetFile(archive, item.GetStoredName(), start);
      return resultGeneralError;
    }
    PrintCompletion(ShownFileName(item).c_str(), options_.measureTime,
                    MillisecondsBetween(t0, platform::ReadPerformanceCounter()), done, total);
    return resultSuccess;
  }
  if (pipeline_ != nullptr) {
    const PackPipeline::Result& coded = pipeline_->Take(item);
    // A record that would carry the archive near its size limit is left to
    // the steps below, which tell that limit apart from a full disk.
    const unsigned at = archive.GetFile()->GetPosition();
    if (coded.coded && at != kInvalidPosition &&
        at + uint64_t{kOVCRecordHeaderSize} + coded.content.size() + kChecksumSize <=
            kMaxFilePosition) {
      return CommitCodedFile(archive, item, coded);
    }
  }
  const char* path = item.path.GetText();
  ERawFile file;
  if (OpenItemFile(file, item, fileRead | fileShareRead) != resultSuccess) {
    Say(msgPackCannotOpenBecause, path, platform::DescribeLastError().c_str());
    return resultGeneralError;
  }
  const uint64_t size = file.GetLength64();
  if (size == kUnknownLength64) {
    Say(msgPackCannotOpen, path);
    return resultGeneralError;
  }
  if (size > kMaxFilePosition) {  // grew since its entry was made
    Say(msgFileTooLarge, path);
    return resultGeneralError;
  }
  const auto total = static_cast<unsigned>(size);
  // Checked before anything of the file is written, at the size the file
  // takes when stored as it is (the fallback's size, which coding only
  // rarely exceeds): the archive's positions are 32-bit as well.
  const unsigned at = archive.GetFile()->GetPosition();
  if (at == kInvalidPosition ||
      at + uint64_t{kOVCRecordHeaderSize} + total + kChecksumSize > kMaxFilePosition) {
    Say(msgArchiveTooLarge, path);
    return resultGeneralError;
  }

  const unsigned start = archive.GetPosition();
  const uint64_t t0 = platform::ReadPerformanceCounter();
  unsigned done;
  if (StoreFile(archive, file, item, total, !options_.measureTime, &done) != resultSuccess) {
    ForgetFile(archive, item.GetStoredName(), start);
    return resultGeneralError;
  }
  const uint64_t t1 = platform::ReadPerformanceCounter();
  const unsigned end = archive.GetPosition();

  // Coded data (with its checksum) that came out no smaller than the file:
  // the record is cut off and the file stored again without the coder.
  if (options_.allowRawFallback && IsCompressed(item.encodeType) &&
      end - start - kOVCRecordHeaderSize >= total) {
    EArchiveEntry* entry = archive.GetCurrentLevel()->FindEntry(item.GetStoredName());
    if (archive.Seek(static_cast<int>(start), fromBegin) != start ||
        archive.SetEndOfFile() != resultSuccess || file.Seek(0, fromBegin) != 0) {
      ReportArchiveFailure();
      return resultGeneralError;
    }
    entry->encodeType = item.encodeType == encodeZelkaCode ? encodeRaw : encodeBshfCrypt;
    if (StoreFile(archive, file, item, total, false, &done) != resultSuccess) {
      ForgetFile(archive, item.GetStoredName(), start);
      return resultGeneralError;
    }
  }
  file.Close();
  PrintCompletion(ShownFileName(item).c_str(), options_.measureTime, MillisecondsBetween(t0, t1),
                  done, total);
  return resultSuccess;
}

ResultCode PackFlow::StoreFile(ZELKAArchive& archive, VRBFileObject& file, EFileListItem& item,
                               unsigned total, bool showProgress, unsigned* done) {
  const char* name = item.GetStoredName();
  const std::string shown = ShownFileName(item);
  if (archive.OpenFileData(name, item.password.GetText()) != resultSuccess) {
    Say(msgCannotAddEntry, shown.c_str());
    return resultGeneralError;
  }
  const CopyOutcome outcome = CopyChunks(file, archive, total, shown.c_str(),
                                         showProgress ? msgPackProgress : kNoMessage, done);
  if (outcome == copyInterrupted) return resultGeneralError;
  if (outcome != copyComplete) {
    // A file that shrank meanwhile comes back short, and counts as a short
    // write.
    if (NearSizeLimit(archive)) {
      ConsolePrint(u"\n");
      Say(msgArchiveTooLarge, item.path.GetText());
    } else {
      Say(msgPackInterrupted);
    }
    return resultGeneralError;
  }
  if (archive.CloseFileData() != resultSuccess) {
    ReportArchiveFailure();
    return resultGeneralError;
  }
  return resultSuccess;
}

ResultCode PackFlow::CommitCodedFile(ZELKAArchive& archive, EFileListItem& item,
                                     const PackPipeline::Result& coded) {
  const char* name = item.GetStoredName();
  const std::string shown = ShownFileName(item);
  // The lines and the entry as the single-threaded steps leave them: the
  // record opens (or fails to) before the progress lines; the entry of a
  // file that fell back has the uncompressed type.
  EArchiveEntry* entry = archive.GetCurrentLevel()->FindEntry(name);
  if (entry == nullptr || entry->IsDirectory() || !IsValidEncodeType(entry->encodeType)) {
    Say(msgCannotAddEntry, shown.c_str());
    return resultGeneralError;
  }
  const unsigned total = coded.total;
  const unsigned start = archive.GetPosition();
  if (coded.encodeType == encodeRaw) {
    // Raw bytes go out as they are copied, each chunk after its progress
    // line, as the single-threaded steps do (a failed write shows at its
    // chunk): the same steps, from memory.
    EMemoryFile memory;
    unsigned done;
    if (memory.Load(coded.content.data(), total) != resultSuccess) {
      Say(msgOutOfMemory);
      return resultGeneralError;
    }
    entry->encodeType = encodeRaw;
    if (StoreFile(archive, memory, item, total, !options_.measureTime, &done) != resultSuccess) {
      ForgetFile(archive, name, start);
      return resultGeneralError;
    }
    PrintCompletion(shown.c_str(), options_.measureTime, coded.milliseconds, done, total);
    return resultSuccess;
  }
  if (!options_.measureTime) {
    for (unsigned done = 0; done < total;
         done += total - done < kCopyChunkSize ? total - done : kCopyChunkSize) {
      Say(msgPackProgress, shown.c_str(), done, total);
    }
  }
  entry->encodeType = coded.encodeType;
  // Coded bytes wait in the coders' buffers: a failed write shows when the
  // record is closed, after the last progress line.
  if (archive.WriteFileRecord(name, coded.content.data(),
                              static_cast<unsigned>(coded.content.size()),
                              total) != resultSuccess) {
    ReportArchiveFailure();
    ForgetFile(archive, name, start);
    return resultGeneralError;
  }
  PrintCompletion(shown.c_str(), options_.measureTime, coded.milliseconds, total, total);
  return resultSuccess;
}

void PackFlow::ReportArchiveFailure() {
  if (archiveFailureReported_) return;
  Say(msgArchiveWriteFailed, options_.destination.GetText());
  archiveFailureReported_ = true;
}
