// libFuzzer's entry point for one codec fuzz target; TESSARC_FUZZ_ENTRY names
// the entry function (set per target by CMake).
#include <cstdlib>

#include "fuzz/codec/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (TESSARC_FUZZ_ENTRY(data, size) != 0) std::abort();
  return 0;
}
