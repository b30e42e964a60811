#include "app/chunked_copy.h"

#include "file/file_object.h"
#include "platform/interrupt.h"

CopyOutcome CopyChunks(VRBFileObject& from, VRBFileObject& to, unsigned total, const char* name,
                       MessageId progress, unsigned* done) {
  uint8_t buffer[kCopyChunkSize];
  *done = 0;
  while (*done < total) {
    if (platform::InterruptExitCode() != 0) return copyInterrupted;
    if (progress != kNoMessage) Say(progress, name, *done, total);
    const unsigned chunk = ChunkAt(total, *done);
    const unsigned got = from.Read(buffer, chunk);
    if (to.Write(buffer, got) < got) return copyShortWrite;
    if (got < chunk) return copyShortRead;
    *done += chunk;
  }
  return copyComplete;
}

void PrintProgressLines(const char* name, MessageId progress, unsigned total) {
  for (unsigned done = 0; done < total; done += ChunkAt(total, done)) {
    Say(progress, name, done, total);
  }
}

void PrintCompletion(const char* name, bool measureTime, double milliseconds, unsigned done,
                     unsigned total) {
  if (measureTime) {
    Say(msgDoneTime, name, milliseconds);
  } else {
    Say(msgDone, name, done, total);
  }
}
