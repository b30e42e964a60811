// Open directories and the entries relative to them over the wide Win32
// calls. A directory is held open without delete sharing, so that neither it
// nor a folder above it can be renamed or replaced while it is open; its
// entries are then reached by its full path, and every subdirectory is
// opened with FILE_FLAG_OPEN_REPARSE_POINT and refused when it is a reparse
// point (a junction or a symbolic link).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include <aclapi.h>

#include <cstring>

#include "platform/directory_handle.h"
#include "platform/random.h"
#include "platform/win32_shared.h"

namespace platform {

struct OpenDirectory {
  HANDLE handle;
  std::wstring path;  // full, without a trailing separator
};

namespace {

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// The full wide path of the entry name of directory; false when name is not
// one component that reaches what it names.
bool EntryPath(DirectoryHandle directory, const char* name, std::wstring* out,
               NameText text = nameCodePage) {
  std::wstring wide;
  if (directory == nullptr || name == nullptr ||
      !(text == nameSystem ? win32::Utf8ToWideFilePath(name, &wide)
                           : win32::ToWideFilePath(name, &wide)) ||
      wide.empty() || wide == L"." || wide == L".." ||
      wide.find_first_of(L"\\/:") != std::wstring::npos) {
    return false;
  }
  *out = directory->path + L"\\" + wide;
  return true;
}

HANDLE OpenForQuery(const std::wstring& path, bool followLinks) {
  return ::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool IdentityOf(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// Opens path as a held directory; with noReparse a reparse point is refused.
DirectoryHandle Hold(const std::wstring& path, bool noReparse) {
  HANDLE handle = ::CreateFileW(
      path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (noReparse ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (noReparse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    ::CloseHandle(handle);
    return nullptr;
  }
  auto* directory = new OpenDirectory{handle, path};
  if (directory == nullptr) ::CloseHandle(handle);
  return directory;
}

}  // namespace

DirectoryHandle DirectoryOpen(const char* path) {
  std::wstring wide;
  if (path == nullptr || !win32::ToWidePath(*path == 0 ? "." : path, &wide)) return nullptr;
  wchar_t buffer[MAX_PATH];
  DWORD n = ::GetFullPathNameW(wide.c_str(), MAX_PATH, buffer, nullptr);
  std::wstring full;
  if (n >= MAX_PATH) {
    full.resize(n);
    n = ::GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    full.resize(n);
  } else {
    full.assign(buffer, n);
  }
  if (n == 0) return nullptr;
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return Hold(full, false);
}

DirectoryHandle DirectoryOpenChild(DirectoryHandle parent, const char* name, bool create,
                                   NameText text) {
  std::wstring path;
  if (!EntryPath(parent, name, &path, text)) return nullptr;
  if (create && ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
      ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    (void)::CreateDirectoryW(path.c_str(), nullptr);
  }
  return Hold(path, true);
}

bool IsUsableName(const std::string& name, NameText text) {
  // Checked against a stand-in directory: only the name's form matters.
  static OpenDirectory probe{INVALID_HANDLE_VALUE, L"C:"};
  std::wstring path;
  return name.find('\0') == std::string::npos && EntryPath(&probe, name.c_str(), &path, text);
}

void DirectoryClose(DirectoryHandle directory) {
  if (directory == nullptr) return;
  ::CloseHandle(directory->handle);
  delete directory;
}

// Not asked: the callers then look at each name.
bool DirectoryIsEmpty(DirectoryHandle) { return false; }

EntryKind DirectoryEntryKind(DirectoryHandle directory, const char* name, NameText text) {
  std::wstring path;
  if (!EntryPath(directory, name, &path, text)) return entryUnknown;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? entryMissing
                                                                          : entryUnknown;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return entryLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return entryDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return entryOther;
  return entryFile;
}

FileHandle DirectoryCreateUnnamed(DirectoryHandle) { return kInvalidFile; }

bool DirectoryNameUnnamed(DirectoryHandle, FileHandle, const char*, bool, NameText) {
  return false;
}

FileHandle DirectoryCreateTemporary(DirectoryHandle directory, std::string* name) {
  if (directory == nullptr) return kInvalidFile;
  SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), win32::OwnerOnlySecurity(), FALSE};
  if (attributes.lpSecurityDescriptor == nullptr) return kInvalidFile;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    if (!FillSecureRandom(random, sizeof(random))) return kInvalidFile;
    std::string candidate = kTemporaryPrefix;
    for (unsigned char r : random) candidate += kLetters[r % (sizeof(kLetters) - 1)];
    std::wstring path;
    if (!EntryPath(directory, candidate.c_str(), &path)) return kInvalidFile;
    // CREATE_NEW fails on anything by that name, a reparse point included.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, &attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      if (!::SetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION,
                                     attributes.lpSecurityDescriptor)) {
        FILE_DISPOSITION_INFO dispose = {TRUE};
        (void)::SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof(dispose));
        ::CloseHandle(handle);
        return kInvalidFile;
      }
      *name = candidate;
      return reinterpret_cast<FileHandle>(handle);
    }
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return kInvalidFile;
    }
  }
  return kInvalidFile;
}

