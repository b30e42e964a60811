// ExtractPipeline: decodes the files of an extraction on worker threads,
// several at once, while the extraction flow writes them out in archive
// order. Each worker reads the records straight from the archive file,
// where the flow found them, exactly as the archive's reads deliver them
// (DecodeFileRecord: the same decoders, the same chunks), and keeps what it
// delivered and whether the checksum held; the flow then writes those
// bytes, prints the lines and handles every failure with its own steps, so
// the output and what is on disk after a failure are what one thread
// leaves. The workers read no directories: a level of many entries costs
// them nothing.
//
// Files go to the workers in batches of consecutive files (OrderedWorkers).
// Memory stays bounded as in the pack's pipeline: files larger than
// kLargeFile are extracted by the flow itself, a fixed number of batches
// are in flight, and their bytes stay within a budget.
#ifndef TESSARC_APP_EXTRACT_PIPELINE_H_
#define TESSARC_APP_EXTRACT_PIPELINE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ordered_workers.h"
#include "archive/archive_format.h"
#include "archive/decoder_chain.h"

class ExtractPipeline {
 public:
  static constexpr uint64_t kLargeFile = 8u << 20;

  // Whether a file entry goes to the workers: coded data of a valid type (a
  // raw file is only copied; the flow refuses the rest) within the memory
  // bound. The flow and the gathering of jobs both ask this, so they agree
  // on the order.
  static bool Takes(uint32_t encodeType, uint64_t fileSize) {
    return IsValidEncodeType(encodeType) && encodeType != encodeRaw && fileSize <= kLargeFile;
  }

  // One file entry, in the order the flow extracts them.
  struct Job {
    std::string name;      // keeps the flow and the jobs in step
    bool hasSpan = false;  // false: the flow reads the file itself
    FileRecordSpan span;
    uint32_t encodeType = 0;
    uint64_t fileSize = 0;
    bool hasPassword = false;  // false: none (null)
    std::string password;
  };

  // What a worker made of one file.
  struct Result {
    bool handled = false;        // false: the flow extracts the file itself
    bool opened = false;         // OpenFileData succeeded
    uint32_t total = 0;          // GetLength after opening
    std::vector<uint8_t> bytes;  // what the chunked reads delivered
    bool checksumHeld = false;   // CloseFileData returned 0
    double milliseconds = 0;
  };

  // threads >= 2 workers read the archive file at path (code page 932).
  ExtractPipeline(const char* archivePath, std::vector<Job> jobs, unsigned threads);
  // Stops the workers (files not yet taken are dropped) and joins them.
  ~ExtractPipeline();
  ExtractPipeline(const ExtractPipeline&) = delete;
  ExtractPipeline& operator=(const ExtractPipeline&) = delete;

  // The result for the next file in order, which must be name; waits until
  // it is done. Valid until the next call.
  const Result& Take(const char* name);

 private:
  struct Slot {
    Job job;
    Result result;
  };

  static void WorkerEntry(void* pipeline);
  // Decodes slot index's file, of batch, from the worker's view of the
  // archive file with its decoders.
  void Decode(size_t index, size_t batch, VRBFileObject& file, DecoderChain& chain);

  std::string archivePath_;
  std::vector<Slot> slots_;
  size_t next_ = 0;                          // the slot the flow takes next
  std::unique_ptr<OrderedWorkers> workers_;  // last: stopped before the slots go
};

#endif  // TESSARC_APP_EXTRACT_PIPELINE_H_
