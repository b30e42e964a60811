#include "archive/zelka_archive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/entry_extra.h"
#include "base/debug_trace.h"

VRB_IMPLEMENT_CLASS(ZELKAArchive);

namespace {

const char kRootWriteFailed[] = "ルートディレクトリの書き出しに失敗しました。\n";
const char kRootReadFailed[] = "ルートディレクトリを読み込めませんでした。\n";
const char kNotInLevel[] = "\"%s\" は現在のディレクトリエントリには存在しません。\n";
const char kBadEncodeType[] = "不正なエンコードタイプです。\n";
const char kAscendFailed[] = "AscendFile に失敗しました。\n";
const char kChecksumMismatch[] = "チェックサムが一致しません。\n";
const char kIncomplete[] = "アーカイブは完結していません（書き出しが途中で終わっています）。\n";
const char kBadLayout[] = "ディレクトリのレコードの配置が正常ではありません。\n";
const char kTooDeep[] = "ディレクトリの階層が %u を超えています。\n";
const char kNameClash[] =
    "\"%s\" と同じ名前（英字の大文字と小文字は区別されません）のエントリが同じディレクトリにあります。\n";
const char kDamagedEntry[] = "\"%s\" のレコードの配置が正常ではありません。\n";
const char kNoRecord[] = "\"%s\" のデータは格納されていません。\n";
const char kSealBroken[] = "封印されたデータの検証に失敗しました。\n";

}  // namespace

ZELKAArchive::ZELKAArchive() : sink_(this) {}

ZELKAArchive::~ZELKAArchive() {
  (void)Close();  // a destructor cannot report
}

VRBFileObject* ZELKAArchive::Duplicate() { return nullptr; }

// ---- opening and closing ----

ResultCode ZELKAArchive::Open(VRBFileObject* file, const EEntryList* entries) {
  (void)Close();  // a previous archive's failure is not this one's
  fault_ = archiveFaultNone;
  if (file == nullptr) return resultGeneralError;
  if ((file->openFlags & fileCreate) != 0) {
    OVCFileHeader header;
    InitFileHeader(header, kArchiveKind, nullptr);
    ResultCode result = OVCFile::Open(file, &header);
    if (result != resultSuccess) return result;
    level_ = NewLevel(entries, true);
    if (level_ == nullptr || WriteDirectory() != resultSuccess) {
      DebugTrace("%s", kRootWriteFailed);
      return resultGeneralError;
    }
    return resultSuccess;
  }
  ResultCode result = OVCFile::Open(file, nullptr);
  if (result != resultSuccess) {
    fault_ = archiveFaultNotArchive;
    return result;
  }
  const uint64_t stored = GetStoredRootLength();
  if (stored == 0) {
    fault_ = archiveFaultIncomplete;
    DebugTrace("%s", kIncomplete);
    return resultGeneralError;
  }
  // The root is bounded by the length its writer stored (the container's
  // own root record runs to the end of the file).
  if (ReadDirectory(stored == kOVCLengthToEnd ? OVCFile::GetLength() : stored) != resultSuccess) {
    if (fault_ == archiveFaultNone) DebugTrace("%s", kRootReadFailed);
    return resultGeneralError;
  }
  return CheckTree();
}

ResultCode ZELKAArchive::CheckTree() {
  // next[k]: the next entry to look at in the level k below the root; one
  // level per element, so the walk needs no recursion.
  std::vector<unsigned> next(1, 0);
  while (!next.empty()) {
    const EEntryList& level = *level_;
    unsigned i = next.back();
    while (i < level.GetSize() &&
           !(level.GetAt(i)->IsDirectory() && level.GetAt(i)->recordPosition != 0 &&
             !level.GetAt(i)->damaged && !level.GetAt(i)->tooDeep)) {
      ++i;
    }
    if (i == level.GetSize()) {
      next.pop_back();
      if (!next.empty()) (void)AscendFile();  // reading: nothing to fail
      continue;
    }
    next.back() = i + 1;
    if (EnterRecordOf(*level.GetAt(i)) != resultSuccess) continue;
    if (ReadDirectory(OVCFile::GetLength()) != resultSuccess) {
      AscendRecord();
      fault_ = archiveFaultNone;
      continue;  // unreadable: DescendFile refuses it when asked
    }
    next.push_back(0);
  }
  return resultSuccess;
}

