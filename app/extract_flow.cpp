// The extraction flow: plans the run, then executes the plan, creating the
// directories and writing and verifying every file.
#include "app/extract_flow.h"

#include <string>

#include "app/chunked_copy.h"
#include "app/failure.h"
#include "app/messages.h"
#include "app/name_rules.h"
#include "app/sparse_output.h"
#include "archive/entry.h"
#include "archive/entry_extra.h"
#include "archive/file_list.h"
#include "archive/zelka_archive.h"
#include "platform/directory.h"
#include "platform/interrupt.h"
#include "platform/metadata.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const char kSeparator[] = {platform::kPathSeparator, 0};

// True when path ends with a separator (not with the trail byte of a
// double-byte character).
bool EndsWithSeparator(EString path) { return *path.GetFileName() == 0; }

// Takes every byte and keeps none.
class Dropped : public VRBFileObject {
 public:
  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Read(void*, unsigned) override { return 0; }
  unsigned Write(const void*, unsigned count) override { return count; }
  uint64_t GetLength() override { return 0; }
  uint64_t Seek(int64_t, int) override { return kInvalidPosition; }
  uint64_t GetPosition() override { return 0; }
};

// True when the plan makes a file or a directory.
bool WritesAnything(const ExtractPlan& plan) {
  for (const ExtractStep& step : plan.Steps()) {
    if (step.kind == stepFile || step.kind == stepEnter) return true;
  }
  return false;
}

// Makes the target directory when it is missing; false, having said why,
// when it cannot be made or is something else than a directory.
bool PrepareTarget(const char* target) {
  if (*target == 0) return true;
  switch (platform::GetPathKind(target)) {
    case platform::pathDirectory:
      return true;
    case platform::pathMissing:
      if (platform::MakeDirectory(target)) return true;
      Report(FailBecause(msgTargetNotCreated, target));
      return false;
    case platform::pathUnknown:
      return true;  // the files below say why, each
    default:
      Say(msgTargetNotDirectory, target);
      return false;
  }
}

}  // namespace

int ExtractFlow::Run() {
  EFileList list;
  EFileList* passwords;
  if (!LoadPasswords(options_, list, &passwords)) return exitFatal;
  OpenedArchive reading;
  if (!reading.Open(options_.source, options_.shownSource)) return exitFatal;
  readingKnown_ = reading.GetIdentity(&reading_);
  ZELKAArchive& archive = reading.Archive();
  // A missing target directory is made (its parent must exist, so that a
  // typo makes no tree). An empty name (an unset variable in a script, say)
  // means the current directory, never the root that a bare separator
  // would name. It may be a link; below it, everything is reached through
  // the handles of its directories.
  // It is made only for a plan that writes something: a selector that
  // matches nothing makes nothing.
  const unsigned threads = options_.ThreadCount();
  const ExtractPlan plan =
      PlanExtraction(archive, options_, passwords, planExtraction, threads > 1);
  EString target = options_.destination;
  if (WritesAnything(plan) && !PrepareTarget(target.GetText())) return exitFatal;
  if (!target.IsEmpty() && !EndsWithSeparator(target)) target.Append(kSeparator);
  const HeldDirectory directory(platform::DirectoryOpen(target.GetText()));
  StepDecoder decoder(archive, plan, options_.source.GetText(), threads, directory.Get());
  plan_ = &plan;
  decoder_ = &decoder;
  archive_ = &archive;
  path_ = target.GetText();
  levels_.push_back(
      {path_.size(), directory.Get(), nullptr, platform::DirectoryIsEmpty(directory.Get())});
  bool completed = Execute();
  // The workers stop before the directories they may write into close.
  decoder.Stop();
  levels_.clear();
  plan_ = nullptr;
  decoder_ = nullptr;
  archive_ = nullptr;
  (void)archive.Close();  // nothing is written while reading
  if (const int interrupted = ReportInterruption()) return interrupted;
  // A run that stopped (at damage, or where it could not write) is fatal.
  if (!completed) {
    if (failures_ > 0) Say(msgSalvageFailures, failures_);
    return exitFatal;
  }
  // Only a run that went through the whole archive can tell that a
  // selector matched nothing.
  bool missed = false;
  for (size_t i = 0; i < plan.Matched().size(); ++i) {
    if (plan.SelectsAll() || plan.Matched()[i]) continue;
    Say(msgNothingSelected, options_.selectors[i].c_str());
    missed = true;
  }
  if (failures_ > 0) Say(msgSalvageFailures, failures_);
  platform::EntryStatus archiveStatus;
  SaySummary(msgSummaryExtract,
             platform::GetEntryStatus(options_.source.GetText(), platform::nameCodePage, true,
                                      &archiveStatus)
                 ? archiveStatus.size
                 : 0);
  return !missed && failures_ == 0 && !restoreFailed_ && !refused_ ? exitSuccess : exitSomeFailed;
}

