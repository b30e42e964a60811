#include "app/flow_support.h"

#include "app/messages.h"
#include "base/strings.h"
#include "file/file_object.h"
#include "platform/path.h"

bool IsExtractableName(const char* name) {
  if (CompareStrings(name, "..") == 0) return false;
  for (const char* p = name; *p != 0; p += CharacterLength(p)) {
    if (*p == '\\' || *p == '/' || (*p == ':' && !platform::kNamesMayHoldColon)) return false;
  }
  return true;
}

CopyOutcome CopyChunks(VRBFileObject& from, VRBFileObject& to, unsigned total, const char* name,
                       MessageId progress, unsigned* done) {
  uint8_t buffer[kCopyChunkSize];
  *done = 0;
  while (*done < total) {
    if (progress != kNoMessage) Say(progress, name, *done, total);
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
    Say(msgDoneTime, name, milliseconds);
  } else {
    Say(msgDone, name, done, total);
  }
}
