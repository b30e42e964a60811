// The packing flow: gather the files, build each level's entries, write
// the archive, then the list file.
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/archiver_app.h"
#include "app/console.h"
#include "app/flow_support.h"
#include "app/messages.h"
#include "archive/entry.h"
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

// Names as the archive tells them apart: its look-ups fold the letters a
// to z (never a trail byte). A set of them finds a taken name in
// logarithmic time, so that a level of many files is not walked quadratically.
struct ArchiveNameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return CompareStringsNoCase(a.c_str(), b.c_str()) < 0;
  }
};

}  // namespace

// The names of one level's items that have been admitted so far.
class EArchiverApp::LevelNames : public std::set<std::string, ArchiveNameLess> {};

namespace {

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

int EArchiverApp::Pack() {
  packIncomplete_ = false;
  notStored_ = 0;
  archiveFailureReported_ = false;
  const bool fromPattern = !source.IsEmpty();
  if (fromPattern) {
    const MessageId refusal = CheckPasswordOptions();
    if (refusal != kNoMessage) {
      Say(refusal);
      return 1;
    }
  }
  if (!MayReplace(destination.GetText())) {
    Say(msgNotAnArchive, destination.GetText());
    return 1;
  }
  // The archive is written under a temporary name beside its final one,
  // which it takes only once it has been closed; the list file likewise.
  EString archiveDirectoryName = destination.GetDirectory();
  const char* archiveName = destination.GetFileName();
  const bool writesList = fromPattern && !listFile.IsEmpty();
  if (writesList && SameFile(listFile.GetText(), destination.GetText())) {
    Say(msgPackCannotOpen, listFile.GetText());
    return 1;
  }
  if (writesList && !MayReplaceList(listFile.GetText())) {
    Say(msgNotAListFile, listFile.GetText());
    return 1;
  }
  // An earlier archive of that name, should the walk come across it, is
  // not packed into the new one.
  writingKnown_ = false;
  replacedKnown_ = platform::PathGetIdentity(destination.GetText(), &replaced_);

  EFileList list;
  if (fromPattern) {
    std::string pattern;
    if (!platform::MakeAbsolutePath(source.GetText(), &pattern)) {
      Say(msgNoCurrentDirectory);
      return 1;
    }
    // A pattern that ends in a separator ("src/", as tab completion writes
    // it) names the directory itself.
    while (pattern.size() > 1 && *EString(pattern.c_str()).GetFileName() == 0) pattern.pop_back();
    if (WalkPattern(list, pattern.c_str()) != resultSuccess) {
      if (const int interrupted = ReportInterruption()) return interrupted;
      return 1;
    }
  } else {
    // Each item carries its own encode type and password.
    ERawFile file;
    if (file.Open(listFile.GetText(), fileRead | fileShareRead) != resultSuccess) {
      Say(msgPackCannotOpenBecause, listFile.GetText(), platform::DescribeLastError().c_str());
      return 1;
    }
    if (list.LoadListFile(file) != resultSuccess) {
      Say(msgPackCannotLoadList, listFile.GetText());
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
      Say(msgNothingMatches, source.GetText());
    }
    return 1;
  }

  // The list file is created before the archive is written: passwords made
  // by "/gp" must never end up in an archive without a list that holds
  // them. It too is written under a temporary name, owner-only.
  EString listDirectoryName = listFile.GetDirectory();
  const HeldDirectory listDirectory(
      writesList ? platform::DirectoryOpen(listDirectoryName.GetText()) : nullptr);
  TemporaryOutput listOut;
  if (writesList && !listOut.Create(listDirectory.Get())) {
    Say(msgPackCannotOpenBecause, listFile.GetText(), platform::DescribeLastError().c_str());
    return 1;
  }
  const HeldDirectory archiveDirectory(platform::DirectoryOpen(archiveDirectoryName.GetText()));
  if (*archiveName == 0 || platform::GetPathKind(destination.GetText()) == platform::pathDirectory) {
    Say(msgPackCannotOpen, destination.GetText());
    return 1;
  }
  TemporaryOutput archiveOut;
  if (!archiveOut.Create(archiveDirectory.Get())) {
    Say(msgPackCannotOpenBecause, destination.GetText(), platform::DescribeLastError().c_str());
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
    const unsigned threads = this->threads != 0 ? this->threads : platform::ProcessorCount();
    std::unique_ptr<PackPipeline> pipeline;
    if (threads > 1) pipeline = std::make_unique<PackPipeline>(list.GetRoot(), threads, allowRawFallback);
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
      if (!(generatePasswords && IsEnciphered(encodeType))) (void)archiveOut.Commit(archiveName, false);
      return 1;
    }
    if (!listOut.Commit(listFile.GetFileName(), true)) {
      Say(msgPackCannotOpenBecause, listFile.GetText(), platform::DescribeLastError().c_str());
      return 1;
    }
  }
  if (!archiveOut.Commit(archiveName, false)) {
    Say(msgPackCannotOpenBecause, destination.GetText(), platform::DescribeLastError().c_str());
    return 1;
  }
  if (notStored_ > 0) Say(msgNotStored, notStored_);
  return result != resultSuccess || packIncomplete_ || notStored_ > 0 ? 1 : 0;
}

