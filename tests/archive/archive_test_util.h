// Fixtures shared by the archive tests: trees of files written to and read
// from a ZELKAArchive, file objects that fail like a full disk or keep
// sparse 64-bit data, a DebugTrace capture, and a record parser that knows the
// layout independently of the code under test.
#ifndef TESSARC_TESTS_ARCHIVE_ARCHIVE_TEST_UTIL_H_
#define TESSARC_TESTS_ARCHIVE_ARCHIVE_TEST_UTIL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_extra.h"
#include "archive/zelka_archive.h"
#include "file/memory_file.h"
#include "tests/support/trace_capture.h"

namespace archive_test {

using Bytes = std::vector<uint8_t>;

// Text-like data (compresses well) or, with noise, bytes from a generator
// (does not compress). The same arguments give the same bytes.
Bytes MakeData(size_t size, uint32_t seed, bool noise = false);

// A file or a directory of a tree to archive.
struct Node {
  std::string name;
  bool directory = false;
  uint32_t encodeType = encodeRaw;
  Bytes data;
  std::vector<Node> children;
  Bytes fileTime;  // 8 bytes, or empty for all zero
  Bytes extra;     // the entry's extra data
};
Node File(const std::string& name, uint32_t encodeType, Bytes data);
Node Directory(const std::string& name, std::vector<Node> children);
// node with extra as its extension block.
Node WithExtra(Node node, Bytes extra);

// Extension blocks as the writer encodes them: extra's fields, a real name
// alone, and a symbolic link's mode and target.
Bytes Block(const EntryExtra& extra);
Bytes RealName(const std::string& name);
Bytes Link(const std::string& target);

// The entry list of a level, as the packing flow builds it.
void BuildEntries(const std::vector<Node>& level, EEntryList* out);

// Passes data to the archive's Write in pieces, as the packing flow does;
// returns the bytes accepted, stopping at the first short write.
size_t WriteInPieces(ZELKAArchive& archive, const Bytes& data, unsigned piece = 16384);

// Writes the nodes into the current level in order, the data in pieces of
// piece bytes. Returns false at the first call that fails or comes back
// short (the calls after it are not made).
bool WriteLevel(ZELKAArchive& archive, const std::vector<Node>& level, const char* password,
                unsigned piece = 16384);
// Writes a whole archive of the tree into file (created, written). Returns
// false when any call fails.
bool WriteArchive(VRBFileObject* file, const std::vector<Node>& root, const char* password,
                  unsigned piece = 16384);
// The bytes of a fresh archive of the tree.
Bytes ArchiveBytes(const std::vector<Node>& root, const char* password = "secret",
                   unsigned piece = 16384);

// Checks with gtest expectations, by the layout alone, that file is an
// archive of the tree: the container header, then at the start of every
// level a "DirEntry" record listing its nodes, followed by their "filedata"
// records in order and without gaps, each where its entry points, raw data
// as is and coded data followed by the checksum of the plain data.
void ExpectArchiveLayout(const Bytes& file, const std::vector<Node>& root);

// Checks with gtest expectations that the current level holds exactly the
// nodes (names, kinds, encode types, sizes) and that every file reads back
// with its checksum verified.
void ExpectLevel(ZELKAArchive& archive, const std::vector<Node>& level, const char* password,
                 unsigned piece = 16384);

// An EMemoryFile holding bytes, opened for reading (no fileCreate).
std::unique_ptr<EMemoryFile> ReadableFile(const Bytes& bytes);
// The bytes an EMemoryFile holds.
Bytes Contents(const EMemoryFile& file);

// Opens the file entry name of the current level, reads it in pieces until
// GetLength bytes have come or a read delivers nothing, and closes it.
struct ReadResult {
  bool opened = false;
  Bytes data;
  ResultCode closed = resultGeneralError;  // CloseFileData's result
};
ReadResult ReadWhole(ZELKAArchive& archive, const char* name, const char* password,
                     unsigned piece = 16384);

// A memory file on a disk that holds limit bytes: a write that would make the
// file longer comes back short (overwrites below the limit succeed).
class FullDiskFile : public EMemoryFile {
 public:
  explicit FullDiskFile(unsigned limit) : limit_(limit) {
    (void)Create(0);
  }  // capacity 0 allocates nothing: cannot fail
  unsigned Write(const void* buffer, unsigned count) override;

