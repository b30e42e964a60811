// PackFlow: one run of packing, from the walk of what to pack to the
// archive and the list file it writes.
#ifndef TESSARC_APP_PACK_FLOW_H_
#define TESSARC_APP_PACK_FLOW_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/options.h"
#include "app/pack_pipeline.h"
#include "app/pack_plan.h"
#include "archive/encoder_chain.h"
#include "base/strings.h"
#include "platform/directory.h"

class EEntryList;
class ERawFile;
class OpenedArchive;
class PackFlow;
class EFileList;
class EFileListItem;
class EFileListNode;
class VRBFileObject;
class ZELKAArchive;

// What an update makes of a pack's plan before it is written (PackFlow::Run).
class PlanReviser {
 public:
  virtual ~PlanReviser() = default;
  // Turns plan, what flow's walk found, into the plan written, whose copy
  // steps copy from *source (open for reading; it is closed once the new
  // archive is written, before that takes its name). Returns 1, having
  // printed why, when nothing is to be written.
  [[nodiscard]] virtual ResultCode Revise(const PackFlow& flow, PackPlan& plan,
                                          OpenedArchive** source) = 0;
};

class PackFlow {
 public:
  explicit PackFlow(const ArchiverOptions& options) : options_(options) {}
  PackFlow(const PackFlow&) = delete;
  PackFlow& operator=(const PackFlow&) = delete;

  // Returns the exit code, 0 on success and 1 on failure, having printed
  // what went wrong; at the user's request to stop (Ctrl-C, a termination
  // signal) removes what it had not finished and returns the exit code of
  // platform::InterruptExitCode.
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
  // be written in full. A file that cannot be opened or read when its turn
  // comes is named with the system's reason and left out; the pack goes on
  // with the rest and fails at its end with the count of files not stored.
  // The archive is written under a temporary name in its directory and
  // takes its name only once complete: a pack that could not write it in
  // full (or was interrupted) leaves an earlier archive of that name as it
  // was and removes its own, saying so (with no earlier archive, what it
  // wrote is put in place); the list file likewise, replacing only an
  // earlier list file. The archive is never packed into itself. An earlier
  // archive replaced is named with the number of entries it held. With a
  // reviser, the plan is revised before it is written (an update), and
  // the earlier archive is not named.
  int Run(PlanReviser* reviser = nullptr);

  // Writes plan, whose copy steps copy from source (open for reading,
  // closed here before the new archive takes its name), into the archive
  // destination as Run writes it, without a list file: a deletion. Returns
  // the exit code as Run does.
  int WritePlan(const PackPlan& plan, OpenedArchive& source);

  // Whether the walk read everything it found: no directory left unread,
  // no file refused.
  bool WalkComplete() const { return !packIncomplete_ && notStored_ == 0; }
  // The walk's pattern, made absolute (empty when packing from a list file).
  const std::string& Pattern() const { return pattern_; }
  // True when name matches an "/ex" pattern.
  bool IsExcluded(const char* name) const;

  // Gathers what Run packs (the pattern's walk or the list file) into list
  // and plans it (PackPlan): every refusal, entry and step. Returns 1,
  // having printed why, when the walk or the list file failed or the user
  // asked the run to stop.
  [[nodiscard]] ResultCode MakePlan(EFileList& list, PackPlan& plan);

 private:
  class LevelNames;

