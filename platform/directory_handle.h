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
DirectoryHandle DirectoryOpenChild(DirectoryHandle parent, const char* name, bool create);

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
EntryKind DirectoryEntryKind(DirectoryHandle directory, const char* name);

// The prefix of every temporary file: a user who finds one left by a
// process that was killed can tell what made it.
constexpr char kTemporaryPrefix[] = ".tessarc-";

// Creates a new, empty file in directory under a name that did not exist
// (kTemporaryPrefix and random letters), open for reading and writing,
// readable and writable by its owner only, not inherited by programs the
// process starts, and stores its name in *name. kInvalidFile when it cannot
// be created.
FileHandle DirectoryCreateTemporary(DirectoryHandle directory, std::string* name);

// Gives the file from (a file made by DirectoryCreateTemporary) the final
// name to in the same directory, atomically replacing a file or a link
// there (the link itself; what it points to is never touched). False, with
// both names as they were, when to is a directory or the system refuses.
// On Windows from must have been closed first.
bool DirectoryRename(DirectoryHandle directory, const char* from, const char* to);
// DirectoryRename that never replaces: false, with both names as they were,
// when anything (a link included) has the name to already.
bool DirectoryRenameNew(DirectoryHandle directory, const char* from, const char* to);

// Removes the file or link name of directory (never a directory). False when
// it cannot be removed.
bool DirectoryRemove(DirectoryHandle directory, const char* name);

// Gives a file made by DirectoryCreateTemporary the access an ordinary new
// file gets (on POSIX 0666 less the process's file-creation mask).
bool FileSetOrdinaryAccess(FileHandle file);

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
bool FileGetIdentity(FileHandle file, FileIdentity* identity);
// The identity of what path names, following links. False when it is
// missing or the system cannot tell it.
bool PathGetIdentity(const char* path, FileIdentity* identity);
// The identity of the entry name of directory, not following a link. False
// when it is missing or the system cannot tell it.
bool DirectoryEntryIdentity(DirectoryHandle directory, const char* name, FileIdentity* identity);

}  // namespace platform

#endif  // TESSARC_PLATFORM_DIRECTORY_HANDLE_H_
