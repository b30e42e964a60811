/*
 * Turns a tree of nodes into an archive and checks it along two separate paths. WriteArchive,
 * ArchiveBytes and ExpectLevel go through ZELKAArchive, while ExpectArchiveLayout uses RecordAt
 * and ParseDirEntry to read the stored bytes directly. Both paths recurse one level at a time and
 * must return to the parent before its next node is handled. The file objects further down cut
 * writes short or store only touched pages, and the last functions craft or patch archive bytes in
 * place. A gtest ASSERT ends just the helper it stands in, so callers go on after it.
 */
#include "tests/archive/archive_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/debug_trace.h"

namespace archive_test {

namespace {

// One step of a linear congruential generator, wrapping modulo 2^32. The lowest 8 bits are dropped
// because they repeat after short periods; the lowest one merely alternates.
uint32_t NextRandom(uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  return *state >> 8;
}

}  // namespace

Bytes MakeData(size_t size, uint32_t seed, bool noise) {
  static const char* const kWords[] = {"archive ", "level ", "entry ", "record ", "the ",
                                       "of ",      "data\n", "0123 ",  "zelka ",  "bshf "};
  Bytes out;
  out.reserve(size);
  // The multiplication spreads neighbouring seeds far apart, and the 1 keeps seed 0 from starting
  // at state 0.
  uint32_t state = seed * 2654435761u + 1;
  while (out.size() < size) {
    if (noise) {
      out.push_back(static_cast<uint8_t>(NextRandom(&state)));
      continue;
    }
    const char* word = kWords[NextRandom(&state) % 10];
    // The size check inside the word cuts the last one, so the result has exactly size bytes: size
    // 10 can end two letters into a second "archive ".
    for (; *word != 0 && out.size() < size; ++word) out.push_back(static_cast<uint8_t>(*word));
  }
  return out;
}

Node File(const std::string& name, uint32_t encodeType, Bytes data) {
  Node node;
  node.name = name;
  node.encodeType = encodeType;
  node.data = std::move(data);
  return node;
}

Node Directory(const std::string& name, std::vector<Node> children) {
  Node node;
  node.name = name;
  node.directory = true;
  node.children = std::move(children);
  return node;
}

Node WithExtra(Node node, Bytes extra) {
  node.extra = std::move(extra);
  return node;
}

// A failed encoding is recorded as a test failure but does not stop the caller, which still gets
// whatever out holds.
Bytes Block(const EntryExtra& extra) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(EncodeEntryExtra(extra, &out));
  return out;
}

Bytes RealName(const std::string& name) {
  EntryExtra extra;
  extra.hasRealName = true;
  extra.realName = name;
  return Block(extra);
}

Bytes Link(const std::string& target) {
  EntryExtra extra;
  extra.hasMode = true;
  // Octal POSIX mode: 0120000 marks a symbolic link, 0777 grants all permissions.
  extra.mode = 0120777;
  extra.hasLinkTarget = true;
  extra.linkTarget = target;
  return Block(extra);
}

// Lists this level alone; children are listed when WriteLevel descends. A failing ASSERT leaves
// the list short and returns to the caller.
void BuildEntries(const std::vector<Node>& level, EEntryList* out) {
  for (const Node& node : level) {
    // A directory is entered as encodeRaw whatever its node says, which the checks on both paths
    // expect.
    EArchiveEntry* entry = out->Add(node.name.c_str(), node.directory ? kAttributeDirectory : 0,
                                    node.directory ? encodeRaw : node.encodeType,
                                    node.fileTime.empty() ? nullptr : node.fileTime.data());
    ASSERT_NE(nullptr, entry);
    ASSERT_TRUE(entry->SetExtraData(node.extra.data(), static_cast<uint32_t>(node.extra.size())));
  }
}

