// The packing flow: gather the files, build each level's entries, write
// the archive, then the list file.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/archive_reading.h"
#include "app/chunked_copy.h"
#include "app/console.h"
#include "app/messages.h"
#include "app/name_rules.h"
#include "app/name_set.h"
#include "app/pack_flow.h"
#include "app/pack_plan.h"
#include "app/temporary_output.h"
#include "archive/entry.h"
#include "archive/entry_extra.h"
#include "archive/file_list.h"
#include "archive/zelka_archive.h"
#include "codec/seal_stream.h"
#include "file/memory_file.h"
#include "file/raw_file.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/directory_handle.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/metadata.h"
#include "platform/path.h"
#include "platform/random.h"
#include "platform/shown_text.h"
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
  const uint64_t length = file.Open(path, fileRead | fileShareRead) == resultSuccess
                              ? file.GetLength()
                              : kInvalidPosition;
  if (length == kInvalidPosition || length > kMaxListFileCheck) return false;
  std::string bytes(static_cast<size_t>(length), '\0');
  if (length != 0 && file.Read(&bytes[0], static_cast<unsigned>(length)) != length) return false;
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

}  // namespace

// The names of one level's items that have been admitted so far, told
// apart as the archive tells them.
class PackFlow::LevelNames : public NameSet {
 public:
  LevelNames() : NameSet(true) {}
};

struct PackFlow::WalkLevel {
  EString directory;            // ends with a separator
  std::string systemDirectory;  // empty unless reached by system paths
  std::string systemParent;     // directory in the system's text
  unsigned depth = 0;
  LevelNames taken;
};

namespace {

// The directory components of a pattern as the user wrote it, leaving out
// "." and "..": the folders "/paths" keeps.
std::vector<std::string> PatternDirectories(const char* pattern) {
  std::vector<std::string> names;
  std::string name;
  // A trailing separator names the directory itself: its own component.
  EString trimmed(pattern);
  while (trimmed.GetLength() > 1 && *trimmed.GetFileName() == 0) {
    trimmed = EString(std::string(trimmed.GetText(), trimmed.GetLength() - 1).c_str());
  }
  for (const char* p = trimmed.GetText(); *p != 0;) {
    const unsigned n = CharacterLength(p);
    if (n == 1 && (*p == '/' || *p == '\\')) {
      if (!name.empty() && name != "." && name != "..") names.push_back(name);
      name.clear();
    } else {
      name.append(p, n);
    }
    p += n;
  }
  return names;  // the last component is the pattern's own
}

}  // namespace

int PackFlow::Run(PlanReviser* reviser) {
  const bool fromPattern = !options_.source.IsEmpty();
  if (const Failure refusal = CheckRequest(fromPattern)) {
    Report(refusal);
    return exitFatal;
  }
  // An earlier archive of that name, should the walk come across it, is
  // not packed into the new one.
  writingKnown_ = false;
  replacedKnown_ = platform::PathGetIdentity(options_.destination.GetText(), &replaced_);
  // Every decision is made before anything is written; the plan stays
  // unchanged while it runs.
  EFileList list;
  PackPlan plan;
  if (MakePlan(list, plan) != resultSuccess) {
    if (const int interrupted = ReportInterruption()) return interrupted;
    return exitFatal;
  }
  // Nothing is written for a pattern that packs nothing: a typo, or a stray
  // word taken for a pattern, must not replace an archive with an empty one.
  // (An empty list file asks for an empty archive.)
  if (fromPattern && list.GetRoot().GetItemCount() == 0) {
    for (const Failure& refusal : plan.refusals) Report(refusal);
    if (notStored_ > 0) {
      Say(msgNotStored, notStored_);
      return exitSomeFailed;
    }
    Say(msgNothingMatches, options_.source.GetText());
    return exitFatal;
  }
  if (reviser != nullptr) {
    if (reviser->Revise(*this, plan, &copySource_) != resultSuccess) {
      if (const int interrupted = ReportInterruption()) return interrupted;
      return 1;
    }
  } else {
    replacedEntries_ = CountArchiveEntries(options_.destination);
  }
  return Write(fromPattern && !options_.listFile.IsEmpty(), list, plan);
}

