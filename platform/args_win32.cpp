// The arguments as the system gives them, in UTF-16, converted strictly to
// code page 932. main's own vector holds the ANSI code page's form, which has
// already replaced what that code page cannot hold.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/args.h"
#include "platform/shown_text.h"
#include "platform/text.h"
#include "platform/win32_shared.h"

// The C library leaves wildcards in arguments as they are (no globbing):
// the archiver expands its patterns itself.
extern "C" {
int _dowildcard = 0;
}

namespace {

struct StartupInfo {
  int newMode;
};

// The C library's own parser of the command line, the one that made main's
// vector: both vectors then have the same arguments in the same places.
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                                      int expandWildcards, StartupInfo* info);

struct WideArguments {
  int count = 0;
  wchar_t** vector = nullptr;
};

// Parsed once; the C library owns the vector until the process ends.
const WideArguments& GetWideArguments() {
  static const WideArguments arguments = [] {
    WideArguments parsed;
    wchar_t** environment = nullptr;
    StartupInfo info = {0};
    if (__wgetmainargs(&parsed.count, &parsed.vector, &environment, 0, &info) < 0) {
      parsed = WideArguments();
    }
    return parsed;
  }();
  return arguments;
}

// True when argv holds the strings main received (the C run-time library
// hands main a copy of its own vector, so the pointers differ).
bool IsProcessVector(int argc, char** argv) {
  if (argv == nullptr || argc != __argc || __argv == nullptr) return false;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr || __argv[i] == nullptr || std::strcmp(argv[i], __argv[i]) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace platform {

bool GetArgument(int argc, char** argv, int index, std::string* out) {
  if (index < 0 || index >= argc) return false;
  const WideArguments& wide = GetWideArguments();
  if (wide.count == argc && wide.vector != nullptr && wide.vector[index] != nullptr &&
      IsProcessVector(argc, argv)) {
    const wchar_t* argument = wide.vector[index];
    if (win32::Utf16ToCodePage(argument, std::wcslen(argument), out)) return true;
    // What the code page lacks is marked (platform/shown_text.h); only a
    // lone surrogate, which is no text, is refused.
    std::string utf8;
    if (!win32::Utf16ToUtf8(argument, std::wcslen(argument), &utf8)) return false;
    *out = SystemToShownText(utf8.data(), utf8.size());
    return true;
  }
  // A vector other than the one main received (a program or a test that
  // builds its own): taken as UTF-8, like every narrow system text of this
  // layer.
  if (argv == nullptr || argv[index] == nullptr) return false;
  if (SystemToCodePage(argv[index], std::strlen(argv[index]), out)) return true;
  *out = SystemToShownText(argv[index], std::strlen(argv[index]));
  return true;
}

}  // namespace platform
