// EArchiverApp: the options of one run of the archiver, the parser that
// fills them from the command line, and the packing and extraction flows.
#ifndef TESSARC_APP_ARCHIVER_APP_H_
#define TESSARC_APP_ARCHIVER_APP_H_

#include <cstdint>

#include "archive/archive_format.h"
#include "base/object.h"
#include "base/strings.h"

class EEntryList;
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
  // dropped. The next two arguments are source and destination; when
  // packing from a list file one alone is the destination. Returns null when
  // the command line is usable (also whenever "/?" is given without a syntax
  // error), else the message to print (a ConsolePrint format without
  // conversions). The option strings copy what they need from argv.
  const char16_t* ParseCommandLine(int argc, const char* const* argv);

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
  // the archive, refuses files that the 32-bit format cannot hold and names
  // that the archive cannot tell apart, and fails when the archive could not
  // be written in full.
  int Pack();
  // Extract extracts the archive source into the existing directory
  // destination, each file with the password of the list file's item of its
  // name in the matching level, or else the "/pass" password. Stops at the
  // first failure; a file that fails its checksum is deleted. Entry names
  // that would leave the target directory are refused.
  int Extract();

  // The steps of the flows.

  // Adds the matches of pattern (absolute) to the current node of list:
  // files with their full path, this run's encode type and the "/pass"
  // password or, under "/gp", a password of their own; under "/d" the
  // subdirectories that match, each with everything inside. Matches come in
  // code page 932 byte order. A name that an earlier item of the level has
  // apart from the case of a to z (the archive could not tell the two
  // apart), and names the code page cannot hold, are left out, printed and
  // remembered: the pack then fails. A subdirectory that cannot be read
  // (its path too long, say) is printed and remembered the same way. Returns
  // 1 when a password could not be made, or a subdirectory lies deeper than
  // an archive can hold (depth counts the levels above pattern's), having
  // printed so.
  ResultCode WalkPattern(EFileList& list, const char* pattern, unsigned depth = 0);
  // A new password of 8 to 23 characters drawn from the system's secure
  // random source; empty when that source failed.
  EString GeneratePassword();
  // Fills the empty list entries from node's items: directories by name,
  // files with their last-write time. A file whose times cannot be queried
  // is reported and gets no entry, nor does an item whose name an earlier
  // entry already has (letters a to z compared ignoring case): the archive
  // could not tell the two apart; PackLevel reports such items.
  void BuildEntryList(const EFileListNode& node, EEntryList& entries);
  // Writes the items of list's current node into the archive's current
  // level, subdirectories recursively, printing progress and completion
  // lines. Returns 1 at the first failure, having printed it; items that
  // are refused on their own (too large, name taken) are reported and
  // skipped, and the pack fails at its end.
  ResultCode PackLevel(ZELKAArchive& archive, EFileList& list);
  // Extracts the archive's current level into the directory target (which
  // ends with a separator). list, when not null, has its cursor on the node
  // that matches the level. Returns 1 at the first failure, having printed
  // it.
  ResultCode ExtractLevel(ZELKAArchive& archive, EFileList* list, const EString& target);
  // The first item of node, file or directory, whose path's file-name part
  // equals name with letters a to z compared ignoring case; null if none.
  static EFileListItem* FindListItem(const EFileListNode& node, const char* name);

  // The options record, with its defaults.
  bool showUsage = false;          // "/?"
  bool isPack = true;              // "/p" sets, "/x" clears
  bool allowRawFallback = true;    // "/r" clears
  bool generatePasswords = false;  // "/gp"
  bool includeSubdirs = false;     // "/d"
  bool hasListFile = false;        // "/l"
  bool measureTime = false;        // "/time"
  uint32_t encodeType = encodeZelkaCode;  // "/raw", "/zelka", "/bshf", "/zelka_bshf"
  EString password;                // "/pass"
  EString listFile;                // "/l"
  EString source;                  // archive to extract, or pattern to pack
  EString destination;             // target directory, or archive to create

 private:
  // One file item of PackLevel, with the fallback to storing it
  // uncompressed.
  ResultCode PackFile(ZELKAArchive& archive, EFileListItem& item);
  // Copies total bytes of file (at path, entry name) into the archive's
  // open entry in chunks, counting them in *done; 1 when the archive took
  // fewer, having printed it.
  ResultCode CopyIntoArchive(ZELKAArchive& archive, VRBFileObject& file, const char* path,
                             const char* name, unsigned total, bool showProgress, unsigned* done);
  // One file entry of ExtractLevel.
  ResultCode ExtractFile(ZELKAArchive& archive, EFileList* list, const char* name,
                         uint32_t encodeType, const EString& target);
  // Prints, once per pack, that the archive could not be written in full.
  void ReportArchiveFailure();

  // Set when the pack left something out that it could not store; the
  // pack then fails after writing everything else.
  bool packIncomplete_ = false;
  // Set once a failed write of the archive has been reported.
  bool archiveFailureReported_ = false;
};

#endif  // TESSARC_APP_ARCHIVER_APP_H_
