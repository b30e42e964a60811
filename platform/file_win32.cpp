// Operating-system files over Win32 handles and the wide (UTF-16) calls.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include <sddl.h>

#include <cstring>

#include "platform/file.h"
#include "platform/win32_shared.h"

namespace platform {

namespace {

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// INVALID_HANDLE_VALUE is -1 as well, so the two invalid values agree.
FileHandle FromHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; }

bool IsSeparator(wchar_t c) { return c == L'\\'; }

// True when component names one of the system's devices in every folder:
// its part before the first dot, without trailing spaces, is CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, or COM or LPT followed by one digit (0 to 9, or a
// superscript 1, 2 or 3), in any case.
bool IsDeviceName(const wchar_t* component, size_t n) {
  size_t base = 0;
  while (base < n && component[base] != L'.') ++base;
  while (base > 0 && component[base - 1] == L' ') --base;
  wchar_t name[8];
  if (base < 3 || base > 7) return false;
  for (size_t i = 0; i < base; ++i) name[i] = AsciiUpper(component[i]);
  const std::wstring word(name, base);
  if (word == L"CON" || word == L"PRN" || word == L"AUX" || word == L"NUL" || word == L"CONIN$" ||
      word == L"CONOUT$") {
    return true;
  }
  if (base != 4 || (word.compare(0, 3, L"COM") != 0 && word.compare(0, 3, L"LPT") != 0))
    return false;
  const wchar_t digit = word[3];
  return (digit >= L'0' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

// Where the components of path begin: after a drive ("C:"), or after the
// server and share of a network path ("\\server\share"). A path in the
// system's own namespaces ("\\?\", "\\.\") is taken as written: returns
// npos, and nothing of it is checked.
size_t FirstComponent(const std::wstring& path) {
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
      (path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3])) {
    return std::wstring::npos;
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
      while (at < path.size() && !IsSeparator(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  if (path.size() >= 2 && path[1] == L':') return 2;
  return 0;
}

bool ReachesWhatItNames(const std::wstring& path) {
  size_t at = FirstComponent(path);
  if (at == std::wstring::npos) return true;
  while (at < path.size()) {
    size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const wchar_t* component = path.data() + at;
    const size_t n = end - at;
    const bool dots = (n == 1 && component[0] == L'.') ||
                      (n == 2 && component[0] == L'.' && component[1] == L'.');
    if (n > 0 && !dots) {
      if (component[n - 1] == L'.' || component[n - 1] == L' ') return false;
      for (size_t i = 0; i < n; ++i) {
        if (component[i] == L':') return false;
      }
      if (IsDeviceName(component, n)) return false;
    }
    at = end + 1;
  }
  return true;
}

bool ToCalendarTime(const FILETIME& time, CalendarTime* out) {
  SYSTEMTIME universal, local;
  // The zone's rules for that date, daylight saving included.
  if (!::FileTimeToSystemTime(&time, &universal) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    return false;
  }
  out->year = local.wYear;
  out->month = local.wMonth;
  out->dayOfWeek = local.wDayOfWeek;
  out->day = local.wDay;
  out->hour = local.wHour;
  out->minute = local.wMinute;
  out->second = local.wSecond;
  out->millisecond = local.wMilliseconds;
  return true;
}

// A protected access list with one entry: full access for the token's user.
PSECURITY_DESCRIPTOR BuildOwnerOnlySecurity() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  alignas(8) unsigned char user[256];
  DWORD size = 0;
  wchar_t* sid = nullptr;
  PSECURITY_DESCRIPTOR built = nullptr;
  if (::GetTokenInformation(token, TokenUser, user, sizeof(user), &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid)) {
    std::wstring descriptor = L"D:P(A;;FA;;;";
    descriptor += sid;
    descriptor += L")";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1,
                                                                &built, nullptr)) {
      built = nullptr;
    }
    ::LocalFree(sid);
  }
  ::CloseHandle(token);
  return built;
}

// Opens name; only files on a disk count, a device or a pipe is refused.
// With ownerOnly the file ends up readable and writable by the process's
// user alone: a new file is created so, an existing one is restricted before
// the handle is handed out.
HANDLE OpenPlainFile(const std::wstring& name, DWORD access, DWORD share, DWORD disposition,
                     bool ownerOnly) {
  SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  if (ownerOnly) {
    attributes.lpSecurityDescriptor = win32::OwnerOnlySecurity();
    if (attributes.lpSecurityDescriptor == nullptr) return INVALID_HANDLE_VALUE;
    access |= WRITE_DAC;
  }
  HANDLE handle = ::CreateFileW(name.c_str(), access, share, ownerOnly ? &attributes : nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  // The descriptor is protected: the folder's entries are not inherited.
  if (::GetFileType(handle) != FILE_TYPE_DISK ||
      (ownerOnly && !::SetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION,
                                               attributes.lpSecurityDescriptor))) {
    ::CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

}  // namespace

namespace win32 {

bool ToWidePath(const char* path, std::wstring* out) {
  if (!CodePageToUtf16(path, std::strlen(path), out)) return false;
  for (wchar_t& c : *out) {
    if (c == L'/') c = L'\\';
  }
  return true;
}

bool ToWideFilePath(const char* path, std::wstring* out) {
  return ToWidePath(path, out) && ReachesWhatItNames(*out);
}

bool Utf8ToWideFilePath(const char* path, std::wstring* out) {
  if (path == nullptr || !Utf8ToUtf16(path, std::strlen(path), out)) return false;
  for (wchar_t& c : *out) {
    if (c == L'/') c = L'\\';
  }
  return ReachesWhatItNames(*out);
}

void* OwnerOnlySecurity() {
  static const PSECURITY_DESCRIPTOR security = BuildOwnerOnlySecurity();
  return security;
}

}  // namespace win32

bool ToSystemPath(const char* path, std::string* out) {
  std::wstring wide;
  return path != nullptr && win32::ToWidePath(path, &wide) &&
         win32::Utf16ToUtf8(wide.data(), wide.size(), out);
}

namespace {

FileHandle OpenWithMode(const char* path, unsigned mode, NameText text) {
  std::wstring name;
  if (path == nullptr || !(text == nameSystem ? win32::Utf8ToWideFilePath(path, &name)
                                              : win32::ToWideFilePath(path, &name))) {
    return kInvalidFile;
  }
  DWORD access = 0;
  if (mode & kFileRead) access |= GENERIC_READ;
  if (mode & kFileWrite) access |= GENERIC_WRITE;
  DWORD share = 0;
  if (mode & kFileShareRead) share |= FILE_SHARE_READ;
  if (mode & kFileShareWrite) share |= FILE_SHARE_WRITE;
  const bool create = (mode & kFileCreate) != 0;
  const bool ownerOnly = create && (mode & kFileOwnerOnly) != 0;
  if (access == 0) {
    // Queries only. Replacing a file takes write access, so a new file is
    // made first, and the query handle opened on it afterwards.
    if (create) {
      HANDLE made = OpenPlainFile(name, GENERIC_WRITE, share, CREATE_ALWAYS, ownerOnly);
      if (made == INVALID_HANDLE_VALUE) return kInvalidFile;
      ::CloseHandle(made);
    }
    return FromHandle(OpenPlainFile(name, FILE_READ_ATTRIBUTES, share, OPEN_EXISTING, false));
  }
  return FromHandle(
      OpenPlainFile(name, access, share, create ? CREATE_ALWAYS : OPEN_EXISTING, ownerOnly));
}

}  // namespace

FileHandle FileOpen(const char* path, unsigned mode, NameText text, uint64_t* size) {
  const FileHandle file = OpenWithMode(path, mode, text);
  if (file != kInvalidFile && size != nullptr && !FileGetSize(file, size)) {
    FileClose(file);
    return kInvalidFile;
  }
  return file;
}

void FileClose(FileHandle file) {
  if (file != kInvalidFile) ::CloseHandle(AsHandle(file));
}

FileHandle FileDuplicate(FileHandle file) {
  if (file == kInvalidFile) return kInvalidFile;
  HANDLE process = ::GetCurrentProcess();
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(process, AsHandle(file), process, &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return kInvalidFile;
  }
  return FromHandle(copy);
}

unsigned FileRead(FileHandle file, void* buffer, unsigned count) {
  if (file == kInvalidFile) return 0;
  auto* p = static_cast<char*>(buffer);
  unsigned done = 0;
  while (done < count) {
    DWORD got = 0;
    if (!::ReadFile(AsHandle(file), p + done, count - done, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

unsigned FileWrite(FileHandle file, const void* buffer, unsigned count) {
  if (file == kInvalidFile) return 0;
  auto* p = static_cast<const char*>(buffer);
  unsigned done = 0;
  while (done < count) {
    DWORD put = 0;
    if (!::WriteFile(AsHandle(file), p + done, count - done, &put, nullptr) || put == 0) break;
    done += put;
  }
  return done;
}

bool FileGetSize(FileHandle file, uint64_t* size) {
  LARGE_INTEGER value;
  if (file == kInvalidFile || !::GetFileSizeEx(AsHandle(file), &value)) return false;
  *size = static_cast<uint64_t>(value.QuadPart);
  return true;
}

bool FileSeek(FileHandle file, int64_t offset, int origin, uint64_t* position) {
  DWORD method = origin == kSeekBegin     ? FILE_BEGIN
                 : origin == kSeekCurrent ? FILE_CURRENT
                 : origin == kSeekEnd     ? FILE_END
                                          : 0xFFFFFFFF;
  if (file == kInvalidFile || method == 0xFFFFFFFF) return false;
  LARGE_INTEGER distance, moved;
  distance.QuadPart = offset;
  // A target before the beginning is refused and the pointer stays.
  if (!::SetFilePointerEx(AsHandle(file), distance, &moved, method)) return false;
  *position = static_cast<uint64_t>(moved.QuadPart);
  return true;
}

bool FileTruncate(FileHandle file) {
  return file != kInvalidFile && ::SetEndOfFile(AsHandle(file)) != FALSE;
}

bool FileGetTimes(FileHandle file, CalendarTime* created, CalendarTime* lastAccess,
                  CalendarTime* lastWrite) {
  FILETIME creation, access, write;
  if (file == kInvalidFile || !::GetFileTime(AsHandle(file), &creation, &access, &write)) {
    return false;
  }
  // Convert into locals first so that a failure leaves the records untouched.
  CalendarTime times[3];
  if (!ToCalendarTime(creation, &times[0]) || !ToCalendarTime(access, &times[1]) ||
      !ToCalendarTime(write, &times[2])) {
    return false;
  }
  if (created != nullptr) *created = times[0];
  if (lastAccess != nullptr) *lastAccess = times[1];
  if (lastWrite != nullptr) *lastWrite = times[2];
  return true;
}

bool FileCheckReadable(const char* path, NameText text, const FileFacts&, uint64_t* size,
                       CalendarTime* lastWrite) {
  // The system tells sharing only to an open.
  *lastWrite = CalendarTime{};
  const FileHandle file = FileOpen(path, kFileRead | kFileShareRead, text, size);
  if (file == kInvalidFile) return false;
  if (!FileGetTimes(file, nullptr, nullptr, lastWrite)) *lastWrite = CalendarTime{};
  FileClose(file);
  return true;
}

bool LocalCalendarToUniversal(const CalendarTime& local, int64_t* seconds) {
  SYSTEMTIME localTime = {}, universal;
  localTime.wYear = local.year;
  localTime.wMonth = local.month;
  localTime.wDay = local.day;
  localTime.wHour = local.hour;
  localTime.wMinute = local.minute;
  localTime.wSecond = local.second;
  FILETIME time;
  // The zone's rules for that date, daylight saving included.
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &localTime, &universal) ||
      !::SystemTimeToFileTime(&universal, &time)) {
    return false;
  }
  const uint64_t ticks = (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  // FILETIME counts 100 ns from 1601-01-01.
  *seconds = static_cast<int64_t>(ticks / 10000000) - INT64_C(11644473600);
  return true;
}

bool FileFullPath(const char* path, std::string* out) {
  std::wstring name;
  if (path == nullptr || !win32::ToWidePath(path, &name)) return false;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (n == 0) return false;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);  // n counts the terminator when the buffer was too small
  }
  return win32::Utf16ToCodePage(full.data(), full.size(), out);
}

FileHandle StandardFile(StandardStream stream) {
  HANDLE handle = ::GetStdHandle(stream == standardInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
  return handle == nullptr || handle == INVALID_HANDLE_VALUE ? kInvalidFile : FromHandle(handle);
}

bool IsTerminal(StandardStream stream) {
  HANDLE handle = ::GetStdHandle(stream == standardInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetFileType(handle) == FILE_TYPE_CHAR;
}

bool TemporaryFolder(std::string* path) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
  return n > 0 && n <= MAX_PATH && win32::Utf16ToCodePage(folder, n, path);
}

}  // namespace platform
