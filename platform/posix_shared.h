// Helpers that the POSIX files of the platform layer share: the open
// directory behind a DirectoryHandle, names relative to one, and making an
// entry under a temporary name that is then renamed into place.
// Included by *_posix.cpp files only; it carries no OS header.
#ifndef TESSARC_PLATFORM_POSIX_SHARED_H_
#define TESSARC_PLATFORM_POSIX_SHARED_H_

#include <string>

#include "platform/file.h"

namespace platform {

struct OpenDirectory {
  int fd;
};

namespace posix {

// A name as the system takes it; false when it is not one component (empty,
// "." or "..", or holding a '/') or cannot be represented, so that nothing
// relative to a handle ever leaves its directory.
bool ToSystemName(const char* name, std::string* out, NameText text = nameCodePage);

// Makes an entry of directory fd under a new temporary name (make(name)
// returns 0 or sets errno as the system calls do; EEXIST means try another
// name) and renames it to final, replacing a file or link there and never
// a directory. False, with nothing left behind, when either step fails.
template <typename Make>
bool MakeUnderTemporaryName(int fd, const std::string& final, Make make);

// The random part of the temporary names: a new name each call; false when
// the system's random source fails.
bool TemporaryName(std::string* name);
// Renames candidate to final in fd (renameat: a file or link there is
// replaced, a directory refused); removes candidate when that fails.
bool RenameOrRemove(int fd, const std::string& candidate, const std::string& final);
// Whether the last call failed because the name existed (EEXIST).
bool LastErrorWasExists();

template <typename Make>
bool MakeUnderTemporaryName(int fd, const std::string& final, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate;
    if (!TemporaryName(&candidate)) return false;
    if (make(candidate.c_str()) != 0) {
      if (LastErrorWasExists()) continue;
      return false;
    }
    return RenameOrRemove(fd, candidate, final);
  }
  return false;
}

}  // namespace posix
}  // namespace platform

#endif  // TESSARC_PLATFORM_POSIX_SHARED_H_
