// The flows that read an archive: extraction, the listing and the test.
#ifndef TESSARC_APP_READ_FLOWS_H_
#define TESSARC_APP_READ_FLOWS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/extract_pipeline.h"
#include "app/listing.h"
#include "app/messages.h"
#include "app/options.h"
#include "base/strings.h"
#include "platform/directory.h"
#include "platform/directory_handle.h"

class ERawFile;
class EArchiveEntry;
class EEntryList;
struct EntryExtra;
class EFileList;
class VRBFileObject;
class ZELKAArchive;

class ReadFlows {
 public:
  explicit ReadFlows(const ArchiverOptions& options) : options_(options) {}
  ReadFlows(const ReadFlows&) = delete;
  ReadFlows& operator=(const ReadFlows&) = delete;

  // Each returns the exit code, 0 on success and 1 on failure, having
  // printed what went wrong; at the user's request to stop (Ctrl-C, a
  // termination signal) each stops, removing what it had not finished,
  // and returns the exit code of platform::InterruptExitCode.
  //
  // Extract extracts the archive source into the existing directory
  // destination, each file with the password of the list file's item of its
  // name in the matching level, or else the "/pass" password. With
  // selectors, only the entries they select (a directory with everything
  // below it); a selector that selects nothing is reported and fails the
  // run. Stops at the first failure; under "/salvage" goes on after a file
  // whose data fails (or a subdirectory that cannot be read), and fails at
  // the end with their count. Under "/keep" an existing file is named and
  // left as it is. Each file is written under a temporary name and given
  // its name only once verified, so a file that fails leaves what was there
  // untouched. Entry names that would leave the target directory are
  // refused, and nothing is created through a link inside it: a link at a
  // file's name is replaced, one at a subdirectory's name refused. The
  // archive being read is never replaced. What the extra data holds is
  // restored: real names (when safe), permission bits, modification times
  // (directories' after their content; else the time of fileTime) and
  // symbolic links, made as stored and never followed; a mode or time that
  // cannot be set fails the run at its end.
  int Extract();
  // List shows the entries of the archive source, depth-first in archive
  // order: one line per entry (see app/listing.h) and a line of totals, or
  // under "/json" one JSON object per entry and no totals. A subdirectory
  // that cannot be read is reported and left out, and the listing fails.
  int List();
  // Test reads every file of the archive source as extraction does, with
  // the same passwords, writing nothing, and verifies its checksum. Goes on
  // after a failure, naming each failed file by its path with the reason;
  // ends with the counts of files verified, of entries without a checksum
  // (raw files and directories) and of failures. Fails when anything did.
  int Test();

  // Extracts the archive's current level into the directory target (which
  // ends with a separator; the name printed), held open as directory (null
  // when it could not be opened: every file then fails). list, when not
  // null, has its cursor on the node that matches the level; at_ is the
  // level's path from the root, and whole says that every entry of it is
  // selected (else Select decides). Returns 1 at the first failure, having
  // printed it, or at a request to stop; under "/salvage" a file that fails
  // (FileResult fileFailed) or a subdirectory that cannot be read is only
  // counted in failures_, and only the target's failures stop it.
  [[nodiscard]] ResultCode ExtractLevel(ZELKAArchive& archive, EFileList* list,
                                        const EString& target, platform::DirectoryHandle directory,
                                        bool whole);

 private:
  // The password of the file entry name: that of the list's item of its
  // name in the current node when list is not null (null when there is
  // none), else the "/pass" password.
  const char* FilePassword(EFileList* list, const char* name);
  // A directory on the way down an archive: the name it is stored under
  // (by which the archive descends) and the real name of its block where
  // the code page holds it (else empty).
  struct LevelName {
    std::string stored;
    std::string real;
  };

  // Appends the file entries that the pipeline takes (PipelineTakes) of the
  // archive's current level and the levels below, in the order ExtractLevel
  // (or Test) reads them, with their passwords; whole as for ExtractLevel.
  // Where a directory cannot be entered, stops (returning false) unless the
  // run goes on after failures. Leaves the archive's level and the list's
  // cursor as it found them.
  bool GatherExtractJobs(ZELKAArchive& archive, EFileList* list, std::vector<LevelName>& levels,
                         bool whole, std::vector<ExtractPipeline::Job>& jobs);
  // Whether the pipeline decodes the file entry ahead of the flow.
  bool PipelineTakes(const EArchiveEntry& entry) const;
  // The pipeline's result for the file entry that the flow reads next, or
  // null when the flow reads it itself.
  const ExtractPipeline::Result* TakeDecoded(const EArchiveEntry& entry);
  // Starts the workers that decode the archive's files ahead of Extract or
  // Test (wholeArchive: every entry is read, else Select decides); null
  // when the run uses one thread.
  std::unique_ptr<ExtractPipeline> StartDecoding(ZELKAArchive& archive, EFileList* list,
                                                 bool wholeArchive);