ResultCode ZELKAArchive::Close() {
  ResultCode result = CloseOpenFile(true);
  while (level_ != nullptr) {
    if (level_->writable && RewriteDirectory() != resultSuccess) {
      result = resultGeneralError;
      break;
    }
    PopLevel();
    // The root level's record is the container's root, left by its Close.
    if (level_ == nullptr) break;
    AscendRecord();
  }
  while (level_ != nullptr) PopLevel();  // left by a failed rewrite
  levelNames_.clear();
  OVCFile::Close();
  return result;
}

ResultCode ZELKAArchive::CloseOpenFile(bool traceFailure) {
  if (openEntry_ == nullptr) return resultSuccess;
  const bool writing = level_->writable;
  if (CloseFileData() == resultSuccess) return resultSuccess;
  if (traceFailure) DebugTrace("%s", kAscendFailed);
  // A checksum mismatch found while reading concerns only the caller that
  // read the file; a file that could not be written damages the archive.
  return writing ? resultGeneralError : resultSuccess;
}

// ---- levels ----

EEntryList* ZELKAArchive::NewLevel(const EEntryList* entries, bool writable) {
  auto* level = new EEntryList;
  if (level == nullptr) return nullptr;
  if (entries != nullptr && !level->Copy(*entries)) {
    delete level;
    return nullptr;
  }
  if (writable) {
    // The level starts with no record written: positions and sizes are set
    // as the records are, whatever the given entries held.
    for (unsigned i = 0; i < level->GetSize(); ++i) {
      level->GetAt(i)->fileSize = 0;
      level->GetAt(i)->recordPosition = 0;
    }
  }
  level->parent = level_;
  level->writable = writable;
  level->depth = level_ != nullptr ? level_->depth + 1 : 0;
  return level;
}

void ZELKAArchive::PopLevel() {
  lastFile_ = nullptr;
  // The names of the levels above it stay; a level entered without one
  // (the tree's check at Open) has none to drop.
  if (level_->depth > 0 && levelNames_.size() > level_->depth - 1) {
    levelNames_.resize(level_->depth - 1);
  }
  EEntryList* level = level_;
  level_ = level->parent;
  delete level;
}

EArchiveEntry* ZELKAArchive::FindLevelEntry(const char* name, bool directory) {
  EArchiveEntry* entry = level_ != nullptr ? level_->FindEntry(name) : nullptr;
  if (entry == nullptr || entry->IsDirectory() != directory) {
    DebugTrace(kNotInLevel, name != nullptr ? name : "");
    return nullptr;
  }
  return entry;
}

ResultCode ZELKAArchive::DescendFile(const char* name, const EEntryList* entries) {
  if (level_ == nullptr || (entries != nullptr) != level_->writable) return resultGeneralError;
  if (CloseOpenFile(false) != resultSuccess) return resultGeneralError;
  fault_ = archiveFaultNone;
  EArchiveEntry* entry = FindLevelEntry(name, true);
  if (entry == nullptr) return resultGeneralError;
  if (level_->depth >= kMaxLevelDepth) {
    fault_ = archiveFaultTooDeep;
    DebugTrace(kTooDeep, kMaxLevelDepth);
    return resultGeneralError;
  }

  if (!level_->writable) {
    if (!IsReadable(*entry) || EnterRecordOf(*entry) != resultSuccess) return resultGeneralError;
    const std::string stored = entry->GetName();  // the entry goes with its level
    if (ReadDirectory(OVCFile::GetLength()) != resultSuccess) {
      // Leave the subdirectory's record too, so that the level and the
      // container's record stay in step.
      AscendRecord();
      return resultGeneralError;
    }
    levelNames_.push_back(stored);
    return resultSuccess;
  }

  const uint64_t start = GetPosition();
  if (start == kInvalidPosition) return resultGeneralError;
  EEntryList* level = NewLevel(entries, true);
  if (level == nullptr) return resultGeneralError;
  if (DescendRecord(kFileDataId) != resultSuccess) {
    delete level;
    return resultGeneralError;
  }
  entry->recordPosition = start;
  levelNames_.push_back(entry->GetName());
  level_ = level;
  lastFile_ = nullptr;
  return WriteDirectory();
}

ResultCode ZELKAArchive::AscendFile() {
  ResultCode result = CloseOpenFile(true);
  if (level_ == nullptr) return result;
  if (level_->writable && RewriteDirectory() != resultSuccess) return resultGeneralError;
  PopLevel();
  AscendRecord();
  return result;
}

