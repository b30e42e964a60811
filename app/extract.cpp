// The extraction flow: walk the archive's levels, create the directories,
// write and verify every file.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/archiver_app.h"
#include "app/flow_support.h"
#include "app/messages.h"
#include "archive/entry.h"
#include "archive/entry_extra.h"
#include "archive/file_list.h"
#include "archive/zelka_archive.h"
#include "file/memory_file.h"
#include "file/raw_file.h"
#include "platform/clock.h"
#include "platform/directory_handle.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

const char kSeparator[] = {platform::kPathSeparator, 0};

// True when path ends with a separator (not with the trail byte of a
// double-byte character).
bool EndsWithSeparator(EString path) { return *path.GetFileName() == 0; }

// The extra data of an entry; empty (with a note) when it is damaged, so
// that the entry is extracted as a reader that ignores the block would.
EntryExtra ReadExtra(const EArchiveEntry& entry, const EString& shown, bool tell) {
  EntryExtra extra;
  if (entry.extraLength != 0 && !DecodeEntryExtra(entry.extraData, entry.extraLength, &extra) && tell) {
    Say(msgExtraDamaged, shown.GetText());
  }
  return extra;
}

// Whether the entry is made a symbolic link: on systems that make them, a
// file entry whose block says link and names the target.
bool MadeAsLink(const EArchiveEntry& entry, const EntryExtra& extra) {
  return !entry.IsDirectory() && extra.IsLink() && extra.hasLinkTarget && platform::SystemMakesLinks();
}

// The permission bits and modification time to restore: the block's; for
// the time else the entry's fileTime read as local time (all zero: none).
FileRestore RestoreOf(const EArchiveEntry& entry, const EntryExtra& extra) {
  FileRestore restore;
  restore.hasMode = extra.hasMode;
  restore.mode = extra.mode & kModeAccessMask;  // never set-user-ID, set-group-ID or sticky
  if (extra.hasModified) {
    restore.hasTime = true;
    restore.seconds = extra.modifiedSeconds;
    restore.nanoseconds = extra.modifiedNanoseconds;
    return restore;
  }
  const uint8_t* t = entry.fileTime;
  if (std::all_of(t, t + kFileTimeSize, [](uint8_t b) { return b == 0; })) return restore;
  CalendarTime local = {};
  local.second = t[0];
  local.minute = t[1];
  local.hour = t[2];
  local.day = t[4];
  local.month = t[5];
  local.year = static_cast<uint16_t>(t[6] | t[7] << 8);
  restore.hasTime = local.month >= 1 && local.month <= 12 && local.day >= 1 && local.day <= 31 &&
                    platform::LocalCalendarToUniversal(local, &restore.seconds);
  return restore;
}

// The name an entry is extracted under (*name, written in *text): the real
// name its block holds when the system takes it as one component
// (platform::IsUsableName), else, with a note when tell, its stored name.
// False when an earlier entry of the level was given that name already
// (given holds their names in the system's text).
bool ChooseOutputName(const EArchiveEntry& entry, const EntryExtra& extra, const EString& shown,
                      bool tell, std::set<std::string>& given, std::string* name,
                      platform::NameText* text) {
  *name = entry.GetName();
  *text = platform::nameCodePage;
  if (extra.hasRealName && platform::IsUsableName(extra.realName, platform::nameSystem)) {
    *name = extra.realName;
    *text = platform::nameSystem;
  } else if (extra.hasRealName && tell) {
    Say(msgUnsafeRealName, shown.GetText());
  }
  std::string system;
  if (*text == platform::nameSystem ||
      !platform::CodePageToSystem(name->data(), name->size(), &system)) {
    system = *name;
  }
  return given.insert(system).second;
}

}  // namespace

