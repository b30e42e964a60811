// File-system services of the flows over the wide Win32 calls. Names are
// matched without regard to case, as the system's file systems compare them:
// both sides are upper-cased in UTF-16 and matched in UTF-8, where every
// name, also one that code page 932 cannot hold, has a form.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include <algorithm>
#include <cstring>

#include "platform/directory.h"
#include "platform/wildcard_match.h"
#include "platform/win32_shared.h"

namespace platform {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool CurrentDirectory(std::wstring* out) {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  for (;;) {
    if (n == 0) return false;
    out->assign(n, L'\0');
    DWORD got = ::GetCurrentDirectoryW(n, &(*out)[0]);
    if (got < n) {
      out->resize(got);
      return true;
    }
    n = got;  // it grew meanwhile
  }
}

// The root of an absolute wide path: its drive ("C:"), or its server and
// share ("\\server\share").
std::wstring RootOf(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  size_t at = 2;
  for (int part = 0; part < 2 && at < path.size(); ++part) {
    while (at < path.size() && !IsSeparator(path[at])) ++at;
    if (part == 0 && at < path.size()) ++at;
  }
  return path.substr(0, at);
}

// The system's text of name upper-cased, as UTF-8.
bool FoldedUtf8(const std::wstring& name, std::string* out) {
  std::wstring upper = name;
  if (!upper.empty()) ::CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
  return win32::Utf16ToUtf8(upper.data(), upper.size(), out);
}

bool MatchesFolded(const std::string& foldedPattern, const std::wstring& name) {
  std::string folded;
  return FoldedUtf8(name, &folded) &&
         wildcard::Match<wildcard::SystemText>(foldedPattern.c_str(), folded.c_str());
}

// A link to a directory, or a junction: left out, so that a walk stays in
// its tree and never loops. Other reparse points (a file link, a file kept
// in the cloud) are what they hold.
bool IsDirectoryLink(const WIN32_FIND_DATAW& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          entry.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// The code page form of a system name, only when converting it back gives
// the same name: a name that two system names share would open the wrong
// file.
bool ToCodePageName(const std::wstring& name, std::string* out) {
  std::wstring back;
  return win32::Utf16ToCodePage(name.data(), name.size(), out) &&
         win32::CodePageToUtf16(out->data(), out->size(), &back) && back == name;
}

}  // namespace

bool MakeAbsolutePath(const char* path, std::string* out) {
  std::wstring wide, current;
  if (!win32::ToWidePath(path, &wide) || !CurrentDirectory(&current)) return false;
  std::wstring absolute;
  if (wide.size() >= 2 && IsSeparator(wide[0]) && IsSeparator(wide[1])) {
    absolute = wide;  // a network path
  } else if (!wide.empty() && IsSeparator(wide[0])) {
    absolute = RootOf(current) + wide;  // the current drive's root
  } else if (wide.size() >= 2 && IsDriveLetter(wide[0]) && wide[1] == L':') {
    if (wide.size() >= 3 && IsSeparator(wide[2])) {
      absolute = wide;
    } else {
      // "D:name": the name in that drive's current directory.
      std::wstring drive = wide.substr(0, 2);
      wchar_t folder[MAX_PATH];
      DWORD n = ::GetFullPathNameW(drive.c_str(), MAX_PATH, folder, nullptr);
      if (n == 0 || n >= MAX_PATH) return false;
      absolute.assign(folder, n);
      if (!IsSeparator(absolute.back())) absolute += L'\\';
      absolute += wide.substr(2);
    }
  } else {
    absolute = current;
    if (absolute.empty() || !IsSeparator(absolute.back())) absolute += L'\\';
    absolute += wide;
  }
  return win32::Utf16ToCodePage(absolute.data(), absolute.size(), out);
}

PathKind GetPathKind(const char* path) {
  std::wstring name;
  if (!win32::ToWidePath(path, &name)) return pathUnknown;
  // A device name, or a name that the system would change, names no file of
  // the folder it stands in.
  std::wstring checked;
  if (!win32::ToWideFilePath(path, &checked)) return pathOther;
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? pathMissing
                                                                          : pathUnknown;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link: what it points to. Opening for its attributes alone never
    // waits on anything.
    HANDLE target = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
      DWORD error = ::GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? pathMissing
                                                                            : pathUnknown;
    }
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = ::GetFileInformationByHandle(target, &information) != FALSE;
    ::CloseHandle(target);
    if (!known) return pathUnknown;
    attributes = information.dwFileAttributes;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? pathDirectory : pathFile;
}