  // Opens the archive source for reading over file, printing why when it
  // cannot be: the one opening of Extract, List and Test.
  bool OpenArchive(ERawFile& file, ZELKAArchive& archive);
  // Loads the list file that supplies extraction's passwords into list,
  // printing why when it cannot.
  bool LoadPasswordList(EFileList& list);

  // How reading one file entry's data ended.
  enum DecodeVerdict {
    decodeSound,        // every byte arrived and the checksum held
    decodeCannotOpen,   // its record could not be opened
    decodeDamaged,      // short, or the checksum did not hold
    decodeShortWrite,   // the sink took less than it was given
    decodeInterrupted,  // the user asked the run to stop
  };
  struct Decoding {
    DecodeVerdict verdict = decodeCannotOpen;
    bool complete = false;  // every byte arrived (the completion line is due)
    unsigned done = 0;
    unsigned total = 0;
    double milliseconds = 0;
  };
  // The one path by which extraction and testing read a file entry of the
  // archive's current level (REQUIRES: it has a record): its data goes to
  // sink in chunks, with progress lines unless progress is kNoMessage, from
  // decoded (TakeDecoded) when not null, else from the archive, and its
  // checksum is verified. The progress lines name the file shown.
  Decoding DecodeEntry(ZELKAArchive& archive, const EArchiveEntry& entry, const char* password,
                       VRBFileObject& sink, const char* shown, MessageId progress,
                       const ExtractPipeline::Result* decoded);

  // How one file of an extraction ended.
  enum FileResult {
    fileExtracted,  // also a file kept under "/keep"
    fileFailed,     // its data (or name) failed: "/salvage" goes on
    fileFatal,      // the target or the run failed: the extraction stops
  };
  // One file entry of ExtractLevel, written as outName (in outText) in
  // directory, with the mode and time extra gives (else the time of the
  // entry's fileTime); a link entry is made a link where the system makes
  // them, else it is written as the small file of its data. The lines name
  // it shown (outName as the console shows it). Returns how it ended,
  // having printed what went wrong.
  FileResult ExtractFile(ZELKAArchive& archive, EFileList* list, const EArchiveEntry& entry,
                         const EntryExtra& extra, const char* outName, platform::NameText outText,
                         const char* shown, const EString& target,
                         platform::DirectoryHandle directory);

  // How an entry stands to the selectors of an extraction.
  enum Selected {
    selectedNot,
    selectedOnTheWay,  // a directory that leads to a selector's match
    selectedWhole,     // with everything below it
  };
  // Where entry of the level whose path from the root is at stands; marks
  // the selectors that match it when mark. A selector's component matches
  // the name a level or entry is stored under or the real name its block
  // gives (where the code page holds it: the name the user sees).
  Selected Select(const std::vector<LevelName>& at, const EArchiveEntry& entry, bool mark);
  // Whether the archive's current level, whose path from the root is at,
  // or a level below holds an entry that the selectors select (also true
  // where a level cannot be read: the flow then reports it). Leaves the
  // archive's level as it found it.
  bool SelectsBelow(ZELKAArchive& archive, std::vector<LevelName>& at);

  // Calls visit(listed, list) for every entry of the archive's current
  // level and the levels below, depth-first in archive order; listed holds
  // the entry, its block's fields and its path (parent's path and the
  // entry's name, real where the block holds one, a directory's followed
  // by the separator; storedKnown is false), and list, when not null, has
  // its cursor on the entry's level. A directory is visited before its
  // level is entered; a level that cannot be entered is reported and left
  // out. Returns the number left out; stops early at a request to stop.
  using EntryVisit = std::function<void(ListedEntry&, EFileList*)>;
  unsigned WalkLevels(ZELKAArchive& archive, EFileList* list, const ListedEntry& parent,
                      const EntryVisit& visit);

  // Decodes the files of the running extraction on worker threads; null
  // when it runs on one thread.
  ExtractPipeline* extractPipeline_ = nullptr;
  // An extraction's selectors, split into components, and whether each
  // selected anything.
  struct Selector {
    std::vector<std::string> components;
    bool matched = false;
  };
  std::vector<Selector> selection_;
  // The path from the root of the level ExtractLevel extracts.
  std::vector<LevelName> at_;
  // Files that failed under "/salvage".
  unsigned failures_ = 0;
  // Set when extraction could not give something the mode or time it was
  // stored with: the run then fails at its end.
  bool restoreFailed_ = false;
  // The archive file an extraction reads, when its identity is known.
  bool readingKnown_ = false;
  platform::FileIdentity reading_;

  const ArchiverOptions& options_;
};

#endif  // TESSARC_APP_READ_FLOWS_H_
