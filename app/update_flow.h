// UpdateFlow: packing into an existing archive ("/u") without rebuilding
// it: the records of unchanged files are copied as they are. The new
// archive is written under a temporary name and takes the archive's name
// only once complete, so that a failed or interrupted update leaves the
// archive as it was.
#ifndef TESSARC_APP_UPDATE_FLOW_H_
#define TESSARC_APP_UPDATE_FLOW_H_

#include <cstddef>
#include <string>
#include <vector>

#include "app/archive_reading.h"
#include "app/extract_plan.h"
#include "app/options.h"
#include "app/pack_flow.h"
#include "app/pack_plan.h"
#include "base/strings.h"

class PlanRevision;

class UpdateFlow : public PlanReviser {
 public:
  explicit UpdateFlow(const ArchiverOptions& options) : options_(options) {}

  // Returns the exit code as PackFlow::Run does. The walk, its refusals,
  // excludes, stand-ins and extra data are packing's (PackFlow); then each
  // level is merged with the archive's: a file whose entry records the same
  // size and modification time is copied record for record (never decoded:
  // a record found damaged is said and the file coded anew), a new or
  // changed one is coded, an entry the walk did not find is kept as it is
  // unless "/sync" removes it (only where the pattern could have found it,
  // and only when the walk read everything). Kept entries stay after the
  // entry before them; the walk's order holds for the rest, so an archive
  // packed in the walk's order is updated to what packing it anew writes.
  // Refuses "/gp" and a list file to write (the passwords of copied
  // entries are not known). An archive that does not exist is packed anew.
  int Run();

  [[nodiscard]] ResultCode Revise(const PackFlow& flow, PackPlan& plan,
                                  OpenedArchive** source) override;

 private:
  struct Unit;
  // Merges the walk's level whose steps begin at walked.steps[*at] with the
  // source's current level (none when !sourceHere), into the revision's
  // current level; *at ends after the level's leave step. False when the
  // archive must not be written (printed).
  bool MergeLevel(const PackPlan& walked, size_t* at, bool sourceHere, bool root);
  bool EmitUnit(const PackPlan& walked, const Unit& unit);
  bool EmitGone(const EArchiveEntry& entry, bool root);
  // Whether the walk could have found entry (of the root level when root).
  bool InScope(const EArchiveEntry& entry, bool root) const;

  const ArchiverOptions& options_;
  const PackFlow* flow_ = nullptr;
  PlanRevision* revision_ = nullptr;
  PackPlan* plan_ = nullptr;
  OpenedArchive archive_;
  std::string patternName_;  // the pattern's last component
  bool syncSkipped_ = false;
};

#endif  // TESSARC_APP_UPDATE_FLOW_H_
