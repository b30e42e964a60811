#include "app/update_flow.h"

#include <cstring>
#include <unordered_map>
#include <utility>

#include "app/failure.h"
#include "app/messages.h"
#include "app/plan_revision.h"
#include "archive/entry.h"
#include "archive/entry_extra.h"
#include "archive/file_list.h"
#include "archive/zelka_archive.h"
#include "platform/directory.h"
#include "platform/interrupt.h"
#include "platform/path.h"

namespace {

bool AllZero(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Whether the file the walk planned as walked is the one stored as stored,
// by the size and modification time their entries record: the block's
// time to the nanosecond where both have one, else the entry's fileTime.
// A stored link, or a block that cannot be read, is never the same.
bool Unchanged(const EArchiveEntry& walked, const EArchiveEntry& stored) {
  if (stored.IsDirectory() || walked.fileSize != stored.fileSize) return false;
  EntryExtra now, before;
  if (stored.extraLength != 0 && !DecodeEntryExtra(stored.extraData, stored.extraLength, &before)) {
    return false;
  }
  if (before.IsLink()) return false;
  const bool nowKnown =
      walked.extraLength == 0 || DecodeEntryExtra(walked.extraData, walked.extraLength, &now);
  if (nowKnown && now.hasModified && before.hasModified) {
    return now.modifiedSeconds == before.modifiedSeconds &&
           now.modifiedNanoseconds == before.modifiedNanoseconds;
  }
  return !AllZero(walked.fileTime, kFileTimeSize) &&
         std::memcmp(walked.fileTime, stored.fileTime, kFileTimeSize) == 0;
}

// The name of a walked step's entry: a directory's path is its name.
const char* StepName(const PackStep& step) {
  switch (step.kind) {
    case PackStep::enterLevel:
      return step.item->path.GetText();
    case PackStep::storeFile:
    case PackStep::storeLink:
      return step.item->GetStoredName();
    default:
      return nullptr;
  }
}

}  // namespace

// One entry of the walk's level: its first step (a directory's enter
// step), its planned entry and the source's entry of its name.
struct UpdateFlow::Unit {
  size_t first = 0;
  const EArchiveEntry* walked = nullptr;
  const EArchiveEntry* matched = nullptr;
};

int UpdateFlow::Run() {
  // The passwords of copied entries are not known: a list of them would lie.
  if (options_.generatePasswords || (!options_.source.IsEmpty() && !options_.listFile.IsEmpty())) {
    Say(msgUpdateRefusesList);
    return exitFatal;
  }
  PackFlow pack(options_);
  if (platform::GetPathKind(options_.destination.GetText()) == platform::pathMissing) {
    return pack.Run();
  }
  return pack.Run(this);
}

ResultCode UpdateFlow::Revise(const PackFlow& flow, PackPlan& plan, OpenedArchive** source) {
  if (!archive_.Open(options_.destination)) {
    Say(msgArchiveUnchanged, options_.destination.GetText());
    return resultGeneralError;
  }
  flow_ = &flow;
  patternName_ = EString(flow.Pattern().c_str()).GetFileName();
  PackPlan walked = std::move(plan);
  plan = PackPlan();
  PlanRevision revision(archive_.Archive(), plan);
  revision_ = &revision;
  plan_ = &plan;
  size_t at = 0;
  const bool merged = MergeLevel(walked, &at, true, true);
  revision_ = nullptr;
  if (!merged) {
    if (platform::InterruptExitCode() == 0) {
      Say(msgArchiveUnchanged, options_.destination.GetText());
    }
    return resultGeneralError;
  }
  if (syncSkipped_) Say(msgSyncSkipped);
  *source = &archive_;
  return resultSuccess;
}

bool UpdateFlow::MergeLevel(const PackPlan& walked, size_t* at, bool sourceHere, bool root) {
  if (platform::InterruptExitCode() != 0) return false;
  ZELKAArchive& source = revision_->Source();
  EEntryList stored;
  if (sourceHere && source.GetEntries(stored) != resultSuccess) return false;
  // The walk's entries of this level, each matched with the source's entry
  // of its name (the archive's look-up: a to z folded).
  const size_t level = *at == 0 ? 0 : walked.steps[*at - 1].index;
  const EEntryList& planned = *walked.levels[level];
  std::vector<Unit> units;
  std::unordered_map<const EArchiveEntry*, size_t> unitOf;
  size_t i = *at;
  while (i < walked.steps.size() && walked.steps[i].kind != PackStep::leaveLevel) {
    Unit unit;
    unit.first = i;
    const PackStep& step = walked.steps[i];
    if (step.kind == PackStep::enterLevel) {
      for (size_t depth = 0;; ++i) {
        const PackStep::Kind kind = walked.steps[i].kind;
        if (kind == PackStep::enterLevel) ++depth;
        if (kind == PackStep::leaveLevel && --depth == 0) break;
      }
    }
    ++i;
    if (const char* name = StepName(step)) {
      unit.walked = planned.FindEntry(name);
      unit.matched = stored.FindEntry(name);
      if (unit.matched != nullptr && !unitOf.emplace(unit.matched, units.size()).second) {
        unit.matched = nullptr;  // a name one entry cannot match twice
      }
    }
    units.push_back(unit);
  }
  *at = i + 1;  // past the level's leave step
  // An entry the walk did not find stays after the one before it.
  std::vector<std::vector<const EArchiveEntry*>> gone(units.size() + 1);
  size_t anchor = 0;
  for (unsigned e = 0; e < stored.GetSize(); ++e) {
    const auto found = unitOf.find(stored[e]);
    if (found != unitOf.end()) {
      anchor = found->second + 1;
    } else {
      gone[anchor].push_back(stored[e]);
    }
  }
  for (size_t u = 0; u <= units.size(); ++u) {
    if (u > 0 && !EmitUnit(walked, units[u - 1])) return false;
    for (const EArchiveEntry* entry : gone[u]) {
      if (!EmitGone(*entry, root)) return false;
    }
  }
  return true;
}

bool UpdateFlow::EmitUnit(const PackPlan& walked, const Unit& unit) {
  const PackStep& step = walked.steps[unit.first];
  const EArchiveEntry* matched = unit.matched;
  ZELKAArchive& source = revision_->Source();
  switch (step.kind) {
    case PackStep::report:
      revision_->AddReport(walked.refusals[step.index]);
      return true;
    case PackStep::leaveLevel:
    case PackStep::copyRecord:
      return true;  // not in a walk's plan
    case PackStep::storeLink:
      if (unit.walked != nullptr) revision_->AddEntry(*unit.walked);
      revision_->AddStep(step);
      return true;
    case PackStep::enterLevel: {
      if (unit.walked == nullptr) return false;  // memory ran out
      const bool sourceBelow = matched != nullptr && matched->IsDirectory() &&
                               source.DescendFile(matched->GetName(), nullptr) == resultSuccess;
      if (matched != nullptr && matched->IsDirectory() && !sourceBelow) {
        // Its level cannot be read: packed anew from the tree.
        revision_->AddReport(
            Fail(msgRecordRecoded, revision_->LevelPath() + step.item->path.GetText()));
      }
      revision_->EnterLevel(*unit.walked);
      size_t inner = unit.first + 1;
      const bool merged = MergeLevel(walked, &inner, sourceBelow, false);
      revision_->LeaveLevel();
      if (sourceBelow) (void)source.AscendFile();  // reading: nothing is written
      return merged;
    }
    case PackStep::storeFile:
      break;
  }
  if (unit.walked == nullptr) return true;  // memory ran out: the step fails on it
  if (matched != nullptr && Unchanged(*unit.walked, *matched)) {
    if (revision_->AddCopy(*unit.walked, matched->GetName(), step.item)) return true;
    revision_->AddReport(Fail(msgRecordRecoded, step.item->path.GetText()));
  }
  revision_->AddEntry(*unit.walked);
  PackStep coded = step;
  if (coded.inMemory) {
    coded.index = plan_->jobItems.size();
    plan_->jobItems.push_back(walked.jobItems[step.index]);
    plan_->jobSizes.push_back(walked.jobSizes[step.index]);
  }
  revision_->AddStep(coded);
  return true;
}

bool UpdateFlow::EmitGone(const EArchiveEntry& entry, bool root) {
  if (options_.sync && InScope(entry, root)) {
    // A walk that could not read everything may have missed what is there.
    if (flow_->WalkComplete()) {
      revision_->AddReport(Fail(msgEntryRemoved, revision_->LevelPath() + entry.GetName()));
      ++plan_->removed;
      return true;
    }
    syncSkipped_ = true;
  }
  return revision_->KeepWhole(entry);
}

bool UpdateFlow::InScope(const EArchiveEntry& entry, bool root) const {
  const EntrySelector::LevelName name = EntrySelector::NameOf(entry);
  if (flow_->IsExcluded(name.stored.c_str()) ||
      (!name.real.empty() && flow_->IsExcluded(name.real.c_str()))) {
    return false;
  }
  if (flow_->Pattern().empty()) return true;  // a list file names everything
  if (entry.IsDirectory() && !options_.includeSubdirs) return false;
  if (!root) return true;  // below the pattern, everything is walked
  const char* pattern = patternName_.c_str();
  return platform::MatchesWildcard(pattern, name.stored.c_str()) ||
         (!name.real.empty() && platform::MatchesWildcard(pattern, name.real.c_str()));
}