  // The steps of Run. CheckRequest refuses what must not start: the
  // password options, a destination that is not an archive, a list file
  // that is the archive or not a list file. Gather fills list from the
  // pattern's walk or the list file, printing what failed. Write writes
  // the archive and the list file under temporary names and puts them in
  // place (or not), returning the exit code; WriteArchive runs the plan
  // into file.
  Failure CheckRequest(bool fromPattern) const;
  [[nodiscard]] ResultCode Gather(bool fromPattern, EFileList& list);
  int Write(bool writesList, EFileList& list, const PackPlan& plan);
  [[nodiscard]] ResultCode WriteArchive(ERawFile& file, const PackPlan& plan);
  // When plan keeps sealed records of the archive it changes: makes their
  // salt and cost those of the files it seals. False when it keeps none.
  bool ContinueSealedFiles(const PackPlan& plan);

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
  // The level WalkPattern walks: its directory as the lines show it, in
  // the system's text when reached by system paths, its depth and the
  // names admitted so far.
  struct WalkLevel;
  // What the walk found of one match, for the item it becomes.
  struct Found {
    std::string systemPath;  // empty: reached by its code page path
    bool followed = false;   // links followed
    bool known = false;      // status was read
    platform::EntryStatus status;
    std::string stored;  // the name it is stored under
    std::vector<uint8_t> extra;
    std::string hardLink;  // a later name of a file stored already: the first's path
  };
  // One match of WalkPattern: left out, or added to list (a directory with
  // everything inside); 1 as WalkPattern returns it.
  [[nodiscard]] ResultCode AddMatch(EFileList& list, WalkLevel& level,
                                    const platform::DirectoryMatch& match);
  // Under "/plain", a link found at shown: stored as the file it leads to
  // (true) or left out, named either way.
  bool KeepPlainLink(const EString& shown, const Found& found);
  // A FIFO, device or socket found at shown: kept (a FIFO or device,
  // unless "/plain"), or named, counted as not stored and left out.
  bool KeepSpecial(const EString& shown, const Found& found);
  // Adds to *block the extended attributes of what path names (in text;
  // links followed when followed), bounded as the block bounds them (those
  // too large are named with shown), unless "/noattr"; and for data (a
  // regular file stored as bytes, of status) with holes, its data extents
  // (the file system's hole map; none when more than a field holds).
  void AddFileSystemFields(const char* shown, const char* path, platform::NameText text,
                           bool followed, const platform::EntryStatus& status, bool data,
                           std::vector<uint8_t>* block);
  [[nodiscard]] ResultCode AddFileMatch(EFileList& list, const EString& shown,
                                        const platform::DirectoryMatch& match, Found& found);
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
  // realName (the system's text) when the stored name is a stand-in; for
  // data (a regular file whose bytes are stored) room for the digest of
  // its bytes, which the archive fills in as it stores them. Empty under
  // "/plain".
  // A hard link to an earlier entry names its path (hardLink, the stored
  // names from the root joined by '/') and stores no data of its own.
  std::vector<uint8_t> MakeExtra(const platform::EntryStatus* status, const std::string& realName,
                                 bool data, const std::string& hardLink = std::string()) const;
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
  // the earlier archive it replaces: such a file is left out. known, when
  // not null, is path's identity as the walk read it (links followed).
  bool IsArchiveItself(const char* path, const platform::FileIdentity* known = nullptr);
  // Plans the items of node (whose names AdmitName has made unique) as the
  // level levels[index] of plan, subdirectories recursively: directories by
  // name, files with their size and last-write time, links uncompressed,
  // each entry with the item's extra data (for an item of a list file made
  // here from the file's status; none under "/plain"). A file that cannot be
  // opened, or is too large for the format, is refused: a report step at its
  // turn, no entry, and it is deleted from node. Returns 1 at a request to
  // stop. path is the level's path as the lines show it.
  [[nodiscard]] ResultCode PlanLevel(EFileListNode& node, const std::string& path, PackPlan& plan);
  // The file of item in PlanLevel: its entry in entries and its step; false
  // when it is refused (a report step instead, counted as not stored).
  bool PlanFile(EFileListItem& item, EEntryList& entries, PackPlan& plan);
  // Runs plan's steps into archive (open on the root level), with the files
  // coded in memory taken from pipeline (null: coded here, in turn).
  // Returns 1 at the first failure that stops the pack (the archive could
  // not be written, a level could not be made, a request to stop), having
  // printed it; a file that cannot be read is left out and the run goes on.
  [[nodiscard]] ResultCode Execute(ZELKAArchive& archive, const PackPlan& plan,
                                   PackPipeline* pipeline);
  // The steps of Execute; each returns 1 only for a failure that stops the
  // pack.
  [[nodiscard]] ResultCode EnterLevel(ZELKAArchive& archive, const PackPlan& plan,
                                      const PackStep& step);
  [[nodiscard]] ResultCode StoreCoded(ZELKAArchive& archive, EFileListItem& item,
                                      const CodedFile& coded);
  // Streams the file of item into the archive as it is read, with the
  // fallback to storing it uncompressed: files above the large-file size.
  [[nodiscard]] ResultCode StreamFile(ZELKAArchive& archive, EFileListItem& item);
  // The encode type a streamed file of total bytes starts with: encodeType,
  // or its fallback when the rules predict it from the file's start (read,
  // then the file is back at its start).
  uint32_t PredictFromStart(ERawFile& file, uint32_t encodeType, uint64_t total);
  // The options' rules for coding files.
  CodingRules Rules() const;
  [[nodiscard]] ResultCode StoreLink(ZELKAArchive& archive, EFileListItem& item);
  // Reports why the file of item is left out, counts it as not stored and
  // leaves its entry never written.
  void LeaveOut(ZELKAArchive& archive, EFileListItem& item, const Failure& why);
  // How storing one file's bytes ended.
  enum StoreOutcome {
    storeDone,
    storeSourceShort,  // the file delivered fewer bytes than its size
    storeFailed,       // the archive could not take them: printed
  };
  // Stores total bytes of file, from its position, as the entry of item in
  // the archive's current level with encodeType: opens the entry's data,
  // copies the bytes in chunks (with progress lines when showProgress),
  // counting them in *done, and closes the data with its checksum.
  StoreOutcome StoreFile(ZELKAArchive& archive, VRBFileObject& file, EFileListItem& item,
                         uint32_t encodeType, uint64_t total, bool showProgress, uint64_t* done);
  // Copies the record of a copy step from copySource_; a damaged one is
  // coded anew from step's item, or, with none, stops the pack.
  [[nodiscard]] ResultCode CopyRecord(ZELKAArchive& archive, const PackPlan& plan,
                                      const PackStep& step);
  // Prints, once per pack, that the archive could not be written in full.
  void ReportArchiveFailure();