ResultCode ZELKAArchive::GetStoredSize(const char* name, uint64_t* size) {
  FileRecordSpan span;
  if (GetRecordSpan(name, &span) != resultSuccess) return resultGeneralError;
  *size = span.length;
  return resultSuccess;
}

ResultCode ZELKAArchive::GetRecordSpan(const char* name, FileRecordSpan* span) {
  if (level_ == nullptr || level_->writable) return resultGeneralError;
  if (CloseOpenFile(false) != resultSuccess) return resultGeneralError;
  const EArchiveEntry* entry = FindLevelEntry(name, false);
  if (entry == nullptr || !IsReadable(*entry) || EnterRecordOf(*entry) != resultSuccess) {
    return resultGeneralError;
  }
  // Entered, the underlying file stands at the record's first data byte.
  const uint64_t start = GetFile()->GetPosition();
  span->dataStart = start;
  span->length = OVCFile::GetLength();
  AscendRecord();
  return start != kInvalidPosition ? resultSuccess : resultGeneralError;
}

bool IsPlausibleRecordLength(uint32_t encodeType, uint64_t fileSize, uint64_t length) {
  constexpr uint64_t kBlock = 32;  // the cipher's
  constexpr uint64_t kWord = 4;    // the coder's
  if (encodeType == encodeRaw) return length == fileSize;
  if (length < kChecksumSize) return false;
  const uint64_t coded = length - kChecksumSize;
  switch (encodeType) {
    case encodeBshfCrypt:
      return coded == (fileSize + kBlock - 1) / kBlock * kBlock;
    case encodeZelkaCrypt:
      return coded >= kBlock && coded % kBlock == 0;
    case encodeZelkaCode:
      return coded >= kWord && coded % kWord == 0;
    case encodeZelka2Code:  // the header and the final four bytes at least
      return coded >= 2 * kWord && coded % kWord == 0;
    case encodeSeal:
      // The header, each full or last chunk, and the final chunk.
      return coded == kSealHeaderSize + fileSize +
                          (fileSize + kSealChunkSize - 1) / kSealChunkSize * kSealChunkOverhead +
                          kSealChunkOverhead + 8;
    case encodeZelkaSeal:
    case encodeZelka2Seal:
      return coded >= kSealHeaderSize + kSealChunkOverhead + 8;
    default:
      return true;  // a coding whose output has no known shape
  }
}

ResultCode ZELKAArchive::GetRecordOrigin(const char* name, RecordOrigin* origin) {
  if (level_ == nullptr || level_->writable) return resultGeneralError;
  if (CloseOpenFile(false) != resultSuccess) return resultGeneralError;
  const EArchiveEntry* entry = FindLevelEntry(name, false);
  if (entry == nullptr || !IsReadable(*entry) || !IsValidEncodeType(entry->encodeType) ||
      EnterRecordOf(*entry) != resultSuccess) {
    return resultGeneralError;
  }
  const bool isData =
      std::memcmp(GetRecordHeader()->identifier, kFileDataId, kOVCIdentifierSize) == 0;
  RecordOrigin found;
  const uint64_t start = GetFile()->GetPosition();
  found.span.dataStart = start;
  found.span.length = OVCFile::GetLength();
  found.encodeType = entry->encodeType;
  found.fileSize = entry->fileSize;
  AscendRecord();
  if (!isData || start == kInvalidPosition ||
      !IsPlausibleRecordLength(found.encodeType, found.fileSize, found.span.length)) {
    DebugTrace(kDamagedEntry, name);
    return resultGeneralError;
  }
  *origin = found;
  return resultSuccess;
}

