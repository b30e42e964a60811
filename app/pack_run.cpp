// The pack's plan and its one executor: the plan decides every entry and
// step before anything is written; Execute runs the steps in order for any
// number of threads, taking the files coded in memory from the workers (or
// coding them itself, in turn) and streaming the large ones.
#include <string>

#include "app/archive_reading.h"
#include "app/chunked_copy.h"
#include "app/console.h"
#include "app/name_rules.h"
#include "app/pack_flow.h"
#include "app/pack_pipeline.h"
#include "app/pack_plan.h"
#include "archive/encoder_chain.h"
#include "archive/entry.h"
#include "archive/entry_extra.h"
#include "archive/file_list.h"
#include "archive/zelka_archive.h"
#include "file/memory_file.h"
#include "file/raw_file.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/interrupt.h"
#include "platform/path.h"
#include "platform/shown_text.h"
#include "platform/text.h"

namespace {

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

// The name of a file or directory in the lines' path: its own (code page
// 932, what the code page lacks marked), also where its entry has a
// stand-in: the real name of its block, else the last component of the
// system's path to it.
std::string ShownFileName(EFileListItem& item) {
  // A directory's stand-in is its item's name; its real name is the block's.
  if (item.storedName.IsEmpty() && !(item.IsDirectory() && !item.extra.empty())) {
    return item.path.GetFileName();
  }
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
  return platform::SystemToShownText(real.data(), real.size());
}

// The plan's entry (null when memory ran out: the step then fails on it).
EArchiveEntry* AddEntry(EEntryList& entries, EFileListItem& item, const char* name,
                        uint32_t attributes, uint32_t encodeType, const uint8_t* fileTime) {
  EArchiveEntry* entry = entries.Add(name, attributes, encodeType, fileTime);
  if (entry != nullptr) {
    (void)entry->SetExtraData(item.extra.data(), static_cast<uint32_t>(item.extra.size()));
  }
  return entry;
}

void Refuse(PackPlan& plan, Failure why) {
  PackStep step;
  step.kind = PackStep::report;
  step.index = plan.refusals.size();
  plan.refusals.push_back(std::move(why));
  plan.steps.push_back(step);
}

}  // namespace

ResultCode PackFlow::PlanLevel(EFileListNode& node, const std::string& path, PackPlan& plan) {
  EEntryList& entries = *plan.levels.back();
  for (unsigned i = 0; i < node.GetItemCount();) {
    if (platform::InterruptExitCode() != 0) return resultGeneralError;
    EFileListItem* item = node.GetItemAt(i);
    PackStep step;
    step.item = item;
    if (item->IsDirectory()) {
      AddEntry(entries, *item, item->path.GetText(), kAttributeDirectory, encodeRaw, nullptr);
      step.kind = PackStep::enterLevel;
      step.index = plan.levels.size();
      plan.steps.push_back(step);
      plan.levels.push_back(std::make_unique<EEntryList>());
      // A copy: the levels below add paths, which moves the others.
      const std::string levelPath = path + ShownFileName(*item) + platform::kPathSeparator;
      plan.levelPaths.push_back(levelPath);
      plan.levelNames.emplace_back(item->path.GetText());
      const size_t above = storedLevel_.size();
      storedLevel_ += std::string(item->path.GetText()) + '\\';
      const ResultCode planned = PlanLevel(*item->child, levelPath, plan);
      storedLevel_.resize(above);
      if (planned != resultSuccess) return resultGeneralError;
      PackStep leave;
      leave.kind = PackStep::leaveLevel;
      plan.steps.push_back(leave);
      ++i;
      continue;
    }
    if (item->isLink) {
      // Its own time in the block; fileTime, which stands for the file's
      // data, stays empty as a directory's does.
      AddEntry(entries, *item, item->GetStoredName(), 0, encodeRaw, nullptr);
      step.kind = PackStep::storeLink;
      plan.steps.push_back(step);
      ++i;
      continue;
    }
    if (PlanFile(*item, entries, plan)) {
      ++i;
    } else {
      node.DeleteItemAt(i);
    }
  }
  return resultSuccess;
}

