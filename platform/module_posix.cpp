// Shared libraries through the dynamic loader. The executable's exports are
// read from its own dynamic symbol table: dlsym on the whole process would
// also answer with other libraries' symbols.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stdint.h>
#include <string.h>

#include "platform/module.h"

namespace platform {

namespace {

struct ExecutableImage {
  ElfW(Addr) bias = 0;
  const ElfW(Phdr) * phdr = nullptr;
  ElfW(Half) phnum = 0;
};

// The loader reports the main executable first.
int TakeFirstImage(struct dl_phdr_info* info, size_t, void* data) {
  ExecutableImage* image = static_cast<ExecutableImage*>(data);
  image->bias = info->dlpi_addr;
  image->phdr = info->dlpi_phdr;
  image->phnum = info->dlpi_phnum;
  return 1;
}

// The loader rewrites the addresses in a writable dynamic section to run-time
// addresses; where the section is read-only they stay link-time addresses,
// which lie below the load address.
template <typename T>
const T* DynamicAddress(ElfW(Addr) bias, ElfW(Addr) address) {
  return reinterpret_cast<const T*>(address < bias ? address + bias : address);
}

// Number of entries of the dynamic symbol table. Only the hash tables tell it:
// the classic table stores it, the GNU table ends each chain with a marked
// entry, so the highest bucket's chain runs to the last symbol.
size_t CountSymbols(const ElfW(Word) * sysvHash, const uint32_t* gnuHash) {
  if (sysvHash != nullptr) return sysvHash[1];
  if (gnuHash == nullptr) return 0;
  const uint32_t bucketCount = gnuHash[0];
  const uint32_t firstHashed = gnuHash[1];
  const uint32_t bloomWords = gnuHash[2];
  const uint32_t* buckets = reinterpret_cast<const uint32_t*>(
      reinterpret_cast<const ElfW(Addr)*>(gnuHash + 4) + bloomWords);
  const uint32_t* chain = buckets + bucketCount;
  uint32_t last = 0;
  for (uint32_t i = 0; i < bucketCount; ++i) {
    if (buckets[i] > last) last = buckets[i];
  }
  if (last < firstHashed) return firstHashed;
  while ((chain[last - firstHashed] & 1) == 0) ++last;
  return size_t(last) + 1;
}

// The symbol-field macros are the same for both ELF classes.
bool IsExportedFunction(const ElfW(Sym) & symbol) {
  const int binding = ELF64_ST_BIND(symbol.st_info);
  const int visibility = ELF64_ST_VISIBILITY(symbol.st_other);
  return symbol.st_shndx != SHN_UNDEF && symbol.st_value != 0 &&
         ELF64_ST_TYPE(symbol.st_info) == STT_FUNC &&
         (binding == STB_GLOBAL || binding == STB_WEAK) &&
         (visibility == STV_DEFAULT || visibility == STV_PROTECTED);
}

}  // namespace

ExportedFunction FindExecutableExport(const char* name) {
  ExecutableImage image;
  if (dl_iterate_phdr(TakeFirstImage, &image) == 0 || image.phdr == nullptr) return nullptr;

  const ElfW(Dyn)* dynamic = nullptr;
  for (ElfW(Half) i = 0; i < image.phnum; ++i) {
    if (image.phdr[i].p_type == PT_DYNAMIC) {
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(image.bias + image.phdr[i].p_vaddr);
    }
  }
  if (dynamic == nullptr) return nullptr;  // statically linked: exports nothing

  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const ElfW(Word)* sysvHash = nullptr;
  const uint32_t* gnuHash = nullptr;
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB:
        symbols = DynamicAddress<ElfW(Sym)>(image.bias, d->d_un.d_ptr);
        break;
      case DT_STRTAB:
        strings = DynamicAddress<char>(image.bias, d->d_un.d_ptr);
        break;
      case DT_HASH:
        sysvHash = DynamicAddress<ElfW(Word)>(image.bias, d->d_un.d_ptr);
        break;
      case DT_GNU_HASH:
        gnuHash = DynamicAddress<uint32_t>(image.bias, d->d_un.d_ptr);
        break;
      default:
        break;
    }
  }
  if (symbols == nullptr || strings == nullptr) return nullptr;

  const size_t count = CountSymbols(sysvHash, gnuHash);
  for (size_t i = 0; i < count; ++i) {
    if (IsExportedFunction(symbols[i]) && strcmp(strings + symbols[i].st_name, name) == 0) {
      return reinterpret_cast<ExportedFunction>(image.bias + symbols[i].st_value);
    }
  }
  return nullptr;
}

LoadedModule* LoadModule(const char* path) {
  return static_cast<LoadedModule*>(dlopen(path, RTLD_NOW | RTLD_LOCAL));
}

void UnloadModule(LoadedModule* module) {
  // A failed unload leaves the library loaded: there is nothing to undo.
  if (module != nullptr) (void)dlclose(module);
}

}  // namespace platform
