// Owners, extended attributes, holes, hard links and special files over
// POSIX (and the Linux extended attribute and hole calls of the C library).
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/metadata.h"
#include "platform/posix_shared.h"
#include "platform/text.h"

namespace platform {

namespace {

// What the look-ups found, by number and by name; a miss is remembered too.
struct NameCache {
  std::mutex lock;
  std::map<uint32_t, std::pair<bool, std::string>> byId;
  std::map<std::string, std::pair<bool, uint32_t>> byName;
};

NameCache& Users() {
  static NameCache cache;
  return cache;
}
NameCache& Groups() {
  static NameCache cache;
  return cache;
}

// The reentrant look-ups grow their buffer until the entry fits.
bool LookUpUser(uint32_t id, std::string* name) {
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry, *found = nullptr;
    const int error =
        getpwuid_r(static_cast<uid_t>(id), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_name == nullptr) return false;
    *name = found->pw_name;
    return !name->empty();
  }
}
bool LookUpGroup(uint32_t id, std::string* name) {
  std::vector<char> buffer(1024);
  for (;;) {
    struct group entry, *found = nullptr;
    const int error =
        getgrgid_r(static_cast<gid_t>(id), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->gr_name == nullptr) return false;
    *name = found->gr_name;
    return !name->empty();
  }
}
bool LookUpUserId(const std::string& name, uint32_t* id) {
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry, *found = nullptr;
    const int error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) return false;
    *id = static_cast<uint32_t>(found->pw_uid);
    return true;
  }
}
bool LookUpGroupId(const std::string& name, uint32_t* id) {
  std::vector<char> buffer(1024);
  for (;;) {
    struct group entry, *found = nullptr;
    const int error = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) return false;
    *id = static_cast<uint32_t>(found->gr_gid);
    return true;
  }
}

// The look-ups keep the caller's last error: they are asked in passing.
class KeptError {
 public:
  KeptError() : error_(errno) {}
  ~KeptError() { errno = error_; }

 private:
  int error_;
};

template <typename LookUp>
bool NameOf(NameCache& cache, uint32_t id, std::string* name, LookUp lookUp) {
  const KeptError kept;
  std::lock_guard<std::mutex> hold(cache.lock);
  auto it = cache.byId.find(id);
  if (it == cache.byId.end()) {
    std::pair<bool, std::string> found;
    found.first = lookUp(id, &found.second);
    it = cache.byId.emplace(id, found).first;
  }
  if (it->second.first) *name = it->second.second;
  return it->second.first;
}

template <typename LookUp>
bool IdOf(NameCache& cache, const std::string& name, uint32_t* id, LookUp lookUp) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  const KeptError kept;
  std::lock_guard<std::mutex> hold(cache.lock);
  auto it = cache.byName.find(name);
  if (it == cache.byName.end()) {
    std::pair<bool, uint32_t> found{false, 0};
    found.first = lookUp(name, &found.second);
    it = cache.byName.emplace(name, found).first;
  }
  if (it->second.first) *id = it->second.second;
  return it->second.first;
}

bool SystemPathOf(const char* path, NameText text, std::string* out) {
  if (path == nullptr) return false;
  if (text == nameSystem) {
    *out = path;
    return true;
  }
  return ToSystemPath(path, out);
}

}  // namespace

bool SystemKeepsUnixMetadata() { return true; }

bool RunsAsSuperuser() {
  static const bool superuser = geteuid() == 0;  // asked for every entry planned
  return superuser;
}

bool UserNameOf(uint32_t id, std::string* name) { return NameOf(Users(), id, name, LookUpUser); }
bool GroupNameOf(uint32_t id, std::string* name) { return NameOf(Groups(), id, name, LookUpGroup); }
bool UserIdOf(const std::string& name, uint32_t* id) {
  return IdOf(Users(), name, id, LookUpUserId);
}
bool GroupIdOf(const std::string& name, uint32_t* id) {
  return IdOf(Groups(), name, id, LookUpGroupId);
}

bool FileSetOwner(FileHandle file, uint32_t user, uint32_t group) {
  if (file == kInvalidFile) return false;
  // A change of owner writes the file's inode; a file that has them
  // already (one this process made for itself, say) is left alone.
  struct stat st;
  if (fstat(static_cast<int>(file), &st) == 0 && st.st_uid == user && st.st_gid == group) {
    return true;
  }
  return fchown(static_cast<int>(file), static_cast<uid_t>(user), static_cast<gid_t>(group)) == 0;
}

bool DirectorySetOwner(DirectoryHandle directory, uint32_t user, uint32_t group) {
  return directory != nullptr &&
         fchown(directory->fd, static_cast<uid_t>(user), static_cast<gid_t>(group)) == 0;
}

bool DirectorySetEntryOwner(DirectoryHandle directory, const char* name, NameText text,
                            uint32_t user, uint32_t group) {
  std::string system;
  return directory != nullptr && posix::ToSystemName(name, &system, text) &&
         fchownat(directory->fd, system.c_str(), static_cast<uid_t>(user),
                  static_cast<gid_t>(group), AT_SYMLINK_NOFOLLOW) == 0;
}