int EArchiverApp::Extract() {
  EFileList list;
  EFileList* passwords = nullptr;
  if (!listFile.IsEmpty()) {
    ERawFile file;
    if (file.Open(listFile.GetText(), fileRead | fileShareRead) != resultSuccess) {
      Say(msgExtractCannotOpenBecause, listFile.GetText(), platform::DescribeLastError().c_str());
      return 1;
    }
    if (list.LoadListFile(file) != resultSuccess) {
      Say(msgExtractCannotLoadList);
      return 1;
    }
    passwords = &list;
  }
  ERawFile archiveFile;
  if (archiveFile.Open(source.GetText(), fileRead | fileShareRead) != resultSuccess) {
    Say(msgExtractCannotOpenBecause, source.GetText(), platform::DescribeLastError().c_str());
    return 1;
  }
  readingKnown_ = archiveFile.GetIdentity(&reading_);
  ZELKAArchive archive;
  if (archive.Open(&archiveFile, nullptr) != resultSuccess) {
    switch (archive.GetFault()) {
      case archiveFaultIncomplete:
        Say(msgArchiveIncomplete, source.GetText());
        break;
      case archiveFaultDamaged:
        Say(msgDamaged, source.GetText());
        break;
      case archiveFaultTooDeep:
        Say(msgArchiveTooDeep, source.GetText(), kMaxLevelDepth);
        break;
      default:
        Say(msgCannotOpenArchive);
        break;
    }
    return 1;
  }
  // The target directory is not created: it must exist. An empty name (an
  // unset variable in a script, say) means the current directory, never the
  // root that a bare separator would name. It may be a link; below it,
  // everything is reached through the handles of its directories.
  EString target = destination;
  if (!target.IsEmpty() && !EndsWithSeparator(target)) target.Append(kSeparator);
  const HeldDirectory directory(platform::DirectoryOpen(target.GetText()));
  // Several files at once unless one thread is asked for.
  const unsigned threads = this->threads != 0 ? this->threads : platform::ProcessorCount();
  std::unique_ptr<ExtractPipeline> pipeline;
  if (threads > 1) {
    std::vector<std::string> levels;
    std::vector<ExtractPipeline::Job> jobs;
    (void)GatherExtractJobs(archive, passwords, levels, jobs);  // as far as the flow goes
    pipeline = std::make_unique<ExtractPipeline>(source.GetText(), std::move(jobs), threads);
  }
  extractPipeline_ = pipeline.get();
  restoreFailed_ = false;
  const ResultCode result = ExtractLevel(archive, passwords, target, directory.Get());
  extractPipeline_ = nullptr;
  pipeline.reset();
  (void)archive.Close();  // nothing is written while reading
  if (const int interrupted = ReportInterruption()) return interrupted;
  return result == resultSuccess && !restoreFailed_ ? 0 : 1;
}

ResultCode EArchiverApp::ExtractLevel(ZELKAArchive& archive, EFileList* list,
                                      const EString& target, platform::DirectoryHandle directory) {
  EEntryList entries;
  if (archive.GetEntries(entries) != resultSuccess) return resultGeneralError;
  // The archive checked the depth of every level at Open: this recursion is
  // bounded by kMaxLevelDepth.
  ResultCode clashes = resultSuccess;
  // The names given so far in the system's text: real names could make two
  // entries one file, the later silently replacing the earlier.
  std::set<std::string> given;
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    if (platform::InterruptExitCode() != 0) return resultGeneralError;
    const EArchiveEntry* entry = entries[i];
    const char* name = entry->GetName();
    if (entry->nameClash) {
      // A look-up by the name could deliver another entry's data.
      Say(msgNameClash, (target + name).GetText());
      clashes = resultGeneralError;
      continue;
    }
    const EntryExtra extra = ReadExtra(*entry, target + name, true);
    std::string outName;
    platform::NameText outText;
    if (!ChooseOutputName(*entry, extra, target + name, true, given, &outName, &outText)) {
      Say(msgRealNameTaken, (target + name).GetText());
      clashes = resultGeneralError;
      continue;
    }
    if (!entry->IsDirectory()) {
      if (ExtractFile(archive, list, *entry, extra, outName.c_str(), outText, target, directory) !=
          resultSuccess) {
        return resultGeneralError;
      }
      continue;
    }
    if (!IsExtractableName(name) || archive.DescendFile(name, nullptr) != resultSuccess) {
      Say(msgCannotEnter, name);
      return resultGeneralError;
    }
    // Created when missing (an existing one is reused), never through a
    // link: a link or anything else in its place is refused. Without a
    // target directory the files below fail as every file does.
    const HeldDirectory subdirectory(platform::DirectoryOpenChild(directory, outName.c_str(), true, outText));
    if (directory != nullptr && subdirectory.Get() == nullptr) {
      Say(msgCannotEnter, name);
      (void)archive.AscendFile();  // nothing is written while reading
      return resultGeneralError;
    }
    EFileList* sublist =
        list != nullptr && list->DescendList(name) == resultSuccess ? list : nullptr;
    const ResultCode result =
        ExtractLevel(archive, sublist, target + name + kSeparator, subdirectory.Get());
    if (sublist != nullptr) sublist->AscendList();
    (void)archive.AscendFile();  // nothing is written while reading
    if (result != resultSuccess) return result;
    // After the content, whose writing changes the directory's time, and
    // through the directory held open.
    const FileRestore restore = RestoreOf(*entry, extra);
    if (subdirectory.Get() != nullptr &&
        ((restore.hasMode && !platform::DirectorySetAccess(subdirectory.Get(), restore.mode)) ||
         (restore.hasTime && !platform::DirectorySetModified(subdirectory.Get(), restore.seconds,
                                                            restore.nanoseconds)))) {
      Say(msgCannotRestore, (target + name).GetText());
      restoreFailed_ = true;
    }
  }
  return clashes;
}