RecordCopy ZELKAArchive::CopyFileRecord(const char* name, ZELKAArchive& source,
                                        const RecordOrigin& origin) {
  if (level_ == nullptr || !level_->writable) return recordWriteFailed;
  if (CloseOpenFile(false) != resultSuccess) return recordWriteFailed;
  EArchiveEntry* entry = FindLevelEntry(name, false);
  VRBFileObject* from = source.GetFile();
  if (entry == nullptr || from == nullptr) return recordWriteFailed;
  // The header before the data must still claim the length the origin was
  // taken with: the source may have changed since.
  uint8_t headerBytes[kOVCRecordHeaderSize];
  OVCRecordHeader header;
  bool sound = origin.span.dataStart >= kOVCRecordHeaderSize &&
               SeekFileTo(*from, origin.span.dataStart - kOVCRecordHeaderSize) &&
               from->Read(headerBytes, kOVCRecordHeaderSize) == kOVCRecordHeaderSize;
  if (sound) {
    DecodeRecordHeader(headerBytes, &header);
    sound = std::memcmp(header.identifier, kFileDataId, kOVCIdentifierSize) == 0 &&
            header.length == origin.span.length;
  }
  if (!sound) {
    DebugTrace(kDamagedEntry, name);
    return recordSourceDamaged;
  }
  const uint64_t start = GetPosition();
  if (start == kInvalidPosition || DescendRecord(kFileDataId) != resultSuccess) {
    return recordWriteFailed;
  }
  entry->encodeType = origin.encodeType;
  entry->recordPosition = start;
  entry->fileSize = origin.fileSize;
  lastFile_ = entry;
  lastFileStart_ = start;
  // Copied at the disk's speed: large chunks, nothing decoded.
  constexpr unsigned kChunk = 1u << 20;
  std::vector<uint8_t> buffer(origin.span.length < kChunk ? origin.span.length : kChunk);
  RecordCopy result = recordCopied;
  for (uint64_t done = 0; done < origin.span.length;) {
    const uint64_t left = origin.span.length - done;
    const auto chunk = static_cast<unsigned>(left < kChunk ? left : kChunk);
    if (from->Read(buffer.data(), chunk) != chunk) {
      result = recordSourceDamaged;  // the file ends inside the record
      break;
    }
    if (OVCFile::Write(buffer.data(), chunk) != chunk) {
      result = recordWriteFailed;
      break;
    }
    done += chunk;
  }
  AscendRecord();  // the record header gets its length
  if (result == recordSourceDamaged) {
    DebugTrace(kDamagedEntry, name);
    AbandonFile(name);
  }
  return result;
}

ResultCode ZELKAArchive::GetEntries(EEntryList& out) const {
  if (level_ == nullptr) return resultGeneralError;
  return out.Copy(*level_) ? resultSuccess : resultGeneralError;
}

// ---- "DirEntry" records ----

ResultCode ZELKAArchive::WriteDirectory() {
  // The whole record, its header with the final length included, goes out
  // in one write, so that one count tells whether all of it reached the
  // file. A record that the heap cannot hold is refused rather than cut.
  const uint64_t contentSize = level_->EncodedSize();
  const uint64_t size = kOVCRecordHeaderSize + contentSize;
  if (size >= kMemMaxRequest) return resultGeneralError;
  auto* bytes = static_cast<uint8_t*>(MemAlloc(nullptr, static_cast<unsigned>(size), 0));
  if (bytes == nullptr) return resultGeneralError;
  OVCRecordHeader header;
  std::memcpy(header.identifier, kDirEntryId, kOVCIdentifierSize);
  header.length = contentSize;
  EncodeRecordHeader(header, bytes);
  level_->Encode(bytes + kOVCRecordHeaderSize);
  // No encoder is active here: the container writes into the level.
  const unsigned written = OVCFile::Write(bytes, static_cast<unsigned>(size));
  MemFree(nullptr, bytes);
  return written == size ? resultSuccess : resultGeneralError;
}

ResultCode ZELKAArchive::RewriteDirectory() {
  // The record lies at the start of the level; only fixed-width fields have
  // changed since it was first written, so the rewrite fits exactly.
  if (Seek(0, fromBegin) != 0) return resultGeneralError;
  return WriteDirectory();
}

