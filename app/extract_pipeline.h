// ExtractPipeline: decodes the decodable files of a read flow's plan on
// worker threads, several at once, while the flow writes them out in plan
// order, taking each by its step's index. Each worker reads the records
// straight from the archive file, where the plan found them, exactly as the
// archive's reads deliver them (DecodeFileRecord: the same decoders, the
// same chunks), and keeps what it delivered and whether the checksum held;
// the flow then writes those bytes, prints the lines and handles every
// failure with its own steps, so the output and what is on disk after a
// failure are what one thread leaves. The workers read no directories: a
// level of many entries costs them nothing.
//
// Files go to the workers in batches of consecutive files (OrderedWorkers).
// Memory stays bounded as in the pack's pipeline: files larger than the
// large-file size (ArchiverOptions::largeFile) are extracted by the flow
// itself, at most OrderedWorkers::kMaxAhead files are in flight, and their
// bytes stay within a budget.
#ifndef TESSARC_APP_EXTRACT_PIPELINE_H_
#define TESSARC_APP_EXTRACT_PIPELINE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ordered_workers.h"
#include "archive/archive_format.h"
#include "archive/decoder_chain.h"
#include "file/raw_file.h"

class ExtractPipeline {
 public:
  // Whether a file entry may go to the workers: coded data of a valid type
  // (a raw file is only copied; the flow refuses the rest) of at most
  // largeFile bytes (held whole, so never beyond 32 bits). The plan decides
  // it once (ExtractStep::decodable).
  static bool Takes(uint32_t encodeType, uint64_t fileSize, uint64_t largeFile) {
    return IsValidEncodeType(encodeType) && encodeType != encodeRaw && fileSize <= largeFile &&
           fileSize <= UINT32_MAX;
  }

  // One file, in the order the flow takes them.
  struct Job {
    size_t step = 0;  // its index in the plan: the flow takes it by this
    FileRecordSpan span;
    uint32_t encodeType = 0;
    uint64_t fileSize = 0;           // at most the large-file size
    const char* password = nullptr;  // borrowed: outlives the pipeline; null for none
    const char* name = nullptr;      // the stored path, borrowed likewise
    bool hasDigest = false;          // the block's digest of the plain data, to verify
    uint64_t digest = 0;
  };

  // What a worker made of one file.
  struct Result {
    bool opened = false;              // OpenFileData succeeded
    uint32_t total = 0;               // GetLength after opening
    std::vector<uint8_t> bytes;       // what the chunked reads delivered
    bool checksumHeld = false;        // CloseFileData returned 0 (the digest held too)
    SealFault sealFault = sealSound;  // a sealed file: why it was refused
    double milliseconds = 0;
  };

  // Starts threads >= 2 workers, each with its own view of the archive file
  // at path (code page 932), on jobs; null when that file cannot be opened
  // again or no worker starts (the flow then decodes every file itself).
  static std::unique_ptr<ExtractPipeline> Start(const char* archivePath, std::vector<Job> jobs,
                                                unsigned threads);
  // Stops the workers (files not yet taken are dropped) and joins them.
  ~ExtractPipeline();
  ExtractPipeline(const ExtractPipeline&) = delete;
  ExtractPipeline& operator=(const ExtractPipeline&) = delete;

  // The result of the job of plan step step, which must be the next job in
  // order (else an internal error stops the program); waits until it is
  // done. Valid until the next call.
  const Result& Take(size_t step);

 private:
  struct Slot {
    Job job;
    Result result;
  };

  explicit ExtractPipeline(std::vector<Job> jobs);
  static void WorkerEntry(void* pipeline);
  // Decodes slot index's file, of batch, from the worker's view of the
  // archive file with its decoders.
  void Decode(size_t index, size_t batch, VRBFileObject& file, DecoderChain& chain);

  std::vector<Slot> slots_;
  size_t next_ = 0;  // the slot the flow takes next
  // One view of the archive file per worker, opened before any starts;
  // each worker claims one by nextFile_.
  std::vector<std::unique_ptr<ERawFile>> files_;
  std::atomic<size_t> nextFile_{0};
  std::unique_ptr<OrderedWorkers> workers_;  // last: stopped before the slots go
};

#endif  // TESSARC_APP_EXTRACT_PIPELINE_H_
