// EArchiverApp: the options of one run of the archiver, the parser that
// fills them from the command line, and the packing and extraction flows.
#ifndef TESSARC_APP_ARCHIVER_APP_H_
#define TESSARC_APP_ARCHIVER_APP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/extract_pipeline.h"
#include "app/listing.h"
#include "app/messages.h"
#include "app/pack_pipeline.h"
#include "archive/archive_format.h"
#include "base/object.h"
#include "base/strings.h"
#include "platform/directory.h"
#include "platform/directory_handle.h"

class ERawFile;
class EArchiveEntry;
class EEntryList;
struct EntryExtra;
class EFileList;
class EFileListItem;
class EFileListNode;
class VRBFileObject;
class ZELKAArchive;

class EArchiverApp : public VRBObject {
  VRB_DECLARE_CLASS(EArchiverApp, VRBObject)

 public:
  EArchiverApp() = default;
  EArchiverApp(const EArchiverApp&) = delete;
  EArchiverApp& operator=(const EArchiverApp&) = delete;

  // Fills the options from argv[1] to argv[argc - 1] (code page 932 text;
  // argv[0] is the program). Options begin with "/" and end at the first
  // argument that does not, at an argument that begins with "/" and holds a
  // second "/" (an absolute path, never an option), or at "--", which is
  // dropped. Where the command line is shell-style (POSIX), an argument
  // that begins with "-" in an option's place is an option too: "-h" and
  // "--help" ask for the usage, "--version" for the banner alone, and any
  // other is a syntax error. The next two arguments are source and
  // destination; when packing from a list file one alone is the destination;
  // on a shell-style command line more than two are refused (a pattern the
  // shell expanded), except when extracting, where further arguments select
  // entries. "/list" and "/test" take the archive alone. Returns kNoMessage when the command line
  // is usable (also whenever the usage or the version is asked for without a syntax error), else
  // the message to print (it takes no arguments). The option strings copy what they need from argv.
  MessageId ParseCommandLine(int argc, const char* const* argv);

  // The flows; each returns the exit code, 0 on success and 1 on failure,
  // having printed what went wrong.
  //
  // Pack packs the files the pattern source matches (made absolute; with
  // subdirectories under "/d"), or with an empty source the files the list
  // file names, into the archive destination, and with a pattern and a list
  // file writes the list with the passwords used afterwards. It never
  // replaces an existing file that is not an archive, refuses "/gp" with an
  // enciphering encode type but no list file (nobody could learn the
  // passwords), creates the list file readable by its owner only and before
  // the archive, refuses files that the 32-bit format cannot hold, stores
  // names that the archive cannot hold under stand-ins (the real names in
  // the extra data, unless "/plain"), and fails when the archive could not
  // be written in full. The archive is written under a temporary name in
  // its directory and takes its name only once closed (a pack that fails
  // after that still puts what it wrote in place; an interrupted one never
  // does), so an earlier archive there stays intact until then; the list
  // file likewise, replacing only an earlier list file. The archive is never
  // packed into itself.
  int Pack();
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
  //
  // Both flows stop at the user's request (Ctrl-C, a termination signal),
  // removing what they had not finished, and return the exit code of
  // platform::InterruptExitCode.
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

  // The steps of the flows.

  // Adds the matches of pattern (absolute) to the current node of list:
  // files with their full path, this run's encode type and the "/pass"
  // password or, under "/gp", a password of their own; under "/d" the
  // subdirectories that match, each with everything inside. Matches come in
  // code page 932 byte order. Names that "/ex" excludes are left out (a
  // directory is not read). Symbolic links are stored as links (never
  // followed), or under "/follow" as what they point to (a dangling one, or
  // one that leads back into a directory above it, is named and left out).
  // Every name is stored: one the archive cannot hold gets a stand-in
  // (AdmitName). Unless "/plain", each item carries its extra data block
  // (mode, modification time, link target, real name). A subdirectory that
  // cannot be read is printed with the system's reason and remembered: the
  // pack then fails. Names the code page cannot hold are left out, printed
  // and remembered only where the system cannot give their own bytes
  // (Windows). Returns 1 when a password could not be made, or a
  // subdirectory lies deeper than an archive can hold (depth counts the
  // levels above pattern's), having printed so. systemDirectory, when not
  // empty, is pattern's directory in the system's text (ending with a
  // separator), for directories the code page cannot name.
  [[nodiscard]] ResultCode WalkPattern(EFileList& list, const char* pattern, unsigned depth = 0,
                                       const std::string& systemDirectory = std::string());
  // Applies AdmitName to the files of every level of a list loaded from a
  // list file (stand-ins for names the archive cannot hold); a directory
  // item whose name an earlier item of its level has (apart from the case
  // of a to z) is refused (RefuseName) and deleted with everything below
  // it, as it is found by that name. Deletes the items that
  // IsArchiveItself or "/ex" leave out.
  void RefuseUnstorableNames(EFileListNode& node);
  // A new password of 8 to 23 characters drawn from the system's secure
  // random source; empty when that source failed.
  EString GeneratePassword();
  // Fills the empty list entries from node's items (whose names AdmitName
  // has made unique): directories by name, files with their last-write
  // time, each with the item's extra data (for an item of a list file made
  // here from the file's status), none under "/plain". A link is stored
  // uncompressed. A file too large for the format is refused (RefuseName)
  // and deleted from node; a file that cannot be opened gets no entry, and
  // PackLevel then fails on it.
  void BuildEntryList(EFileListNode& node, EEntryList& entries);
  // Writes the items of list's current node into the archive's current
  // level, subdirectories recursively, printing progress and completion
  // lines. Returns 1 at the first failure, having printed it.
  [[nodiscard]] ResultCode PackLevel(ZELKAArchive& archive, EFileList& list);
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