bool MatchesWildcard(const char* pattern, const char* name) {
  std::wstring widePattern, wideName;
  std::string foldedPattern;
  if (!win32::CodePageToUtf16(pattern, std::strlen(pattern), &widePattern) ||
      !win32::CodePageToUtf16(name, std::strlen(name), &wideName) ||
      !FoldedUtf8(widePattern, &foldedPattern)) {
    // Bytes outside code page 932 have no case: they match as they are.
    return wildcard::Match<wildcard::CodePageText>(pattern, name);
  }
  return MatchesFolded(foldedPattern, wideName);
}

bool FindMatches(const char* pattern, std::vector<DirectoryMatch>* matches,
                 std::vector<std::string>* unrepresentable, LinkMode, bool, const char*, bool) {
  matches->clear();
  unrepresentable->clear();
  const size_t cut = wildcard::FileNameOffset(pattern);
  const std::string directory(pattern, cut);
  std::wstring search, spec;
  std::string foldedSpec;
  if (!win32::ToWidePath(directory.c_str(), &search) ||
      !win32::CodePageToUtf16(pattern + cut, std::strlen(pattern + cut), &spec) ||
      !FoldedUtf8(spec, &foldedSpec)) {
    return false;
  }
  // Every entry is listed and matched here: the system's own matching would
  // also answer for the short 8.3 names ("*.txt" finding "a.txtx").
  search += L'*';
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileExW(search.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // A root folder has no "." entry: an empty one finds nothing at all.
    return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  std::string name;
  do {
    const std::wstring systemName = entry.cFileName;
    if (systemName == L"." || systemName == L".." || IsDirectoryLink(entry)) continue;
    if (!MatchesFolded(foldedSpec, systemName)) continue;
    if (!ToCodePageName(systemName, &name)) {
      const std::u16string units(systemName.begin(), systemName.end());
      std::string shown(units.size() * 2 + 1, 0);
      const int bytes = WideToCodePage(units.data(), static_cast<int>(units.size()), &shown[0],
                                       static_cast<int>(shown.size()));
      shown.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
      unrepresentable->push_back(shown);
      continue;
    }
    DirectoryMatch match;
    match.name = name;
    match.isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    matches->push_back(match);
  } while (::FindNextFileW(find, &entry));
  const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(find);
  std::sort(unrepresentable->begin(), unrepresentable->end());
  if (!complete) {
    matches->clear();
    unrepresentable->clear();
    return false;
  }
  // std::string compares its bytes as unsigned char: code page 932 byte order.
  std::sort(matches->begin(), matches->end(),
            [](const DirectoryMatch& a, const DirectoryMatch& b) { return a.name < b.name; });
  return true;
}

bool MakeDirectory(const char* path) {
  std::wstring name;
  return win32::ToWideFilePath(path, &name) && ::CreateDirectoryW(name.c_str(), nullptr) != FALSE;
}

bool RemoveFile(const char* path) {
  std::wstring name;
  return win32::ToWideFilePath(path, &name) && ::DeleteFileW(name.c_str()) != FALSE;
}

bool GetEntryStatus(const char* path, NameText text, bool, EntryStatus* status) {
  std::wstring wide;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path == nullptr ||
      !(text == nameSystem ? win32::Utf8ToWideFilePath(path, &wide)
                           : win32::ToWideFilePath(path, &wide)) ||
      !::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    return false;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    status->mode = 0040755;
  } else {
    status->mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0100444 : 0100644;
  }
  // FILETIME counts 100 ns from 1601-01-01.
  const uint64_t ticks =
      (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  status->modifiedSeconds = static_cast<int64_t>(ticks / 10000000) - INT64_C(11644473600);
  status->modifiedNanoseconds = static_cast<uint32_t>(ticks % 10000000) * 100;
  status->size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  status->allocated = status->size;  // holes are not looked for here
  status->linkTarget.clear();
  return true;
}

}  // namespace platform