ResultCode ZELKAArchive::ReadDirectory(uint64_t bound) {
  const uint64_t start = GetPosition();
  if (start == kInvalidPosition || DescendRecord(nullptr) != resultSuccess)
    return resultGeneralError;
  // The container admits no length beyond kMaxFilePosition: the sum fits.
  const uint64_t directoryEnd = start + kOVCRecordHeaderSize + GetRecordHeader()->length;
  ResultCode result = resultGeneralError;
  EEntryList* level = NewLevel(nullptr, false);
  if (level != nullptr &&
      std::memcmp(GetRecordHeader()->identifier, kDirEntryId, kOVCIdentifierSize) == 0) {
    // The buffer is sized by the bytes the record really has in the file
    // (Seek stops at the end of both), never by the length it claims; the
    // counts inside are checked against it by Decode. One the heap cannot
    // hold is refused.
    const uint64_t size = Seek(0, fromEnd);
    if (size != kInvalidPosition && size >= 4 && size < kMemMaxRequest && Seek(0, fromBegin) == 0) {
      auto* bytes = static_cast<uint8_t*>(MemAlloc(nullptr, static_cast<unsigned>(size), 0));
      if (bytes != nullptr) {
        if (OVCFile::Read(bytes, static_cast<unsigned>(size)) == size &&
            level->Decode(bytes, size)) {
          result = resultSuccess;
        }
        MemFree(nullptr, bytes);
      }
    }
  }
  AscendRecord();
  if (result == resultSuccess && !MarkDamage(*level, directoryEnd, bound)) {
    fault_ = archiveFaultDamaged;
    DebugTrace("%s", kBadLayout);
    result = resultGeneralError;
  }
  if (result != resultSuccess) {
    delete level;
    return result;
  }
  level->MarkNameClashes();
  if (level->depth >= kMaxLevelDepth) {
    for (unsigned i = 0; i < level->GetSize(); ++i) {
      EArchiveEntry* entry = level->GetAt(i);
      entry->tooDeep = entry->IsDirectory() && entry->recordPosition != 0;
    }
  }
  level_ = level;
  return resultSuccess;
}

bool ZELKAArchive::MarkDamage(EEntryList& level, uint64_t directoryEnd, uint64_t bound) {
  if (directoryEnd > bound) return false;
  // Each record's extent, by the length its header claims; records may lie
  // in any order, but never outside the level, over its "DirEntry" record
  // or over each other (that would let a small archive deliver the same
  // data again and again). A size or position beyond the largest accepted
  // is damage before any sum is taken, so none wraps; so is a raw file
  // whose size is not its record's length (its data is the record).
  std::vector<RecordExtent> extents;
  extents.reserve(level.GetSize());
  for (unsigned i = 0; i < level.GetSize(); ++i) {
    EArchiveEntry* entry = level.GetAt(i);
    entry->damaged = entry->fileSize > kMaxFilePosition || entry->recordPosition > kMaxFilePosition;
    if (entry->damaged || entry->recordPosition == 0) continue;
    RecordExtent extent = {entry->recordPosition, entry->recordPosition + kOVCRecordHeaderSize, i};
    bool headerRead = false;
    entry->damaged = extent.start < directoryEnd || extent.end > bound ||
                     !ReadExtentEnd(bound, &extent.end, &headerRead);
    if (!entry->damaged && headerRead && !entry->IsDirectory() && entry->encodeType == encodeRaw) {
      entry->damaged = entry->fileSize != extent.end - extent.start - kOVCRecordHeaderSize;
    }
    if (!entry->damaged) extents.push_back(extent);
  }
  if (!std::is_sorted(extents.begin(), extents.end(), RecordExtent::Before)) {
    std::sort(extents.begin(), extents.end(), RecordExtent::Before);
  }
  // Sorted by start: a record overlaps an earlier one exactly when it
  // starts before the furthest end so far; both are marked.
  uint64_t furthest = 0;
  unsigned owner = 0;
  for (const RecordExtent& extent : extents) {
    if (extent.start < furthest) {
      level.GetAt(owner)->damaged = true;
      level.GetAt(extent.index)->damaged = true;
    }
    if (extent.end > furthest) {
      furthest = extent.end;
      owner = extent.index;
    }
  }
  return true;
}

bool ZELKAArchive::ReadExtentEnd(uint64_t bound, uint64_t* end, bool* headerRead) {
  const uint64_t position = *end - kOVCRecordHeaderSize;
  uint8_t bytes[kOVCRecordHeaderSize];
  if (Seek(static_cast<int64_t>(position), fromBegin) != position ||
      OVCFile::Read(bytes, kOVCRecordHeaderSize) != kOVCRecordHeaderSize) {
    return true;  // a header the file does not hold (cut off): reading it fails
  }
  OVCRecordHeader header;
  DecodeRecordHeader(bytes, &header);
  // A record running to the end of the file takes the rest of the level.
  if (header.length == kOVCLengthToEnd) header.length = bound - *end;
  // Checked before the sum: *end lies within kMaxFilePosition + 16.
  if (header.length > kMaxFilePosition) return false;
  *end += header.length;
  *headerRead = true;
  return *end <= bound;
}

