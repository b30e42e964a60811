// The extraction flow: walk the archive's levels, create the directories,
// write and verify every file.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/chunked_copy.h"
#include "app/messages.h"
#include "app/name_rules.h"
#include "app/name_set.h"
#include "app/read_flows.h"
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
#include "platform/text.h"
#include "platform/thread.h"

namespace {

const char kSeparator[] = {platform::kPathSeparator, 0};

// True when path ends with a separator (not with the trail byte of a
// double-byte character).
bool EndsWithSeparator(EString path) { return *path.GetFileName() == 0; }

// The components of a path inside an archive: split at '\\' and '/' (never
// a trail byte), with empty components and "." dropped.
std::vector<std::string> SplitArchivePath(const char* path) {
  std::vector<std::string> components;
  std::string component;
  for (const char* p = path;; p += CharacterLength(p)) {
    if (*p == 0 || *p == '\\' || *p == '/') {
      if (!component.empty() && component != ".") components.push_back(component);
      component.clear();
      if (*p == 0) break;
      continue;
    }
    component.append(p, CharacterLength(p));
  }
  return components;
}

// The extra data of an entry; empty (with a note) when it is damaged, so
// that the entry is extracted as a reader that ignores the block would.
EntryExtra ReadExtra(const EArchiveEntry& entry, const EString& shown, bool tell) {
  EntryExtra extra;
  if (entry.extraLength != 0 && !DecodeEntryExtra(entry.extraData, entry.extraLength, &extra) &&
      tell) {
    Say(msgExtraDamaged, shown.GetText());
  }
  return extra;
}

// The real name of the block in code page 932, when it holds one that the
// code page can hold; else empty.
std::string RealNameInCodePage(const EntryExtra& extra) {
  std::string name;
  if (!extra.hasRealName ||
      !platform::SystemToCodePage(extra.realName.data(), extra.realName.size(), &name)) {
    return std::string();
  }
  return name;
}

// Whether a selector's component matches a level or entry, by its stored
// or its real name.
bool MatchesName(const std::string& component, const std::string& stored, const std::string& real) {
  return platform::MatchesWildcard(component.c_str(), stored.c_str()) ||
         (!real.empty() && platform::MatchesWildcard(component.c_str(), real.c_str()));
}

// outName as the console shows it: code page 932, with '?' for what the
// code page lacks.
std::string ShownOutputName(const std::string& outName, platform::NameText outText) {
  return outText == platform::nameSystem
             ? platform::SystemToCodePageForDisplay(outName.data(), outName.size())
             : outName;
}

// Whether the entry is made a symbolic link: on systems that make them, a
// file entry whose block says link and names the target.
bool MadeAsLink(const EArchiveEntry& entry, const EntryExtra& extra) {
  return !entry.IsDirectory() && extra.IsLink() && extra.hasLinkTarget &&
         platform::SystemMakesLinks();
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
                      bool tell, NameSet& given, std::string* name, platform::NameText* text) {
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
  return given.Insert(system);
}

}  // namespace

bool ReadFlows::LoadPasswordList(EFileList& list) {
  ERawFile file;
  if (file.Open(options_.listFile.GetText(), fileRead | fileShareRead) != resultSuccess) {
    Say(msgExtractCannotOpenBecause, options_.listFile.GetText(),
        platform::DescribeLastError().c_str());
    return false;
  }
  if (list.LoadListFile(file) != resultSuccess) {
    Say(msgExtractCannotLoadList);
    return false;
  }
  return true;
}

bool ReadFlows::OpenArchive(ERawFile& file, ZELKAArchive& archive) {
  if (file.Open(options_.source.GetText(), fileRead | fileShareRead) != resultSuccess) {
    Say(msgExtractCannotOpenBecause, options_.source.GetText(),
        platform::DescribeLastError().c_str());
    return false;
  }
  readingKnown_ = file.GetIdentity(&reading_);
  if (archive.Open(&file, nullptr) == resultSuccess) return true;
  switch (archive.GetFault()) {
    case archiveFaultIncomplete:
      Say(msgArchiveIncomplete, options_.source.GetText());
      break;
    case archiveFaultDamaged:
      Say(msgDamaged, options_.source.GetText());
      break;
    case archiveFaultTooDeep:
      Say(msgArchiveTooDeep, options_.source.GetText(), kMaxLevelDepth);
      break;
    default:
      Say(msgCannotOpenArchive);
      break;
  }
  return false;
}