int PackFlow::WritePlan(const PackPlan& plan, OpenedArchive& source) {
  copySource_ = &source;
  writingKnown_ = false;
  replacedKnown_ = platform::PathGetIdentity(options_.destination.GetText(), &replaced_);
  EFileList none;
  return Write(false, none, plan);
}

ResultCode PackFlow::MakePlan(EFileList& list, PackPlan& plan) {
  if (Gather(!options_.source.IsEmpty(), list) != resultSuccess) return resultGeneralError;
  plan.levels.push_back(std::make_unique<EEntryList>());
  plan.levelPaths.emplace_back();
  plan.levelNames.emplace_back();
  return PlanLevel(list.GetRoot(), std::string(), plan);
}

Failure PackFlow::CheckRequest(bool fromPattern) const {
  const char* destination = options_.destination.GetText();
  const char* listFile = options_.listFile.GetText();
  if (fromPattern) {
    if (IsSealed(options_.encodeType) && !SealAvailable()) return Fail(msgSealUnavailable);
    const MessageId refusal = CheckPasswordOptions();
    if (refusal != kNoMessage) return Fail(refusal);
  }
  if (!MayReplace(destination)) return Fail(msgNotAnArchive, destination);
  const bool writesList = fromPattern && *listFile != 0;
  if (writesList && SameFile(listFile, destination)) return Fail(msgPackCannotOpen, listFile);
  if (writesList && !MayReplaceList(listFile)) return Fail(msgNotAListFile, listFile);
  if (*EString(options_.destination).GetFileName() == 0 ||
      platform::GetPathKind(destination) == platform::pathDirectory) {
    return Fail(msgPackCannotOpen, destination);
  }
  return Failure();
}

ResultCode PackFlow::Gather(bool fromPattern, EFileList& list) {
  if (!fromPattern) {
    // Each item carries its own encode type and password.
    const char* path = options_.listFile.GetText();
    ERawFile file;
    Failure failure;
    if (file.Open(path, fileRead | fileShareRead) != resultSuccess) {
      failure = FailBecause(msgPackCannotOpenBecause, path);
    } else if (list.LoadListFile(file) != resultSuccess) {
      failure = Fail(msgPackCannotLoadList, path);
    }
    if (failure) {
      Report(failure);
      return resultGeneralError;
    }
    RefuseUnstorableNames(list.GetRoot());
    return resultSuccess;
  }
  std::string pattern;
  if (!platform::MakeAbsolutePath(options_.source.GetText(), &pattern)) {
    // Only a relative pattern needs the current directory; one the code
    // page cannot name is still where it is, so the pattern is walked as
    // given.
    pattern = options_.source.GetText();
  }
  // A pattern that ends in a separator ("src/", as tab completion writes
  // it) names the directory itself.
  while (pattern.size() > 1 && *EString(pattern.c_str()).GetFileName() == 0) pattern.pop_back();
  // A directory named without wildcards is packed with its tree, as other
  // archivers do; "." or ".." packs what that directory holds.
  includeSubdirs_ = options_.includeSubdirs;
  const std::string last = EString(pattern.c_str()).GetFileName();
  if (last.find_first_of("*?") == std::string::npos &&
      platform::GetPathKind(pattern.c_str()) == platform::pathDirectory) {
    includeSubdirs_ = true;
    if (last == "." || last == "..") pattern += std::string(1, platform::kPathSeparator) + "*.*";
  }
  // "/paths": the pattern's own directories, as given, become the
  // archive's ("src/lib/*.c" stores src/lib/a.c); "." and ".." are left
  // out, and so is a leading separator.
  std::vector<std::string> kept;
  if (options_.keepPaths) kept = PatternDirectories(options_.source.GetText());
  for (const std::string& name : kept) {
    // A folder the code page cannot name is stored under a stand-in, its
    // real name in the block, as the walk stores one.
    const std::string real = platform::HoldsMarkedCharacter(name) ? SystemTextOf(name.c_str()) : "";
    const std::string stored =
        real.empty() ? name
                     : MakeStandIn(platform::SystemToCodePageForDisplay(real.data(), real.size()),
                                   false, [](const std::string&) { return false; });
    list.AddDirectory(stored.c_str());
    EFileListNode* node = list.GetCurrentNode();
    EFileListItem* directory = node->GetItemAt(node->GetItemCount() - 1);
    if (!real.empty()) directory->extra = MakeExtra(nullptr, real, false);
    list.DescendInto(*directory);
  }
  const bool emptyBefore = list.GetCurrentNode()->GetItemCount() == 0;
  pattern_ = pattern;
  // A link back into the pattern's own directory is not followed either.
  platform::FileIdentity top;
  if (options_.followLinks &&
      platform::PathGetIdentity(EString(pattern.c_str()).GetDirectory().GetText(), &top)) {
    walkAncestors_.push_back(top);
  }
  const ResultCode result = WalkPattern(list, pattern.c_str());
  // Directories kept for a pattern that matched nothing are nothing packed.
  const bool matchedNothing = emptyBefore && list.GetCurrentNode()->GetItemCount() == 0;
  for (size_t i = 0; i < kept.size(); ++i) list.AscendList();
  if (matchedNothing && !kept.empty()) list.GetRoot().DeleteAllItems();
  return result;
}