bool ZELKAArchive::IsReadable(const EArchiveEntry& entry) const {
  if (entry.damaged) {
    DebugTrace(kDamagedEntry, entry.GetName());
    return false;
  }
  if (entry.tooDeep) {
    DebugTrace(kTooDeep, kMaxLevelDepth);
    return false;
  }
  if (entry.nameClash) {
    DebugTrace(kNameClash, entry.GetName());
    return false;
  }
  if (entry.recordPosition == 0) {
    DebugTrace(kNoRecord, entry.GetName());
    return false;
  }
  return true;
}

ResultCode ZELKAArchive::EnterRecordOf(const EArchiveEntry& entry) {
  // The entry is not damaged, so its position lies within kMaxFilePosition;
  // the container, while reading, stops at the end of the level.
  if (entry.recordPosition > kMaxFilePosition ||
      Seek(static_cast<int64_t>(entry.recordPosition), fromBegin) == kInvalidPosition) {
    return resultGeneralError;
  }
  return DescendRecord(nullptr);
}

// ---- file data ----

std::string ZELKAArchive::StoredPath(const EArchiveEntry& entry) const {
  std::string path;
  for (const std::string& name : levelNames_) path += name + '\\';
  return path + entry.GetName();
}

bool ZELKAArchive::IsCoding() const { return encoders_.IsActive() || decoders_.IsActive(); }

ResultCode ZELKAArchive::OpenFileData(const char* name, const char* password) {
  if (level_ == nullptr) return resultGeneralError;
  if (CloseOpenFile(false) != resultSuccess) return resultGeneralError;
  EArchiveEntry* entry = FindLevelEntry(name, false);
  if (entry == nullptr || (!level_->writable && !IsReadable(*entry))) return resultGeneralError;
  // Checked before anything is entered or written, so that a refused entry
  // changes nothing.
  if (!IsValidEncodeType(entry->encodeType)) {
    DebugTrace("%s", kBadEncodeType);
    return resultGeneralError;
  }
  byteCount_ = 0;
  checksum_ = EntryChecksum();
  sealFault_ = sealSound;
  // The block's digest: filled in while writing (the writer left room for
  // it), verified while reading; a damaged block has none.
  EntryExtra extra;
  digesting_ = level_->writable
                   ? FindExtraDigest(entry->extraData, entry->extraLength, &digestOffset_)
                   : entry->extraLength != 0 &&
                         DecodeEntryExtra(entry->extraData, entry->extraLength, &extra) &&
                         extra.hasDigest;
  expectedDigest_ = extra.digest;
  if (digesting_) digest_.Reset();
  return level_->writable ? OpenWrittenFile(entry, password) : OpenReadFile(entry, password);
}

ResultCode ZELKAArchive::CreateFileData(const char* name, const char* password, uint32_t encodeType,
                                        uint64_t plainSize) {
  if (level_ == nullptr || !level_->writable || !IsValidEncodeType(encodeType)) {
    return resultGeneralError;
  }
  if (CloseOpenFile(false) != resultSuccess) return resultGeneralError;
  EArchiveEntry* entry = FindLevelEntry(name, false);
  if (entry == nullptr) return resultGeneralError;
  entry->encodeType = encodeType;
  sizeHint_ = plainSize;
  const ResultCode result = OpenFileData(name, password);
  sizeHint_ = 0;
  return result;
}

ResultCode ZELKAArchive::WriteFileRecord(const char* name, uint32_t encodeType, const void* content,
                                         unsigned size, uint64_t plainSize) {
  if (level_ == nullptr || !level_->writable) return resultGeneralError;
  if (CloseOpenFile(false) != resultSuccess) return resultGeneralError;
  EArchiveEntry* entry = FindLevelEntry(name, false);
  if (entry == nullptr) return resultGeneralError;
  if (!IsValidEncodeType(encodeType)) {
    DebugTrace("%s", kBadEncodeType);
    return resultGeneralError;
  }
  // Header and content in one write: the length is known.
  uint64_t start = kInvalidPosition;
  const ResultCode written = WriteRecord(kFileDataId, content, size, &start);
  if (start == kInvalidPosition) return resultGeneralError;
  entry->encodeType = encodeType;
  entry->recordPosition = start;
  lastFile_ = entry;
  lastFileStart_ = start;
  entry->fileSize = plainSize;
  return written;
}

