#include "app/flow_support.h"

#include "app/console.h"
#include "file/file_object.h"

namespace {

// Sizes go out as unsigned: a file may hold up to 4 GiB - 2 bytes.
constexpr char16_t kDoneBytes[] = u"%s : 書き出し完了しました %u/%u [bytes]\n";
constexpr char16_t kDoneTime[] = u"%s : 書き出し完了しました : %.2f [msec]\n";

}  // namespace

CopyOutcome CopyChunks(VRBFileObject& from, VRBFileObject& to, unsigned total, const char* name,
                       const char16_t* progressFormat, unsigned* done) {
  uint8_t buffer[kCopyChunkSize];
  *done = 0;
  while (*done < total) {
    if (progressFormat != nullptr) ConsolePrint(progressFormat, name, *done, total);
    const unsigned chunk = total - *done < kCopyChunkSize ? total - *done : kCopyChunkSize;
    const unsigned got = from.Read(buffer, chunk);
    if (to.Write(buffer, got) < got) return copyShortWrite;
    if (got < chunk) return copyShortRead;
    *done += chunk;
  }
  return copyComplete;
}

void PrintCompletion(const char* name, bool measureTime, double milliseconds, unsigned done,
                     unsigned total) {
  if (measureTime) {
    ConsolePrint(kDoneTime, name, milliseconds);
  } else {
    ConsolePrint(kDoneBytes, name, done, total);
  }
}