int PackFlow::Write(bool writesList, EFileList& list, const PackPlan& plan) {
  // The list file is created before the archive is written: passwords made
  // by "/gp" must never end up in an archive without a list that holds
  // them. Both are written under temporary names beside their final ones,
  // which they take only once complete; the list file owner-only.
  const char* destination = options_.destination.GetText();
  const char* listFile = options_.listFile.GetText();
  const HeldDirectory listDirectory(
      writesList ? platform::DirectoryOpen(options_.listFile.GetDirectory().GetText()) : nullptr);
  TemporaryOutput listOut;
  if (writesList && !listOut.Create(listDirectory.Get())) {
    Report(FailBecause(msgPackCannotOpenBecause, listFile));
    return exitFatal;
  }
  const HeldDirectory archiveDirectory(
      platform::DirectoryOpen(options_.destination.GetDirectory().GetText()));
  TemporaryOutput archiveOut;
  if (!archiveOut.Create(archiveDirectory.Get())) {
    Report(FailBecause(msgPackCannotOpenBecause, destination));
    return exitFatal;
  }
  writingKnown_ = archiveOut.GetIdentity(&writing_);
  const ResultCode result = WriteArchive(archiveOut.File(), plan);
  // The archive read goes before the new one takes its name (a system may
  // refuse to replace a file that is open).
  if (copySource_ != nullptr) copySource_->Close();
  // An interrupted pack puts nothing in place; the temporary files go.
  if (const int interrupted = ReportInterruption()) return interrupted;
  // Nor does one that could not write its archive in full, where an
  // earlier archive would be lost; the list that goes with it stays too.
  if (result != resultSuccess && replacedKnown_) {
    if (notStored_ > 0) Say(msgNotStored, notStored_);
    Say(msgEarlierArchiveKept, destination);
    return exitFatal;
  }
  EString archivePath = options_.destination;
  const char* archiveName = archivePath.GetFileName();
  if (writesList) {
    if (list.SaveListFile(listOut.File()) != resultSuccess) {
      Say(msgListWriteFailed);
      listOut.Discard();
      // An archive whose generated passwords are lost is of no use.
      if (!(options_.generatePasswords && IsEnciphered(options_.encodeType))) {
        (void)archiveOut.Commit(archiveName, false);
      }
      return exitFatal;
    }
    EString listPath = options_.listFile;
    if (!listOut.Commit(listPath.GetFileName(), true)) {
      Report(FailBecause(msgPackCannotOpenBecause, listFile));
      return exitFatal;
    }
  }
  if (!archiveOut.Commit(archiveName, false)) {
    Report(FailBecause(msgPackCannotOpenBecause, destination));
    return exitFatal;
  }
  if (copySource_ != nullptr) {
    Say(msgChangeSummary, copied_, coded_, plan.removed);
  } else if (replacedEntries_ >= 0) {
    Say(msgArchiveReplaced, destination, static_cast<unsigned>(replacedEntries_));
  }
  if (notStored_ > 0) Say(msgNotStored, notStored_);
  if (standIns_ > 0) Say(msgStandInsMade, standIns_);
  if (linksFollowed_ > 0) Say(msgPlainLinksFollowed, linksFollowed_);
  platform::EntryStatus written;
  SaySummary(msgSummaryPack,
             platform::GetEntryStatus(destination, platform::nameCodePage, true, &written)
                 ? written.size
                 : 0);
  // A write that failed part way (a full disk) left what came before it.
  if (result != resultSuccess) return exitFatal;
  return packIncomplete_ || notStored_ > 0 || standIns_ > 0 || linksFollowed_ > 0 ? exitSomeFailed
                                                                                  : exitSuccess;
}