ResultCode ZELKAArchive::SetFileDigest(const char* name, uint64_t digest) {
  if (level_ == nullptr || !level_->writable) return resultGeneralError;
  EArchiveEntry* entry = FindLevelEntry(name, false);
  uint32_t offset;
  if (entry == nullptr) return resultGeneralError;
  if (FindExtraDigest(entry->extraData, entry->extraLength, &offset)) {
    PutExtraDigest(entry->extraData, offset, digest);
  }
  return resultSuccess;
}

ResultCode ZELKAArchive::OpenWrittenFile(EArchiveEntry* entry, const char* password) {
  const uint64_t start = GetPosition();
  if (start == kInvalidPosition || DescendRecord(kFileDataId) != resultSuccess) {
    return resultGeneralError;
  }
  if (PrepareEncoders(entry->encodeType, password, StoredPath(*entry).c_str(), sizeHint_) !=
      resultSuccess) {
    ReleaseCoders();
    AscendRecord();  // an empty record, which no entry points at
    return resultGeneralError;
  }
  entry->recordPosition = start;
  openEntry_ = entry;
  lastFile_ = entry;
  lastFileStart_ = start;
  return resultSuccess;
}

ResultCode ZELKAArchive::RestartFile(const char* name, uint32_t encodeType) {
  if (level_ == nullptr || !level_->writable || !IsValidEncodeType(encodeType)) {
    return resultGeneralError;
  }
  EArchiveEntry* entry = FindLevelEntry(name, false);
  if (entry == nullptr || entry != lastFile_ || !CutLastFile()) return resultGeneralError;
  entry->encodeType = encodeType;
  entry->recordPosition = 0;
  entry->fileSize = 0;
  lastFile_ = nullptr;
  return resultSuccess;
}

bool ZELKAArchive::CutLastFile() {
  (void)CloseOpenFile(false);  // its bytes are cut off anyway
  return Seek(static_cast<int64_t>(lastFileStart_), fromBegin) == lastFileStart_ &&
         SetEndOfFile() == resultSuccess;
}

void ZELKAArchive::AbandonFile(const char* name) {
  if (level_ == nullptr || !level_->writable) return;
  EArchiveEntry* entry = FindLevelEntry(name, false);
  if (entry == nullptr) return;
  if (entry == lastFile_) {
    (void)CutLastFile();  // whatever the cut achieves, the entry records no data
    lastFile_ = nullptr;
  }
  entry->recordPosition = 0;
  entry->fileSize = 0;
}

ResultCode ZELKAArchive::OpenReadFile(EArchiveEntry* entry, const char* password) {
  if (EnterRecordOf(*entry) != resultSuccess) return resultGeneralError;
  if (PrepareDecoders(entry->encodeType, password, StoredPath(*entry).c_str()) != resultSuccess) {
    ReleaseCoders();
    AscendRecord();
    return resultGeneralError;
  }
  openEntry_ = entry;
  return resultSuccess;
}

ResultCode ZELKAArchive::PrepareEncoders(uint32_t encodeType, const char* password,
                                         const char* name, uint64_t sizeHint) {
  const ResultCode result = encoders_.Prepare(encodeType, password, name, &sink_, sizeHint);
  sealFault_ = encoders_.GetSealFault();
  return result;
}

ResultCode ZELKAArchive::PrepareDecoders(uint32_t encodeType, const char* password,
                                         const char* name) {
  // The decoders read the underlying file from the record's first data byte
  // on; the ZELKA decoder's first word is read by its preparation.
  const ResultCode result = decoders_.Prepare(encodeType, password, name, GetFile());
  sealFault_ = decoders_.GetSealFault();
  return result;
}

void ZELKAArchive::ReleaseCoders() {
  encoders_.Release();
  decoders_.Release();
}

ResultCode ZELKAArchive::CloseFileData() {
  if (openEntry_ == nullptr) return resultSuccess;
  const ResultCode result = level_->writable ? CloseWrittenFile() : CloseReadFile();
  openEntry_ = nullptr;
  AscendRecord();  // while writing, the record header gets its length
  return result;
}

ResultCode ZELKAArchive::CloseWrittenFile() {
  ResultCode result = resultSuccess;
  if (digesting_) PutExtraDigest(openEntry_->extraData, digestOffset_, digest_.Value());
  if (openEntry_->encodeType == encodeRaw) {
    openEntry_->fileSize = GetLength();
    return result;
  }
  // The coder first, so that its last bytes still pass through the cipher;
  // then the cipher completes its last block.
  if (encoders_.Finish() != resultSuccess) result = resultGeneralError;
  ReleaseCoders();
  // The checksum follows the coded data, written where the coders wrote.
  if (OVCFile::Write(checksum_.sum, kChecksumSize) != kChecksumSize) result = resultGeneralError;
  openEntry_->fileSize = byteCount_;
  return result;
}