bool ExtractFlow::Execute() {
  const std::vector<ExtractStep>& steps = plan_->Steps();
  for (size_t i = 0; i < steps.size(); ++i) {
    const ExtractStep& step = steps[i];
    if (step.kind == stepLeave) {
      if (!Leave(step)) return false;
      continue;
    }
    if (platform::InterruptExitCode() != 0) return false;
    if (step.extraDamaged)
      Say(msgExtraDamaged, (path_ + ShownStoredName(plan_->Text(step.name))).c_str());
    if (step.unsafeRealName)
      Say(msgUnsafeRealName, (path_ + ShownStoredName(plan_->Text(step.name))).c_str());
    bool goesOn = true;
    switch (step.kind) {
      case stepRefusal:
        goesOn = Refuse(step);
        break;
      case stepFile:
        goesOn = File(i, step);
        break;
      case stepEnter:
        goesOn = Enter(i, step, &i);
        break;
      case stepLeave:
        break;
    }
    if (!goesOn) return false;
  }
  return true;
}

bool ExtractFlow::Salvaged() {
  if (!options_.salvage) return false;
  ++failures_;
  return true;
}

bool ExtractFlow::Refuse(const ExtractStep& step) {
  if (step.message != kNoMessage) {
    Say(step.message, plan_->Subject(step, path_).c_str());
  }
  switch (step.failure) {
    case failNone:
    case failCounted:
      return true;
    case failEnd:
      if (!Salvaged()) refused_ = true;
      return true;
    case failFile:
      return Salvaged();
    case failStop:
      break;
  }
  return false;
}

bool ExtractFlow::Enter(size_t index, const ExtractStep& step, size_t* next) {
  const char* shown = plan_->Text(step.shown);
  if (archive_->DescendFile(plan_->Text(step.name), nullptr) != resultSuccess) {
    // The plan entered it: the archive file changed since. Refused as the
    // plan refuses a level it cannot enter.
    Say(msgCannotEnter, (path_ + shown).c_str());
    if (!Salvaged()) return false;
    decoder_->Pass(index + 1, step.partner);
    *next = step.partner;
    return true;
  }
  // Created when missing (an existing one is reused), never through a
  // link: a link or anything else in its place is refused. Without a
  // target directory the files below fail as every file does.
  const platform::DirectoryHandle parent = levels_.back().directory;
  auto held = std::make_unique<HeldDirectory>(
      platform::DirectoryOpenChild(parent, plan_->Text(step.outName), true, step.outText));
  if (parent != nullptr && held->Get() == nullptr) {
    Say(msgCannotEnter, (path_ + shown).c_str());
    (void)archive_->AscendFile();  // nothing is written while reading
    return false;
  }
  const platform::DirectoryHandle directory = held->Get();
  path_.append(shown).append(kSeparator);
  levels_.push_back(
      {path_.size(), directory, std::move(held), platform::DirectoryIsEmpty(directory)});
  levelNames_.emplace_back(plan_->Text(step.outName), step.outText);
  if (directory != nullptr) decoder_->Entered(index, directory);
  return true;
}

bool ExtractFlow::Leave(const ExtractStep& step) {
  (void)archive_->AscendFile();  // nothing is written while reading
  // After the content, whose writing changes the directory's time, and
  // through the directory held open.
  const platform::DirectoryHandle directory = levels_.back().directory;
  const FileRestore& restore = step.restore;
  const std::string shownPath =
      path_.substr(0, levels_[levels_.size() - 2].pathLength) + plan_->Text(step.shown);
  // The attributes from the entry's block, now in the archive's current
  // level (the parent's).
  const EArchiveEntry* entry = step.attributes && directory != nullptr
                                   ? archive_->GetCurrentLevel()->FindEntry(plan_->Text(step.name))
                                   : nullptr;
  EntryExtra extra;
  if (entry != nullptr && DecodeEntryExtra(entry->extraData, entry->extraLength, &extra)) {
    unsigned refused = 0;
    for (const EntryExtra::Attribute& a : extra.attributes) {
      if (!platform::DirectorySetAttribute(directory, {a.name, a.value})) ++refused;
    }
    if (refused > 0) Say(msgAttributesRefused, shownPath.c_str(), refused);
  }
  if (directory != nullptr &&
      ((restore.hasOwner && !platform::DirectorySetOwner(directory, restore.user, restore.group)) ||
       (restore.hasMode && !platform::DirectorySetAccess(directory, restore.mode)) ||
       (restore.hasTime &&
        !platform::DirectorySetModified(directory, restore.seconds, restore.nanoseconds)))) {
    Say(msgCannotRestore, shownPath.c_str());
    restoreFailed_ = true;
  }
  decoder_->Leaving(step.partner);  // every file of the level was taken
  levels_.pop_back();               // closes the directory
  levelNames_.pop_back();
  path_.resize(levels_.back().pathLength);
  return true;
}