ResultCode PackFlow::WriteArchive(ERawFile& file, const PackPlan& plan) {
  // The archive's salt, drawn once for all its sealed files: each password
  // is then hashed once. Generated passwords are long enough to need no
  // costly hash. An archive that keeps sealed files of the one it changes
  // keeps that one's salt and cost, which all its sealed files must share.
  if (SealAvailable() && !ContinueSealedFiles(plan) &&
      !StartSealedArchive(options_.generatePasswords ? kSealCostGenerated : kSealCostTyped)) {
    Say(msgSealStartFailed);
    return resultGeneralError;
  }
  ZELKAArchive archive;
  if (archive.Open(&file, plan.levels[0].get()) != resultSuccess) {
    Say(msgHeaderFailed);
    return resultGeneralError;
  }
  archive.SetCoderSearch(Rules().search);
  // Several files at once unless one thread is asked for.
  std::unique_ptr<PackPipeline> pipeline;
  if (options_.ThreadCount() > 1 && !plan.jobItems.empty()) {
    pipeline = std::make_unique<PackPipeline>(plan.jobItems, plan.jobSizes, plan.jobPaths,
                                              options_.ThreadCount(), Rules());
    if (!pipeline->HasWorkers()) pipeline.reset();
  }
  ResultCode result = Execute(archive, plan, pipeline.get());
  pipeline.reset();
  // Closed properly after a failure too: the files before it stay usable.
  if (archive.Close() != resultSuccess && platform::InterruptExitCode() == 0) {
    ReportArchiveFailure();
    result = resultGeneralError;
  }
  return result;
}

bool PackFlow::ContinueSealedFiles(const PackPlan& plan) {
  if (copySource_ == nullptr) return false;
  for (const PackPlan::Copy& copy : plan.copies) {
    if (!IsSealed(copy.origin.encodeType)) continue;
    VRBFileObject& file = *copySource_->Archive().GetFile();
    const uint64_t at = file.GetPosition();
    uint8_t parameters[kSealArchiveParametersSize];
    const bool read =
        SeekFileTo(file, copy.origin.span.dataStart) && ReadSealArchiveParameters(file, parameters);
    (void)SeekFileTo(file, at);  // the copies seek where they read
    // The first sealed record kept decides; a reader refuses the archive's
    // sealed files if the others differ, as it did before.
    return read && ContinueSealedArchive(parameters);
  }
  return false;
}

bool PackFlow::IsArchiveItself(const char* path, const platform::FileIdentity* known) {
  // Most packs replace no archive inside their tree: no look-up then.
  if (!writingKnown_ && !replacedKnown_) return false;
  // A known identity is that of what path names (links followed), where
  // the system tells identities (else it is zero).
  platform::FileIdentity identity;
  if (known != nullptr && *known != platform::FileIdentity()) {
    identity = *known;
  } else if (!platform::PathGetIdentity(path, &identity)) {
    return false;
  }
  if (!((writingKnown_ && identity == writing_) || (replacedKnown_ && identity == replaced_))) {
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
                                         const std::string& realName, bool data,
                                         const std::string& hardLink) const {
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
    extra.hasOwner = status->hasOwner;
    extra.userId = status->userId;
    extra.groupId = status->groupId;
    if (status->hasOwner) {
      if (!platform::UserNameOf(status->userId, &extra.userName)) extra.userName.clear();
      if (!platform::GroupNameOf(status->groupId, &extra.groupName)) extra.groupName.clear();
    }
    const uint32_t type = status->mode & kModeTypeMask;
    extra.hasDevice = type == kModeCharDevice || type == kModeBlockDevice;
    extra.deviceMajor = status->deviceMajor;
    extra.deviceMinor = status->deviceMinor;
  }
  extra.hasHardLink = !hardLink.empty();
  extra.hardLink = hardLink;
  extra.hasRealName = !realName.empty();
  extra.realName = realName;
  extra.hasDigest = data;
  // A text too long for a field (no system makes one) is left out.
  if (!EncodeEntryExtra(extra, &block)) {
    extra.hasLinkTarget = extra.hasRealName = extra.hasHardLink = false;
    block.clear();
    (void)EncodeEntryExtra(extra, &block);  // what is left always fits
  }
  return block;
}

