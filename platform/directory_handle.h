// Open directories, and the files and subdirectories made relative to them,
// so that no symbolic link (or, on Windows, reparse point) inside a tree, nor
// one swapped in meanwhile, can redirect a write outside it. Also the
// identity of files, so that a flow can tell a file it is writing or reading
// by what it is rather than by its name. Names are single components in code
// page 932.
#ifndef TESSARC_PLATFORM_DIRECTORY_HANDLE_H_
#define TESSARC_PLATFORM_DIRECTORY_HANDLE_H_

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace platform {

// An open directory, or null.
struct OpenDirectory;
using DirectoryHandle = OpenDirectory*;

// Opens the directory path (the empty path is the current directory),
// following links in it: a user may name a link to a directory on purpose.
// Null when it is missing, not a directory or cannot be opened.
DirectoryHandle DirectoryOpen(const char* path);

// Opens the subdirectory name of parent, creating it first when it is
// missing and create is set. Null when name is a link (to anything), is not
// a directory, cannot be created or opened, or parent is null. Never follows
// a link.
DirectoryHandle DirectoryOpenChild(DirectoryHandle parent, const char* name, bool create,
                                   NameText text = nameCodePage);

// Whether name can be given to the calls below as one component in text:
// not empty, ".", "..", nor holding a separator or a zero byte, and (in the
// system's text) convertible where the system converts.
bool IsUsableName(const std::string& name, NameText text);

// Closes a directory; null is ignored.
void DirectoryClose(DirectoryHandle directory);

// What the entry name of directory is, without following a link: pathLink
// for a link (also a dangling one) or, on Windows, any reparse point.
enum EntryKind {
  entryMissing,
  entryFile,
  entryDirectory,
  entryLink,
  entryOther,    // a device, FIFO or socket
  entryUnknown,  // the system cannot tell
};
EntryKind DirectoryEntryKind(DirectoryHandle directory, const char* name,
                             NameText text = nameCodePage);
// True when directory holds no entry now; false when it holds one or that
// cannot be told (always on Windows). A caller that alone adds entries to
// it then knows, for the names it has not used, what DirectoryEntryKind
// would tell without asking.
bool DirectoryIsEmpty(DirectoryHandle directory);

// The prefix of every temporary file: a user who finds one left by a
// process that was killed can tell what made it.
constexpr char kTemporaryPrefix[] = ".tessarc-";

// Creates a new, empty file in directory under a name that did not exist
// (kTemporaryPrefix and random letters), open for reading and writing,
// readable and writable by its owner only, not inherited by programs the
// process starts, and stores its name in *name. kInvalidFile when it cannot
// be created.
FileHandle DirectoryCreateTemporary(DirectoryHandle directory, std::string* name);

// Creates a new, empty file in directory that has no name yet (it goes when
// closed unless DirectoryNameUnnamed named it), open for reading and
// writing, readable and writable by its owner only, not inherited by
// programs the process starts. kInvalidFile where the system or the file
// system has no such files (always on Windows): DirectoryCreateTemporary
// then serves.
FileHandle DirectoryCreateUnnamed(DirectoryHandle directory);
// Gives file (made by DirectoryCreateUnnamed in directory, still open) the
// name to there. With replace, a file or a link by that name is replaced
// atomically (the link itself) as DirectoryRename does; without, anything by
// the name makes it fail. False, nothing by the name changed, when to is a
// directory or the system refuses.
[[nodiscard]] bool DirectoryNameUnnamed(DirectoryHandle directory, FileHandle file, const char* to,
                                        bool replace, NameText toText = nameCodePage);

// Gives the file from (a file made by DirectoryCreateTemporary) the final
// name to in the same directory, atomically replacing a file or a link
// there (the link itself; what it points to is never touched). False, with
// both names as they were, when to is a directory or the system refuses.
// On Windows from must have been closed first.
[[nodiscard]] bool DirectoryRename(DirectoryHandle directory, const char* from, const char* to,
                                   NameText toText = nameCodePage);
// DirectoryRename that never replaces: false, with both names as they were,
// when anything (a link included) has the name to already.
[[nodiscard]] bool DirectoryRenameNew(DirectoryHandle directory, const char* from, const char* to,
                                      NameText toText = nameCodePage);

// Removes the file or link name of directory (never a directory). False when
// it cannot be removed.
[[nodiscard]] bool DirectoryRemove(DirectoryHandle directory, const char* name);

// Gives a file made by DirectoryCreateTemporary the access an ordinary new
// file gets (on POSIX 0666 less the process's file-creation mask).
[[nodiscard]] bool FileSetOrdinaryAccess(FileHandle file);

// What tells one file apart from every other file of the system while it
// exists: device and inode on POSIX, volume serial number and file index on
// Windows.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && index == other.index;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of an open file. False when the system cannot tell it.
[[nodiscard]] bool FileGetIdentity(FileHandle file, FileIdentity* identity);
// The identity of what path names, following links. False when it is
// missing or the system cannot tell it.
[[nodiscard]] bool PathGetIdentity(const char* path, FileIdentity* identity);
// The identity of the entry name of directory, not following a link. False
// when it is missing or the system cannot tell it.
[[nodiscard]] bool DirectoryEntryIdentity(DirectoryHandle directory, const char* name,
                                          FileIdentity* identity, NameText text = nameCodePage);

// What extraction restores besides a file's bytes. Every call acts on an
// open file or directory, or on an entry of a held directory without
// following a link, so none of them can be sent elsewhere by a link.

// Sets the access bits (mode & 0777; set-user-ID, set-group-ID and sticky
// are never set) of an open file or directory. On Windows a file without
// its owner's write bit becomes read-only; a directory is left as it is.
[[nodiscard]] bool FileSetAccess(FileHandle file, uint32_t mode);
[[nodiscard]] bool DirectorySetAccess(DirectoryHandle directory, uint32_t mode);
// Sets the last-modification time (and the last-access time to the same)
// of an open file or directory: seconds since 1970-01-01 UTC and
// nanoseconds (as fine as the system keeps them).
[[nodiscard]] bool FileSetModified(FileHandle file, int64_t seconds, uint32_t nanoseconds);
[[nodiscard]] bool DirectorySetModified(DirectoryHandle directory, int64_t seconds,
                                        uint32_t nanoseconds);
// Sets the time of the entry name itself: a link's own time, never its
// target's.
[[nodiscard]] bool DirectorySetEntryModified(DirectoryHandle directory, const char* name,
                                             NameText text, int64_t seconds, uint32_t nanoseconds);
// Whether the system can make symbolic links (false on Windows, where
// extraction writes a link as a small file naming its target).
bool SystemMakesLinks();
// Creates the symbolic link name in directory pointing at target (the
// system's bytes, kept exactly; never resolved here), under a temporary name
// first and then renamed into place, atomically replacing a file or a link
// there, never a directory. False when it cannot be made.
[[nodiscard]] bool DirectoryCreateLink(DirectoryHandle directory, const char* name, NameText text,
                                       const std::string& target);

}  // namespace platform

#endif  // TESSARC_PLATFORM_DIRECTORY_HANDLE_H_