bool ExtractFlow::File(size_t index, const ExtractStep& step) {
  const FileResult result = ExtractFile(index, step);
  return result == fileExtracted || (result == fileFailed && Salvaged());
}

ExtractFlow::FileResult ExtractFlow::ExtractFile(size_t index, const ExtractStep& step) {
  const char* outName = plan_->Text(step.outName);
  const char* shown = plan_->Text(step.shown);
  // Taken before anything can turn the file away: the results are taken
  // in plan order.
  const ExtractPipeline::Result* taken = decoder_->Take(index);
  const platform::DirectoryHandle directory = levels_.back().directory;
  const std::string path = path_ + shown;
  // A directory is never replaced by a file, nor the archive being read.
  platform::FileIdentity existing;
  const platform::EntryKind kind =
      levels_.back().empty ? platform::entryMissing
                           : platform::DirectoryEntryKind(directory, outName, step.outText);
  if (kind == platform::entryDirectory ||
      (kind == platform::entryFile && readingKnown_ &&
       platform::DirectoryEntryIdentity(directory, outName, &existing, step.outText) &&
       existing == reading_)) {
    Say(msgExtractCannotOpen, path.c_str());
    return fileFatal;
  }
  if (options_.keepExisting && kind != platform::entryMissing && kind != platform::entryUnknown) {
    Say(msgKept, path.c_str());
    return fileExtracted;
  }
  if (!step.asLink) {
    Failure failure;
    const FileResult result = WriteFile(index, step, taken, path, &failure);
    if (failure) Report(failure);
    if (result == fileExtracted && step.linkSource) RememberLinkSource(index, step, directory);
    return result;
  }
  if (step.made == ExtractStep::madeHardLink) return MakeHardLink(step, directory, path);
  // Made as stored, never resolved or followed here: what the link points
  // at is not touched, and later entries are written relative to held
  // directories that refuse a link.
  const std::string target = plan_->Text(step.linkTarget);
  if (step.made == ExtractStep::madeSpecial) {
    if (!platform::DirectoryCreateSpecial(directory, outName, step.outText, step.specialMode,
                                          step.deviceMajor, step.deviceMinor)) {
      Say(msgSpecialNotMade, path.c_str());
      if (!Salvaged()) refused_ = true;  // the run goes on and fails at its end
      return fileExtracted;
    }
  } else if (!platform::DirectoryCreateLink(directory, outName, step.outText, target)) {
    Say(msgLinkNotCreated, path.c_str());
    return fileFatal;
  }
  const FileRestore& restore = step.restore;
  if ((restore.hasOwner && !platform::DirectorySetEntryOwner(directory, outName, step.outText,
                                                             restore.user, restore.group)) ||
      (restore.hasTime &&
       !platform::DirectorySetEntryModified(directory, outName, step.outText, restore.seconds,
                                            restore.nanoseconds))) {
    Say(msgCannotRestore, path.c_str());
    restoreFailed_ = true;
  }
  const auto length = static_cast<unsigned>(target.size());
  PrintCompletion(path.c_str(), options_.measureTime, 0, length, length);
  return fileExtracted;
}

void ExtractFlow::RememberLinkSource(size_t index, const ExtractStep& step,
                                     platform::DirectoryHandle directory) {
  LinkSource source;
  source.levels = levelNames_;
  source.name = plan_->Text(step.outName);
  source.text = step.outText;
  if (platform::DirectoryEntryIdentity(directory, source.name.c_str(), &source.identity,
                                       source.text)) {
    linkSources_.emplace(index, std::move(source));
  }
}

ExtractFlow::FileResult ExtractFlow::MakeHardLink(const ExtractStep& step,
                                                  platform::DirectoryHandle directory,
                                                  const std::string& path) {
  const auto found = linkSources_.find(step.hardLinkStep);
  if (found == linkSources_.end()) {  // its first name failed or was kept
    Say(msgHardLinkTargetMissing, path.c_str());
    if (!Salvaged()) refused_ = true;  // the run goes on and fails at its end
    return fileExtracted;
  }
  const LinkSource& source = found->second;
  // Down from the target directory again, never through a link, to the
  // file this run wrote: still the same file, or no link is made.
  std::vector<std::unique_ptr<HeldDirectory>> held;
  platform::DirectoryHandle at = levels_.front().directory;
  for (const auto& level : source.levels) {
    if (at == nullptr) break;
    held.push_back(std::make_unique<HeldDirectory>(
        platform::DirectoryOpenChild(at, level.first.c_str(), false, level.second)));
    at = held.back()->Get();
  }
  platform::FileIdentity now;
  if (at == nullptr ||
      !platform::DirectoryEntryIdentity(at, source.name.c_str(), &now, source.text) ||
      now != source.identity ||
      !platform::DirectoryCreateHardLink(at, source.name.c_str(), source.text, directory,
                                         plan_->Text(step.outName), step.outText)) {
    Say(msgHardLinkNotMade, path.c_str());
    if (!Salvaged()) refused_ = true;
    return fileExtracted;
  }
  PrintCompletion(plan_->Text(step.shown), options_.measureTime, 0, 0, 0);
  return fileExtracted;
}