ResultCode ZELKAArchive::CloseReadFile() {
  // The block's digest covers raw data too, which has no checksum of its own.
  if (digesting_ && digest_.Value() != expectedDigest_) {
    ReleaseCoders();
    DebugTrace("%s", kChecksumMismatch);
    return resultGeneralError;
  }
  if (!IsCoding()) return resultSuccess;
  // A sealed stream holds only to its final chunk, for exactly the file.
  if (IsSealed(openEntry_->encodeType)) {
    const bool sealHeld = byteCount_ == openEntry_->fileSize && decoders_.Finish(byteCount_);
    sealFault_ = decoders_.GetSealFault();
    if (!sealHeld && sealFault_ == sealSound) sealFault_ = sealDamaged;
    if (!sealHeld) {
      ReleaseCoders();
      DebugTrace("%s", kSealBroken);
      return resultGeneralError;
    }
  }
  ReleaseCoders();
  uint8_t stored[kChecksumSize];
  // A record too short to hold a checksum reads fewer than 4 bytes: a
  // mismatch like any other damage.
  if (Seek(-static_cast<int>(kChecksumSize), fromEnd) == kInvalidPosition ||
      OVCFile::Read(stored, kChecksumSize) != kChecksumSize ||
      std::memcmp(stored, checksum_.sum, kChecksumSize) != 0) {
    DebugTrace("%s", kChecksumMismatch);
    return resultGeneralError;
  }
  return resultSuccess;
}

// ---- record-relative file operations ----

unsigned ZELKAArchive::Read(void* buffer, unsigned count) {
  if (!decoders_.IsActive()) {
    // A raw file being read delivers no byte beyond its size either, even
    // from a record that runs to the end of the file.
    if (openEntry_ != nullptr && !level_->writable) {
      const uint64_t at = OVCFile::GetPosition();
      if (at == kInvalidPosition || at >= openEntry_->fileSize) return 0;
      if (count > openEntry_->fileSize - at) {
        count = static_cast<unsigned>(openEntry_->fileSize - at);
      }
    }
    const unsigned n = OVCFile::Read(buffer, count);
    if (openEntry_ != nullptr && digesting_) digest_.Update(buffer, n);
    return n;
  }
  // A decoder never delivers bytes beyond the file's size (the cipher's
  // last block carries filler). An open entry's size lies within
  // kMaxFilePosition, so the sum cannot wrap.
  const uint64_t limit = openEntry_->fileSize;
  if (byteCount_ + count > limit) count = static_cast<unsigned>(limit - byteCount_);
  unsigned n = decoders_.DecodeBytes(buffer, count);
  checksum_.Update(buffer, n);
  if (digesting_) digest_.Update(buffer, n);
  byteCount_ += n;
  return n;
}

unsigned ZELKAArchive::Write(const void* buffer, unsigned count) {
  if (!encoders_.IsActive()) {
    const unsigned n = OVCFile::Write(buffer, count);
    if (openEntry_ != nullptr && digesting_) digest_.Update(buffer, n);
    return n;
  }
  if (count > kMaxFilePosition - byteCount_) {
    count = static_cast<unsigned>(kMaxFilePosition - byteCount_);
  }
  // The checksum covers exactly what the encoder took.
  unsigned n = encoders_.EncodeBytes(buffer, count);
  checksum_.Update(buffer, n);
  if (digesting_) digest_.Update(buffer, n);
  byteCount_ += n;
  return n;
}

uint64_t ZELKAArchive::GetLength() {
  if (openEntry_ != nullptr && !level_->writable) return openEntry_->fileSize;
  if (IsCoding()) return byteCount_;
  uint64_t length = OVCFile::GetLength();
  if (IsWriting()) {
    // The container raises a written record's length only when it seeks or
    // leaves; after plain writes the position tells the bytes written.
    const uint64_t position = OVCFile::GetPosition();
    if (position != kInvalidPosition && position > length) length = position;
  }
  return length;
}

uint64_t ZELKAArchive::GetPosition() { return IsCoding() ? byteCount_ : OVCFile::GetPosition(); }
