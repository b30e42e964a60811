// ExtractFlow: extraction of an archive into a directory, as one plan of
// steps (app/extract_plan.h) executed once, for any number of threads.
#ifndef TESSARC_APP_EXTRACT_FLOW_H_
#define TESSARC_APP_EXTRACT_FLOW_H_

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/archive_reading.h"
#include "app/extract_plan.h"
#include "app/failure.h"
#include "app/options.h"
#include "app/temporary_output.h"
#include "platform/directory_handle.h"
#include "platform/file.h"

class ExtractFlow {
 public:
  explicit ExtractFlow(const ArchiverOptions& options) : options_(options) {}
  ExtractFlow(const ExtractFlow&) = delete;
  ExtractFlow& operator=(const ExtractFlow&) = delete;

  // Extracts the archive source into the existing directory destination,
  // each file with the password of the list file's item of its name in the
  // matching level, or else the "/pass" password, and returns the exit
  // code: 0 on success, 1 on failure (having printed what went wrong), or
  // at the user's request to stop that of platform::InterruptExitCode,
  // having removed what it had not finished. With selectors, only the
  // entries they select (a directory with everything below it); a selector
  // that selects nothing is reported and fails a run that went through the
  // whole archive. Stops at the first failure; under "/salvage" goes on
  // after a file whose data fails (or a subdirectory that cannot be read),
  // and fails at the end with their count. Entries refused on their own
  // (damaged, a name that cannot be used or is shared, a link without a
  // target, an unknown encode type) are named and the run goes on to the
  // next entry, failing at its end. Under
  // "/keep" an existing file is named and left as it is. Each file is
  // written under a temporary name and given its name only once verified,
  // so a file that fails leaves what was there untouched. Entry names that
  // would leave the target directory are refused, and nothing is created
  // through a link inside it: a link at a file's name is replaced, one at a
  // subdirectory's name refused. The archive being read is never replaced.
  // What the extra data holds is restored: real names (when safe),
  // permission bits, modification times (directories' after their content;
  // else the time of fileTime) and symbolic links, made as stored and never
  // followed; a mode or time that cannot be set fails the run at its end.
  // So are owners (by the superuser only), extended attributes (a warning
  // names an entry whose file system refuses some), holes, FIFOs, devices
  // (by the superuser only) and hard links, made only to a file this run
  // wrote; a FIFO, device or hard link that cannot be made is named and
  // fails the run at its end. Every digest of the blocks is verified.
  int Run();

 private:
  // A directory the run is in: the length of its path in path_, held open
  // (null when it could not be: every file below then fails).
  struct Level {
    size_t pathLength = 0;
    platform::DirectoryHandle directory = nullptr;
    std::unique_ptr<HeldDirectory> held;  // owns directory, but for the target's
    // It was empty when entered: nothing is at a name the run has not
    // written (the plan's names differ), so none is looked up first.
    bool empty = false;
  };
  // How one file step ended.
  enum FileResult {
    fileExtracted,  // also a file kept under "/keep"
    fileFailed,     // its data failed: "/salvage" goes on
    fileFatal,      // the target or the run failed: the extraction stops
  };

  // Runs the plan's steps in order from the target's level (levels_);
  // false at the first step that stops the run (or a request to stop),
  // having printed it.
  bool Execute();
  // Each runs step index; false when the run stops there.
  bool Refuse(const ExtractStep& step);
  bool Enter(size_t index, const ExtractStep& step, size_t* next);
  bool Leave(const ExtractStep& step);
  bool File(size_t index, const ExtractStep& step);
  // File step index in the current level's directory: made a link, kept,
  // or written and verified; prints what went wrong.
  FileResult ExtractFile(size_t index, const ExtractStep& step);
  // Writes and verifies file step index (not a link), path as the lines
  // name it, under a temporary name and gives it its name; a failure that
  // the system explains comes back in *failure for the caller to print.
  FileResult WriteFile(size_t index, const ExtractStep& step, const ExtractPipeline::Result* taken,
                       const std::string& path, Failure* failure);
  // Counts a failure that "/salvage" goes on after; false without it.
  bool Salvaged();
  // Remembers where file step index (a linkSource) was written in
  // directory, for the hard links to it.
  void RememberLinkSource(size_t index, const ExtractStep& step,
                          platform::DirectoryHandle directory);
  // Makes hard-link step step in directory (path as the lines name it): a
  // second name of the file its first name's step wrote in this run, found
  // again from the target directory without following a link. What cannot
  // be made is named; the run goes on and fails at its end.
  FileResult MakeHardLink(const ExtractStep& step, platform::DirectoryHandle directory,
                          const std::string& path);

  const ArchiverOptions& options_;
  // The run's plan, its decoder and the archive, while Execute runs.
  const ExtractPlan* plan_ = nullptr;
  StepDecoder* decoder_ = nullptr;
  ZELKAArchive* archive_ = nullptr;
  std::vector<Level> levels_;
  // The names of levels_[1..] as written, and where each file that hard
  // links name was written, by its step.
  std::vector<std::pair<std::string, platform::NameText>> levelNames_;
  struct LinkSource {
    std::vector<std::pair<std::string, platform::NameText>> levels;
    std::string name;
    platform::NameText text = platform::nameCodePage;
    platform::FileIdentity identity;
  };
  std::unordered_map<size_t, LinkSource> linkSources_;
  // The path the lines name of the innermost level (ending with a separator
  // unless empty): kept once, so that deep trees of long names cost memory
  // linear in their depth and longest path.
  std::string path_;
  // Files that failed under "/salvage".
  unsigned failures_ = 0;
  // Set by a refusal that lets the run go on but fails it at its end.
  bool refused_ = false;
  // Set when extraction could not give something the mode or time it was
  // stored with: the run then fails at its end.
  bool restoreFailed_ = false;
  // The archive file being read, when its identity is known.
  bool readingKnown_ = false;
  platform::FileIdentity reading_;
};

#endif  // TESSARC_APP_EXTRACT_FLOW_H_