bool PackFlow::PlanFile(EFileListItem& item, EEntryList& entries, PackPlan& plan) {
  // Its size and time, and whether it can be opened: from what the walk
  // read where the system can tell access without an open. Refused here,
  // so that it gets no entry that would never be written.
  const bool bySystemPath = !item.systemPath.empty();
  uint64_t size = 0;
  CalendarTime lastWrite;
  if (!platform::FileCheckReadable(bySystemPath ? item.systemPath.c_str() : item.path.GetText(),
                                   bySystemPath ? platform::nameSystem : platform::nameCodePage,
                                   item.facts, &size, &lastWrite) ||
      size > kMaxFilePosition) {
    Refuse(plan, FailBecause(msgPackCannotOpenBecause, item.path.GetText()));
    ++notStored_;
    return false;
  }
  uint8_t fileTime[kFileTimeSize];
  ToFileTime(lastWrite, fileTime);
  if (item.extra.empty() && item.systemPath.empty() && !options_.plain) {
    // An item of a list file: the file it names, links followed.
    platform::EntryStatus status;
    const bool known =
        platform::GetEntryStatus(item.path.GetText(), platform::nameCodePage, true, &status);
    // No digest for a sealed file (it would confirm a guess of the content).
    item.extra =
        MakeExtra(known ? &status : nullptr,
                  item.storedName.IsEmpty() ? std::string() : SystemTextOf(item.path.GetFileName()),
                  !IsSealed(item.encodeType));
    if (known) {
      AddFileSystemFields(item.path.GetText(), item.path.GetText(), platform::nameCodePage, true,
                          status, true, &item.extra);
    }
  }
  // The size the plan saw, for an update to compare (the writer starts
  // every entry at 0).
  if (EArchiveEntry* entry =
          AddEntry(entries, item, item.GetStoredName(), 0, item.encodeType, fileTime)) {
    entry->fileSize = size;
  }
  PackStep step;
  step.item = &item;
  step.kind = PackStep::storeFile;
  step.inMemory = size <= options_.largeFile;
  if (step.inMemory) {
    step.index = plan.jobItems.size();
    plan.jobItems.push_back(&item);
    plan.jobSizes.push_back(size);
    plan.jobPaths.push_back(storedLevel_ + item.GetStoredName());
  }
  plan.steps.push_back(step);
  return true;
}

std::string PackFlow::ShownPath(EFileListItem& item) const {
  return (shownLevels_.empty() ? std::string() : shownLevels_.back()) + ShownFileName(item);
}

ResultCode PackFlow::Execute(ZELKAArchive& archive, const PackPlan& plan, PackPipeline* pipeline) {
  std::vector<uint8_t> data;  // the buffer for the bytes of files coded here
  CodedFile codedHere;
  for (const PackStep& step : plan.steps) {
    if (platform::InterruptExitCode() != 0) return resultGeneralError;
    ResultCode result = resultSuccess;
    switch (step.kind) {
      case PackStep::enterLevel:
        result = EnterLevel(archive, plan, step);
        shownLevels_.push_back(plan.levelPaths[step.index]);
        break;
      case PackStep::leaveLevel:
        if (!shownLevels_.empty()) shownLevels_.pop_back();
        if (archive.AscendFile() != resultSuccess) {
          ReportArchiveFailure();
          result = resultGeneralError;
        }
        break;
      case PackStep::report:
        Report(plan.refusals[step.index]);
        break;
      case PackStep::storeLink:
        result = StoreLink(archive, *step.item);
        break;
      case PackStep::copyRecord:
        result = CopyRecord(archive, plan, step);
        break;
      case PackStep::storeFile:
        ++coded_;
        if (!step.inMemory) {
          result = StreamFile(archive, *step.item);
        } else if (pipeline != nullptr) {
          result = StoreCoded(archive, *step.item, pipeline->Take(step.index));
        } else {
          CodeFile(*step.item, plan.jobPaths[step.index].c_str(), Rules(), coders_, data,
                   &codedHere);
          result = StoreCoded(archive, *step.item, codedHere);
        }
        break;
    }
    if (result != resultSuccess) return result;
  }
  return resultSuccess;
}

ResultCode PackFlow::EnterLevel(ZELKAArchive& archive, const PackPlan& plan, const PackStep& step) {
  if (archive.DescendFile(plan.levelNames[step.index].c_str(), plan.levels[step.index].get()) ==
      resultSuccess) {
    return resultSuccess;
  }
  const char* path = plan.levelPaths[step.index].c_str();
  if (archive.GetFault() == archiveFaultTooDeep) {  // a list file may nest deeper
    Say(msgPackTooDeep, path, kMaxLevelDepth);
  } else {
    Say(msgDirectoryFailed, path);
  }
  return resultGeneralError;
}