ResultCode PackFlow::WalkPattern(EFileList& list, const char* pattern, unsigned depth,
                                 const std::string& systemDirectory) {
  WalkLevel level;
  level.directory = EString(pattern).GetDirectory();
  level.systemDirectory = systemDirectory;
  // Below a name that code page 932 cannot reach, entries are reached by
  // their system paths.
  level.systemParent =
      !systemDirectory.empty() ? systemDirectory : SystemTextOf(level.directory.GetText());
  level.depth = depth;
  std::vector<platform::DirectoryMatch> matches;
  std::vector<std::string> unrepresentable;
  // Under "/plain" links are seen as links too, so that each one it cannot
  // keep is named (where the system makes none, as what they lead to).
  const platform::LinkMode links = options_.followLinks ? platform::linksFollowed
                                   : options_.plain && !platform::SystemMakesLinks()
                                       ? platform::linksToFilesOnly
                                       : platform::linksAsLinks;
  if (!platform::FindMatches(pattern, &matches, &unrepresentable, links, true,
                             systemDirectory.empty() ? nullptr : systemDirectory.c_str(), true)) {
    // Stored as an empty directory, but the pack fails.
    Report(FailBecause(msgCannotReadDirectory, level.directory.GetText()));
    packIncomplete_ = true;
  }
  for (const std::string& name : unrepresentable) {
    RefuseName(msgUnrepresentableName, (level.directory + name.c_str()).GetText());
  }
  for (const platform::DirectoryMatch& match : matches) {
    if (platform::InterruptExitCode() != 0) return resultGeneralError;
    if (AddMatch(list, level, match) != resultSuccess) return resultGeneralError;
  }
  return resultSuccess;
}