bool ReadAttributes(const char* path, NameText text, bool followLinks, size_t maxCount,
                    size_t maxSize, std::vector<ExtendedAttribute>* attributes,
                    unsigned* tooLarge) {
  attributes->clear();
  *tooLarge = 0;
  std::string system;
  if (!SystemPathOf(path, text, &system)) return false;
  const char* p = system.c_str();
  // The list of names, read again while it grows meanwhile.
  std::string names;
  for (;;) {
    const ssize_t size = followLinks ? listxattr(p, nullptr, 0) : llistxattr(p, nullptr, 0);
    if (size < 0) return false;
    if (size == 0) return true;
    names.resize(static_cast<size_t>(size));
    const ssize_t n = followLinks ? listxattr(p, &names[0], names.size())
                                  : llistxattr(p, &names[0], names.size());
    if (n >= 0) {
      names.resize(static_cast<size_t>(n));
      break;
    }
    if (errno != ERANGE) return false;
  }
  std::string value;
  for (size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.empty()) continue;
    const ssize_t size = followLinks ? getxattr(p, name.c_str(), nullptr, 0)
                                     : lgetxattr(p, name.c_str(), nullptr, 0);
    if (size < 0) continue;  // gone meanwhile
    if (name.size() + static_cast<size_t>(size) > maxSize || attributes->size() >= maxCount) {
      ++*tooLarge;
      continue;
    }
    value.resize(static_cast<size_t>(size));
    const ssize_t n = followLinks ? getxattr(p, name.c_str(), &value[0], value.size())
                                  : lgetxattr(p, name.c_str(), &value[0], value.size());
    if (n < 0) continue;
    value.resize(static_cast<size_t>(n));
    attributes->push_back({name, value});
  }
  return true;
}

bool FileSetAttribute(FileHandle file, const ExtendedAttribute& attribute) {
  return file != kInvalidFile && fsetxattr(static_cast<int>(file), attribute.name.c_str(),
                                           attribute.value.data(), attribute.value.size(), 0) == 0;
}

bool DirectorySetAttribute(DirectoryHandle directory, const ExtendedAttribute& attribute) {
  return directory != nullptr && fsetxattr(directory->fd, attribute.name.c_str(),
                                           attribute.value.data(), attribute.value.size(), 0) == 0;
}

bool FileDataExtents(FileHandle file, uint64_t size, std::vector<DataExtent>* extents) {
  extents->clear();
  const int fd = static_cast<int>(file);
  if (file == kInvalidFile || size == 0) return false;
  const off_t position = lseek(fd, 0, SEEK_CUR);
  if (position < 0) return false;
  const auto end = static_cast<off_t>(size);
  bool holes = false;
  off_t at = 0;
  while (at < end) {
    const off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      if (errno != ENXIO) {  // the system cannot tell: no map
        extents->clear();
        holes = false;
      } else {
        holes = true;  // nothing but a hole to the end
      }
      break;
    }
    if (data > at) holes = true;
    if (data >= end) break;
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) {
      extents->clear();
      holes = false;
      break;
    }
    if (hole > end) hole = end;
    if (hole < end) holes = true;
    extents->push_back({static_cast<uint64_t>(data), static_cast<uint64_t>(hole - data)});
    at = hole;
  }
  (void)lseek(fd, position, SEEK_SET);
  if (!holes) extents->clear();
  return holes;
}

bool DirectoryCreateHardLink(DirectoryHandle from, const char* fromName, NameText fromText,
                             DirectoryHandle to, const char* name, NameText text) {
  std::string source, system;
  if (from == nullptr || to == nullptr || !posix::ToSystemName(fromName, &source, fromText) ||
      !posix::ToSystemName(name, &system, text)) {
    return false;
  }
  struct stat st;
  // Only a regular file gets a second name: linkat without
  // AT_SYMLINK_FOLLOW would link a link itself, never what it points to,
  // but a link is not what the archive recorded.
  if (fstatat(from->fd, source.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  return posix::MakeUnderTemporaryName(to->fd, system, [&](const char* candidate) {
    return linkat(from->fd, source.c_str(), to->fd, candidate, 0);
  });
}

bool DirectoryCreateSpecial(DirectoryHandle directory, const char* name, NameText text,
                            uint32_t mode, uint32_t major, uint32_t minor) {
  std::string system;
  const uint32_t type = mode & S_IFMT;
  if (directory == nullptr || !posix::ToSystemName(name, &system, text) ||
      (type != S_IFIFO && type != S_IFCHR && type != S_IFBLK)) {
    return false;
  }
  const dev_t device = type == S_IFIFO ? 0 : makedev(major, minor);
  const auto access = static_cast<mode_t>(mode & 0777);
  return posix::MakeUnderTemporaryName(directory->fd, system, [&](const char* candidate) {
    if (mknodat(directory->fd, candidate, static_cast<mode_t>(type) | access, device) != 0) {
      return -1;
    }
    // The creation mask took bits away: a FIFO gets them back through
    // itself, opened without waiting and never through a link. (A device
    // is not opened: that could act on the hardware.)
    if (type == S_IFIFO) {
      const int fd =
          openat(directory->fd, candidate, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        (void)fchmod(fd, access);
        close(fd);
      }
    }
    return 0;
  });
}

}  // namespace platform
