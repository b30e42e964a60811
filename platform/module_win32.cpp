// Libraries through the system's loader. The executable's exports are read
// from its own export directory, without the loader's help: the look-up runs
// inside a library's entry notification, where nothing may load a library
// (GetProcAddress would, to follow a forwarded export). The file is also
// compiled straight into the shim, which carries no runtime library: it
// calls the system only, and nothing of the rest of this layer.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include "platform/module.h"
#include "platform/win32_shared.h"

namespace platform {

namespace {

bool SameName(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// True when the image's section holding rva may be executed: exported data
// lies elsewhere.
bool IsCode(const IMAGE_NT_HEADERS* headers, DWORD rva) {
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
  for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
    const DWORD size =
        section->Misc.VirtualSize != 0 ? section->Misc.VirtualSize : section->SizeOfRawData;
    if (rva >= section->VirtualAddress && rva - section->VirtualAddress < size) {
      return (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
    }
  }
  return false;
}

}  // namespace

ExportedFunction FindExecutableExport(const char* name) {
  const auto* base = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
  if (base == nullptr || name == nullptr) return nullptr;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (headers->Signature != IMAGE_NT_SIGNATURE) return nullptr;
  if (headers->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return nullptr;
  const IMAGE_DATA_DIRECTORY& directory =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (directory.VirtualAddress == 0 || directory.Size == 0) return nullptr;  // exports nothing

  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    if (!SameName(reinterpret_cast<const char*>(base + names[i]), name)) continue;
    if (ordinals[i] >= exports->NumberOfFunctions) return nullptr;
    const DWORD rva = functions[ordinals[i]];
    // An address inside the export directory is a forwarder: the function
    // of another library.
    if (rva == 0 ||
        (rva >= directory.VirtualAddress && rva - directory.VirtualAddress < directory.Size)) {
      return nullptr;
    }
    if (!IsCode(headers, rva)) return nullptr;
    return reinterpret_cast<ExportedFunction>(const_cast<unsigned char*>(base) + rva);
  }
  return nullptr;
}

LoadedModule* LoadModule(const char* path) {
  if (path == nullptr) return nullptr;
  // UTF-8 to the wide call; a path that is not UTF-8 loads nothing.
  const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (units <= 0) return nullptr;
  HANDLE heap = ::GetProcessHeap();
  auto* name = static_cast<wchar_t*>(::HeapAlloc(heap, 0, sizeof(wchar_t) * units));
  if (name == nullptr) return nullptr;
  HMODULE module = nullptr;
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, name, units) == units) {
    module = ::LoadLibraryW(name);
  }
  ::HeapFree(heap, 0, name);
  return reinterpret_cast<LoadedModule*>(module);
}

void UnloadModule(LoadedModule* module) {
  // A failed unload leaves the library loaded: there is nothing to undo.
  if (module != nullptr) (void)::FreeLibrary(reinterpret_cast<HMODULE>(module));
}

namespace win32 {

SystemFunction FindSystemFunction(const wchar_t* library, const char* name) {
  HMODULE module = ::LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  FARPROC found = module != nullptr ? ::GetProcAddress(module, name) : nullptr;
  return reinterpret_cast<SystemFunction>(found);
}

}  // namespace win32

}  // namespace platform