  // Set when the pack left something out (a directory it could not read);
  // the pack then fails after writing everything else.
  bool packIncomplete_ = false;
  // "/d", or a directory named as the pattern: matched directories are
  // packed with their trees.
  bool includeSubdirs_ = false;
  // The path inside the archive of each level being written, as the lines
  // show it (ending with a separator); a file's lines show its path.
  std::vector<std::string> shownLevels_;
  std::string ShownPath(EFileListItem& item) const;
  // The names refused so far (RefuseName).
  unsigned notStored_ = 0;
  // The stand-ins made under "/plain", whose real names are lost, and the
  // links it stored as the files they lead to.
  unsigned standIns_ = 0;
  unsigned linksFollowed_ = 0;
  // Under "/follow": the directories the walk is inside, so that a link back
  // into one of them is not followed round.
  std::vector<platform::FileIdentity> walkAncestors_;
  // The stored path of the level the walk is in ('/' after each name), and
  // the stored path of the first name of each file with several names.
  std::string storedPrefix_;
  std::map<std::pair<uint64_t, uint64_t>, std::string> firstNames_;
  // Set once a failed write of the archive has been reported.
  bool archiveFailureReported_ = false;
  // The archive a pack writes (its temporary file) and the one it replaces,
  // when their identities are known.
  bool writingKnown_ = false;
  platform::FileIdentity writing_;
  bool replacedKnown_ = false;
  platform::FileIdentity replaced_;

  // While planning: the stored names of the directories above the level
  // being planned, each followed by '\\' (ZELKAArchive::StoredPath).
  std::string storedLevel_;
  // The archive an update or a deletion copies records from; the records
  // copied and the files coded, for its summary.
  OpenedArchive* copySource_ = nullptr;
  unsigned copied_ = 0;
  unsigned coded_ = 0;
  // Entries the earlier archive a plain pack replaces held (-1: none).
  long long replacedEntries_ = -1;
  std::string pattern_;

  // The coders of the files coded by this thread, kept from file to file.
  EncoderChain coders_;

  const ArchiverOptions& options_;
};

#endif  // TESSARC_APP_PACK_FLOW_H_
