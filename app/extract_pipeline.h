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
// An extraction also lets the workers write the files whose directory the
// flow has entered, where the system has files without a name: each such
// file is written, given its mode, owner and time, and handed to the flow
// unnamed, so that the flow only names it (or drops it) in its turn. Only
// a file that decoded sound is written; any other, and any whose writing
// fails, is left to the flow as before.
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
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/ordered_workers.h"
#include "app/temporary_output.h"
#include "archive/archive_format.h"
#include "archive/decoder_chain.h"
#include "file/raw_file.h"
#include "platform/directory_handle.h"
#include "platform/thread.h"

// A worker's bytes read as a file, in place: they are copied out in the
// same chunks as from the archive, up to the same short read. Bytes already
// written by a worker are not kept: size zeros stand for them, for a sink
// that drops them.
class DecodedBytes : public VRBFileObject {
 public:
  DecodedBytes(const std::vector<uint8_t>* bytes, size_t size) : bytes_(bytes), size_(size) {}
  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Read(void* buffer, unsigned count) override {
    const size_t left = size_ - position_;
    const unsigned n = left < count ? static_cast<unsigned>(left) : count;
    if (n != 0 && bytes_->size() == size_) {
      std::memcpy(buffer, bytes_->data() + position_, n);
    } else if (n != 0) {
      std::memset(buffer, 0, n);
    }
    position_ += n;
    return n;
  }
  unsigned Write(const void*, unsigned) override { return 0; }
  uint64_t GetLength() override { return size_; }
  uint64_t Seek(int64_t, int) override { return kInvalidPosition; }
  uint64_t GetPosition() override { return position_; }

 private:
  const std::vector<uint8_t>* bytes_;
  size_t size_;
  size_t position_ = 0;
};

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
    // A file the workers may write (a plain one of an extraction): into
    // the directory published for level, finished with restore (borrowed).
    bool writable = false;
    size_t level = 0;
    const FileRestore* restore = nullptr;
  };

  // What a worker made of one file.
  struct Result {
    bool opened = false;              // OpenFileData succeeded
    uint32_t total = 0;               // GetLength after opening
    std::vector<uint8_t> bytes;       // what the chunked reads delivered, unless written
    size_t delivered = 0;             // how many bytes they delivered
    bool checksumHeld = false;        // CloseFileData returned 0 (the digest held too)
    SealFault sealFault = sealSound;  // a sealed file: why it was refused
    double milliseconds = 0;
    // The file written and finished, still without a name (TakeWritten).
    std::unique_ptr<TemporaryOutput> written;
  };

  // Starts threads >= 2 workers, each with its own view of the archive file
  // at path (code page 932), on jobs; null when that file cannot be opened
  // again or no worker starts (the flow then decodes every file itself).
  // levels is the number of levels the writable jobs name.
  static std::unique_ptr<ExtractPipeline> Start(const char* archivePath, std::vector<Job> jobs,
                                                unsigned threads, size_t levels = 0);
  // Stops the workers (files not yet taken are dropped) and joins them.
  ~ExtractPipeline();
  ExtractPipeline(const ExtractPipeline&) = delete;
  ExtractPipeline& operator=(const ExtractPipeline&) = delete;

  // The result of the job of plan step step, which must be the next job in
  // order (else an internal error stops the program); waits until it is
  // done. Valid until the next call.
  const Result& Take(size_t step);
  // The file the workers wrote for the job taken last; null when they did
  // not.
  std::unique_ptr<TemporaryOutput> TakeWritten();
  // From now on the workers write the files of level into directory; null
  // stops that. A directory stays open until the flow has taken every file
  // of its level, or until the pipeline is stopped.
  void Publish(size_t level, platform::DirectoryHandle directory);

 private:
  struct Slot {
    Job job;
    Result result;
  };

  explicit ExtractPipeline(std::vector<Job> jobs);
  static void WorkerEntry(void* pipeline);
  // Decodes slot index's file, of batch, from the worker's view of the
  // archive file with its decoders, into *decoded, whose buffer is reused.
  void Decode(size_t index, size_t batch, VRBFileObject& file, DecoderChain& chain,
              DecodedFile* decoded);
  // Writes slot index's sound result, bytes, of the batch that begins at
  // first, when its level is published and the files written but not taken
  // stay within kMaxWritten (the batch the flow waits for is never held
  // back). False when it did not: the result then needs the bytes.
  bool Write(size_t index, size_t first, const std::vector<uint8_t>& bytes);

  // Files written and not yet taken: each holds a descriptor open.
  static constexpr size_t kMaxWritten = 256;

  std::vector<Slot> slots_;
  std::atomic<size_t> next_{0};  // the slot the flow takes next
  std::unique_ptr<std::atomic<platform::DirectoryHandle>[]> levels_;
  platform::Mutex writtenMutex_;
  platform::Condition writtenTaken_;
  std::atomic<size_t> written_{0};
  std::atomic<unsigned> waiting_{0};  // workers about to wait for writtenTaken_
  // Under writtenMutex_: the first item of the first batch held back.
  size_t wakeAt_ = SIZE_MAX;
  bool stopping_ = false;
  // One view of the archive file per worker, opened before any starts;
  // each worker claims one by nextFile_.
  std::vector<std::unique_ptr<ERawFile>> files_;
  std::atomic<size_t> nextFile_{0};
  std::unique_ptr<OrderedWorkers> workers_;  // last: stopped before the slots go
};

#endif  // TESSARC_APP_EXTRACT_PIPELINE_H_
