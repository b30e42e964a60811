// Coding the files of a pack into memory: one function that a worker and a
// single-threaded pack both run (CodeFile), and PackPipeline, which runs it
// on worker threads ahead of the flow that writes the archive in the order
// of its plan. A file is read whole and coded exactly as the archive would
// code it (the same pieces, so the same bytes), its fallback to storing it
// uncompressed decided there too (FallbackEncodeType); the flow then writes
// the finished record with ZELKAArchive::WriteFileRecord, so the archive is
// byte for byte the same for any number of threads.
//
// Files go to the workers in batches of consecutive files (OrderedWorkers),
// by the sizes the plan saw. Memory stays bounded: the plan gives workers
// only files of at most the large-file size (a single file's coding is
// sequential by nature; the flow streams a larger one itself), at most
// OrderedWorkers::kMaxAhead files are in flight, and their bytes (plain and
// coded) stay within a budget, beyond which workers wait for the flow to
// take what is done.
#ifndef TESSARC_APP_PACK_PIPELINE_H_
#define TESSARC_APP_PACK_PIPELINE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ordered_workers.h"
#include "base/result.h"
#include "codec/code_context.h"

class ERawFile;
class EncoderChain;
class EFileListItem;

// Opens the file of a packing list item with the file flags: by its system
// path when the walk set one (EFileListItem::systemPath), else by its path;
// size, when not null, receives its size as the open found it.
[[nodiscard]] ResultCode OpenItemFile(ERawFile& file, EFileListItem& item, unsigned flags,
                                      uint64_t* size = nullptr);

// How a pack codes its files.
struct CodingRules {
  // A file that coding did not shrink is stored without the coder ("/r"
  // clears it).
  bool rawFallback = true;
  // ... predicted from its start (a compressed format's signature, or a
  // sample that does not shrink) before the whole file is coded
  // (PredictEncodeType); "/plain" keeps the rule of coding it all first.
  bool sampleFirst = true;
  // The ZELKA coder's search flags ("/best" adds lazy matching).
  uint32_t search = zelkaSearchMatches;
  uint64_t largeFile = 8u << 20;  // ArchiverOptions::largeFile
};

// What coding one file into memory made of it.
struct CodedFile {
  enum Outcome {
    coded,       // content holds the "filedata" record's content
    tooLarge,    // it has grown past the large-file size: the flow streams it
    unreadable,  // it could not be opened or read whole (reason says why)
  };
  Outcome outcome = unreadable;
  // unreadable: the system's reason, or empty when the file delivered fewer
  // bytes than its size (it changed while it was read).
  std::string reason;
  uint32_t total = 0;       // the file's size
  uint32_t encodeType = 0;  // as stored, after a fallback
  double milliseconds = 0;  // the first coding
  uint64_t digest = 0;      // ContentDigest of the file's bytes
  std::vector<uint8_t> content;
};

// Reads the file of item whole, when it holds at most rules.largeFile
// bytes, and codes it with item's encode type and password into *out (a
// sealed file bound to storedPath, its path in the archive),
// falling back to storing it uncompressed as rules say. chain and data
// (the buffer for the file's bytes) are the caller's, kept from file to
// file.
void CodeFile(EFileListItem& item, const char* storedPath, const CodingRules& rules,
              EncoderChain& chain, std::vector<uint8_t>& data, CodedFile* out);

class PackPipeline {
 public:
  // Codes items[i] (of the size the plan saw, sizes[i], stored at
  // paths[i]) ahead of the flow, on threads >= 2 workers that start at once.
  PackPipeline(std::vector<EFileListItem*> items, const std::vector<uint64_t>& sizes,
               const std::vector<std::string>& paths, unsigned threads, const CodingRules& rules);
  // Stops the workers (files not yet taken are dropped) and joins them.
  ~PackPipeline();
  PackPipeline(const PackPipeline&) = delete;
  PackPipeline& operator=(const PackPipeline&) = delete;

  // False when no worker could be started: the flow codes every file.
  [[nodiscard]] bool HasWorkers() const { return workers_->HasWorkers(); }
  // The result for job (an index into items), which must be the next in
  // order: any other is an internal error that stops the program. Waits
  // until it is done; valid until the next call.
  const CodedFile& Take(size_t job);

 private:
  static void WorkerEntry(void* pipeline);

  std::vector<EFileListItem*> items_;
  std::vector<uint64_t> sizes_;
  const std::vector<std::string>& paths_;  // the plan's: it outlives the pipeline
  std::vector<CodedFile> results_;
  size_t next_ = 0;  // the job the flow takes next
  const CodingRules rules_;
  std::unique_ptr<OrderedWorkers> workers_;  // last: stopped before the jobs go
};

#endif  // TESSARC_APP_PACK_PIPELINE_H_