// piece must be at least 1, since a piece of 0 would make no progress and never count as short.
// With the default piece, 40000 bytes go out as 16384, 16384 and 7232.
size_t WriteInPieces(ZELKAArchive& archive, const Bytes& data, unsigned piece) {
  size_t done = 0;
  while (done < data.size()) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(piece, data.size() - done));
    const unsigned taken = archive.Write(data.data() + done, n);
    done += taken;
    if (taken < n) break;
  }
  return done;
}

// Depth first: a directory is descended into, filled and ascended from before its next sibling, so
// records follow the order of the nodes. On failure the archive stays at the level, and with the
// file, where the call failed.
bool WriteLevel(ZELKAArchive& archive, const std::vector<Node>& level, const char* password,
                unsigned piece) {
  for (const Node& node : level) {
    if (node.directory) {
      // The list stays in scope until AscendFile has returned, so it outlives all work on the
      // level it describes.
      EEntryList entries;
      BuildEntries(node.children, &entries);
      if (archive.DescendFile(node.name.c_str(), &entries) != resultSuccess) return false;
      if (!WriteLevel(archive, node.children, password, piece)) return false;
      if (archive.AscendFile() != resultSuccess) return false;
      continue;
    }
    if (archive.OpenFileData(node.name.c_str(), password) != resultSuccess) return false;
    if (WriteInPieces(archive, node.data, piece) != node.data.size()) return false;
    if (archive.CloseFileData() != resultSuccess) return false;
  }
  return true;
}

bool WriteArchive(VRBFileObject* file, const std::vector<Node>& root, const char* password,
                  unsigned piece) {
  EEntryList entries;
  BuildEntries(root, &entries);
  ZELKAArchive archive;
  if (archive.Open(file, &entries) != resultSuccess) return false;
  const bool written = WriteLevel(archive, root, password, piece);
  // Close stands first so that it runs even when a level failed; the other order would skip it
  // through short-circuiting.
  return archive.Close() == resultSuccess && written;
}

Bytes ArchiveBytes(const std::vector<Node>& root, const char* password, unsigned piece) {
  EMemoryFile file;
  EXPECT_EQ(resultSuccess, file.Create(0));
  EXPECT_TRUE(WriteArchive(&file, root, password, piece));
  return Contents(file);
}

namespace {

// start is the offset of the level's "DirEntry" record and length the bytes the level may fill.
// next walks from record to record, so a gap or an overlap shows up as a wrong recordPosition or
// identifier.
void ExpectLevelLayout(const Bytes& file, size_t start, size_t length,
                       const std::vector<Node>& level) {
  const Record directory = RecordAt(file, start);
  const std::vector<ParsedEntry> entries = ParseDirEntry(file, directory);
  ASSERT_EQ(level.size(), entries.size());
  size_t next = directory.end();
  for (size_t i = 0; i < level.size(); ++i) {
    const Node& node = level[i];
    const ParsedEntry& e = entries[i];
    SCOPED_TRACE(node.name);
    EXPECT_EQ(node.name, e.name);
    EXPECT_EQ(node.name.size() + 1, e.nameLength);
    // Nodes made with WithExtra do not pass here; the check is for trees without extra data.
    EXPECT_TRUE(e.extra.empty());
    // Positions count from the start of the level, not of the file.
    EXPECT_EQ(next - start, e.recordPosition);
    const Record r = RecordAt(file, next);
    ASSERT_EQ("filedata", r.id);
    // Stops before a record that leaves its level is sliced or descended into.
    ASSERT_LE(r.end(), start + length);
    if (node.directory) {
      EXPECT_EQ(kAttributeDirectory, e.attributes);
      EXPECT_EQ(encodeRaw, e.encodeType);
      EXPECT_EQ(0u, e.fileSize);
      EXPECT_EQ(Bytes(8, 0), e.fileTime);
      // The data of a directory's record is itself a complete level, so the same check applies
      // with the record's bounds.
      ExpectLevelLayout(file, r.data, static_cast<size_t>(r.length), node.children);
    } else {
      EXPECT_EQ(0u, e.attributes);
      EXPECT_EQ(node.encodeType, e.encodeType);
      // The entry holds the plain size; for coded data the record's length may differ from it.
      EXPECT_EQ(node.data.size(), e.fileSize);
      EXPECT_EQ(node.fileTime.empty() ? Bytes(8, 0) : node.fileTime, e.fileTime);
      if (node.encodeType == encodeRaw) {
        EXPECT_TRUE(Bytes(file.begin() + r.data, file.begin() + r.end()) == node.data);
      } else {
        // Without four bytes, the slice below would begin before the record's data.
        ASSERT_GE(r.length, 4u);
        EXPECT_EQ(ReferenceChecksum(node.data),
                  Bytes(file.begin() + r.end() - 4, file.begin() + r.end()));
      }
    }
    next = r.end();
  }
  EXPECT_EQ(start + length, next) << "the level holds more than its records";
}

}  // namespace

