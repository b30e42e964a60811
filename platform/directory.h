// The file-system services of the packing and extraction flows: absolute
// paths, what a path names, the wildcard search of a directory, directory
// creation and file removal. Paths and names are code page 932 text; '\' and
// '/' both separate components on input.
#ifndef TESSARC_PLATFORM_DIRECTORY_H_
#define TESSARC_PLATFORM_DIRECTORY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/directory_handle.h"
#include "platform/file.h"

namespace platform {

// Puts path into out made absolute by the system's rule: a path that is
// already absolute (on POSIX one that begins with a separator; on Windows one
// with a drive, or a leading '\', which takes the current drive) is kept as
// it is; any other is put behind the current directory and a separator.
// False when the current directory cannot be told or cannot be represented
// in code page 932.
[[nodiscard]] bool MakeAbsolutePath(const char* path, std::string* out);

enum PathKind {
  pathMissing,  // nothing by that name (also a dangling symbolic link)
  pathFile,     // a regular file
  pathDirectory,
  pathOther,    // a device, FIFO or socket
  pathUnknown,  // the system cannot tell (no access, or not representable)
};

// What path names, following symbolic links. Never opens it, so it never
// waits on a FIFO or device.
PathKind GetPathKind(const char* path);

// True when name matches the wildcard pattern (both single components):
// - '*' matches any run of characters, none and '.' included;
// - '?' matches one character, and also none at the end of the name or just
//   before a '.' ("file?.txt" finds "file.txt");
// - a '.' followed by '*' or '?' also matches the end of a name that has no
//   '.' there, so "*.*" matches every name (with or without a dot, and names
//   that begin with one) and "readme.*" matches "readme";
// - every other character matches itself. A double-byte character, and a
//   marked one of platform/shown_text.h, counts as one character. Matching
//   is case-sensitive on POSIX (its file systems are) and ignores case on
//   Windows.
bool MatchesWildcard(const char* pattern, const char* name);

// What packing records of an entry besides its bytes.
struct EntryStatus {
  uint32_t mode = 0;            // POSIX file type and permission bits (on Windows made up)
  int64_t modifiedSeconds = 0;  // last modification, seconds since 1970 UTC
  uint32_t modifiedNanoseconds = 0;
  uint64_t size = 0;       // in bytes (of a file; a link's own for a link)
  std::string linkTarget;  // a link's target as the system's bytes; else empty
  FileIdentity identity;   // of what was examined (POSIX; zero on Windows)
  // The owner (POSIX; none on Windows).
  bool hasOwner = false;
  uint32_t userId = 0;
  uint32_t groupId = 0;
  uint64_t linkCount = 1;  // names the entry has (hard links)
  // Bytes the file system allocated for it (on Windows its size): fewer
  // than its size only for a file with holes.
  uint64_t allocated = 0;
  // A device's number (character and block devices).
  uint32_t deviceMajor = 0;
  uint32_t deviceMinor = 0;
};
// One entry that a wildcard search found.
struct DirectoryMatch {
  std::string name;          // code page 932, a single component
  bool isDirectory = false;  // else a regular file (or, with isLink, a link)
  // A symbolic link (POSIX). With linksAsLinks it is reported as itself
  // (isDirectory false), dangling or not; with linksFollowed as what it
  // points to, or as isDangling when that is missing.
  bool isLink = false;
  bool isDangling = false;
  // With withSpecial (POSIX): a FIFO, device or socket (isDirectory false).
  bool isSpecial = false;
  // With keepUnrepresentable (POSIX): the name's own bytes, and whether name
  // is its exact code page 932 form (else name shows it with '?' for what
  // the code page lacks). Empty on Windows.
  std::string systemName;
  bool representable = true;
  // POSIX, for an entry that is not a symbolic link: its status as
  // GetEntryStatus gives it, read by the search itself (one call per entry
  // saved). Otherwise statusKnown is false.
  bool statusKnown = false;
  EntryStatus status;
};

// How FindMatches treats symbolic links (POSIX; Windows reports what its
// reparse points lead to, as ever).
enum LinkMode {
  linksToFilesOnly,  // a link to a regular file counts as that file; others are left out
  linksAsLinks,      // every link is reported as a link, never followed
  linksFollowed,     // a link counts as what it points to; dangling ones are marked
};

// Replaces matches with the entries of the directory named by pattern's
// directory part (everything up to its last separator; the current directory
// when it has none) whose names match its last component (MatchesWildcard),
// in ascending byte order of their code page 932 names. "." and ".." are
// never reported. Only regular files and directories are (unless
// withSpecial): devices, FIFOs and sockets are left out without being opened. On POSIX a symbolic
// link counts as the regular file it points to; a link to a directory is left out, so a walk down
// the tree never leaves it and never loops through a link cycle. Matching entries whose names code
// page 932 cannot represent are not reported as matches; their names, with '?' for what the code
// page lacks, go to *unrepresentable, for telling the user. Returns false, with neither, when the
// directory cannot be read (also when it does not exist); the system's reason is then
// DescribeLastError's (platform/text.h).
//
// links says how symbolic links count. With keepUnrepresentable (POSIX;
// ignored on Windows) names the code page cannot hold are matches too
// (representable false, systemName set) and *unrepresentable stays empty;
// matches are then sorted by name as shown. A systemDirectory that is not
// null names the directory to search in the system's text (NameText); the
// pattern's directory part is then not used. With withSpecial (POSIX)
// FIFOs, devices and sockets are reported too (isSpecial), still without
// being opened.
[[nodiscard]] bool FindMatches(const char* pattern, std::vector<DirectoryMatch>* matches,
                               std::vector<std::string>* unrepresentable,
                               LinkMode links = linksToFilesOnly, bool keepUnrepresentable = false,
                               const char* systemDirectory = nullptr, bool withSpecial = false);

// The status of what path names; with followLinks a link counts as what it
// points to, else as the link itself (with its target). On Windows the mode
// is 0100644 for a file (0100444 when read-only) and 0040755 for a
// directory. False when path is missing or cannot be examined.
[[nodiscard]] bool GetEntryStatus(const char* path, NameText text, bool followLinks,
                                  EntryStatus* status);

// Creates the directory path (its parent must exist). False when it cannot
// be created, also when something by that name exists already.
[[nodiscard]] bool MakeDirectory(const char* path);

// Deletes the file path. False when it cannot be deleted.
[[nodiscard]] bool RemoveFile(const char* path);

}  // namespace platform

#endif  // TESSARC_PLATFORM_DIRECTORY_H_