bool EArchiverApp::IsArchiveItself(const char* path) {
  // Most packs replace no archive inside their tree: no look-up then.
  if (!writingKnown_ && !replacedKnown_) return false;
  platform::FileIdentity identity;
  if (!platform::PathGetIdentity(path, &identity) ||
      !((writingKnown_ && identity == writing_) || (replacedKnown_ && identity == replaced_))) {
    return false;
  }
  Say(msgArchiveItself, destination.GetText());
  return true;
}

MessageId EArchiverApp::CheckPasswordOptions() const {
  if (!IsEnciphered(encodeType)) return password.IsEmpty() ? kNoMessage : msgPasswordWithoutCipher;
  if (!generatePasswords) return password.IsEmpty() ? msgCipherWithoutPassword : kNoMessage;
  return listFile.IsEmpty() ? msgPasswordsWouldBeLost : kNoMessage;
}

void EArchiverApp::RefuseName(MessageId why, const char* shownPath) {
  Say(why, shownPath);
  ++notStored_;
}

bool EArchiverApp::AdmitName(LevelNames& taken, const std::string& name, const char* shownPath) {
  if (!IsExtractableName(name.c_str())) {
    RefuseName(msgUnextractableName, shownPath);
    return false;
  }
  if (taken.insert(name).second) return true;
  RefuseName(msgNameTaken, shownPath);
  return false;
}

ResultCode EArchiverApp::WalkPattern(EFileList& list, const char* pattern, unsigned depth) {
  const EString directory = EString(pattern).GetDirectory();
  std::vector<platform::DirectoryMatch> matches;
  std::vector<std::string> unrepresentable;
  if (!platform::FindMatches(pattern, &matches, &unrepresentable)) {
    // Stored as an empty directory, but the pack fails.
    Say(msgCannotReadDirectory, directory.GetText(), platform::DescribeLastError().c_str());
    packIncomplete_ = true;
  }
  for (const std::string& name : unrepresentable)
    RefuseName(msgUnrepresentableName, (directory + name.c_str()).GetText());
  const char separator[] = {platform::kPathSeparator, 0};
  LevelNames taken;
  for (const platform::DirectoryMatch& match : matches) {
    if (platform::InterruptExitCode() != 0) return resultGeneralError;
    const char* name = match.name.c_str();
    if (match.isDirectory && !includeSubdirs) continue;
    if (IsExcluded(name)) continue;  // a directory is not even read
    if (!match.isDirectory && IsArchiveItself((directory + name).GetText())) continue;
    if (!AdmitName(taken, match.name, (directory + name).GetText())) continue;
    if (match.isDirectory) {
      // Bounded here as the archive bounds its levels, so that the walk's
      // recursion stays shallow.
      if (depth + 1 > kMaxLevelDepth) {
        Say(msgPackTooDeep, (directory + name).GetText(), kMaxLevelDepth);
        return resultGeneralError;
      }
      list.AddDirectory(name);
      (void)list.DescendList(name);  // the item just added: no other has its name
      const ResultCode result =
          WalkPattern(list, (directory + name + separator + "*.*").GetText(), depth + 1);
      list.AscendList();
      if (result != resultSuccess) return result;
      continue;
    }
    EString generated;
    if (generatePasswords) {
      generated = GeneratePassword();
      if (generated.IsEmpty()) {
        Say(msgNoPassword);
        return resultGeneralError;
      }
    }
    list.AddFile((directory + name).GetText(), encodeType,
                 generatePasswords ? generated.GetText() : password.GetText());
  }
  return resultSuccess;
}