bool DirectoryRename(DirectoryHandle directory, const char* from, const char* to, NameText toText) {
  std::wstring fromPath, toPath;
  if (!EntryPath(directory, from, &fromPath) || !EntryPath(directory, to, &toPath, toText)) {
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(toPath.c_str());
  // A directory that is not a reparse point is never replaced.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  // A directory link cannot be replaced by a file in one step: it is
  // removed first (the link, never its target).
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !::RemoveDirectoryW(toPath.c_str())) {
    return false;
  }
  return ::MoveFileExW(fromPath.c_str(), toPath.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool DirectoryRenameNew(DirectoryHandle directory, const char* from, const char* to,
                        NameText toText) {
  std::wstring fromPath, toPath;
  if (!EntryPath(directory, from, &fromPath) || !EntryPath(directory, to, &toPath, toText)) {
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails on anything by that
  // name, a reparse point included.
  return ::MoveFileExW(fromPath.c_str(), toPath.c_str(), 0) != FALSE;
}

bool DirectoryRemove(DirectoryHandle directory, const char* name) {
  std::wstring path;
  return EntryPath(directory, name, &path) && ::DeleteFileW(path.c_str()) != FALSE;
}

bool FileSetOrdinaryAccess(FileHandle file) {
  // An empty explicit list that is not protected: the file takes the entries
  // its folder passes on, as a new file would.
  ACL empty;
  if (file == kInvalidFile || !::InitializeAcl(&empty, sizeof(empty), ACL_REVISION)) return false;
  return ::SetSecurityInfo(AsHandle(file), SE_FILE_OBJECT,
                           DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                           nullptr, nullptr, &empty, nullptr) == ERROR_SUCCESS;
}

bool FileGetIdentity(FileHandle file, FileIdentity* identity) {
  return file != kInvalidFile && IdentityOf(AsHandle(file), identity);
}

bool PathGetIdentity(const char* path, FileIdentity* identity) {
  std::wstring wide;
  if (path == nullptr || !win32::ToWideFilePath(path, &wide)) return false;
  HANDLE handle = OpenForQuery(wide, true);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOf(handle, identity);
  ::CloseHandle(handle);
  return known;
}

bool DirectoryEntryIdentity(DirectoryHandle directory, const char* name, FileIdentity* identity,
                            NameText text) {
  std::wstring path;
  if (!EntryPath(directory, name, &path, text)) return false;
  HANDLE handle = OpenForQuery(path, false);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOf(handle, identity);
  ::CloseHandle(handle);
  return known;
}

namespace {

FILETIME ToFileTime(int64_t seconds, uint32_t nanoseconds) {
  // FILETIME counts 100 ns from 1601-01-01; earlier times become its start.
  const int64_t ticks = (seconds + INT64_C(11644473600)) * 10000000 + nanoseconds / 100;
  const uint64_t t = ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(t);
  time.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return time;
}

// Sets the times through a handle of its own on path, opened without
// following a reparse point.
bool SetTimesOfPath(const std::wstring& path, const FILETIME& time) {
  HANDLE handle = ::CreateFileW(
      path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool set = ::SetFileTime(handle, nullptr, &time, &time) != FALSE;
  ::CloseHandle(handle);
  return set;
}

}  // namespace

bool FileSetAccess(FileHandle file, uint32_t mode) {
  FILE_BASIC_INFO info;
  if (file == kInvalidFile ||
      !::GetFileInformationByHandleEx(AsHandle(file), FileBasicInfo, &info, sizeof(info))) {
    return false;
  }
  if (mode & 0200) {
    info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  } else {
    info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  }
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(AsHandle(file), FileBasicInfo, &info, sizeof(info)) != FALSE;
}

bool DirectorySetAccess(DirectoryHandle directory, uint32_t) {
  // A read-only directory means something else on Windows: left as it is.
  return directory != nullptr;
}

bool FileSetModified(FileHandle file, int64_t seconds, uint32_t nanoseconds) {
  const FILETIME time = ToFileTime(seconds, nanoseconds);
  return file != kInvalidFile && ::SetFileTime(AsHandle(file), nullptr, &time, &time) != FALSE;
}

bool DirectorySetModified(DirectoryHandle directory, int64_t seconds, uint32_t nanoseconds) {
  return directory != nullptr && SetTimesOfPath(directory->path, ToFileTime(seconds, nanoseconds));
}

bool DirectorySetEntryModified(DirectoryHandle directory, const char* name, NameText text,
                               int64_t seconds, uint32_t nanoseconds) {
  std::wstring path;
  return EntryPath(directory, name, &path, text) &&
         SetTimesOfPath(path, ToFileTime(seconds, nanoseconds));
}

bool SystemMakesLinks() { return false; }

bool DirectoryCreateLink(DirectoryHandle, const char*, NameText, const std::string&) {
  return false;
}

}  // namespace platform