void ExpectArchiveLayout(const Bytes& file, const std::vector<Node>& root) {
  // The first 64 bytes end with the root record's header: identifier at 48, length at 56, data
  // from 64. The reads below need them all.
  ASSERT_GE(file.size(), 64u);
  EXPECT_EQ(Bytes({'M', 'o', 'r', 'v', 'i', 0x1A, 0, 0}), Bytes(file.begin(), file.begin() + 8));
  EXPECT_EQ(0x02000400u, LE32(file, 8));
  EXPECT_EQ(0u, LE32(file, 12));
  EXPECT_EQ(0u, LE64(file, 48));  // the root record's identifier
  EXPECT_EQ(file.size() - 64, LE64(file, 56));
  ExpectLevelLayout(file, 64, file.size() - 64, root);
}

// When opening fails, the defaults remain: opened false, no data, and closed as
// resultGeneralError.
ReadResult ReadWhole(ZELKAArchive& archive, const char* name, const char* password,
                     unsigned piece) {
  ReadResult result;
  if (archive.OpenFileData(name, password) != resultSuccess) return result;
  result.opened = true;
  const uint64_t size = archive.GetLength();
  Bytes buffer(piece);
  // Bounded: every pass delivers bytes or ends the loop.
  while (result.data.size() < size) {
    // The last read also asks for a full piece, so bytes delivered beyond GetLength end up in the
    // result and fail the comparison.
    const unsigned n = archive.Read(buffer.data(), piece);
    EXPECT_LE(n, piece);
    if (n == 0) break;
    result.data.insert(result.data.end(), buffer.begin(), buffer.begin() + n);
  }
  result.closed = archive.CloseFileData();
  return result;
}

void ExpectLevel(ZELKAArchive& archive, const std::vector<Node>& level, const char* password,
                 unsigned piece) {
  EEntryList entries;
  ASSERT_EQ(resultSuccess, archive.GetEntries(entries));
  // Must hold before the loop, which indexes both lists with the same i.
  ASSERT_EQ(level.size(), entries.GetSize());
  for (size_t i = 0; i < level.size(); ++i) {
    const Node& node = level[i];
    const EArchiveEntry* entry = entries[static_cast<unsigned>(i)];
    SCOPED_TRACE(node.name);
    EXPECT_STREQ(node.name.c_str(), entry->GetName());
    EXPECT_EQ(node.directory, entry->IsDirectory());
    if (node.directory) {
      EXPECT_EQ(0u, entry->fileSize);
      EXPECT_EQ(encodeRaw, entry->encodeType);
      ASSERT_EQ(resultSuccess, archive.DescendFile(node.name.c_str(), nullptr));
      ExpectLevel(archive, node.children, password, piece);
      EXPECT_EQ(resultSuccess, archive.AscendFile());
      continue;
    }
    EXPECT_EQ(node.encodeType, entry->encodeType);
    EXPECT_EQ(node.data.size(), entry->fileSize);
    const ReadResult got = ReadWhole(archive, node.name.c_str(), password, piece);
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(resultSuccess, got.closed);
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes instead of every byte.
    EXPECT_TRUE(got.data == node.data)
        << "read " << got.data.size() << " of " << node.data.size() << " bytes";
  }
}

