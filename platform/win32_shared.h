// Helpers that the Win32 files of the platform layer share: the UTF-16 of
// the wide system calls to and from code page 932 and UTF-8 (the narrow text
// of this layer's system-text interfaces), paths for the wide calls, the
// protection of files that hold secrets, and functions of system libraries
// that a program loads only when it needs them.
// Included by *_win32.cpp files only; it carries no OS header.
#ifndef TESSARC_PLATFORM_WIN32_SHARED_H_
#define TESSARC_PLATFORM_WIN32_SHARED_H_

#include <cstddef>
#include <string>

namespace platform {
namespace win32 {

// Strict conversions through the system's code page tables: false, with out
// unspecified, when a character has no form on the other side (never a
// substitute character in its place).
[[nodiscard]] bool CodePageToUtf16(const char* text, size_t n, std::wstring* out);
[[nodiscard]] bool Utf16ToCodePage(const wchar_t* text, size_t n, std::string* out);
[[nodiscard]] bool Utf8ToUtf16(const char* text, size_t n, std::wstring* out);
[[nodiscard]] bool Utf16ToUtf8(const wchar_t* text, size_t n, std::string* out);

// A code page 932 path as the wide calls take it, with every '/' turned into
// '\'. False when a character cannot be represented.
[[nodiscard]] bool ToWidePath(const char* path, std::wstring* out);

// ToWidePath for a path that is to name a plain file or directory: false as
// well when the path would not reach what it names, because a component is
// a reserved device name (CON, NUL, COM1, ...), ends in a dot or a space
// (which the system drops) or holds a ':' (an alternate data stream; only a
// leading drive may have one).
[[nodiscard]] bool ToWideFilePath(const char* path, std::wstring* out);
// ToWideFilePath for a path in UTF-8 (the system's text of NameText).
[[nodiscard]] bool Utf8ToWideFilePath(const char* path, std::wstring* out);

// A security descriptor whose protected access list grants full access to
// the process's user alone, for files that may hold secrets. Built on first
// use and kept until the process ends; null when the system cannot build it.
void* OwnerOnlySecurity();

// A function of a system library, the library loaded from the system's own
// folder (never from beside the program); null when either is missing. The
// library stays loaded until the process ends. Function is the function's
// type.
using SystemFunction = void (*)();
SystemFunction FindSystemFunction(const wchar_t* library, const char* name);
template <typename Function>
Function FindSystemFunctionAs(const wchar_t* library, const char* name) {
  // Through the generic function type, which any function type converts to.
  return reinterpret_cast<Function>(FindSystemFunction(library, name));
}

}  // namespace win32
}  // namespace platform

#endif  // TESSARC_PLATFORM_WIN32_SHARED_H_
