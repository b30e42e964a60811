/*
 * Copies a known number of bytes from one open file to another in chunks, and prints the line that
 * closes a file's run while counting it for the summary.
 */
#include "app/chunked_copy.h"

#include "file/file_object.h"
#include "platform/interrupt.h"

namespace {

// The messages take 64-bit counts as unsigned long long.
unsigned long long Count(uint64_t n) { return static_cast<unsigned long long>(n); }

}  // namespace

CopyOutcome CopyChunks(VRBFileObject& from, VRBFileObject& to, uint64_t total, const char* name,
                       MessageId progress, uint64_t* done) {
  uint8_t buffer[kCopyChunkSize];
  *done = 0;
  while (*done < total) {
    if (platform::InterruptExitCode() != 0) return copyInterrupted;
    if (progress != kNoMessage) ShowProgress(progress, name, *done, total);
    const unsigned chunk = ChunkAt(total, *done);
    const unsigned got = from.Read(buffer, chunk);
    // Writing comes before the check for a short read: with 100 bytes asked for and 60 got, the 60
    // are written, copyShortRead is returned and *done stays at the chunk's start.
    if (to.Write(buffer, got) < got) return copyShortWrite;
    if (got < chunk) return copyShortRead;
    *done += chunk;
  }
  return copyComplete;
}

void PrintCompletion(const char* name, bool measureTime, double milliseconds, uint64_t done,
                     uint64_t total) {
  CountCompletedFile(total);
  if (GetVerbosity() == verbosityVerbose) {
    Say(msgDoneVerbose, name, Count(done), Count(total), milliseconds);
  } else if (measureTime) {
    Say(msgDoneTime, name, milliseconds);
  } else {
    Say(msgDone, name, Count(done), Count(total));
  }
}