std::unique_ptr<ExtractPipeline> ReadFlows::StartDecoding(ZELKAArchive& archive, EFileList* list,
                                                          bool wholeArchive) {
  // Several files at once unless one thread is asked for.
  const unsigned threads = options_.ThreadCount();
  if (threads <= 1) return nullptr;
  std::vector<LevelName> levels;
  std::vector<ExtractPipeline::Job> jobs;
  (void)GatherExtractJobs(archive, list, levels, wholeArchive, jobs);  // as far as the flow goes
  return std::make_unique<ExtractPipeline>(options_.source.GetText(), std::move(jobs), threads);
}

int ReadFlows::Extract() {
  EFileList list;
  EFileList* passwords = nullptr;
  if (!options_.listFile.IsEmpty()) {
    if (!LoadPasswordList(list)) return 1;
    passwords = &list;
  }
  ERawFile archiveFile;
  ZELKAArchive archive;
  if (!OpenArchive(archiveFile, archive)) return 1;
  // A selector without components ("." or a separator) selects everything.
  selection_.clear();
  bool whole = options_.selectors.empty();
  for (const std::string& text : options_.selectors) {
    Selector selector;
    selector.components = SplitArchivePath(text.c_str());
    selector.matched = selector.components.empty();
    whole = whole || selector.matched;
    selection_.push_back(std::move(selector));
  }
  // The target directory is not created: it must exist. An empty name (an
  // unset variable in a script, say) means the current directory, never the
  // root that a bare separator would name. It may be a link; below it,
  // everything is reached through the handles of its directories.
  EString target = options_.destination;
  if (!target.IsEmpty() && !EndsWithSeparator(target)) target.Append(kSeparator);
  const HeldDirectory directory(platform::DirectoryOpen(target.GetText()));
  std::unique_ptr<ExtractPipeline> pipeline = StartDecoding(archive, passwords, whole);
  extractPipeline_ = pipeline.get();
  failures_ = 0;
  restoreFailed_ = false;
  at_.clear();
  ResultCode result = ExtractLevel(archive, passwords, target, directory.Get(), whole);
  extractPipeline_ = nullptr;
  pipeline.reset();
  (void)archive.Close();  // nothing is written while reading
  if (const int interrupted = ReportInterruption()) return interrupted;
  // Only a walk that went through the whole archive can tell that a
  // selector matched nothing.
  if (result == resultSuccess) {
    for (size_t i = 0; i < selection_.size(); ++i) {
      if (whole || selection_[i].matched) continue;
      Say(msgNothingSelected, options_.selectors[i].c_str());
      result = resultGeneralError;
    }
  }
  if (failures_ > 0) {
    Say(msgSalvageFailures, failures_);
    result = resultGeneralError;
  }
  return result == resultSuccess && !restoreFailed_ ? 0 : 1;
}

ReadFlows::Selected ReadFlows::Select(const std::vector<LevelName>& at, const EArchiveEntry& entry,
                                      bool mark) {
  const size_t depth = at.size();
  const std::string name = entry.GetName();
  const std::string real = RealNameInCodePage(ReadExtra(entry, EString(), false));
  Selected result = selectedNot;
  for (Selector& selector : selection_) {
    // A selector shorter than the entry's path selected a directory above
    // it, which was then taken whole.
    if (selector.components.size() <= depth) continue;
    bool onPath = true;
    for (size_t i = 0; i < depth && onPath; ++i) {
      onPath = MatchesName(selector.components[i], at[i].stored, at[i].real);
    }
    if (!onPath || !MatchesName(selector.components[depth], name, real)) continue;
    if (selector.components.size() == depth + 1) {
      if (mark) selector.matched = true;
      result = selectedWhole;
    } else if (entry.IsDirectory() && result == selectedNot) {
      result = selectedOnTheWay;
    }
  }
  return result;
}

bool ReadFlows::SelectsBelow(ZELKAArchive& archive, std::vector<LevelName>& at) {
  EEntryList entries;
  if (archive.GetEntries(entries) != resultSuccess) return true;  // the flow meets the failure
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    const EArchiveEntry* entry = entries[i];
    const char* name = entry->GetName();
    const Selected selected = Select(at, *entry, false);
    if (selected == selectedWhole) return true;
    if (selected != selectedOnTheWay) continue;
    if (archive.DescendFile(name, nullptr) != resultSuccess) return true;  // likewise
    at.push_back({name, RealNameInCodePage(ReadExtra(*entry, EString(), false))});
    const bool found = SelectsBelow(archive, at);
    at.pop_back();
    (void)archive.AscendFile();  // nothing is written while reading
    if (found) return true;
  }
  return false;
}

