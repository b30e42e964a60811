// Open directories and the entries relative to them over POSIX descriptors
// (the openat family with O_NOFOLLOW and O_DIRECTORY).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/directory_handle.h"
#include "platform/posix_shared.h"
#include "platform/random.h"
#include "platform/text.h"

namespace platform {

namespace posix {

bool ToSystemName(const char* name, std::string* out, NameText text) {
  if (name == nullptr) return false;
  if (text == nameSystem) {
    *out = name;
  } else if (!CodePageToSystem(name, strlen(name), out)) {
    return false;
  }
  return !out->empty() && *out != "." && *out != ".." && out->find('/') == std::string::npos;
}

bool TemporaryName(std::string* name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[8];
  if (!FillSecureRandom(random, sizeof(random))) return false;
  *name = kTemporaryPrefix;
  for (unsigned char r : random) *name += kLetters[r % (sizeof(kLetters) - 1)];
  return true;
}

bool RenameOrRemove(int fd, const std::string& candidate, const std::string& final) {
  // renameat replaces a file or link and refuses to put anything else over
  // a directory.
  if (renameat(fd, candidate.c_str(), fd, final.c_str()) == 0) return true;
  const int error = errno;
  (void)unlinkat(fd, candidate.c_str(), 0);
  errno = error;
  return false;
}

bool LastErrorWasExists() { return errno == EEXIST; }

}  // namespace posix

namespace {

using posix::ToSystemName;

// Gives the open file fd the name name in directory, as linkat does: by
// the descriptor itself where the system lets this process (a recent
// system, for a file it made), else through /proc, whose lookup costs
// several path steps. Which one works is learnt once.
int LinkUnnamed(int fd, int directory, const char* name) {
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
    byDescriptor.store(false, std::memory_order_relaxed);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), directory, name, AT_SYMLINK_FOLLOW);
}

// Takes over fd. A negative value, the failure of an open, becomes a null handle, so callers can
// pass an open's result straight in.
DirectoryHandle Wrap(int fd) {
  if (fd < 0) return nullptr;
  auto* directory = new OpenDirectory{fd};
  if (directory == nullptr) close(fd);
  return directory;
}

int OpenDirectoryAt(int parent, const char* name, int extra) {
  int fd;
  do {
    // O_DIRECTORY makes the open itself fail on anything but a directory, leaving no gap between a
    // check and its use. errno is left as openat set it, because DirectoryOpenChild decides by it.
    fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | extra);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

mode_t CreationMask() {
  // umask can only be read by setting it; read once, before any thread of
  // this layer depends on it.
  static const mode_t mask = [] {
    // The probing value 077 is in force until the next line restores the old mask; being strict,
    // it can only withhold access from a file created in between.
    const mode_t m = umask(077);
    umask(m);
    return m;
  }();
  return mask;
}

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.index = static_cast<uint64_t>(st.st_ino);
  return identity;
}

}  // namespace

DirectoryHandle DirectoryOpen(const char* path) {
  std::string name;
  // An empty path would fail in openat, so it is turned into ".".
  if (path == nullptr || !ToSystemPath(*path == 0 ? "." : path, &name)) return nullptr;
  (void)CreationMask();
  return Wrap(OpenDirectoryAt(AT_FDCWD, name.c_str(), 0));
}

DirectoryHandle DirectoryOpenChild(DirectoryHandle parent, const char* name, bool create,
                                   NameText text) {
  std::string system;
  if (parent == nullptr || !ToSystemName(name, &system, text)) return nullptr;
  // With O_NOFOLLOW even a dangling link fails with an error other than ENOENT, so a link never
  // leads into the creation branch.
  int fd = OpenDirectoryAt(parent->fd, system.c_str(), O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT && create) {
    // EEXIST is accepted because another process may have made the entry since the first open. The
    // second open then decides, again refusing a link or a non-directory.
    if (mkdirat(parent->fd, system.c_str(), 0777) != 0 && errno != EEXIST) return nullptr;
    fd = OpenDirectoryAt(parent->fd, system.c_str(), O_NOFOLLOW);
  }
  return Wrap(fd);
}

bool IsUsableName(const std::string& name, NameText text) {
  std::string system;
  // The zero byte is looked for first: c_str() would end the name there, and only the part before
  // it would be checked.
  return name.find('\0') == std::string::npos && ToSystemName(name.c_str(), &system, text);
}

