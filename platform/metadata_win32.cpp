// Windows keeps none of what platform/metadata.h describes in the POSIX
// form: the queries report nothing and the calls that make something fail.
#include "platform/metadata.h"

namespace platform {

bool SystemKeepsUnixMetadata() { return false; }
bool RunsAsSuperuser() { return false; }
bool UserNameOf(uint32_t, std::string*) { return false; }
bool GroupNameOf(uint32_t, std::string*) { return false; }
bool UserIdOf(const std::string&, uint32_t*) { return false; }
bool GroupIdOf(const std::string&, uint32_t*) { return false; }
bool FileSetOwner(FileHandle, uint32_t, uint32_t) { return false; }
bool DirectorySetOwner(DirectoryHandle, uint32_t, uint32_t) { return false; }
bool DirectorySetEntryOwner(DirectoryHandle, const char*, NameText, uint32_t, uint32_t) {
  return false;
}

bool ReadAttributes(const char*, NameText, bool, size_t, size_t,
                    std::vector<ExtendedAttribute>* attributes, unsigned* tooLarge) {
  attributes->clear();
  *tooLarge = 0;
  return false;
}
bool FileSetAttribute(FileHandle, const ExtendedAttribute&) { return false; }
bool DirectorySetAttribute(DirectoryHandle, const ExtendedAttribute&) { return false; }

bool FileDataExtents(FileHandle, uint64_t, std::vector<DataExtent>* extents) {
  extents->clear();
  return false;
}

bool DirectoryCreateHardLink(DirectoryHandle, const char*, NameText, DirectoryHandle, const char*,
                             NameText) {
  return false;
}
bool DirectoryCreateSpecial(DirectoryHandle, const char*, NameText, uint32_t, uint32_t, uint32_t) {
  return false;
}

}  // namespace platform
