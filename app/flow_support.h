// Facts and steps that the packing and extraction flows share.
#ifndef TESSARC_APP_FLOW_SUPPORT_H_
#define TESSARC_APP_FLOW_SUPPORT_H_

#include <cstdint>

#include "app/messages.h"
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

// True when an entry name can be used as one path component under a target
// directory: not "..", and no separator, nor a colon where the system takes
// it for a drive or a stream. Tested on characters, as file names are split:
// the trail byte 0x5C of a double-byte character is not a backslash.
// Packing refuses what extraction would refuse.
bool IsExtractableName(const char* name);

// How a chunked copy ended.
enum CopyOutcome {
  copyComplete,    // every byte arrived
  copyShortRead,   // the source delivered less than a chunk asked for
  copyShortWrite,  // the destination took less than it was given
};

// Copies total bytes from the position of from to that of to in chunks of
// kCopyChunkSize. Before each chunk, unless progress is kNoMessage, prints
// that progress line with name, the bytes done and total. *done
// counts the bytes of the chunks that arrived whole. Stops at the first
// chunk that came short; a short read is still written before it is
// reported.
CopyOutcome CopyChunks(VRBFileObject& from, VRBFileObject& to, unsigned total, const char* name,
                       MessageId progress, unsigned* done);

// Prints the completion line of a file: its milliseconds when measureTime,
// else the bytes done of total.
void PrintCompletion(const char* name, bool measureTime, double milliseconds, unsigned done,
                     unsigned total);

#endif  // TESSARC_APP_FLOW_SUPPORT_H_