void DirectoryClose(DirectoryHandle directory) {
  if (directory == nullptr) return;
  close(directory->fd);
  delete directory;
}

EntryKind DirectoryEntryKind(DirectoryHandle directory, const char* name, NameText text) {
  std::string system;
  // An unusable name gives entryUnknown rather than entryMissing, so a caller does not take it for
  // a free name.
  if (directory == nullptr || !ToSystemName(name, &system, text)) return entryUnknown;
  struct stat st;
  if (fstatat(directory->fd, system.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? entryMissing : entryUnknown;
  }
  if (S_ISLNK(st.st_mode)) return entryLink;
  if (S_ISREG(st.st_mode)) return entryFile;
  if (S_ISDIR(st.st_mode)) return entryDirectory;
  return entryOther;
}

bool DirectoryIsEmpty(DirectoryHandle directory) {
  if (directory == nullptr) return false;
  // Read through a descriptor of its own, so that the held one keeps its
  // place; a directory that holds no more than "." and ".." is empty.
  const int fd = OpenDirectoryAt(directory->fd, ".", 0);
  if (fd < 0) return false;
  alignas(struct dirent64) char buffer[4096];
  bool empty = true;
  for (;;) {
    const ssize_t got = getdents64(fd, buffer, sizeof(buffer));
    if (got <= 0) {
      empty = empty && got == 0;
      break;
    }
    for (ssize_t at = 0; at < got && empty;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      empty = strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0;
      at += entry->d_reclen;
    }
    if (!empty) break;
  }
  close(fd);
  return empty;
}

FileHandle DirectoryCreateTemporary(DirectoryHandle directory, std::string* name) {
  if (directory == nullptr) return kInvalidFile;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate;
    if (!posix::TemporaryName(&candidate)) return kInvalidFile;
    int fd;
    do {
      fd = openat(directory->fd, candidate.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      *name = candidate;
      return fd;
    }
    if (errno != EEXIST) return kInvalidFile;
  }
  return kInvalidFile;
}

FileHandle DirectoryCreateUnnamed(DirectoryHandle directory) {
#ifdef O_TMPFILE
  // Named later through /proc, which must be there to be of use.
  static const bool procFd = access("/proc/self/fd", X_OK) == 0;
  if (directory == nullptr || !procFd) return kInvalidFile;
  int fd;
  do {
    fd = openat(directory->fd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd >= 0 ? fd : kInvalidFile;
#else
  (void)directory;
  return kInvalidFile;
#endif
}

bool DirectoryNameUnnamed(DirectoryHandle directory, FileHandle file, const char* to, bool replace,
                          NameText toText) {
  std::string systemTo;
  if (directory == nullptr || file == kInvalidFile || !ToSystemName(to, &systemTo, toText)) {
    return false;
  }
  // linkat never replaces; to replace, the file takes a temporary name first
  // and is renamed over what is there.
  if (LinkUnnamed(static_cast<int>(file), directory->fd, systemTo.c_str()) == 0) return true;
  if (errno != EEXIST || !replace) return false;
  return posix::MakeUnderTemporaryName(directory->fd, systemTo, [&](const char* candidate) {
    return LinkUnnamed(static_cast<int>(file), directory->fd, candidate);
  });
}

bool DirectoryRename(DirectoryHandle directory, const char* from, const char* to, NameText toText) {
  std::string systemFrom, systemTo;
  // The temporary name is plain ASCII and is read as code page text; only the final name follows
  // toText.
  if (directory == nullptr || !ToSystemName(from, &systemFrom) ||
      !ToSystemName(to, &systemTo, toText)) {
    return false;
  }
  // renameat replaces a link itself and refuses to put a file over a
  // directory.
  return renameat(directory->fd, systemFrom.c_str(), directory->fd, systemTo.c_str()) == 0;
}

bool DirectoryRenameNew(DirectoryHandle directory, const char* from, const char* to,
                        NameText toText) {
  std::string systemFrom, systemTo;
  if (directory == nullptr || !ToSystemName(from, &systemFrom) ||
      !ToSystemName(to, &systemTo, toText)) {
    return false;
  }
  // A second name made atomically fails on anything already there; the
  // first then goes. Where hard links are not supported, the name is taken
  // only after a look that finds nothing (a narrow race, on such systems
  // alone).
  if (linkat(directory->fd, systemFrom.c_str(), directory->fd, systemTo.c_str(), 0) == 0) {
    (void)unlinkat(directory->fd, systemFrom.c_str(), 0);  // a stray temporary name at worst
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat st;
  // Success means the name is taken; an error other than ENOENT means that cannot be told, and
  // counts as taken.
  if (fstatat(directory->fd, systemTo.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    return false;
  }
  return renameat(directory->fd, systemFrom.c_str(), directory->fd, systemTo.c_str()) == 0;
}

bool DirectoryRemove(DirectoryHandle directory, const char* name) {
  std::string system;
  return directory != nullptr && ToSystemName(name, &system) &&
         unlinkat(directory->fd, system.c_str(), 0) == 0;
}

bool FileSetOrdinaryAccess(FileHandle file) {
  // fchmod ignores the process mask, so it is applied by hand: a mask of 022 gives 0644.
  return file != kInvalidFile && fchmod(static_cast<int>(file), 0666 & ~CreationMask()) == 0;
}

bool FileGetIdentity(FileHandle file, FileIdentity* identity) {
  struct stat st;
  if (file == kInvalidFile || fstat(static_cast<int>(file), &st) != 0) return false;
  *identity = IdentityOf(st);
  return true;
}

bool PathGetIdentity(const char* path, FileIdentity* identity) {
  std::string name;
  struct stat st;
  // stat follows links, so a link and its target give the same identity here, unlike in
  // DirectoryEntryIdentity.
  if (path == nullptr || !ToSystemPath(path, &name) || stat(name.c_str(), &st) != 0) return false;
  *identity = IdentityOf(st);
  return true;
}

bool DirectoryEntryIdentity(DirectoryHandle directory, const char* name, FileIdentity* identity,
                            NameText text) {
  std::string system;
  struct stat st;
  if (directory == nullptr || !ToSystemName(name, &system, text) ||
      fstatat(directory->fd, system.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  *identity = IdentityOf(st);
  return true;
}

namespace {

// The first element is the access time, the second the modification time. Nanoseconds should be
// below 1,000,000,000.
void FillTimes(int64_t seconds, uint32_t nanoseconds, struct timespec times[2]) {
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = static_cast<long>(nanoseconds);
  times[1] = times[0];
}

}  // namespace

bool FileSetAccess(FileHandle file, uint32_t mode) {
  return file != kInvalidFile &&
         fchmod(static_cast<int>(file), static_cast<mode_t>(mode & 0777)) == 0;
}

bool DirectorySetAccess(DirectoryHandle directory, uint32_t mode) {
  // Set this after the directory's entries are made: without the owner's write bit, an ordinary
  // user can no longer add or rename entries.
  return directory != nullptr && fchmod(directory->fd, static_cast<mode_t>(mode & 0777)) == 0;
}

// Later writes to the file would move its time again, so this belongs after the last one.
bool FileSetModified(FileHandle file, int64_t seconds, uint32_t nanoseconds) {
  struct timespec times[2];
  FillTimes(seconds, nanoseconds, times);
  return file != kInvalidFile && futimens(static_cast<int>(file), times) == 0;
}

// Creating, renaming or removing an entry updates the directory's time, so call this once its
// contents are finished.
bool DirectorySetModified(DirectoryHandle directory, int64_t seconds, uint32_t nanoseconds) {
  struct timespec times[2];
  FillTimes(seconds, nanoseconds, times);
  return directory != nullptr && futimens(directory->fd, times) == 0;
}

bool DirectorySetEntryModified(DirectoryHandle directory, const char* name, NameText text,
                               int64_t seconds, uint32_t nanoseconds) {
  std::string system;
  struct timespec times[2];
  FillTimes(seconds, nanoseconds, times);
  return directory != nullptr && ToSystemName(name, &system, text) &&
         utimensat(directory->fd, system.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SystemMakesLinks() { return true; }

bool DirectoryCreateLink(DirectoryHandle directory, const char* name, NameText text,
                         const std::string& target) {
  std::string system;
  if (directory == nullptr || target.empty() || target.find('\0') != std::string::npos ||
      !ToSystemName(name, &system, text)) {
    return false;
  }
  return posix::MakeUnderTemporaryName(directory->fd, system, [&](const char* candidate) {
    return symlinkat(target.c_str(), directory->fd, candidate);
  });
}

}  // namespace platform