ResultCode PackFlow::CopyRecord(ZELKAArchive& archive, const PackPlan& plan, const PackStep& step) {
  const PackPlan::Copy& copy = plan.copies[step.index];
  switch (archive.CopyFileRecord(copy.name.c_str(), copySource_->Archive(), copy.origin)) {
    case recordCopied:
      ++copied_;
      return resultSuccess;
    case recordWriteFailed:
      ReportArchiveFailure();
      return resultGeneralError;
    case recordSourceDamaged:
      break;
  }
  if (step.item == nullptr) {
    Say(msgRecordNotKept, copy.name.c_str());
    return resultGeneralError;
  }
  Say(msgRecordRecoded, step.item->path.GetText());
  ++coded_;
  return StreamFile(archive, *step.item);
}

void PackFlow::LeaveOut(ZELKAArchive& archive, EFileListItem& item, const Failure& why) {
  Report(why);
  ++notStored_;
  archive.AbandonFile(item.GetStoredName());
}

ResultCode PackFlow::StoreCoded(ZELKAArchive& archive, EFileListItem& item,
                                const CodedFile& coded) {
  switch (coded.outcome) {
    case CodedFile::unreadable:
      LeaveOut(archive, item,
               coded.reason.empty()
                   ? Fail(msgFileChanged, item.path.GetText())
                   : FailBecause(msgPackCannotOpenBecause, item.path.GetText(), coded.reason));
      return resultSuccess;
    case CodedFile::tooLarge:
      return StreamFile(archive, item);
    case CodedFile::coded:
      break;
  }
  const char* name = item.GetStoredName();
  const std::string shown = ShownPath(item);
  const unsigned total = coded.total;
  if (coded.encodeType == encodeRaw) {
    // Raw bytes go out as they are copied, each chunk after its progress
    // line, as a streamed file's do (a failed write shows at its chunk).
    EMemoryFile memory;
    uint64_t done;
    if (memory.Load(coded.content.data(), total) != resultSuccess) {
      Say(msgOutOfMemory);
      return resultGeneralError;
    }
    if (StoreFile(archive, memory, item, encodeRaw, total, !options_.measureTime, &done) !=
        storeDone) {
      archive.AbandonFile(name);
      return resultGeneralError;
    }
    PrintCompletion(shown.c_str(), options_.measureTime, coded.milliseconds, done, total);
    return resultSuccess;
  }
  // Coded bytes are written in one record: a failed write shows when the
  // record is written.
  if (archive.WriteFileRecord(name, coded.encodeType, coded.content.data(),
                              static_cast<unsigned>(coded.content.size()),
                              total) != resultSuccess ||
      archive.SetFileDigest(name, coded.digest) != resultSuccess) {
    ReportArchiveFailure();
    archive.AbandonFile(name);
    return resultGeneralError;
  }
  PrintCompletion(shown.c_str(), options_.measureTime, coded.milliseconds, total, total);
  return resultSuccess;
}

ResultCode PackFlow::StoreLink(ZELKAArchive& archive, EFileListItem& item) {
  // The data is the target's bytes, so that a reader that ignores the
  // extra data extracts a small file naming the target.
  EMemoryFile target;
  const auto total = static_cast<unsigned>(item.linkTarget.size());
  if (target.Load(reinterpret_cast<const uint8_t*>(item.linkTarget.data()), total) !=
      resultSuccess) {
    Say(msgOutOfMemory);
    return resultGeneralError;
  }
  const uint64_t t0 = platform::ReadPerformanceCounter();
  uint64_t done;
  if (StoreFile(archive, target, item, encodeRaw, total, !options_.measureTime, &done) !=
      storeDone) {
    archive.AbandonFile(item.GetStoredName());
    return resultGeneralError;
  }
  PrintCompletion(ShownPath(item).c_str(), options_.measureTime,
                  MillisecondsBetween(t0, platform::ReadPerformanceCounter()), done, total);
  return resultSuccess;
}

