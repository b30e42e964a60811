// What a Unix backup keeps of an entry besides its bytes, mode and time:
// owners, extended attributes (access control lists among them), holes of
// sparse files, hard links, FIFOs and devices. Every call that changes
// something acts on an open file or directory, or on an entry of a held
// directory without following a link, so none of them can be sent outside
// the tree by a link. On Windows none of these exists: the queries report
// nothing and the calls that make something fail (SystemKeepsUnixMetadata
// says so).
#ifndef TESSARC_PLATFORM_METADATA_H_
#define TESSARC_PLATFORM_METADATA_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/directory_handle.h"
#include "platform/file.h"

namespace platform {

// Whether the system has owners, extended attributes, hard links, FIFOs
// and devices as POSIX systems do (false on Windows).
bool SystemKeepsUnixMetadata();
// Whether the process may give files to other owners and make devices.
bool RunsAsSuperuser();

// The name of user or group number id; false when the system has none.
// Answers are remembered: a tree of many files by few owners costs few
// look-ups.
[[nodiscard]] bool UserNameOf(uint32_t id, std::string* name);
[[nodiscard]] bool GroupNameOf(uint32_t id, std::string* name);
// The number of the user or group called name; false when there is none.
[[nodiscard]] bool UserIdOf(const std::string& name, uint32_t* id);
[[nodiscard]] bool GroupIdOf(const std::string& name, uint32_t* id);

// Gives an open file or directory, or the entry name of directory itself
// (a link's own owner, never its target's), the owner user and group.
[[nodiscard]] bool FileSetOwner(FileHandle file, uint32_t user, uint32_t group);
[[nodiscard]] bool DirectorySetOwner(DirectoryHandle directory, uint32_t user, uint32_t group);
[[nodiscard]] bool DirectorySetEntryOwner(DirectoryHandle directory, const char* name,
                                          NameText text, uint32_t user, uint32_t group);

// One extended attribute: its full name as the system gives it
// ("user.comment", "system.posix_acl_access") and its value's bytes.
struct ExtendedAttribute {
  std::string name;
  std::string value;
};
// The extended attributes of what path names (in text), of a link itself
// unless followLinks, in the system's order, at most maxCount of them and
// each name and value within maxSize bytes (longer ones are left out and
// counted in *tooLarge). False when the system cannot list them (also
// where the file system has none: *attributes is then empty).
[[nodiscard]] bool ReadAttributes(const char* path, NameText text, bool followLinks,
                                  size_t maxCount, size_t maxSize,
                                  std::vector<ExtendedAttribute>* attributes, unsigned* tooLarge);
// Sets one extended attribute of an open file or directory. False when the
// system or the file system refuses it.
[[nodiscard]] bool FileSetAttribute(FileHandle file, const ExtendedAttribute& attribute);
[[nodiscard]] bool DirectorySetAttribute(DirectoryHandle directory,
                                         const ExtendedAttribute& attribute);

// A stretch of a file that holds data (the rest are holes).
struct DataExtent {
  uint64_t offset;
  uint64_t length;
};
// The data extents of the open file of size bytes, from the file system's
// hole map; false when it has no holes, or the system cannot tell them.
// The file's position is left where it was.
[[nodiscard]] bool FileDataExtents(FileHandle file, uint64_t size,
                                   std::vector<DataExtent>* extents);
// Makes the entry name of to a second name of the entry fromName of from
// (which must not be a link: never followed), under a temporary name first
// and then renamed into place, replacing a file or link there, never a
// directory. False when it cannot be made.
[[nodiscard]] bool DirectoryCreateHardLink(DirectoryHandle from, const char* fromName,
                                           NameText fromText, DirectoryHandle to, const char* name,
                                           NameText text);

// Makes the FIFO or device name in directory (mode gives the kind, FIFO,
// character or block device, and the access bits), a device of the number
// major:minor, under a temporary name first and then renamed into place
// as DirectoryCreateHardLink does. A FIFO gets exactly the access bits; a
// device gets them less the process's file-creation mask (it is never
// opened). False when it cannot be made (a device needs the superuser).
[[nodiscard]] bool DirectoryCreateSpecial(DirectoryHandle directory, const char* name,
                                          NameText text, uint32_t mode, uint32_t major,
                                          uint32_t minor);

}  // namespace platform

#endif  // TESSARC_PLATFORM_METADATA_H_
