// PackPipeline: codes the files of a pack on worker threads, several at
// once, while the packing flow stores them in the order of its list. Each
// file is read whole and coded into memory exactly as the archive would
// code it (the same chunks, so the same bytes), its fallback to storing it
// uncompressed decided there as well; the flow then writes the finished
// record with ZELKAArchive::WriteFileRecord, so the archive is byte for
// byte the one a single thread writes.
//
// Files go to the workers in batches of consecutive files (OrderedWorkers),
// by the sizes the walk saw. Memory stays bounded: a file larger than
// kLargeFile is left to the flow (a single file's coding is sequential by
// nature), at most a fixed number of batches are in flight, and their bytes
// (plain and coded) stay within a budget, beyond which workers wait for the
// flow to take what is done.
#ifndef TESSARC_APP_PACK_PIPELINE_H_
#define TESSARC_APP_PACK_PIPELINE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "app/ordered_workers.h"
#include "base/result.h"

class ERawFile;
class EFileListItem;
class EFileListNode;

// Opens the file of a packing list item with the file flags: by its system
// path when the walk set one (EFileListItem::systemPath), else by its path.
[[nodiscard]] ResultCode OpenItemFile(ERawFile& file, EFileListItem& item, unsigned flags);

class PackPipeline {
 public:
  // Files larger than this are stored by the flow itself.
  static constexpr uint64_t kLargeFile = 8u << 20;

  // What a worker made of one file.
  struct Result {
    // False: the flow stores the file itself, as a single thread does (a
    // large file, or anything that did not go plainly: a file that could
    // not be opened or read whole, or memory that ran out).
    bool coded = false;
    uint32_t total = 0;            // the file's size
    uint32_t encodeType = 0;       // as stored, after a fallback
    bool fellBack = false;         // stored uncompressed after all
    double milliseconds = 0;       // the first coding, as the flow times it
    std::vector<uint8_t> content;  // the "filedata" record's content
  };

  // The file items below root, in the order the flow stores them (each
  // level's items in order, a directory's items before the next item).
  // threads >= 2 workers start at once.
  PackPipeline(EFileListNode& root, unsigned threads, bool allowRawFallback);
  // Stops the workers (files not yet taken are dropped) and joins them.
  ~PackPipeline();
  PackPipeline(const PackPipeline&) = delete;
  PackPipeline& operator=(const PackPipeline&) = delete;

  // The result for item, which must be the next file item in order; waits
  // until it is done. Valid until the next call.
  const Result& Take(const EFileListItem& item);

 private:
  struct Job {
    EFileListItem* item;
    Result result;
  };

  static void WorkerEntry(void* pipeline);
  // Reads and codes job index's file, of batch.
  void Code(size_t index, size_t batch, class EncoderChain& chain, std::vector<uint8_t>& data);

  std::vector<Job> jobs_;
  size_t next_ = 0;  // the job the flow takes next
  const bool allowRawFallback_;
  std::unique_ptr<OrderedWorkers> workers_;  // last: stopped before the jobs go
};

#endif  // TESSARC_APP_PACK_PIPELINE_H_