ResultCode PackFlow::AddMatch(EFileList& list, WalkLevel& level,
                              const platform::DirectoryMatch& match) {
  const char* name = match.name.c_str();
  const EString shown = level.directory + name;
  // Its name exactly, also where the code page lacks a character of it: as
  // the messages name it and as "/ex" matches it.
  const std::string exact =
      match.representable || match.systemName.empty()
          ? match.name
          : platform::SystemToShownText(match.systemName.data(), match.systemName.size());
  const std::string named = level.directory.GetText() + exact;
  if (match.isDirectory && !includeSubdirs_) return resultSuccess;
  if (IsExcluded(exact.c_str())) return resultSuccess;  // a directory is not even read
  if (match.isDangling) {
    Say(msgDanglingLink, named.c_str());
    return resultSuccess;
  }
  Found found;
  // A name with a backslash would be split by the code page path.
  const bool bySystemPath =
      !level.systemDirectory.empty() || !match.representable || std::strchr(name, '\\') != nullptr;
  const std::string systemName = !match.systemName.empty() ? match.systemName : SystemTextOf(name);
  if (bySystemPath) found.systemPath = level.systemParent + systemName;
  // Under "/plain" a link found is one to a file, stored as that file.
  found.followed = options_.followLinks || options_.plain;
  // An entry that is no link has the same status followed or not: the
  // search read it.
  if (match.statusKnown) {
    found.known = true;
    found.status = match.status;
  } else {
    found.known =
        platform::GetEntryStatus(bySystemPath ? found.systemPath.c_str() : shown.GetText(),
                                 bySystemPath ? platform::nameSystem : platform::nameCodePage,
                                 found.followed, &found.status);
  }
  if (!match.isDirectory && (!match.isLink || found.followed) && !bySystemPath &&
      IsArchiveItself(shown.GetText(), found.known ? &found.status.identity : nullptr)) {
    return resultSuccess;
  }
  if (options_.plain && match.isLink && !options_.followLinks && !KeepPlainLink(shown, found)) {
    return resultSuccess;
  }
  // Followed, a link back into a directory the walk is inside would lead
  // round for ever.
  const bool tracked = match.isDirectory && options_.followLinks && found.known;
  if (tracked && match.isLink) {
    for (const platform::FileIdentity& above : walkAncestors_) {
      if (above == found.status.identity) {
        Say(msgLinkLoop, named.c_str());
        return resultSuccess;
      }
    }
  }
  if (match.isSpecial && !KeepSpecial(shown, found)) return resultSuccess;
  found.stored = AdmitName(level.taken, match.name, match.representable, named.c_str());
  const std::string realName =
      found.stored != match.name || !match.representable ? systemName : std::string();
  // The bytes of a regular file are stored (a link's as what it points to
  // when followed); a link's own target is in its block.
  const bool regular =
      !match.isDirectory && !match.isSpecial &&
      (found.known ? (found.status.mode & kModeTypeMask) == kModeRegular : !match.isLink);
  // A later name of a file stored already is a hard link to the first
  // (under "/plain" every name is a copy).
  if (regular && found.known && found.status.linkCount > 1 && !options_.plain) {
    const auto key = std::make_pair(found.status.identity.volume, found.status.identity.index);
    const auto first = firstNames_.emplace(key, storedPrefix_ + found.stored);
    if (!first.second) found.hardLink = first.first->second;
  }
  // A sealed file's digest would let anyone confirm a guess of its content;
  // its stream authenticates it instead.
  found.extra = MakeExtra(found.known ? &found.status : nullptr, realName,
                          regular && found.hardLink.empty() && !IsSealed(options_.encodeType),
                          found.hardLink);
  if (!options_.plain && found.known && (!match.isLink || found.followed)) {
    AddFileSystemFields(shown.GetText(), bySystemPath ? found.systemPath.c_str() : shown.GetText(),
                        bySystemPath ? platform::nameSystem : platform::nameCodePage,
                        found.followed, found.status, regular && found.hardLink.empty(),
                        &found.extra);
  }
  if (!match.isDirectory) return AddFileMatch(list, shown, match, found);
  // Bounded here as the archive bounds its levels, so that the walk's
  // recursion stays shallow.
  if (level.depth + 1 > kMaxLevelDepth) {
    Say(msgPackTooDeep, named.c_str(), kMaxLevelDepth);
    return resultGeneralError;
  }
  list.AddDirectory(found.stored.c_str());
  EFileListNode* node = list.GetCurrentNode();
  EFileListItem* directory = node->GetItemAt(node->GetItemCount() - 1);
  directory->extra = std::move(found.extra);
  if (tracked) walkAncestors_.push_back(found.status.identity);
  list.DescendInto(*directory);
  const char separator[] = {platform::kPathSeparator, 0};
  const size_t prefixLength = storedPrefix_.size();
  storedPrefix_ += found.stored + "/";
  const ResultCode result =
      WalkPattern(list, (shown + separator + "*.*").GetText(), level.depth + 1,
                  bySystemPath ? found.systemPath + platform::kPathSeparator : std::string());
  storedPrefix_.resize(prefixLength);
  list.AscendList();
  if (tracked) walkAncestors_.pop_back();
  return result;
}

bool PackFlow::KeepSpecial(const EString& shown, const Found& found) {
  const uint32_t type = found.known ? found.status.mode & kModeTypeMask : 0;
  if (type != kModeFifo && type != kModeCharDevice && type != kModeBlockDevice) {
    RefuseName(msgKindNotStored, shown.GetText());
    return false;
  }
  // Readers before the block would make an empty file of it.
  if (options_.plain) {
    RefuseName(msgPlainKindLeftOut, shown.GetText());
    return false;
  }
  return true;
}

