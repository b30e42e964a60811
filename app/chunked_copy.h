// Moving a file's bytes in chunks, with the progress and completion lines
// of the flows.
#ifndef TESSARC_APP_CHUNKED_COPY_H_
#define TESSARC_APP_CHUNKED_COPY_H_

#include <cstdint>

#include "app/messages.h"
#include "archive/archive_format.h"
#include "platform/clock.h"

class VRBFileObject;

// Data moves between files in chunks of at most this many bytes, with one
// progress line per chunk: the archive's coding pieces, so that a copy into
// the archive codes what a worker coding in memory codes.
constexpr unsigned kCopyChunkSize = kCodingPieceSize;

// Milliseconds between two readings of the performance counter.
inline double MillisecondsBetween(uint64_t start, uint64_t end) {
  return static_cast<double>(end - start) * 1000.0 /
         static_cast<double>(platform::GetPerformanceFrequency());
}

// How a chunked copy ended.
enum CopyOutcome {
  copyComplete,     // every byte arrived
  copyShortRead,    // the source delivered less than a chunk asked for
  copyShortWrite,   // the destination took less than it was given
  copyInterrupted,  // the user asked the run to stop (platform::InterruptExitCode)
};

// Copies total bytes from the position of from to that of to in chunks of
// kCopyChunkSize. Before each chunk, unless progress is kNoMessage, shows
// that progress line with name, the bytes done and total (ShowProgress). *done
// counts the bytes of the chunks that arrived whole. Stops at the first
// chunk that came short; a short read is still written before it is
// reported. Stops before a chunk once the user has asked the run to stop.
CopyOutcome CopyChunks(VRBFileObject& from, VRBFileObject& to, uint64_t total, const char* name,
                       MessageId progress, uint64_t* done);

// The size of the chunk that begins done bytes into total bytes.
inline unsigned ChunkAt(uint64_t total, uint64_t done) {
  return total - done < kCopyChunkSize ? static_cast<unsigned>(total - done) : kCopyChunkSize;
}

// Prints the completion line of a file: its bytes and milliseconds under
// "/v", its milliseconds when measureTime, else the bytes done of total
// (64-bit); and counts it for the summary.
void PrintCompletion(const char* name, bool measureTime, double milliseconds, uint64_t done,
                     uint64_t total);

#endif  // TESSARC_APP_CHUNKED_COPY_H_
