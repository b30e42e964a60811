/*
 * Builds a PackPlan from the entries and records of an existing archive, writing no archive
 * itself. Entries go to the level whose index is last in open_, while steps, copies and refusals
 * go into lists that serve the whole plan, and a step refers to its copy, report or level by
 * index. KeepWhole recurses through the source, moving the source's level and the plan's level
 * down and up together, so the two must stay matched.
 */
#include "app/plan_revision.h"

#include <memory>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "archive/entry.h"
#include "archive/entry_extra.h"
#include "archive/zelka_archive.h"
#include "platform/interrupt.h"
#include "platform/path.h"

namespace {

// Gives to the digest field of from's block, or none where from has none.
void CarryDigest(const EArchiveEntry& from, EArchiveEntry* to) {
  EntryExtra source, target;
  if (from.extraLength != 0 && !DecodeEntryExtra(from.extraData, from.extraLength, &source)) {
    // A source block that cannot be decoded counts as one without a digest, so a digest in the
    // target is cleared.
    source = EntryExtra();
  }
  if (!DecodeEntryExtra(to->extraData, to->extraLength, &target) ||
      (target.hasDigest == source.hasDigest && target.digest == source.digest)) {
    return;
  }
  target.hasDigest = source.hasDigest;
  target.digest = source.digest;
  std::vector<uint8_t> block;
  if (EncodeEntryExtra(target, &block)) {
    (void)to->SetExtraData(block.data(), static_cast<uint32_t>(block.size()));
  }
}

}  // namespace

PlanRevision::PlanRevision(ZELKAArchive& source, PackPlan& plan) : source_(source), plan_(plan) {
  // The root takes index 0. The three vectors grow together, so one index serves a level, its path
  // and its name.
  plan_.levels.push_back(std::make_unique<EEntryList>());
  plan_.levelPaths.emplace_back();
  plan_.levelNames.emplace_back();
  open_.push_back(0);
}

void PlanRevision::AddEntry(const EArchiveEntry& entry) {
  auto* copy = new EArchiveEntry(entry);
  if (copy != nullptr) plan_.levels[open_.back()]->EObjectArray<EArchiveEntry>::Add(copy);
}

void PlanRevision::AddReport(Failure why) {
  PackStep step;
  step.kind = PackStep::report;
  step.index = plan_.refusals.size();
  plan_.refusals.push_back(std::move(why));
  plan_.steps.push_back(step);
}

bool PlanRevision::AddCopy(const EArchiveEntry& entry, const char* sourceName,
                           EFileListItem* item) {
  PackPlan::Copy copy;
  // Checked before anything is appended, so a false return leaves the plan unchanged.
  if (source_.GetRecordOrigin(sourceName, &copy.origin) != resultSuccess) return false;
  copy.name = entry.GetName();
  EEntryList& level = *plan_.levels[open_.back()];
  // The size before the append is the new entry's index. If the size has not grown, no entry was
  // added and level[before] must not be touched.
  const unsigned before = level.GetSize();
  AddEntry(entry);
  // The record is the source's, and so is the digest of its data: a walked
  // entry's block has room for one the copy would never fill.
  const EArchiveEntry* from = source_.GetCurrentLevel()->FindEntry(sourceName);
  if (level.GetSize() > before && from != nullptr) CarryDigest(*from, level[before]);
  PackStep step;
  step.kind = PackStep::copyRecord;
  step.index = plan_.copies.size();
  step.item = item;
  plan_.copies.push_back(std::move(copy));
  plan_.steps.push_back(step);
  return true;
}

void PlanRevision::EnterLevel(const EArchiveEntry& entry) {
  // Added before open_ grows, so the directory's own entry lands in its parent's level.
  AddEntry(entry);
  PackStep step;
  step.kind = PackStep::enterLevel;
  // Levels are numbered in the order they are entered: with a holding b, followed by c beside a,
  // they get 1, 2 and 3, and open_ is {0, 3} inside c.
  step.index = plan_.levels.size();
  plan_.steps.push_back(step);
  // A copy: the push below may move the path it is made from.
  const std::string path = LevelPath() + entry.GetName() + platform::kPathSeparator;
  plan_.levels.push_back(std::make_unique<EEntryList>());
  plan_.levelPaths.push_back(path);
  plan_.levelNames.emplace_back(entry.GetName());
  open_.push_back(step.index);
}

// Must match an earlier EnterLevel, as LevelPath needs open_ to hold the root. The level itself
// stays in the plan.
void PlanRevision::LeaveLevel() {
  PackStep step;
  step.kind = PackStep::leaveLevel;
  plan_.steps.push_back(step);
  open_.pop_back();
}

bool PlanRevision::KeepWhole(const EArchiveEntry& entry) {
  if (platform::InterruptExitCode() != 0) return false;
  const char* name = entry.GetName();
  // An entry a failed pack never wrote stays so; readers report it.
  if (entry.recordPosition == 0 && !entry.damaged && !entry.nameClash) {
    AddEntry(entry);
    return true;
  }
  if (!entry.IsDirectory()) {
    if (AddCopy(entry, name, nullptr)) return true;
    Say(msgRecordNotKept, (LevelPath() + name).c_str());
    return false;
  }
  EEntryList below;
  // Descends before EnterLevel, so a failure here leaves no level open in the plan.
  if (source_.DescendFile(name, nullptr) != resultSuccess) {
    Say(msgRecordNotKept, (LevelPath() + name).c_str());
    return false;
  }
  bool kept = source_.GetEntries(below) == resultSuccess;
  EnterLevel(entry);
  // The first failure ends the loop but not the function: LeaveLevel and AscendFile still run, so
  // each caller up the recursion finds its own level.
  for (unsigned i = 0; kept && i < below.GetSize(); ++i) kept = KeepWhole(*below[i]);
  LeaveLevel();
  (void)source_.AscendFile();  // reading: nothing is written
  return kept;
}