void PackFlow::AddFileSystemFields(const char* shown, const char* path, platform::NameText text,
                                   bool followed, const platform::EntryStatus& status, bool data,
                                   std::vector<uint8_t>* block) {
  std::vector<platform::ExtendedAttribute> attributes;
  unsigned tooLarge = 0;
  // Bounded as the block bounds them: one field each. None where the file
  // system keeps none.
  if (!options_.noAttributes &&
      platform::ReadAttributes(path, text, followed, kExtraMaxAttributes, kExtraMaxValue - 1,
                               &attributes, &tooLarge) &&
      tooLarge > 0) {
    Say(msgAttributesTooLarge, shown, tooLarge);
  }
  // Only a file that takes fewer blocks than its size can have holes: the
  // others are not opened here.
  std::vector<platform::DataExtent> extents;
  bool sparse = false;
  if (data && status.allocated < status.size) {
    const platform::FileHandle file = platform::FileOpen(path, platform::kFileRead, text);
    // More extents than a field holds: stored without a map, it comes back
    // whole.
    sparse = platform::FileDataExtents(file, status.size, &extents) &&
             extents.size() <= kExtraMaxExtents;
    platform::FileClose(file);
  }
  if (attributes.empty() && !sparse) return;
  EntryExtra extra;
  if (!DecodeEntryExtra(block->data(), static_cast<uint32_t>(block->size()), &extra)) return;
  for (platform::ExtendedAttribute& a : attributes) {
    extra.attributes.push_back({std::move(a.name), std::move(a.value)});
  }
  extra.hasSparse = sparse;
  if (sparse) {
    for (const platform::DataExtent& e : extents) extra.extents.push_back({e.offset, e.length});
  }
  std::vector<uint8_t> encoded;
  if (EncodeEntryExtra(extra, &encoded)) *block = std::move(encoded);
}

bool PackFlow::KeepPlainLink(const EString& shown, const Found& found) {
  // Readers before the block know no links: one to a file is stored as
  // that file, any other is left out, and the pack says so.
  if (!found.known || (found.status.mode & kModeTypeMask) != kModeRegular) {
    RefuseName(msgPlainLinkLeftOut, shown.GetText());
    return false;
  }
  Say(msgPlainLinkFollowed, shown.GetText());
  ++linksFollowed_;
  return true;
}

ResultCode PackFlow::AddFileMatch(EFileList& list, const EString& shown,
                                  const platform::DirectoryMatch& match, Found& found) {
  // Stored from the block alone, the data naming what it is: a symbolic
  // link (its target), a hard link (the first name's path), a FIFO or a
  // device (nothing).
  const bool isLink =
      (match.isLink && !found.followed && found.known && !found.status.linkTarget.empty()) ||
      !found.hardLink.empty() || match.isSpecial;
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
  EFileListNode* node = list.GetCurrentNode();
  EFileListItem* item = node->GetItemAt(node->GetItemCount() - 1);
  item->systemPath = std::move(found.systemPath);
  if (found.stored != match.name) item->storedName = found.stored.c_str();
  item->extra = std::move(found.extra);
  item->isLink = isLink;
  if (!isLink && found.known && (found.status.mode & kModeTypeMask) == kModeRegular) {
    item->facts.known = true;
    item->facts.size = found.status.size;
    item->facts.modifiedSeconds = found.status.modifiedSeconds;
    item->facts.modifiedNanoseconds = found.status.modifiedNanoseconds;
  }
  if (!found.hardLink.empty()) {
    item->linkTarget = found.hardLink;
  } else if (isLink) {
    item->linkTarget = found.status.linkTarget;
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
  // A sealed file's password is hashed cheaply: it must be long (32
  // characters of the alphabet).
  unsigned length = 32;
  if (!IsSealed(options_.encodeType)) {
    if (!DrawUniform(16, &length)) return EString();
    length += 8;
  }
  char text[32];
  for (unsigned i = 0; i < length; ++i) {
    unsigned index;
    if (!DrawUniform(kPasswordAlphabetSize, &index)) return EString();
    text[i] = PasswordCharacter(index);
  }
  return EString(text, static_cast<int>(length));
}