const char* EArchiverApp::FilePassword(EFileList* list, const char* name) {
  if (list == nullptr) return password.GetText();
  const EFileListItem* item = list->GetCurrentNode()->FindItemByFileName(name);
  return item != nullptr ? item->password.GetText() : nullptr;
}

bool EArchiverApp::GatherExtractJobs(ZELKAArchive& archive, EFileList* list,
                                     std::vector<std::string>& levels,
                                     std::vector<ExtractPipeline::Job>& jobs) {
  EEntryList entries;
  if (archive.GetEntries(entries) != resultSuccess) return false;
  std::set<std::string> given;
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    const EArchiveEntry* entry = entries[i];
    const char* name = entry->GetName();
    if (entry->nameClash) continue;  // ExtractLevel skips it too
    std::string outName;
    platform::NameText outText;
    if (!ChooseOutputName(*entry, ReadExtra(*entry, EString(), false), EString(), false, given, &outName,
                          &outText)) {
      continue;  // and this
    }
    if (!entry->IsDirectory()) {
      if (!ExtractPipeline::Takes(entry->encodeType, entry->fileSize) ||
          MadeAsLink(*entry, ReadExtra(*entry, EString(), false))) {
        continue;  // ExtractFile reads it itself, or not at all
      }
      ExtractPipeline::Job job;
      job.levels = levels;
      job.name = name;
      const char* filePassword = FilePassword(list, name);
      job.hasPassword = filePassword != nullptr;
      if (filePassword != nullptr) job.password = filePassword;
      job.fileSize = entry->fileSize;
      jobs.push_back(std::move(job));
      continue;
    }
    if (!IsExtractableName(name) || archive.DescendFile(name, nullptr) != resultSuccess) return false;
    EFileList* sublist =
        list != nullptr && list->DescendList(name) == resultSuccess ? list : nullptr;
    levels.push_back(name);
    const bool complete = GatherExtractJobs(archive, sublist, levels, jobs);
    levels.pop_back();
    if (sublist != nullptr) sublist->AscendList();
    (void)archive.AscendFile();  // nothing is written while reading
    if (!complete) return false;
  }
  return true;
}

