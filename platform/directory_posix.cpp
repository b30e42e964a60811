// File-system services of the flows over POSIX directories.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/wildcard_match.h"

namespace platform {

namespace {

enum MatchKind { matchSkipped, matchFile, matchDirectory, matchLink, matchDangling, matchSpecial };

MatchKind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return matchFile;
  if (S_ISDIR(st.st_mode)) return matchDirectory;
  return matchSpecial;
}

// Looks at the entry without opening it; a link as links says. *own is
// the entry's own status (a link's, not what it points to).
MatchKind Classify(int directory, const char* name, LinkMode links, bool* isLink,
                   struct stat* own) {
  *isLink = false;
  if (fstatat(directory, name, own, AT_SYMLINK_NOFOLLOW) != 0) return matchSkipped;
  if (!S_ISLNK(own->st_mode)) return KindOf(*own);
  *isLink = true;
  if (links == linksAsLinks) return matchLink;
  struct stat st;
  if (fstatat(directory, name, &st, 0) != 0) {
    return links == linksFollowed && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
               ? matchDangling
               : matchSkipped;
  }
  const MatchKind kind = KindOf(st);
  return links == linksToFilesOnly && kind != matchFile ? matchSkipped : kind;
}

// What st describes, as GetEntryStatus reports it (a link's target is read
// apart).
void FillStatus(const struct stat& st, EntryStatus* status) {
  status->mode = static_cast<uint32_t>(st.st_mode);
  status->modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  status->modifiedNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  status->size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  status->linkTarget.clear();
  status->identity.volume = static_cast<uint64_t>(st.st_dev);
  status->identity.index = static_cast<uint64_t>(st.st_ino);
  status->hasOwner = true;
  status->userId = static_cast<uint32_t>(st.st_uid);
  status->groupId = static_cast<uint32_t>(st.st_gid);
  status->linkCount = static_cast<uint64_t>(st.st_nlink);
  status->allocated = st.st_blocks > 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
  status->deviceMajor = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? major(st.st_rdev) : 0;
  status->deviceMinor = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? minor(st.st_rdev) : 0;
}

// The code page form of a system name, only when converting it back gives
// the same name: a name that two system names share would open the wrong
// file.
bool ToCodePageName(const char* name, std::string* out) {
  std::string back;
  return SystemToCodePage(name, strlen(name), out) &&
         CodePageToSystem(out->data(), out->size(), &back) && back == name;
}

}  // namespace

bool MakeAbsolutePath(const char* path, std::string* out) {
  if (path[0] == '/' || path[0] == '\\') {
    *out = path;
    return true;
  }
  if (!FileFullPath(".", out)) return false;  // the current directory
  if (out->empty() || out->back() != '/') *out += '/';
  *out += path;
  return true;
}

PathKind GetPathKind(const char* path) {
  std::string name;
  if (!ToSystemPath(path, &name)) return pathUnknown;
  struct stat st;
  if (stat(name.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? pathMissing : pathUnknown;
  }
  if (S_ISREG(st.st_mode)) return pathFile;
  if (S_ISDIR(st.st_mode)) return pathDirectory;
  return pathOther;
}

bool MatchesWildcard(const char* pattern, const char* name) {
  return wildcard::Match<wildcard::CodePageText>(pattern, name);
}

bool FindMatches(const char* pattern, std::vector<DirectoryMatch>* matches,
                 std::vector<std::string>* unrepresentable, LinkMode links,
                 bool keepUnrepresentable, const char* systemDirectoryName, bool withSpecial) {
  matches->clear();
  unrepresentable->clear();
  const size_t cut = wildcard::FileNameOffset(pattern);
  const std::string directory(pattern, cut);
  const char* spec = pattern + cut;
  std::string systemDirectory = ".";
  if (systemDirectoryName != nullptr) {
    systemDirectory = systemDirectoryName;
  } else if (!directory.empty() && !ToSystemPath(directory.c_str(), &systemDirectory)) {
    return false;
  }
  // Names that the code page cannot hold are matched in the system's text,
  // only to be reported.
  std::string systemSpec;
  const bool specInSystemText = CodePageToSystem(spec, strlen(spec), &systemSpec);

  // O_NONBLOCK: should the path name a FIFO after all, opening it never waits.
  int fd = open(systemDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    close(fd);
    return false;
  }
  std::string name;
  while (const dirent* entry = readdir(stream)) {
    const char* systemName = entry->d_name;
    if (strcmp(systemName, ".") == 0 || strcmp(systemName, "..") == 0) continue;
    const bool representable = ToCodePageName(systemName, &name);
    const bool matched = representable ? wildcard::Match<wildcard::CodePageText>(spec, name.c_str())
                                       : specInSystemText && wildcard::Match<wildcard::SystemText>(
                                                                 systemSpec.c_str(), systemName);
    if (!matched) continue;
    bool isLink;
    struct stat own;
    const MatchKind kind = Classify(fd, systemName, links, &isLink, &own);
    if (kind == matchSkipped || (kind == matchSpecial && !withSpecial)) continue;
    if (!representable) {
      name = SystemToCodePageForDisplay(systemName, strlen(systemName));
      if (!keepUnrepresentable) {
        unrepresentable->push_back(name);
        continue;
      }
    }
    DirectoryMatch match;
    match.name = name;
    match.isDirectory = kind == matchDirectory;
    match.isLink = isLink;
    match.isDangling = kind == matchDangling;
    match.isSpecial = kind == matchSpecial;
    if (keepUnrepresentable) match.systemName = systemName;
    match.representable = representable;
    match.statusKnown = !isLink;
    if (!isLink) FillStatus(own, &match.status);
    matches->push_back(std::move(match));
  }
  closedir(stream);
  std::sort(unrepresentable->begin(), unrepresentable->end());
  // std::string compares its bytes as unsigned char: code page 932 byte order.
  std::sort(matches->begin(), matches->end(),
            [](const DirectoryMatch& a, const DirectoryMatch& b) { return a.name < b.name; });
  return true;
}

bool GetEntryStatus(const char* path, NameText text, bool followLinks, EntryStatus* status) {
  // This thread's scratch text, reused: a status per file makes no heap
  // block of its own.
  static thread_local std::string name;
  struct stat st;
  if (path == nullptr) return false;
  if (text == nameSystem) {
    name = path;
  } else if (!ToSystemPath(path, &name)) {
    return false;
  }
  if ((followLinks ? stat(name.c_str(), &st) : lstat(name.c_str(), &st)) != 0) {
    return false;
  }
  FillStatus(st, status);
  if (!S_ISLNK(st.st_mode)) return true;
  // A target may change meanwhile: read until it fits.
  std::string target(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256, '\0');
  for (;;) {
    const ssize_t n = readlink(name.c_str(), &target[0], target.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  status->linkTarget = target;
  return true;
}

bool MakeDirectory(const char* path) {
  std::string name;
  return ToSystemPath(path, &name) && mkdir(name.c_str(), 0777) == 0;
}

bool RemoveFile(const char* path) {
  std::string name;
  return ToSystemPath(path, &name) && unlink(name.c_str()) == 0;
}

}  // namespace platform
