// The secure random source is the system's preferred generator
// (BCryptGenRandom). Its library is found when first needed, from the
// system's own folder, so that programs that never draw do not load it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include "platform/random.h"
#include "platform/win32_shared.h"

namespace platform {

namespace {

constexpr ULONG kUseSystemPreferredGenerator = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG

using GenerateFunction = LONG(WINAPI*)(void* algorithm, unsigned char* buffer, ULONG size,
                                       ULONG flags);

}  // namespace

bool FillSecureRandom(void* buffer, size_t size) {
  static const GenerateFunction generate =
      win32::FindSystemFunctionAs<GenerateFunction>(L"bcrypt.dll", "BCryptGenRandom");
  if (generate == nullptr) return false;
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG chunk = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
    if (generate(nullptr, p, chunk, kUseSystemPreferredGenerator) < 0)
      return false;  // an NTSTATUS error
    p += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace platform