std::unique_ptr<EMemoryFile> ReadableFile(const Bytes& bytes) {
  std::unique_ptr<EMemoryFile> file(new EMemoryFile);
  EXPECT_EQ(resultSuccess, file->Create(static_cast<unsigned>(bytes.size())));
  if (!bytes.empty()) {
    EXPECT_EQ(bytes.size(), file->Write(bytes.data(), static_cast<unsigned>(bytes.size())));
  }
  // The rewind and the read-only flag come after the write, so the reader starts at byte 0 of a
  // filled file.
  file->Seek(0, fromBegin);
  file->openFlags = fileRead;
  return file;
}

// A file without a buffer gives empty bytes. The cast is needed because GetLength is not const.
Bytes Contents(const EMemoryFile& file) {
  const unsigned char* data = file.GetBuffer();
  return data != nullptr
             ? Bytes(data, data + static_cast<size_t>(const_cast<EMemoryFile&>(file).GetLength()))
             : Bytes();
}

unsigned FullDiskFile::Write(const void* buffer, unsigned count) {
  const uint64_t at = GetPosition();
  // With limit 100, a write of 16 at position 90 stores 10. At or past the limit the room is 0,
  // since the unsigned subtraction would wrap there.
  const uint64_t room = at < limit_ ? limit_ - at : 0;
  return EMemoryFile::Write(buffer, static_cast<unsigned>(std::min<uint64_t>(count, room)));
}

unsigned FailingFile::Write(const void* buffer, unsigned count) {
  if (writes_++ != failAt_) return EMemoryFile::Write(buffer, count);
  failed_ = true;
  // Taken before the write moves the position: 16 bytes is a whole record header, and ending
  // within the current length means overwriting, not appending.
  headerRewrite_ = count == 16 && GetPosition() + count <= GetLength();
  return EMemoryFile::Write(buffer, count / 2);
}

// Looks at pages only, not at length_, so it can be asked for bytes past the end.
Bytes SparseFile::Slice(uint64_t at, size_t count) const {
  Bytes out(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const auto page = pages_.find((at + i) / kPage);
    if (page != pages_.end()) out[i] = page->second[(at + i) % kPage];
  }
  return out;
}

unsigned SparseFile::Read(void* buffer, unsigned count) {
  if (position_ >= length_) return 0;
  const auto n = static_cast<unsigned>(std::min<uint64_t>(count, length_ - position_));
  const Bytes bytes = Slice(position_, n);
  if (n != 0) std::memcpy(buffer, bytes.data(), n);
  position_ += n;
  return n;
}

unsigned SparseFile::Write(const void* buffer, unsigned count) {
  // Compared by subtraction so that the sum cannot overflow; this relies on position_ never
  // exceeding kMaxFilePosition.
  if (count > kMaxFilePosition - position_)
    count = static_cast<unsigned>(kMaxFilePosition - position_);
  const auto* p = static_cast<const uint8_t*>(buffer);
  for (unsigned i = 0; i < count; ++i) {
    // The lookup creates an empty page on first touch, which is then filled with zeros. Position
    // 5000 falls in page 1 at offset 904.
    Bytes& page = pages_[(position_ + i) / kPage];
    if (page.empty()) page.resize(kPage);
    page[(position_ + i) % kPage] = p[i];
  }
  position_ += count;
  length_ = std::max(length_, position_);
  // Unlike length_, this mark is not lowered by SetEndOfFile, so a write that was later truncated
  // still counts.
  furthest_ = std::max(furthest_, position_);
  return count;
}

