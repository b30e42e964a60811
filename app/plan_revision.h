// PlanRevision: the plan of an archive made in part from the records of
// another (an update, a deletion), which copies them record for record: its
// levels, entries and steps, appended in the order they are written, as a
// pack's plan (PackPlan) that PackFlow writes.
#ifndef TESSARC_APP_PLAN_REVISION_H_
#define TESSARC_APP_PLAN_REVISION_H_

#include <cstddef>
#include <string>
#include <vector>

#include "app/failure.h"
#include "app/pack_plan.h"

class EArchiveEntry;
class EFileListItem;
class ZELKAArchive;

class PlanRevision {
 public:
  // Builds into plan (empty; its root level is made here) from source, open
  // for reading at its root; both borrowed.
  PlanRevision(ZELKAArchive& source, PackPlan& plan);

  ZELKAArchive& Source() { return source_; }
  // The path of the level being built as the lines show it (empty for the
  // root, else ending with a separator).
  const std::string& LevelPath() const { return plan_.levelPaths[open_.back()]; }

  // Appends a copy of entry to the level being built (memory that runs out
  // shows when the step fails on it).
  void AddEntry(const EArchiveEntry& entry);
  // Appends step as it is.
  void AddStep(const PackStep& step) { plan_.steps.push_back(step); }
  // Appends a step that prints why.
  void AddReport(Failure why);
  // Appends a copy of entry whose record is copied from the file entry
  // sourceName of the source's current level; item, when not null, is coded
  // instead should the copy find the record damaged. False, appending
  // nothing, when the record is damaged already (GetRecordOrigin).
  bool AddCopy(const EArchiveEntry& entry, const char* sourceName, EFileListItem* item);
  // Appends the directory entry and begins its level: what is appended
  // until LeaveLevel goes into it.
  void EnterLevel(const EArchiveEntry& entry);
  void LeaveLevel();
  // Appends entry of the source's current level as it is: a file with its
  // record copied, an entry a failed pack never wrote without a record, a
  // directory with everything below it (entered in the source and left
  // again). False, having printed the entry, when a record is damaged or a
  // level cannot be read: such an archive is not written.
  [[nodiscard]] bool KeepWhole(const EArchiveEntry& entry);

 private:
  ZELKAArchive& source_;
  PackPlan& plan_;
  std::vector<size_t> open_;  // the levels being built, innermost last
};

#endif  // TESSARC_APP_PLAN_REVISION_H_