ResultCode ReadFlows::ExtractLevel(ZELKAArchive& archive, EFileList* list, const EString& target,
                                   platform::DirectoryHandle directory, bool whole) {
  EEntryList entries;
  if (archive.GetEntries(entries) != resultSuccess) return resultGeneralError;
  // The archive checked the depth of every level at Open: this recursion is
  // bounded by kMaxLevelDepth.
  ResultCode clashes = resultSuccess;
  // The names given so far in the system's text: real names could make two
  // entries one file, the later silently replacing the earlier.
  NameSet given(false);
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    if (platform::InterruptExitCode() != 0) return resultGeneralError;
    const EArchiveEntry* entry = entries[i];
    const char* name = entry->GetName();
    const Selected selected = whole ? selectedWhole : Select(at_, *entry, true);
    if (selected == selectedNot) continue;
    if (entry->nameClash) {
      // A look-up by the name could deliver another entry's data.
      Say(msgNameClash, (target + name).GetText());
      if (options_.salvage) {
        ++failures_;
      } else {
        clashes = resultGeneralError;
      }
      continue;
    }
    const EntryExtra extra = ReadExtra(*entry, target + name, true);
    std::string outName;
    platform::NameText outText;
    if (!ChooseOutputName(*entry, extra, target + name, true, given, &outName, &outText)) {
      Say(msgRealNameTaken, (target + name).GetText());
      if (options_.salvage) {
        ++failures_;
      } else {
        clashes = resultGeneralError;
      }
      continue;
    }
    // Lines name what is written: the real name where it is used.
    const std::string shown = ShownOutputName(outName, outText);
    if (!entry->IsDirectory()) {
      const FileResult result = ExtractFile(archive, list, *entry, extra, outName.c_str(), outText,
                                            shown.c_str(), target, directory);
      if (result == fileFatal || (result == fileFailed && !options_.salvage))
        return resultGeneralError;
      if (result == fileFailed) ++failures_;
      continue;
    }
    if (!IsExtractableName(name) || archive.DescendFile(name, nullptr) != resultSuccess) {
      Say(msgCannotEnter, shown.c_str());
      if (!options_.salvage) return resultGeneralError;
      ++failures_;
      continue;
    }
    // A directory that only leads towards options_.selectors is made only when
    // something below it is selected.
    const LevelName level = {name, RealNameInCodePage(extra)};
    if (selected == selectedOnTheWay) {
      at_.push_back(level);
      const bool needed = SelectsBelow(archive, at_);
      at_.pop_back();
      if (!needed) {
        (void)archive.AscendFile();  // nothing is written while reading
        continue;
      }
    }
    // Created when missing (an existing one is reused), never through a
    // link: a link or anything else in its place is refused. Without a
    // target directory the files below fail as every file does.
    const HeldDirectory subdirectory(
        platform::DirectoryOpenChild(directory, outName.c_str(), true, outText));
    if (directory != nullptr && subdirectory.Get() == nullptr) {
      Say(msgCannotEnter, shown.c_str());
      (void)archive.AscendFile();  // nothing is written while reading
      return resultGeneralError;
    }
    EFileList* sublist =
        list != nullptr && list->DescendList(name) == resultSuccess ? list : nullptr;
    at_.push_back(level);
    const ResultCode result = ExtractLevel(archive, sublist, target + shown.c_str() + kSeparator,
                                           subdirectory.Get(), selected == selectedWhole);
    at_.pop_back();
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
      Say(msgCannotRestore, (target + shown.c_str()).GetText());
      restoreFailed_ = true;
    }
  }
  return clashes;
}

const char* ReadFlows::FilePassword(EFileList* list, const char* name) {
  if (list == nullptr) return options_.password.GetText();
  const EFileListItem* item = list->GetCurrentNode()->FindItemByFileName(name);
  return item != nullptr ? item->password.GetText() : nullptr;
}

bool ReadFlows::PipelineTakes(const EArchiveEntry& entry) const {
  // Never a file the flow refuses before reading it: the flow takes the
  // results in order.
  return ExtractPipeline::Takes(entry.encodeType, entry.fileSize) && !entry.nameClash &&
         entry.recordPosition != 0 && (options_.testArchive || IsExtractableName(entry.GetName()));
}