uint64_t SparseFile::Seek(int64_t offset, int origin) {
  const uint64_t base = origin == fromCurrent ? position_ : origin == fromEnd ? length_ : 0;
  const uint64_t target = SeekTarget(base, offset);
  if (target == kInvalidPosition) return kInvalidPosition;
  position_ = target;  // the length grows with writes only, as on a disk
  return position_;
}

ResultCode SparseFile::SetEndOfFile() {
  length_ = position_;
  // Rounding up spares a partly used last page: length 5000 erases from page 2 on and keeps page
  // 1, whose bytes from 904 are cleared below. Length 8192 also erases from page 2, leaving
  // nothing to clear.
  for (auto page = pages_.lower_bound((length_ + kPage - 1) / kPage); page != pages_.end();) {
    page = pages_.erase(page);
  }
  // The bytes past the end in the last page kept read as zero again.
  const auto last = pages_.find(length_ / kPage);
  if (last != pages_.end()) {
    std::fill(last->second.begin() + static_cast<std::ptrdiff_t>(length_ % kPage),
              last->second.end(), 0);
  }
  return resultSuccess;
}

// Each byte is widened before its shift, so a high top byte does not land in the sign bit of an
// int. at() throws when the four bytes do not all exist.
uint32_t LE32(const Bytes& b, size_t at) {
  return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 |
         uint32_t{b.at(at + 3)} << 24;
}

uint64_t LE64(const Bytes& b, size_t at) { return LE32(b, at) | uint64_t{LE32(b, at + 4)} << 32; }

void PutLE32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

