// Operating-system files over POSIX descriptors.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/text.h"

namespace platform {

namespace {

// Chunk of one read or write call; the kernel moves at most about 2 GiB.
constexpr size_t kMaxTransfer = 0x40000000;

// Code page 932 text with every '\' separator turned into '/'. The trail
// byte of a double-byte character is copied unchanged, so ソ (0x83 0x5C)
// stays one character.
// path with every '\' separator (never a trail byte) made '/', into *out.
void WithSlashes(const char* path, std::string* out) {
  out->clear();
  for (const char* p = path; *p != 0; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (IsLeadByte(c) && IsTrailByte(static_cast<unsigned char>(p[1]))) {
      *out += *p++;
      *out += *p;
    } else {
      *out += c == '\\' ? '/' : *p;
    }
  }
}

int Descriptor(FileHandle file) { return static_cast<int>(file); }

bool ToCalendarTime(time_t seconds, long nanoseconds, CalendarTime* out) {
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return false;
  out->year = static_cast<uint16_t>(local.tm_year + 1900);
  out->month = static_cast<uint16_t>(local.tm_mon + 1);
  out->dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  out->day = static_cast<uint16_t>(local.tm_mday);
  out->hour = static_cast<uint16_t>(local.tm_hour);
  out->minute = static_cast<uint16_t>(local.tm_min);
  out->second = static_cast<uint16_t>(local.tm_sec);
  out->millisecond = static_cast<uint16_t>(nanoseconds / 1000000);
  return true;
}

bool CurrentDirectory(std::string* out) {
  out->resize(out->capacity() > 256 ? out->capacity() : 256);
  while (getcwd(&(*out)[0], out->size()) == nullptr) {
    if (errno != ERANGE) return false;
    out->resize(out->size() * 2);
  }
  out->resize(strlen(out->c_str()));
  return true;
}

// Runs transfer(done, want) until count bytes have moved, the end of the
// file is met or the call fails: one call of this layer moves what a single
// synchronous transfer of the whole count would.
template <typename Transfer>
unsigned Repeat(unsigned count, Transfer transfer) {
  size_t done = 0;
  while (done < count) {
    size_t want = count - done < kMaxTransfer ? count - done : kMaxTransfer;
    ssize_t n = transfer(done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<unsigned>(done);
}

int OpenRetrying(const char* path, int flags, mode_t permissions) {
  int fd;
  do {
    fd = open(path, flags, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The folder of this thread's latest file paths, held open from its second
// path in a row on, so that the open and the access check of a file there
// look up its last name alone, not every folder of its path again.
class HeldFolder {
 public:
  ~HeldFolder() {
    if (fd_ >= 0) close(fd_);
  }
  // The folder to resolve *leaf in (AT_FDCWD, leaf the whole path, when
  // none is held) for the system path name.
  int For(const std::string& name, const char** leaf) {
    *leaf = name.c_str();
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash + 1 == name.size()) return AT_FDCWD;
    const size_t length = slash == 0 ? 1 : slash;  // "/name": the root
    if (path_.size() != length || name.compare(0, length, path_) != 0) {
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
      path_.assign(name, 0, length);
      return AT_FDCWD;
    }
    if (fd_ < 0) {
#ifdef O_PATH
      fd_ = open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
      fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
      if (fd_ < 0) return AT_FDCWD;
    }
    *leaf = name.c_str() + slash + 1;
    return fd_;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

HeldFolder& Held() {
  static thread_local HeldFolder folder;
  return folder;
}

}  // namespace

bool ToSystemPath(const char* path, std::string* out) {
  // This thread's scratch text, reused: a conversion per file makes no
  // heap block of its own.
  static thread_local std::string slashed;
  WithSlashes(path, &slashed);
  return CodePageToSystem(slashed.data(), slashed.size(), out);
}

FileHandle FileOpen(const char* path, unsigned mode, NameText text, uint64_t* size) {
  static thread_local std::string name;  // reused, as in ToSystemPath
  if (path == nullptr) return kInvalidFile;
  if (text == nameSystem) {
    name = path;
  } else if (!ToSystemPath(path, &name)) {
    return kInvalidFile;
  }
  bool read = (mode & kFileRead) != 0;
  bool write = (mode & kFileWrite) != 0;
  bool create = (mode & kFileCreate) != 0;
  bool ownerOnly = create && (mode & kFileOwnerOnly) != 0;
  mode_t permissions = ownerOnly ? 0600 : 0666;
  // O_NONBLOCK keeps the open of a pipe without a peer from waiting; it is
  // cleared again below, where it would matter, so that reads and writes
  // block as usual.
  int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int flags;
  if (!read && !write) {
    if (create) {
      int made = OpenRetrying(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | common, permissions);
      if (made < 0) return kInvalidFile;
      close(made);
    }
#ifdef O_PATH
    flags = O_PATH | O_CLOEXEC;  // queries only: reads and writes fail
#else
    flags = O_RDONLY | common;
#endif
  } else {
    flags = (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY) | common;
    if (create) flags |= O_CREAT | O_TRUNC;
  }
  int fd;
  if (read && !write && !create) {  // a file packed: most often one of many in its folder
    const char* leaf;
    const int folder = Held().For(name, &leaf);
    do {
      fd = openat(folder, leaf, flags);
    } while (fd < 0 && errno == EINTR);
  } else {
    fd = OpenRetrying(name.c_str(), flags, permissions);
  }
  if (fd < 0) return kInvalidFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return kInvalidFile;
  }
  // The creation mode applies only to a new file; an existing one is
  // restricted here, before anything is written to it.
  if (ownerOnly && S_ISREG(st.st_mode) && (st.st_mode & 0777) != 0600 && fchmod(fd, 0600) != 0) {
    close(fd);
    return kInvalidFile;
  }
  // It has no effect on a regular file (open(2)): two calls saved per file.
  if ((flags & O_NONBLOCK) != 0 && !S_ISREG(st.st_mode)) {
    int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
      close(fd);
      return kInvalidFile;
    }
  }
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);  // the status read above
  return fd;
}

void FileClose(FileHandle file) {
  if (file != kInvalidFile) close(Descriptor(file));
}

FileHandle FileDuplicate(FileHandle file) {
  if (file == kInvalidFile) return kInvalidFile;
  int fd = fcntl(Descriptor(file), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? kInvalidFile : fd;
}

unsigned FileRead(FileHandle file, void* buffer, unsigned count) {
  auto* p = static_cast<char*>(buffer);
  return Repeat(count,
                [&](size_t done, size_t want) { return read(Descriptor(file), p + done, want); });
}

unsigned FileWrite(FileHandle file, const void* buffer, unsigned count) {
  auto* p = static_cast<const char*>(buffer);
  return Repeat(count,
                [&](size_t done, size_t want) { return write(Descriptor(file), p + done, want); });
}

static_assert(sizeof(off_t) == 8, "file sizes and positions are 64-bit");

bool FileGetSize(FileHandle file, uint64_t* size) {
  struct stat st;
  if (file == kInvalidFile || fstat(Descriptor(file), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool FileSeek(FileHandle file, int64_t offset, int origin, uint64_t* position) {
  int whence = origin == kSeekBegin     ? SEEK_SET
               : origin == kSeekCurrent ? SEEK_CUR
               : origin == kSeekEnd     ? SEEK_END
                                        : -1;
  if (file == kInvalidFile || whence < 0) return false;
  off_t moved = lseek(Descriptor(file), static_cast<off_t>(offset), whence);
  if (moved < 0) return false;
  *position = static_cast<uint64_t>(moved);
  return true;
}

bool FileTruncate(FileHandle file) {
  if (file == kInvalidFile) return false;
  off_t at = lseek(Descriptor(file), 0, SEEK_CUR);
  return at >= 0 && ftruncate(Descriptor(file), at) == 0;
}

bool FileCheckReadable(const char* path, NameText text, const FileFacts& facts, uint64_t* size,
                       CalendarTime* lastWrite) {
  *lastWrite = CalendarTime{};
  if (!facts.known) {
    const FileHandle file = FileOpen(path, kFileRead | kFileShareRead, text, size);
    if (file == kInvalidFile) return false;
    if (!FileGetTimes(file, nullptr, nullptr, lastWrite)) *lastWrite = CalendarTime{};
    FileClose(file);
    return true;
  }
  static thread_local std::string name;  // reused, as in ToSystemPath
  if (path == nullptr) return false;
  if (text == nameSystem) {
    name = path;
  } else if (!ToSystemPath(path, &name)) {
    return false;
  }
  // The access an open for reading would be granted, without the open,
  // its status calls and its close.
  const char* leaf;
  const int folder = Held().For(name, &leaf);
  if (faccessat(folder, leaf, R_OK, AT_EACCESS) != 0) return false;
  *size = facts.size;
  if (!ToCalendarTime(static_cast<time_t>(facts.modifiedSeconds),
                      static_cast<long>(facts.modifiedNanoseconds), lastWrite)) {
    *lastWrite = CalendarTime{};
  }
  return true;
}

bool LocalCalendarToUniversal(const CalendarTime& local, int64_t* seconds) {
  struct tm t = {};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_sec = local.second;
  t.tm_isdst = -1;  // the zone's rule for that date
  errno = 0;
  const time_t result = mktime(&t);
  if (result == static_cast<time_t>(-1) && errno != 0) return false;
  *seconds = static_cast<int64_t>(result);
  return true;
}

bool FileGetTimes(FileHandle file, CalendarTime* created, CalendarTime* lastAccess,
                  CalendarTime* lastWrite) {
  if (file == kInvalidFile) return false;
  struct timespec birth, access, change, modify;
#ifdef STATX_BTIME
  struct statx stx;
  if (statx(Descriptor(file), "", AT_EMPTY_PATH,
            STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME, &stx) != 0) {
    return false;
  }
  access = {stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec};
  modify = {stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec};
  change = {stx.stx_ctime.tv_sec, stx.stx_ctime.tv_nsec};
  birth =
      (stx.stx_mask & STATX_BTIME) ? timespec{stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec} : change;
#else
  struct stat st;
  if (fstat(Descriptor(file), &st) != 0) return false;
  access = st.st_atim;
  modify = st.st_mtim;
  change = st.st_ctim;
  birth = change;
#endif
  // Convert into locals first so that a failure leaves the records untouched.
  CalendarTime times[3];
  if (!ToCalendarTime(birth.tv_sec, birth.tv_nsec, &times[0]) ||
      !ToCalendarTime(access.tv_sec, access.tv_nsec, &times[1]) ||
      !ToCalendarTime(modify.tv_sec, modify.tv_nsec, &times[2])) {
    return false;
  }
  if (created != nullptr) *created = times[0];
  if (lastAccess != nullptr) *lastAccess = times[1];
  if (lastWrite != nullptr) *lastWrite = times[2];
  return true;
}

bool FileFullPath(const char* path, std::string* out) {
  // This thread's scratch texts, reused, as in ToSystemPath.
  static thread_local std::string slashed, full, cwd;
  WithSlashes(path, &slashed);
  full.clear();
  if (slashed.empty() || slashed[0] != '/') {
    if (!CurrentDirectory(&cwd) || !SystemToCodePage(cwd.data(), cwd.size(), &full)) return false;
    full += '/';
  }
  full += slashed;
  // '/' is never a trail byte of code page 932, so the components can be
  // split on it byte by byte.
  out->clear();
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    const size_t length = end - start;
    if (length == 2 && full.compare(start, 2, "..") == 0) {
      size_t cut = out->rfind('/');
      out->resize(cut == std::string::npos ? 0 : cut);
    } else if (length != 0 && !(length == 1 && full[start] == '.')) {
      *out += '/';
      out->append(full, start, length);
    }
    start = end + 1;
  }
  if (out->empty()) *out = "/";
  return true;
}

FileHandle StandardFile(StandardStream stream) {
  return stream == standardInput ? STDIN_FILENO : STDOUT_FILENO;
}

bool IsTerminal(StandardStream stream) {
  return isatty(stream == standardInput ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

bool TemporaryFolder(std::string* path) {
  const char* folder = getenv("TMPDIR");
  if (folder == nullptr || folder[0] == 0) folder = "/tmp";
  return SystemToCodePage(folder, strlen(folder), path);
}

}  // namespace platform
