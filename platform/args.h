// The program's command-line arguments as code page 932 text.
#ifndef TESSARC_PLATFORM_ARGS_H_
#define TESSARC_PLATFORM_ARGS_H_

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

// True where the shell expands wildcards before the program sees them, and
// where options conventionally begin with '-' (POSIX): there a command line
// with more positional arguments than the program takes is a pattern the
// shell expanded, and an argument that begins with '-' is meant as an option.
#if defined(_WIN32)
constexpr bool kShellStyleCommandLine = false;
#else
constexpr bool kShellStyleCommandLine = true;
#endif

// Puts argument index (0 <= index < argc) of the vector that main received
// into out as code page 932 text, what the code page lacks marked
// (platform/shown_text.h), so that every name the system can hold comes
// through exactly. On Linux the vector holds the system's UTF-8 text and is
// converted; Windows reads its wide command line instead. Returns false,
// with out unspecified, only when the argument is no text of the system
// (a lone surrogate on Windows): never a lossy result.
[[nodiscard]] bool GetArgument(int argc, char** argv, int index, std::string* out);

// The value of the environment variable name (ASCII settings only), in
// *value; false when it is not set.
[[nodiscard]] inline bool GetSetting(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  *value = text;
  return true;
}

// True when the environment variable name is set to exactly value. Allocates
// nothing, so that it may be asked while the heap is locked.
[[nodiscard]] inline bool SettingEquals(const char* name, const char* value) {
  const char* text = std::getenv(name);
  return text != nullptr && std::strcmp(text, value) == 0;
}

}  // namespace platform

#endif  // TESSARC_PLATFORM_ARGS_H_