  // The options record, with its defaults.
  bool showUsage = false;          // "/?", "-h", "--help"
  bool showVersion = false;        // "--version"
  bool isPack = true;              // "/p" sets, "/x" clears
  bool allowRawFallback = true;    // "/r" clears
  bool generatePasswords = false;  // "/gp"
  bool includeSubdirs = false;     // "/d"
  bool hasListFile = false;        // "/l"
  bool measureTime = false;        // "/time"
  // "/list": show the archive source's entries instead of packing or
  // extracting; "/json" shows them as one JSON object per line.
  bool listArchive = false;
  bool listJson = false;
  // "/test": decode and verify every file of the archive source, writing
  // nothing.
  bool testArchive = false;
  // "/keep": extraction never replaces an existing file.
  bool keepExisting = false;
  // "/salvage": extraction goes on after a file that fails, and fails at
  // its end.
  bool salvage = false;
  bool plain = false;        // "/plain": no extra data, as readers before it expect
  bool followLinks = false;  // "/follow": store what links point to
  // "/j <count>": files packed or extracted at once, each on a thread of its
  // own; 0 (the default) means as many as the machine has processors, 1
  // the single-threaded flow. The archive and the output are the same for
  // any count.
  unsigned threads = 0;
  uint32_t encodeType = encodeZelkaCode;  // "/raw", "/zelka", "/bshf", "/zelka_bshf"
  EString password;                       // "/pass"
  EString listFile;                       // "/l"
  EString source;                         // archive to extract, or pattern to pack
  EString destination;                    // target directory, or archive to create
  // "/ex <pattern>", repeatable: names (one component, wildcards as in a
  // pattern) that packing leaves out at any depth.
  std::vector<std::string> excludes;
  // Extraction only: the positional arguments after the target directory,
  // each a path inside the archive whose components may hold wildcards.
  std::vector<std::string> selectors;

 private:
  class LevelNames;

  // The one owner of the rules for the names a level may store. A name
  // extraction would refuse (IsExtractableName), one the code page cannot
  // hold (representable false; name then shows it with '?'), and one that
  // an earlier item of the level has apart from the case of a to z (the
  // archive's look-ups fold it) get a stand-in (MakeStandIn); under
  // "/plain", where the real name is then lost, shownPath is named with its
  // stand-in and counted, and the pack fails at its end. Takes the name
  // into taken and returns it.
  std::string AdmitName(LevelNames& taken, const std::string& name, bool representable,
                        const char* shownPath);
  // The extra data of an item: status's mode, time and link target, and
  // realName (the system's text) when the stored name is a stand-in. Empty
  // under "/plain".
  std::vector<uint8_t> MakeExtra(const platform::EntryStatus* status,
                                 const std::string& realName) const;
  // Prints that shownPath was not stored, and why, and counts it: the pack
  // goes on and fails at its end with the count.
  void RefuseName(MessageId why, const char* shownPath);
  // When packing from a pattern, the message that refuses the password
  // options before anything is written, else kNoMessage: "/pass" without a
  // cipher (the password would be ignored), a cipher without a password
  // unless "/gp" makes them, and "/gp" with a cipher but no list file (the
  // passwords would be lost).
  MessageId CheckPasswordOptions() const;
  // True, having printed a note, when path is the archive being written or
  // the earlier archive it replaces: such a file is left out.
  bool IsArchiveItself(const char* path);
  // One file item of PackLevel, with the fallback to storing it
  // uncompressed. A file whose copy failed part-way is cut off again and
  // its entry reset to never written, so that it never looks complete.
  [[nodiscard]] ResultCode PackFile(ZELKAArchive& archive, EFileListItem& item);
  // Stores total bytes of file, from its position, as the entry of item in
  // the archive's current level: opens the entry's data, copies the bytes in
  // chunks (with progress lines when showProgress), counting them in *done,
  // and closes the data with its checksum. Returns 1, having printed why,
  // when any step fails.
  [[nodiscard]] ResultCode StoreFile(ZELKAArchive& archive, VRBFileObject& file,
                                     EFileListItem& item, unsigned total, bool showProgress,
                                     unsigned* done);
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
  // True when name matches an "/ex" pattern.
  bool IsExcluded(const char* name) const;
  // Stores a file that a worker of the pack's pipeline has coded already.
  [[nodiscard]] ResultCode CommitCodedFile(ZELKAArchive& archive, EFileListItem& item,
                                           const PackPipeline::Result& coded);
  // Prints, once per pack, that the archive could not be written in full.
  void ReportArchiveFailure();

  // Set when the pack left something out (a directory it could not read);
  // the pack then fails after writing everything else.
  bool packIncomplete_ = false;
  // The names refused so far (RefuseName).
  unsigned notStored_ = 0;
  // The stand-ins made under "/plain", whose real names are lost.
  unsigned standIns_ = 0;
  // Under "/follow": the directories the walk is inside, so that a link back
  // into one of them is not followed round.
  std::vector<platform::FileIdentity> walkAncestors_;
  // Set once a failed write of the archive has been reported.
  bool archiveFailureReported_ = false;
  // Codes the files of the running pack on worker threads; null when the
  // pack runs on one thread.
  PackPipeline* pipeline_ = nullptr;
  // Decodes the files of the running extraction on worker threads; null
  // when it runs on one thread.
  ExtractPipeline* extractPipeline_ = nullptr;
  // The archive a pack writes (its temporary file) and the one it replaces,
  // when their identities are known.
  bool writingKnown_ = false;
  platform::FileIdentity writing_;
  bool replacedKnown_ = false;
  platform::FileIdentity replaced_;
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
};

#endif  // TESSARC_APP_ARCHIVER_APP_H_
