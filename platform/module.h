// Shared libraries: the exports of the process's main executable, loading and
// unloading a library, and marking a module's own exports.
#ifndef TESSARC_PLATFORM_MODULE_H_
#define TESSARC_PLATFORM_MODULE_H_

// Marks a function as an export of the module (library or program) being
// built. In a library built with hidden visibility nothing else is exported.
#if defined(_WIN32)
#define PLATFORM_MODULE_EXPORT __declspec(dllexport)
#else
#define PLATFORM_MODULE_EXPORT __attribute__((visibility("default")))
#endif

namespace platform {

// A function that takes no arguments; a caller that knows better casts it.
using ExportedFunction = void (*)();

// Returns the function that the process's main executable itself exports
// under exactly `name` (case-sensitive), or null when it exports none. Exports
// of other loaded libraries, names the executable only imports, and exported
// data never count. Safe to call from a library's load notification.
ExportedFunction FindExecutableExport(const char* name);

// A shared library loaded by LoadModule.
struct LoadedModule;

// Loads the shared library at `path`, given in the operating system's own
// encoding (UTF-8 on Linux), with its load notification; null on failure.
// Loading a library that is already loaded only counts one more use.
LoadedModule* LoadModule(const char* path);

// Gives up one use of `module`; the last one unloads the library, with its
// unload notification. Null is ignored.
void UnloadModule(LoadedModule* module);

}  // namespace platform

#endif  // TESSARC_PLATFORM_MODULE_H_
