// ExamineFlow: the flows that read an archive without extracting it, the
// listing and the test.
#ifndef TESSARC_APP_EXAMINE_H_
#define TESSARC_APP_EXAMINE_H_

#include <functional>

#include "app/listing.h"
#include "app/options.h"

class ZELKAArchive;

class ExamineFlow {
 public:
  explicit ExamineFlow(const ArchiverOptions& options) : options_(options) {}
  ExamineFlow(const ExamineFlow&) = delete;
  ExamineFlow& operator=(const ExamineFlow&) = delete;

  // Each returns the exit code, 0 on success and 1 on failure, having
  // printed what went wrong; at the user's request to stop it stops and
  // returns the exit code of platform::InterruptExitCode.
  //
  // List shows the entries of the archive source, depth-first in archive
  // order: one line per entry (see app/listing.h) and a line of totals, or
  // under "/json" one JSON object per entry and no totals. A subdirectory
  // that cannot be read is reported and left out, and the listing fails;
  // so does an entry the archive marked damaged, listed and then named.
  int List();
  // Test reads every file of the archive source as extraction does, with
  // the same passwords and the same plan (app/extract_plan.h), writing
  // nothing, and verifies its checksum. Goes on after a failure, naming
  // each failed file by its path with the reason; ends with the counts of
  // files verified, of entries without a checksum (raw files and
  // directories) and of failures. Fails when anything did.
  int Test();

 private:
  // Calls visit(listed) for every entry of the archive's current level and
  // the levels below, depth-first in archive order; listed holds the entry,
  // its block's fields and its path (the level's path and the entry's name
  // as the name rule gives it, a directory's followed by the separator;
  // storedKnown is false). A directory is visited before its level is
  // entered; a level that cannot be entered is reported and left out.
  // at holds the level's path on entry and again on return: one path for
  // the whole walk, grown and cut back, never a copy per level. Returns the
  // number left out; stops early at a request to stop.
  using EntryVisit = std::function<void(ListedEntry&)>;
  unsigned WalkLevels(ZELKAArchive& archive, ListedEntry& at, const EntryVisit& visit);

  const ArchiverOptions& options_;
};

#endif  // TESSARC_APP_EXAMINE_H_