 private:
  unsigned limit_;
};

// A memory file whose write number failAt (counting from 0) comes back short
// by half; every other write succeeds.
class FailingFile : public EMemoryFile {
 public:
  explicit FailingFile(unsigned failAt) : failAt_(failAt) {
    (void)Create(0);
  }  // capacity 0 allocates nothing: cannot fail
  unsigned Write(const void* buffer, unsigned count) override;
  bool Failed() const { return failed_; }
  // The failed write overwrote a record header in place: the container's
  // rewrite of a record's length, which it traces and does not report.
  bool FailedHeaderRewrite() const { return headerRewrite_; }

 private:
  unsigned failAt_;
  unsigned writes_ = 0;
  bool failed_ = false;
  bool headerRewrite_ = false;
};

// A file of 64-bit positions that keeps only the pages written: bytes never
// written read as zero, so an archive can place records beyond 4 GiB (or
// near the largest position) with a few seeks and small writes. Any
// position up to kMaxFilePosition may be reached and written, as on a
// sparse file of the operating system; FurthestEnd tells the furthest byte
// anyone wrote. The length is the furthest byte written or sought.
class SparseFile : public VRBFileObject {
 public:
  SparseFile() { openFlags = fileCreate | fileRead | fileWrite; }
  uint64_t FurthestEnd() const { return furthest_; }
  // The bytes from at on, count of them (zeros where nothing was written).
  Bytes Slice(uint64_t at, size_t count) const;
  // Pages held: what the writes cost in memory.
  size_t PageCount() const { return pages_.size(); }

  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Read(void* buffer, unsigned count) override;
  unsigned Write(const void* buffer, unsigned count) override;
  uint64_t GetLength() override { return length_; }
  uint64_t Seek(int64_t offset, int origin) override;
  uint64_t GetPosition() override { return position_; }
  ResultCode SetEndOfFile() override;

 private:
  static constexpr uint64_t kPage = 4096;
  std::map<uint64_t, Bytes> pages_;  // by page number, each kPage bytes
  uint64_t position_ = 0;
  uint64_t length_ = 0;
  uint64_t furthest_ = 0;
};

// The layout as the tests know it, independent of the archive code.
struct Record {
  std::string id;   // the 8 identifier bytes
  uint64_t length;  // as stored
  size_t data;      // offset of the first data byte in the file
  size_t end() const { return data + static_cast<size_t>(length); }
};
// The record whose header is at offset; fails the test when it does not fit.
Record RecordAt(const Bytes& file, size_t offset);

struct ParsedEntry {
  uint64_t fileSize;
  uint32_t attributes;
  uint32_t encodeType;
  uint64_t recordPosition;
  Bytes fileTime;
  Bytes extra;
  uint32_t nameLength;
  std::string name;  // without the terminator
  size_t offset;     // of the entry in the file
};
// The entries of the "DirEntry" record r.
std::vector<ParsedEntry> ParseDirEntry(const Bytes& file, const Record& r);

uint32_t LE32(const Bytes& b, size_t at);
uint64_t LE64(const Bytes& b, size_t at);
void PutLE32(Bytes* b, size_t at, uint32_t v);
void PutLE64(Bytes* b, size_t at, uint64_t v);

// Crafted archives, built byte by byte (a writer would refuse them).
// An archive of levels nested directories, each holding only the next,
// named "d" (nameLength times 'd'); the innermost holds the raw file "f"
// with the byte 'x'. Every level takes 77 + nameLength bytes. The container
// is closed (its root length stored).
Bytes NestedArchive(unsigned levels, size_t nameLength = 1);
// The root length of a closed archive set to 0, as a writer that never
// closed the container leaves it.
void MarkUnclosed(Bytes* archive);
// The name of root entry index replaced by name, which must have the same
// length.
void RenameRootEntry(Bytes* archive, size_t index, const std::string& name);

// The checksum by its definition: byte k of the data XORed into byte k mod 4.
Bytes ReferenceChecksum(const Bytes& data);

}  // namespace archive_test

#endif  // TESSARC_TESTS_ARCHIVE_ARCHIVE_TEST_UTIL_H_
