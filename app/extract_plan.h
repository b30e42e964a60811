// The plan of a read flow: one walk of an archive's levels (their entry
// lists only, never file data) that makes every decision of an extraction
// or a test before anything is decoded or written, as a flat list of steps
// in the order they run. The flows execute the frozen plan alike with one
// thread or many; the workers decode its decodable steps, taken by index.
#ifndef TESSARC_APP_EXTRACT_PLAN_H_
#define TESSARC_APP_EXTRACT_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/temporary_output.h"
#include "archive/decoder_chain.h"
#include "platform/file.h"

struct ArchiverOptions;
class EArchiveEntry;
class EFileList;
class ZELKAArchive;

// The selectors of an extraction (paths inside an archive whose components
// may hold wildcards, each matching an entry by its stored or its real
// name), as every flow that selects entries applies them.
class EntrySelector {
 public:
  // A directory on the way down: the name it is stored under and the real
  // name of its block where the code page holds it (else empty).
  struct LevelName {
    std::string stored;
    std::string real;
  };
  enum Selected {
    selectedNot,
    selectedOnTheWay,  // a directory that leads to a selector's match
    selectedWhole,     // with everything below it
  };
  // Sets the selectors; returns whether they select everything (none, or
  // one without components: "." or a separator).
  bool Set(const std::vector<std::string>& selectors);
  // Where entry of the level reached through at stands to the selectors;
  // marks those that select it whole when mark.
  Selected Classify(const std::vector<LevelName>& at, const EArchiveEntry& entry, bool mark);
  // Which selectors have marked an entry, one per selector.
  const std::vector<bool>& Matched() const { return matched_; }
  // The level name of a directory entry.
  static LevelName NameOf(const EArchiveEntry& entry);

 private:
  std::vector<std::vector<std::string>> selectors_;
  std::vector<bool> matched_;
};

enum StepKind : uint8_t {
  stepFile,     // a file entry: written (extraction) or verified (test)
  stepEnter,    // a directory: made (extraction) and entered
  stepLeave,    // the end of the directory entered at step partner
  stepRefusal,  // an entry or a level refused: message printed, failure weighed
};

// How a refusal weighs on the run.
enum StepFailure : uint8_t {
  failNone,
  failEnd,      // the run goes on and fails at its end ("/salvage": counted)
  failFile,     // stops the run ("/salvage": counted)
  failStop,     // stops the run, also under "/salvage"
  failCounted,  // a test's failure: counted, the test goes on
};

// The text a refusal's message names; the level's path is the target (for
// a test, the archive's root) followed by the shown names of the levels
// above, each with its separator.
enum StepText : uint8_t {
  textStoredPath,  // the level's path and the entry's stored name
  textShownPath,   // the level's path and the shown name
  textEntryLevel,  // the level's path, the shown name and a separator
  textLevel,       // the level's path
};

// One step. Texts are offsets into the plan's text (ExtractPlan::Text), so
// a step holds no heap block of its own.
struct ExtractStep {
  StepKind kind = stepFile;
  StepFailure failure = failNone;
  StepText text = textStoredPath;
  bool directory = false;  // the entry is a directory
  // Notes printed before the step (extraction), naming textStoredPath: the
  // block was damaged and is not used; the real name is unsafe and the
  // stored name is used instead.
  bool extraDamaged = false;
  bool unsafeRealName = false;
  // Made from the block, never from data: a symbolic link to linkTarget, a
  // second name of the file of step hardLinkStep, or a FIFO or device.
  bool asLink = false;
  enum Made : uint8_t { madeSymbolicLink, madeHardLink, madeSpecial };
  Made made = madeSymbolicLink;
  // A file that a later hard link names: the flow remembers where it is.
  bool linkSource = false;
  // The block maps holes (a file) / holds extended attributes to restore
  // (a file or a directory): the flow reads them from the entry.
  bool sparse = false;
  bool attributes = false;
  uint32_t specialMode = 0;  // madeSpecial: file type and access bits
  uint32_t deviceMajor = 0;
  uint32_t deviceMinor = 0;
  size_t hardLinkStep = 0;
  bool decodable = false;  // workers may decode it ahead of the flow (span)
  platform::NameText outText = platform::nameCodePage;
  MessageId message = kNoMessage;  // a refusal's
  uint32_t encodeType = 0;
  uint64_t fileSize = 0;
  bool hasDigest = false;  // the block's digest of the plain data
  uint64_t digest = 0;
  FileRecordSpan span;
  // The file's password: borrowed from the password list or the options
  // (both outlive the plan); null for none.
  const char* password = nullptr;
  size_t name = 0;        // stored name
  size_t outName = 0;     // extraction: the name written, in outText
  size_t shown = 0;       // as the lines name it
  size_t linkTarget = 0;  // asLink: a symbolic link's target, a hard link's first name
  size_t partner = 0;     // enter: its leave step; leave: its enter step
  FileRestore restore;    // extraction: of a file, or of a directory at its leave
};

class ExtractPlan {
 public:
  ExtractPlan() : text_(1, '\0') {}
  ExtractPlan(ExtractPlan&&) = default;
  ExtractPlan& operator=(ExtractPlan&&) = default;

  const std::vector<ExtractStep>& Steps() const { return steps_; }
  // The text at offset at (0 is the empty text).
  const char* Text(size_t at) const { return text_.c_str() + at; }
  // Whether the selectors select everything (none, or one without
  // components), and which of them matched an entry the extraction reads:
  // one of the options' selectors each.
  bool SelectsAll() const { return selectsAll_; }
  const std::vector<bool>& Matched() const { return matched_; }
  // The number of decodable steps.
  size_t DecodableCount() const { return decodable_; }
  // The text step's message names (StepText) in the level whose path is
  // levelPath (code page 932, ending with a separator unless empty).
  std::string Subject(const ExtractStep& step, const std::string& levelPath) const;

 private:
  friend class Planner;

  std::vector<ExtractStep> steps_;
  // Every text of the steps end to end, each with its terminator: a few
  // growing blocks for a level of many entries, not one per name.
  std::string text_;
  bool selectsAll_ = true;
  std::vector<bool> matched_;
  size_t decodable_ = 0;
};

enum PlanMode {
  planExtraction,  // options' selectors; names chosen and refused as extraction does
  planTest,        // every entry; names are not given, every file is checked
};

// Walks archive (open for reading, at its root) once and returns the plan
// of an extraction or a test of it: each file with the password of the
// list's item of its name in the matching level (passwords not null), else
// the options' "/pass". With workers, the files they may decode are
// decodable, with their records' spans; without, none is (the flow reads
// every file, and no record is looked up twice). Leaves the archive at its
// root. Prints nothing: what a step would print is in the step.
ExtractPlan PlanExtraction(ZELKAArchive& archive, const ArchiverOptions& options,
                           EFileList* passwords, PlanMode mode, bool withWorkers);

#endif  // TESSARC_APP_EXTRACT_PLAN_H_