const ExtractPipeline::Result* ReadFlows::TakeDecoded(const EArchiveEntry& entry) {
  if (extractPipeline_ == nullptr || !PipelineTakes(entry)) return nullptr;
  const ExtractPipeline::Result& decoded = extractPipeline_->Take(entry.GetName());
  return decoded.handled ? &decoded : nullptr;  // else the flow reads it itself
}

bool ReadFlows::GatherExtractJobs(ZELKAArchive& archive, EFileList* list,
                                  std::vector<LevelName>& levels, bool whole,
                                  std::vector<ExtractPipeline::Job>& jobs) {
  EEntryList entries;
  if (archive.GetEntries(entries) != resultSuccess) return false;
  const bool goesOn = options_.salvage || options_.testArchive;
  NameSet given(false);
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    const EArchiveEntry* entry = entries[i];
    const char* name = entry->GetName();
    const Selected selected = whole ? selectedWhole : Select(levels, *entry, false);
    if (selected == selectedNot) continue;
    if (entry->nameClash) continue;  // the flows skip it too
    const EntryExtra extra = ReadExtra(*entry, EString(), false);
    std::string outName;
    platform::NameText outText;
    if (!options_.testArchive &&
        !ChooseOutputName(*entry, extra, EString(), false, given, &outName, &outText)) {
      continue;  // and extraction this
    }
    if (!entry->IsDirectory()) {
      if (!PipelineTakes(*entry)) continue;
      ExtractPipeline::Job job;
      job.name = name;
      job.hasSpan = archive.GetRecordSpan(name, &job.span) == resultSuccess;
      job.encodeType = entry->encodeType;
      const char* filePassword = FilePassword(list, name);
      job.hasPassword = filePassword != nullptr;
      if (filePassword != nullptr) job.password = filePassword;
      job.fileSize = entry->fileSize;
      jobs.push_back(std::move(job));
      continue;
    }
    if ((!options_.testArchive && !IsExtractableName(name)) ||
        archive.DescendFile(name, nullptr) != resultSuccess) {
      if (goesOn) continue;
      return false;
    }
    EFileList* sublist =
        list != nullptr && list->DescendList(name) == resultSuccess ? list : nullptr;
    levels.push_back({name, RealNameInCodePage(extra)});
    const bool complete =
        GatherExtractJobs(archive, sublist, levels, selected == selectedWhole, jobs);
    levels.pop_back();
    if (sublist != nullptr) sublist->AscendList();
    (void)archive.AscendFile();  // nothing is written while reading
    if (!complete) return false;
  }
  return true;
}

ReadFlows::Decoding ReadFlows::DecodeEntry(ZELKAArchive& archive, const EArchiveEntry& entry,
                                           const char* password, VRBFileObject& sink,
                                           const char* shown, MessageId progress,
                                           const ExtractPipeline::Result* decoded) {
  Decoding d;
  const char* name = entry.GetName();
  const uint64_t t0 = platform::ReadPerformanceCounter();
  // A worker may have read the file already, through the same steps: its
  // bytes then come from memory, in the same chunks, up to the same short
  // read.
  EMemoryFile memory;
  if (decoded != nullptr &&
      memory.Load(decoded->bytes.data(), static_cast<unsigned>(decoded->bytes.size())) !=
          resultSuccess) {
    decoded = nullptr;  // read here instead
  }
  const bool opened =
      decoded != nullptr ? decoded->opened : archive.OpenFileData(name, password) == resultSuccess;
  if (!opened) return d;
  d.total = decoded != nullptr ? decoded->total : archive.GetLength();
  VRBFileObject& from = decoded != nullptr ? static_cast<VRBFileObject&>(memory) : archive;
  // A short read means the archive delivered less: damaged.
  const CopyOutcome outcome = CopyChunks(from, sink, d.total, shown, progress, &d.done);
  if (outcome == copyInterrupted || outcome == copyShortWrite) {
    d.verdict = outcome == copyInterrupted ? decodeInterrupted : decodeShortWrite;
    return d;
  }
  d.complete = outcome == copyComplete;
  d.milliseconds = decoded != nullptr ? decoded->milliseconds
                                      : MillisecondsBetween(t0, platform::ReadPerformanceCounter());
  // The checksum covers everything read; it is verified only now.
  const bool checksumHeld =
      decoded != nullptr ? decoded->checksumHeld : archive.CloseFileData() == resultSuccess;
  d.verdict = checksumHeld && d.complete ? decodeSound : decodeDamaged;
  return d;
}

