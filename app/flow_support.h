// Facts and steps that the packing and extraction flows share.
#ifndef TESSARC_APP_FLOW_SUPPORT_H_
#define TESSARC_APP_FLOW_SUPPORT_H_

#include <cstdint>

#include "platform/clock.h"

class VRBFileObject;

// Data moves between files in chunks of at most this many bytes, with one
// progress line per chunk.
constexpr unsigned kCopyChunkSize = 16384;

// Milliseconds between two readings of the performance counter.
inline double MillisecondsBetween(uint64_t start, uint64_t end) {
  return static_cast<double>(end - start) * 1000.0 /
         static_cast<double>(platform::GetPerformanceFrequency());
}

// How a chunked copy ended.
enum CopyOutcome {
  copyComplete,    // every byte arrived
  copyShortRead,   // the source delivered less than a chunk asked for
  copyShortWrite,  // the destination took less than it was given
};

// Copies total bytes from the position of from to that of to in chunks of
// kCopyChunkSize. Before each chunk, when progressFormat is not null, prints
// it with name, the bytes done and total (a line ending in '\r'). *done
// counts the bytes of the chunks that arrived whole. Stops at the first
// chunk that came short; a short read is still written before it is
// reported.
CopyOutcome CopyChunks(VRBFileObject& from, VRBFileObject& to, unsigned total, const char* name,
                       const char16_t* progressFormat, unsigned* done);

// Prints the completion line of a file: its milliseconds when measureTime,
// else the bytes done of total.
void PrintCompletion(const char* name, bool measureTime, double milliseconds, unsigned done,
                     unsigned total);

#endif  // TESSARC_APP_FLOW_SUPPORT_H_
