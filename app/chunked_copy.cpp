#include "app/chunked_copy.h"

#include "file/file_object.h"
#include "platform/interrupt.h"

CopyOutcome CopyChunks(VRBFileObject& from, VRBFileObject& to, unsigned total, const char* name,
                       MessageId progress, unsigned* done) {
  uint8_t buffer[kCopyChunkSize];
  *done = 0;
  while (*done < total) {
    if (platform::InterruptExitCode() != 0) return copyInterrupted;
    if (progress != kNoMessage) ShowProgress(progress, name, *done, total);
    const unsigned chunk = ChunkAt(total, *done);
    const unsigned got = from.Read(buffer, chunk);
    if (to.Write(buffer, got) < got) return copyShortWrite;
    if (got < chunk) return copyShortRead;
    *done += chunk;
  }
  return copyComplete;
}

void PrintCompletion(const char* name, bool measureTime, double milliseconds, unsigned done,
                     unsigned total) {
  CountCompletedFile(total);
  if (GetVerbosity() == verbosityVerbose) {
    Say(msgDoneVerbose, name, static_cast<unsigned long long>(done),
        static_cast<unsigned long long>(total), milliseconds);
  } else if (measureTime) {
    Say(msgDoneTime, name, milliseconds);
  } else {
    Say(msgDone, name, done, total);
  }
}