ExtractFlow::FileResult ExtractFlow::WriteFile(size_t index, const ExtractStep& step,
                                               const ExtractPipeline::Result* taken,
                                               const std::string& path, Failure* failure) {
  const char* outName = plan_->Text(step.outName);
  const platform::DirectoryHandle directory = levels_.back().directory;
  // A file the workers wrote and finished is only named here; its bytes
  // pass once more, to nowhere, for the same lines and verdict.
  std::unique_ptr<TemporaryOutput> written = decoder_->TakeWritten(index);
  TemporaryOutput own;
  TemporaryOutput& output = written != nullptr ? *written : own;
  if (written == nullptr && !output.Create(directory)) {
    *failure = FailBecause(msgExtractCannotOpenBecause, path);
    return fileFatal;
  }
  // The block of a sparse file or of one with attributes, read from its
  // entry in the archive's current level (its own).
  EntryExtra extra;
  if (step.sparse || step.attributes) {
    const EArchiveEntry* entry = archive_->GetCurrentLevel()->FindEntry(plan_->Text(step.name));
    if (entry != nullptr) (void)DecodeEntryExtra(entry->extraData, entry->extraLength, &extra);
  }
  SparseOutput sparse(output.File(), std::move(extra.extents));
  Dropped dropped;
  VRBFileObject& sink = written != nullptr ? static_cast<VRBFileObject&>(dropped)
                        : step.sparse      ? static_cast<VRBFileObject&>(sparse)
                                           : output.File();
  const Decoding d = decoder_->Decode(index, taken, sink, path.c_str(),
                                      options_.measureTime ? kNoMessage : msgExtractProgress);
  switch (d.verdict) {
    case decodeInterrupted:
      return fileFatal;
    case decodeShortWrite:
      *failure = FailBecause(msgWriteFailedBecause, path, d.writeReason);
      return fileFatal;
    case decodeCannotOpen:
      Say(d.sealFault != sealSound ? SealFaultMessage(d.sealFault, false) : msgCannotOpenRecord,
          path.c_str());
      return fileFailed;  // the temporary file goes with output
    case decodeDamaged:
    case decodeSound:
      break;
  }
  if (d.complete) {
    PrintCompletion(path.c_str(), options_.measureTime, d.milliseconds, d.done, d.total);
  }
  if (d.verdict == decodeDamaged) {
    // A sealed file's failures are told apart; nothing of it is kept.
    if (IsSealed(step.encodeType)) {
      Say(SealFaultMessage(d.sealFault != sealSound ? d.sealFault : sealDamaged, false),
          path.c_str());
      return fileFailed;
    }
    Say(msgDamaged, path.c_str());
    if (IsBshf(step.encodeType)) Say(msgWrongPassword);
    return fileFailed;
  }
  if (step.sparse && !sparse.Finish()) {
    *failure = FailBecause(msgWriteFailedBecause, path, platform::DescribeLastError());
    return fileFatal;
  }
  if (step.attributes) {
    unsigned refused = 0;
    for (const EntryExtra::Attribute& a : extra.attributes) {
      if (!platform::FileSetAttribute(output.Handle(), {a.name, a.value})) ++refused;
    }
    if (refused > 0) Say(msgAttributesRefused, path.c_str(), refused);
  }
  bool restored = true;
  if (!output.Commit(outName, false, step.outText, &step.restore, &restored,
                     options_.keepExisting)) {
    const std::string reason = platform::DescribeLastError();  // before anything else calls
    // Under "/keep" a file that appeared meanwhile is kept all the same.
    if (options_.keepExisting &&
        platform::DirectoryEntryKind(directory, outName, step.outText) != platform::entryMissing) {
      Say(msgKept, path.c_str());
      return fileExtracted;
    }
    *failure = FailBecause(msgExtractCannotOpenBecause, path, reason);
    return fileFatal;
  }
  if (!restored) {
    Say(msgCannotRestore, path.c_str());
    restoreFailed_ = true;
  }
  return fileExtracted;
}
