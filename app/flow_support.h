// Facts and small helpers that the packing and extraction flows share.
#ifndef TESSARC_APP_FLOW_SUPPORT_H_
#define TESSARC_APP_FLOW_SUPPORT_H_

#include <cstdint>

#include "archive/archive_format.h"
#include "platform/clock.h"

// Data moves between files in chunks of at most this many bytes, with one
// progress line per chunk.
constexpr unsigned kCopyChunkSize = 16384;

inline bool IsEnciphered(uint32_t encodeType) {
  return encodeType == encodeBshfCrypt || encodeType == encodeZelkaCrypt;
}

// Milliseconds between two readings of the performance counter.
inline double MillisecondsBetween(uint64_t start, uint64_t end) {
  return static_cast<double>(end - start) * 1000.0 /
         static_cast<double>(platform::GetPerformanceFrequency());
}

#endif  // TESSARC_APP_FLOW_SUPPORT_H_
