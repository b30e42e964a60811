// DeleteFlow: removing entries from an archive ("/delete"), copying the
// rest record for record into a new archive written under a temporary name
// that takes the archive's name only once complete.
#ifndef TESSARC_APP_DELETE_FLOW_H_
#define TESSARC_APP_DELETE_FLOW_H_

#include <vector>

#include "app/extract_plan.h"
#include "app/options.h"
#include "app/pack_plan.h"

class PlanRevision;

class DeleteFlow {
 public:
  explicit DeleteFlow(const ArchiverOptions& options) : options_(options) {}

  // Removes from the archive source the entries the selectors select
  // (extraction's rules: a directory with everything below it), copying
  // the rest record for record, and returns the exit code. A selector that
  // selects nothing is named and the archive is left as it was (1); so is
  // an archive with a damaged record among those kept.
  int Run();

 private:
  bool DeleteLevel(PlanRevision& revision, EntrySelector& selector,
                   std::vector<EntrySelector::LevelName>& at, PackPlan& plan);

  const ArchiverOptions& options_;
};

#endif  // TESSARC_APP_DELETE_FLOW_H_