ReadFlows::FileResult ReadFlows::ExtractFile(ZELKAArchive& archive, EFileList* list,
                                             const EArchiveEntry& entry, const EntryExtra& extra,
                                             const char* outName, platform::NameText outText,
                                             const char* shown, const EString& target,
                                             platform::DirectoryHandle directory) {
  const char* name = entry.GetName();
  const char* filePassword = FilePassword(list, name);
  if (!IsExtractableName(name)) {
    Say(msgExtractCannotOpen, shown);
    return fileFailed;
  }
  const bool asLink = MadeAsLink(entry, extra);
  // An entry whose data a failed pack never wrote has no record: there is
  // nothing to extract, and an empty file would pass for the real one.
  if (entry.recordPosition == 0 && !asLink) {
    Say(msgRecordMissing, shown);
    return fileFailed;
  }
  // Taken before anything can turn the file away, so that the pipeline's
  // results stay in step with the flow.
  const ExtractPipeline::Result* decoded = TakeDecoded(entry);
  const EString path = target + shown;
  // A directory is never replaced by a file, nor the archive being read.
  platform::FileIdentity existing;
  const platform::EntryKind kind = platform::DirectoryEntryKind(directory, outName, outText);
  if (kind == platform::entryDirectory ||
      (kind == platform::entryFile && readingKnown_ &&
       platform::DirectoryEntryIdentity(directory, outName, &existing, outText) &&
       existing == reading_)) {
    Say(msgExtractCannotOpen, path.GetText());
    return fileFatal;
  }
  if (options_.keepExisting && kind != platform::entryMissing && kind != platform::entryUnknown) {
    Say(msgKept, path.GetText());
    return fileExtracted;
  }
  const FileRestore restore = RestoreOf(entry, extra);
  if (asLink) {
    // Made as stored, never resolved or followed here: what the link
    // points at is not touched, and later entries are written relative to
    // held directories that refuse a link.
    if (!platform::DirectoryCreateLink(directory, outName, outText, extra.linkTarget)) {
      Say(msgLinkNotCreated, path.GetText());
      return fileFatal;
    }
    if (restore.hasTime && !platform::DirectorySetEntryModified(
                               directory, outName, outText, restore.seconds, restore.nanoseconds)) {
      Say(msgCannotRestore, path.GetText());
      restoreFailed_ = true;
    }
    const auto length = static_cast<unsigned>(extra.linkTarget.size());
    PrintCompletion(shown, options_.measureTime, 0, length, length);
    return fileExtracted;
  }
  TemporaryOutput output;
  if (!output.Create(directory)) {
    Say(msgExtractCannotOpenBecause, path.GetText(), platform::DescribeLastError().c_str());
    return fileFatal;
  }
  const Decoding d = DecodeEntry(archive, entry, filePassword, output.File(), shown,
                                 options_.measureTime ? kNoMessage : msgExtractProgress, decoded);
  switch (d.verdict) {
    case decodeInterrupted:
      return fileFatal;
    case decodeShortWrite:
      Say(msgWriteInterrupted);
      return fileFatal;
    case decodeCannotOpen:
      Say(msgCannotOpenRecord, shown);
      return fileFailed;  // the temporary file goes with output
    case decodeDamaged:
    case decodeSound:
      break;
  }
  if (d.complete) PrintCompletion(shown, options_.measureTime, d.milliseconds, d.done, d.total);
  if (d.verdict == decodeDamaged) {
    Say(msgDamaged, shown);
    if (IsEnciphered(entry.encodeType)) Say(msgWrongPassword);
    return fileFailed;
  }
  bool restored = true;
  if (!output.Commit(outName, false, outText, &restore, &restored, options_.keepExisting)) {
    // Under "/keep" a file that appeared meanwhile is kept all the same.
    if (options_.keepExisting &&
        platform::DirectoryEntryKind(directory, outName, outText) != platform::entryMissing) {
      Say(msgKept, path.GetText());
      return fileExtracted;
    }
    Say(msgExtractCannotOpenBecause, path.GetText(), platform::DescribeLastError().c_str());
    return fileFatal;
  }
  if (!restored) {
    Say(msgCannotRestore, path.GetText());
    restoreFailed_ = true;
  }
  return fileExtracted;
}