ResultCode EArchiverApp::ExtractFile(ZELKAArchive& archive, EFileList* list,
                                     const EArchiveEntry& entry, const EntryExtra& extra,
                                     const char* outName, platform::NameText outText,
                                     const EString& target, platform::DirectoryHandle directory) {
  const char* name = entry.GetName();
  const char* filePassword = FilePassword(list, name);
  if (!IsExtractableName(name)) {
    Say(msgExtractCannotOpen, name);
    return resultGeneralError;
  }
  const bool asLink = MadeAsLink(entry, extra);
  // An entry whose data a failed pack never wrote has no record: there is
  // nothing to extract, and an empty file would pass for the real one.
  if (entry.recordPosition == 0 && !asLink) {
    Say(msgRecordMissing, name);
    return resultGeneralError;
  }
  const EString path = target + name;
  // A directory is never replaced by a file, nor the archive being read.
  platform::FileIdentity existing;
  TemporaryOutput output;
  const platform::EntryKind kind = platform::DirectoryEntryKind(directory, outName, outText);
  if (kind == platform::entryDirectory ||
      (kind == platform::entryFile && readingKnown_ &&
       platform::DirectoryEntryIdentity(directory, outName, &existing, outText) && existing == reading_)) {
    Say(msgExtractCannotOpen, path.GetText());
    return resultGeneralError;
  }
  const FileRestore restore = RestoreOf(entry, extra);
  if (asLink) {
    // Made as stored, never resolved or followed here: what the link
    // points at is not touched, and later entries are written relative to
    // held directories that refuse a link.
    if (!platform::DirectoryCreateLink(directory, outName, outText, extra.linkTarget)) {
      Say(msgLinkNotCreated, path.GetText());
      return resultGeneralError;
    }
    if (restore.hasTime &&
        !platform::DirectorySetEntryModified(directory, outName, outText, restore.seconds, restore.nanoseconds)) {
      Say(msgCannotRestore, path.GetText());
      restoreFailed_ = true;
    }
    PrintCompletion(name, measureTime, 0, static_cast<unsigned>(extra.linkTarget.size()),
                    static_cast<unsigned>(extra.linkTarget.size()));
    return resultSuccess;
  }
  if (!output.Create(directory)) {
    Say(msgExtractCannotOpenBecause, path.GetText(), platform::DescribeLastError().c_str());
    return resultGeneralError;
  }
  const uint64_t t0 = platform::ReadPerformanceCounter();
  // A worker may have read the file already, through the same steps: its
  // bytes then come from memory, in the same chunks, up to the same short
  // read.
  const ExtractPipeline::Result* decoded =
      extractPipeline_ != nullptr && ExtractPipeline::Takes(entry.encodeType, entry.fileSize)
          ? &extractPipeline_->Take(name)
          : nullptr;
  EMemoryFile memory;
  if (decoded != nullptr &&
      (!decoded->handled ||
       memory.Load(decoded->bytes.data(), static_cast<unsigned>(decoded->bytes.size())) != resultSuccess)) {
    decoded = nullptr;  // the flow reads it itself
  }
  const bool opened = decoded != nullptr ? decoded->opened
                                         : archive.OpenFileData(name, filePassword) == resultSuccess;
  if (!opened) {
    Say(msgCannotOpenRecord, name);
    return resultGeneralError;  // the temporary file goes with output
  }
  const unsigned total = decoded != nullptr ? decoded->total : archive.GetLength();
  VRBFileObject& from = decoded != nullptr ? static_cast<VRBFileObject&>(memory) : archive;
  unsigned done;
  // A short read means the archive delivered less: damaged.
  const CopyOutcome outcome = CopyChunks(from, output.File(), total, name,
                                         measureTime ? kNoMessage : msgExtractProgress, &done);
  if (outcome == copyInterrupted) return resultGeneralError;
  if (outcome == copyShortWrite) {
    Say(msgWriteInterrupted);
    return resultGeneralError;
  }
  if (outcome == copyComplete) {
    PrintCompletion(name, measureTime,
                    decoded != nullptr ? decoded->milliseconds
                                       : MillisecondsBetween(t0, platform::ReadPerformanceCounter()),
                    done, total);
  }
  // The checksum covers everything read; it is verified only now, before
  // the file takes its name.
  const bool checksumHeld =
      decoded != nullptr ? decoded->checksumHeld : archive.CloseFileData() == resultSuccess;
  if (!checksumHeld || outcome != copyComplete) {
    Say(msgDamaged, name);
    if (IsEnciphered(entry.encodeType)) Say(msgWrongPassword);
    return resultGeneralError;
  }
  bool restored = true;
  if (!output.Commit(outName, false, outText, &restore, &restored)) {
    Say(msgExtractCannotOpenBecause, path.GetText(), platform::DescribeLastError().c_str());
    return resultGeneralError;
  }
  if (!restored) {
    Say(msgCannotRestore, path.GetText());
    restoreFailed_ = true;
  }
  return resultSuccess;
}