ResultCode PackFlow::StreamFile(ZELKAArchive& archive, EFileListItem& item) {
  const char* path = item.path.GetText();
  ERawFile file;
  const uint64_t total = OpenItemFile(file, item, fileRead | fileShareRead) == resultSuccess
                             ? file.GetLength()
                             : kInvalidPosition;
  if (total == kInvalidPosition) {
    LeaveOut(archive, item, FailBecause(msgPackCannotOpenBecause, path));
    return resultSuccess;
  }
  const uint64_t start = archive.GetPosition();
  const uint64_t t0 = platform::ReadPerformanceCounter();
  const uint32_t predicted = PredictFromStart(file, item.encodeType, total);
  uint64_t done;
  StoreOutcome outcome =
      StoreFile(archive, file, item, predicted, total, !options_.measureTime, &done);
  const uint64_t t1 = platform::ReadPerformanceCounter();
  if (outcome == storeDone && options_.allowRawFallback) {
    // Coded data (with its checksum) that came out no smaller than the
    // file: cut off and stored again without the coder.
    const uint32_t type =
        FallbackEncodeType(predicted, total, archive.GetPosition() - start - kOVCRecordHeaderSize);
    if (type != predicted) {
      if (archive.RestartFile(item.GetStoredName(), type) != resultSuccess ||
          file.Seek(0, fromBegin) != 0) {
        ReportArchiveFailure();
        return resultGeneralError;
      }
      outcome = StoreFile(archive, file, item, type, total, false, &done);
    }
  }
  if (outcome == storeSourceShort) {
    LeaveOut(archive, item, Fail(msgFileChanged, path));
    return resultSuccess;
  }
  if (outcome == storeFailed) {
    archive.AbandonFile(item.GetStoredName());
    return resultGeneralError;
  }
  file.Close();
  PrintCompletion(ShownPath(item).c_str(), options_.measureTime, MillisecondsBetween(t0, t1), done,
                  total);
  return resultSuccess;
}

uint32_t PackFlow::PredictFromStart(ERawFile& file, uint32_t encodeType, uint64_t total) {
  if (!Rules().sampleFirst) return encodeType;
  const unsigned length =
      total < kCodingSampleSize ? static_cast<unsigned>(total) : kCodingSampleSize;
  std::vector<uint8_t> sample(length);
  std::vector<uint8_t> scratch;
  const bool read = length == 0 || file.Read(sample.data(), length) == length;
  // A file that cannot be read back from its start fails as it is stored.
  if (file.Seek(0, fromBegin) != 0 || !read) return encodeType;
  coders_.SetSearch(Rules().search);
  return PredictEncodeType(coders_, encodeType, sample.data(), total, &scratch);
}

CodingRules PackFlow::Rules() const {
  CodingRules rules;
  rules.rawFallback = options_.allowRawFallback;
  rules.sampleFirst = options_.allowRawFallback && !options_.plain;
  // "/plain" codes as the original writer did.
  rules.search =
      options_.best && !options_.plain ? zelkaSearchMatches | zelkaSearchLazy : zelkaSearchMatches;
  rules.largeFile = options_.largeFile;
  return rules;
}

PackFlow::StoreOutcome PackFlow::StoreFile(ZELKAArchive& archive, VRBFileObject& file,
                                           EFileListItem& item, uint32_t encodeType, uint64_t total,
                                           bool showProgress, uint64_t* done) {
  const std::string shown = ShownPath(item);
  if (archive.CreateFileData(item.GetStoredName(), item.password.GetText(), encodeType, total) !=
      resultSuccess) {
    Say(msgCannotAddEntry, shown.c_str());
    return storeFailed;
  }
  const CopyOutcome outcome = CopyChunks(file, archive, total, shown.c_str(),
                                         showProgress ? msgPackProgress : kNoMessage, done);
  switch (outcome) {
    case copyInterrupted:
      return storeFailed;
    case copyShortRead:
      // The file shrank since its size was read.
      return storeSourceShort;
    case copyShortWrite:
      Say(msgPackInterrupted);
      return storeFailed;
    case copyComplete:
      break;
  }
  if (archive.CloseFileData() != resultSuccess) {
    ReportArchiveFailure();
    return storeFailed;
  }
  return storeDone;
}

void PackFlow::ReportArchiveFailure() {
  if (archiveFailureReported_) return;
  Say(msgArchiveWriteFailed, options_.destination.GetText());
  archiveFailureReported_ = true;
}
