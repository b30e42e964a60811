// PackPlan: everything a pack will do, decided before anything is written
// and frozen while it runs: each level's entries, and the steps in the order
// the archive is written. Items the plan refuses are steps that carry their
// message, printed at their turn, and have no entry.
#ifndef TESSARC_APP_PACK_PLAN_H_
#define TESSARC_APP_PACK_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/failure.h"
#include "archive/entry.h"
#include "archive/zelka_archive.h"

class EFileListItem;

struct PackStep {
  enum Kind : uint8_t {
    enterLevel,  // a directory: DescendFile with the entries of levels[index]
    leaveLevel,  // back to the level above
    storeFile,   // item's file
    storeLink,   // item's symbolic link, as the bytes of its target
    report,      // prints refusals[index]: an item the plan refused
    copyRecord,  // copies[index]: a record copied from the archive an update or
                 // a deletion reads; item, when not null, is the file coded
                 // instead should the record turn out damaged
  };
  Kind kind = storeFile;
  // storeFile: coded in memory (at most the large-file size when planned),
  // index among PackPlan's jobs; else streamed into the archive.
  bool inMemory = false;
  size_t index = 0;
  EFileListItem* item = nullptr;
};

// Steps stay small (a level may hold 100,000 files); what few steps need
// more sits beside them.
struct PackPlan {
  // Each level's entries, the root's first, then in the order entered,
  // each level's path as the lines show it and the name of its entry (the
  // root's empty).
  std::vector<std::unique_ptr<EEntryList>> levels;
  std::vector<std::string> levelPaths;
  std::vector<std::string> levelNames;
  std::vector<PackStep> steps;
  std::vector<Failure> refusals;
  // The files coded in memory, in step order, and their sizes when planned.
  std::vector<EFileListItem*> jobItems;
  std::vector<uint64_t> jobSizes;
  // The records copied, in step order: where each lies in the archive read
  // and the name its entry has there and here.
  struct Copy {
    RecordOrigin origin;
    std::string name;
  };
  std::vector<Copy> copies;
  // Entries of the archive read that the plan leaves out.
  unsigned removed = 0;
};

#endif  // TESSARC_APP_PACK_PLAN_H_