void EArchiverApp::RefuseUnstorableNames(EFileListNode& node) {
  LevelNames taken;
  for (unsigned i = 0; i < node.GetItemCount();) {
    EFileListItem* item = node.GetItemAt(i);
    if (IsExcluded(item->path.GetFileName()) ||
        (!item->IsDirectory() && IsArchiveItself(item->path.GetText())) ||
        !AdmitName(taken, item->path.GetFileName(), item->path.GetText())) {
      node.DeleteItemAt(i);
      continue;
    }
    if (item->IsDirectory()) RefuseUnstorableNames(*item->child);
    ++i;
  }
}

bool EArchiverApp::IsExcluded(const char* name) const {
  for (const std::string& pattern : excludes) {
    if (platform::MatchesWildcard(pattern.c_str(), name)) return true;
  }
  return false;
}

EString EArchiverApp::GeneratePassword() {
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

void EArchiverApp::BuildEntryList(EFileListNode& node, EEntryList& entries) {
  for (unsigned i = 0; i < node.GetItemCount();) {
    EFileListItem* item = node.GetItemAt(i);
    const char* name = item->path.GetFileName();
    // Add fails only when memory runs out; PackLevel then fails on the item.
    if (item->IsDirectory()) {
      (void)entries.Add(name, kAttributeDirectory, encodeRaw, nullptr);
      ++i;
      continue;
    }
    ERawFile file;
    if (file.Open(item->path.GetText(), 0) == resultSuccess) {  // for its size and times only
      // Refused here, so that it gets no entry that would never be written.
      if (file.GetLength64() != kUnknownLength64 && file.GetLength64() > kMaxFilePosition) {
        RefuseName(msgFileTooLarge, item->path.GetText());
        node.DeleteItemAt(i);
        continue;
      }
      uint8_t fileTime[kFileTimeSize] = {};
      CalendarTime lastWrite;
      if (file.GetFileTime(nullptr, nullptr, &lastWrite) == resultSuccess) {
        ToFileTime(lastWrite, fileTime);
      }
      (void)entries.Add(name, 0, item->encodeType, fileTime);
    }
    // A file that cannot be opened gets no entry; PackFile reports it and
    // the pack stops there.
    ++i;
  }
}

ResultCode EArchiverApp::PackLevel(ZELKAArchive& archive, EFileList& list) {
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

ResultCode EArchiverApp::PackFile(ZELKAArchive& archive, EFileListItem& item) {
  if (pipeline_ != nullptr) {
    const PackPipeline::Result& coded = pipeline_->Take(item);
    // A record that would carry the archive near its size limit is left to
    // the steps below, which tell that limit apart from a full disk.
    const unsigned at = archive.GetFile()->GetPosition();
    if (coded.coded && at != kInvalidPosition &&
        at + uint64_t{kOVCRecordHeaderSize} + coded.content.size() + kChecksumSize <= kMaxFilePosition) {
      return CommitCodedFile(archive, item, coded);
    }
  }
  const char* path = item.path.GetText();
  ERawFile file;
  if (file.Open(path, fileRead | fileShareRead) != resultSuccess) {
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
  if (StoreFile(archive, file, item, total, !measureTime, &done) != resultSuccess) {
    ForgetFile(archive, item.path.GetFileName(), start);
    return resultGeneralError;
  }
  const uint64_t t1 = platform::ReadPerformanceCounter();
  const unsigned end = archive.GetPosition();

  // Coded data (with its checksum) that came out no smaller than the file:
  // the record is cut off and the file stored again without the coder.
  if (allowRawFallback && IsCompressed(item.encodeType) &&
      end - start - kOVCRecordHeaderSize >= total) {
    EArchiveEntry* entry = archive.GetCurrentLevel()->FindEntry(item.path.GetFileName());
    if (archive.Seek(static_cast<int>(start), fromBegin) != start ||
        archive.SetEndOfFile() != resultSuccess || file.Seek(0, fromBegin) != 0) {
      ReportArchiveFailure();
      return resultGeneralError;
    }
    entry->encodeType = item.encodeType == encodeZelkaCode ? encodeRaw : encodeBshfCrypt;
    if (StoreFile(archive, file, item, total, false, &done) != resultSuccess) {
      ForgetFile(archive, item.path.GetFileName(), start);
      return resultGeneralError;
    }
  }
  file.Close();
  PrintCompletion(item.path.GetFileName(), measureTime, MillisecondsBetween(t0, t1), done, total);
  return resultSuccess;
}

ResultCode EArchiverApp::StoreFile(ZELKAArchive& archive, VRBFileObject& file, EFileListItem& item,
                                   unsigned total, bool showProgress, unsigned* done) {
  const char* name = item.path.GetFileName();
  if (archive.OpenFileData(name, item.password.GetText()) != resultSuccess) {
    Say(msgCannotAddEntry, name);
    return resultGeneralError;
  }
  const CopyOutcome outcome =
      CopyChunks(file, archive, total, name, showProgress ? msgPackProgress : kNoMessage, done);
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

ResultCode EArchiverApp::CommitCodedFile(ZELKAArchive& archive, EFileListItem& item,
                                         const PackPipeline::Result& coded) {
  const char* name = item.path.GetFileName();
  // The lines and the entry as the single-threaded steps leave them: the
  // record opens (or fails to) before the progress lines; the entry of a
  // file that fell back has the uncompressed type.
  EArchiveEntry* entry = archive.GetCurrentLevel()->FindEntry(name);
  if (entry == nullptr || entry->IsDirectory() || !IsValidEncodeType(entry->encodeType)) {
    Say(msgCannotAddEntry, name);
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
    if (StoreFile(archive, memory, item, total, !measureTime, &done) != resultSuccess) {
      ForgetFile(archive, name, start);
      return resultGeneralError;
    }
    PrintCompletion(name, measureTime, coded.milliseconds, done, total);
    return resultSuccess;
  }
  if (!measureTime) {
    for (unsigned done = 0; done < total; done += total - done < kCopyChunkSize ? total - done : kCopyChunkSize) {
      Say(msgPackProgress, name, done, total);
    }
  }
  entry->encodeType = coded.encodeType;
  // Coded bytes wait in the coders' buffers: a failed write shows when the
  // record is closed, after the last progress line.
  if (archive.WriteFileRecord(name, coded.content.data(), static_cast<unsigned>(coded.content.size()),
                              total) != resultSuccess) {
    ReportArchiveFailure();
    ForgetFile(archive, name, start);
    return resultGeneralError;
  }
  PrintCompletion(name, measureTime, coded.milliseconds, total, total);
  return resultSuccess;
}

void EArchiverApp::ReportArchiveFailure() {
  if (archiveFailureReported_) return;
  Say(msgArchiveWriteFailed, destination.GetText());
  archiveFailureReported_ = true;
}