void PutLE64(Bytes* b, size_t at, uint64_t v) {
  PutLE32(b, at, static_cast<uint32_t>(v));
  PutLE32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

Record RecordAt(const Bytes& file, size_t offset) {
  Record r{};
  EXPECT_LE(offset + 16, file.size()) << "record header at " << offset;
  // EXPECT_LE does not stop the function, so this keeps the reads below in bounds and returns an
  // empty record. A length that runs past the file is reported but returned as stored.
  if (offset + 16 > file.size()) return r;
  r.id.assign(file.begin() + offset, file.begin() + offset + 8);
  r.length = LE64(file, offset + 8);
  r.data = offset + 16;
  EXPECT_LE(r.end(), file.size()) << r.id << " at " << offset;
  return r;
}

// An entry is 36 fixed bytes, the extra data, a 4-byte name length and the name with its
// terminator. Name "r" without extra data takes 36 + 4 + 2 = 42 bytes.
std::vector<ParsedEntry> ParseDirEntry(const Bytes& file, const Record& r) {
  std::vector<ParsedEntry> entries;
  EXPECT_EQ("DirEntry", r.id);
  size_t at = r.data;
  const uint32_t count = LE32(file, at);
  at += 4;
  for (uint32_t i = 0; i < count; ++i) {
    ParsedEntry e;
    e.offset = at;
    e.fileSize = LE64(file, at);
    e.attributes = LE32(file, at + 8);
    e.encodeType = LE32(file, at + 12);
    e.recordPosition = LE64(file, at + 16);
    e.fileTime.assign(file.begin() + at + 24, file.begin() + at + 32);
    const uint32_t extra = LE32(file, at + 32);
    e.extra.assign(file.begin() + at + 36, file.begin() + at + 36 + extra);
    at += 36 + extra;
    e.nameLength = LE32(file, at);
    at += 4;
    EXPECT_GE(e.nameLength, 1u);
    EXPECT_EQ(0, file.at(at + e.nameLength - 1)) << "name not terminated";
    e.name.assign(file.begin() + at, file.begin() + at + e.nameLength - 1);
    at += e.nameLength;
    entries.push_back(e);
  }
  // Entries vary in size, so a single misread length shows up here at the latest.
  EXPECT_EQ(r.end(), at) << "DirEntry record length";
  return entries;
}

Bytes ReferenceChecksum(const Bytes& data) {
  Bytes sum(4, 0);
  // Bytes 1 2 3 4 5 give 4 2 3 4, the fifth folding into the first; empty data gives four zeros.
  for (size_t k = 0; k < data.size(); ++k) sum[k % 4] ^= data[k];
  return sum;
}

Bytes NestedArchive(unsigned levels, size_t nameLength) {
  // Per level: a "DirEntry" record with one entry (40 bytes and the name
  // with its terminator), then the header of the "filedata" record that
  // holds the next level.
  const size_t directory = 16 + 4 + 40 + nameLength + 1;
  const size_t level = directory + 16;
  constexpr size_t kFileDirectory = 16 + 4 + 40 + 2;
  const Bytes inner = {'x'};
  const size_t innermost = kFileDirectory + 16 + inner.size();
  // The buffer gets its final size at once, so everything is written in place and unset fields
  // such as the file times stay zero. Two levels with one-letter names take 64 + 2 * 78 + 79 = 299
  // bytes.
  Bytes out(64 + level * levels + innermost, 0);
  OVCFileHeader header;
  OVCFile::InitFileHeader(header, kArchiveKind, nullptr);
  EncodeFileHeader(header, out.data());
  PutLE64(&out, 56, out.size() - 64);
  auto putRecordHeader = [&out](size_t at, const char* id, uint64_t length) {
    std::copy_n(id, 8, out.begin() + static_cast<std::ptrdiff_t>(at));
    PutLE64(&out, at + 8, length);
  };
  auto putDirectory = [&](size_t at, const std::string& name, uint32_t attributes, uint64_t size) {
    const size_t size16 = 16 + 4 + 40 + name.size() + 1;
    putRecordHeader(at, kDirEntryId, size16 - 16);
    PutLE32(&out, at + 16, 1);
    const size_t entry = at + 20;
    PutLE64(&out, entry, size);
    PutLE32(&out, entry + 8, attributes);
    PutLE32(&out, entry + 12, encodeRaw);
    PutLE64(&out, entry + 16, size16);  // the record right after the directory
    PutLE32(&out, entry + 32, 0);
    PutLE32(&out, entry + 36, static_cast<uint32_t>(name.size() + 1));
    std::copy(name.begin(), name.end(), out.begin() + static_cast<std::ptrdiff_t>(entry + 40));
  };
  const std::string name(nameLength, 'd');
  size_t at = 64;
  for (unsigned i = 0; i < levels; ++i, at += level) {
    putDirectory(at, name, kAttributeDirectory, 0);
    // Each directory's record reaches to the end of the file, as it holds all deeper levels. In
    // the 299-byte example the lengths are 299 - 142 = 157, then 299 - 220 = 79.
    putRecordHeader(at + directory, kFileDataId, out.size() - (at + level));
  }
  putDirectory(at, "f", 0, inner.size());
  putRecordHeader(at + kFileDirectory, kFileDataId, inner.size());
  std::copy(inner.begin(), inner.end(),
            out.begin() + static_cast<std::ptrdiff_t>(at + kFileDirectory + 16));
  return out;
}

void MarkUnclosed(Bytes* archive) { PutLE64(archive, 56, 0); }

void RenameRootEntry(Bytes* archive, size_t index, const std::string& name) {
  const std::vector<ParsedEntry> entries = ParseDirEntry(*archive, RecordAt(*archive, 64));
  ASSERT_LT(index, entries.size());
  // The stored name length and all later offsets stay untouched, so only a name of equal size
  // fits.
  ASSERT_EQ(entries[index].name.size(), name.size());
  // The name follows 36 fixed bytes, the extra data and the 4-byte name length, hence 40 plus the
  // extra size.
  std::copy(name.begin(), name.end(),
            archive->begin() + static_cast<std::ptrdiff_t>(entries[index].offset + 40 +
                                                           entries[index].extra.size()));
}

}  // namespace archive_test
