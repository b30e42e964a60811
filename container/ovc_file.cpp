/*
 * Presents a file as nested records, each an identifier and a length in front of its data. Open
 * enters a root record spanning what follows the file header; descending pushes a context and
 * ascending pops it, and reads, writes and seeks act relative to the data of the innermost one.
 * The position itself lives in the underlying file, so contexts hold just a start and a length. A
 * record being written goes out with length 0, and its header is rewritten on ascending, so
 * records must be left innermost first, as Close does, before the file is let go.
 */
#include "container/ovc_file.h"

#include <cstring>
#include <new>

#include "base/debug_trace.h"

VRB_IMPLEMENT_CLASS(OVCFile);

namespace {

const char kHeaderWriteFailed[] = "ファイルヘッダの書き出しに失敗しました。\n";
const char kHeaderReadFailed[] = "ファイルヘッダの読み込みに失敗しました。\n";
const char kBadHeader[] = "不正なファイルヘッダです。\n";
const char kRecordHeaderWriteFailed[] = "レコードヘッダの書き出しに失敗しました。\n";
const char kBadRecordLength[] = "不正なレコード長です。\n";

// id as a stored identifier: its bytes up to the terminator, at most 8,
// padded with 0x00.
void MakeIdentifier(const char* id, char out[kOVCIdentifierSize]) {
  uint32_t i = 0;
  for (; i < kOVCIdentifierSize && id[i] != 0; ++i) out[i] = id[i];
  // Padding the whole field lets DescendReading compare identifiers with a plain memcmp, whatever
  // their length.
  for (; i < kOVCIdentifierSize; ++i) out[i] = 0;
}

}  // namespace

// One level of the stack that starts at current_ and runs outwards through parent to the root,
// whose parent is null.
struct OVCFile::RecordContext {
  RecordContext* parent;
  // Fixed on entry: a record being written may grow, while one being read is bounded by its length
  // and by the end of the file.
  bool writing;
  uint64_t dataStart;  // absolute position of the first data byte
  // While writing, length is the furthest extent noted so far: Seek and AscendRecord raise it,
  // Write does not. While reading, it is the stored length, with kOVCLengthToEnd already replaced
  // by a real one.
  OVCRecordHeader header;
};

// An override of AscendRecord in a derived class is not reached from here, since that part of the
// object is already destroyed.
OVCFile::~OVCFile() { Close(); }

void OVCFile::InitFileHeader(OVCFileHeader& header, uint32_t kind, const char* text) {
  std::memcpy(header.signature, kOVCSignature, kOVCSignatureSize);
  header.fileKind = kind;
  header.reserved = 0;
  if (text == nullptr) text = OVCKindDescription(kind);
  uint32_t i = 0;
  for (; i < kOVCDescriptionCopyLimit && text[i] != 0; ++i) header.description[i] = text[i];
  // Zeroing the rest keeps whatever the caller's struct held before out of the stored header.
  for (; i < kOVCDescriptionSize; ++i) header.description[i] = 0;
}

// Creates only when the file has fileCreate set and a header is given; otherwise a file header is
// read from the current position. The caller keeps ownership of file. After a failure no record is
// entered, so record operations fail until the next successful Open.
ResultCode OVCFile::Open(VRBFileObject* file, const OVCFileHeader* header) {
  // Finishes the records of the previous file while file_ still refers to it.
  Close();
  if (file == nullptr) return resultGeneralError;
  file_ = file;
  openFlags = file->openFlags;
  uint8_t bytes[kOVCFileHeaderSize];
  OVCRecordHeader root = {};

  if ((openFlags & fileCreate) != 0 && header != nullptr) {
    header_ = *header;
    EncodeFileHeader(header_, bytes);
    // The root is entered with length 0. When it is left, AscendRecord writes its record header
    // just in front of its data, over the last bytes of the file header.
    return WriteAndEnter(bytes, kOVCFileHeaderSize, kHeaderWriteFailed, root);
  }

  // Without a header to write, the file is treated as an existing one, and this object's flags
  // must say so.
  openFlags &= ~unsigned{fileCreate};
  if (file->Read(bytes, kOVCFileHeaderSize) < kOVCFileHeaderSize) {
    DebugTrace("%s", kHeaderReadFailed);
    return resultGeneralError;
  }
  DecodeFileHeader(bytes, &header_);
  if (header_.reserved != 0 ||
      std::memcmp(header_.signature, kOVCSignature, kOVCSignatureSize) != 0) {
    DebugTrace("%s", kBadHeader);
    return resultGeneralError;
  }
  const uint64_t start = file->GetPosition();
  const uint64_t end = file->GetLength();
  if (start == kInvalidPosition || end == kInvalidPosition || end < start)
    return resultGeneralError;
  fileEnd_ = end;
  // The length comes from the file itself, not from the stored root length: data starting at 64 in
  // a file of 1000 bytes gives 936.
  root.length = end - start;
  return PushRecord(false, start, root) ? resultSuccess : resultGeneralError;
}

void OVCFile::Close() {
  while (current_ != nullptr) {
    RecordContext* before = current_;
    AscendRecord();
    if (current_ == before) break;  // an override that does not leave records
  }
  // Contexts still left are freed without writing their headers.
  DiscardRecords();
  if (ownsFile_) delete file_;
  file_ = nullptr;
  ownsFile_ = false;
  openFlags = 0;
  fileEnd_ = 0;
}

// On failure the stack is unchanged, and the caller reports the error.
bool OVCFile::PushRecord(bool writing, uint64_t dataStart, const OVCRecordHeader& header) {
  auto* context = new (std::nothrow) RecordContext{current_, writing, dataStart, header};
  if (context == nullptr) return false;
  current_ = context;
  ++depth_;
  return true;
}

// Needs a current record; it neither writes nor moves the file.
void OVCFile::PopRecord() {
  RecordContext* context = current_;
  current_ = context->parent;
  --depth_;
  delete context;
}

void OVCFile::DiscardRecords() {
  while (current_ != nullptr) PopRecord();
}

const OVCRecordHeader* OVCFile::GetRecordHeader() const {
  return current_ != nullptr ? &current_->header : nullptr;
}

// Reads back the length that AscendRecord stored for the root when the file was written. It comes
// from header_, so in a file being created it shows the header passed to Open.
uint64_t OVCFile::GetStoredRootLength() const {
  // The description field holds bytes 16..63 of the file header as read.
  uint8_t bytes[8];
  // Subtracting the description's own offset turns an offset in the file into an index into the
  // field.
  constexpr uint32_t offset = kOVCRootHeaderOffset + kOVCLengthOffset - kOVCDescriptionOffset;
  for (uint32_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(header_.description[offset + i]);
  return DecodeLE64(bytes);
}

// The result is negative when the underlying file stands before the record: data starting at 80
// and a position of 70 give -10. Callers must handle that.
bool OVCFile::GetRecordPosition(int64_t* position) {
  if (current_ == nullptr) return false;
  const uint64_t at = file_->GetPosition();
  if (at == kInvalidPosition) return false;
  // Both lie within kMaxFilePosition: the difference fits.
  *position = static_cast<int64_t>(at) - static_cast<int64_t>(current_->dataStart);
  return true;
}

uint64_t OVCFile::SeekUnderlying(uint64_t position) {
  if (position > kMaxFilePosition) return kInvalidPosition;
  return file_->Seek(static_cast<int64_t>(position), fromBegin);
}

// Limits count to what is left of the record. When reading with data at 100, length 500 and the
// file ending at 300, 200 bytes exist; at position 150 a count of 80 becomes 50.
unsigned OVCFile::CutToRecord(int64_t position, unsigned count) const {
  if (position < 0) return 0;  // the file was moved before the record
  uint64_t end = current_->header.length;
  if (!current_->writing) {
    // A file that ends before the data counts as holding none of it; a bare unsigned subtraction
    // would wrap to a huge size.
    uint64_t inFile = fileEnd_ > current_->dataStart ? fileEnd_ - current_->dataStart : 0;
    if (inFile < end) end = inFile;
  }
  if (static_cast<uint64_t>(position) >= end) return 0;
  uint64_t left = end - static_cast<uint64_t>(position);
  return count > left ? static_cast<unsigned>(left) : count;
}

// ---- descending and ascending ----

ResultCode OVCFile::DescendRecord(const char* id) {
  if (current_ == nullptr) return resultGeneralError;
  return IsWriting() ? DescendWriting(id) : DescendReading(id);
}

ResultCode OVCFile::DescendWriting(const char* id) {
  if (id == nullptr) return resultGeneralError;
  OVCRecordHeader header;
  MakeIdentifier(id, header.identifier);
  // The final length is not known yet; AscendRecord fills it in.
  header.length = 0;
  uint8_t bytes[kOVCRecordHeaderSize];
  EncodeRecordHeader(header, bytes);
  return WriteAndEnter(bytes, kOVCRecordHeaderSize, kRecordHeaderWriteFailed, header);
}

ResultCode OVCFile::WriteAndEnter(const uint8_t* bytes, unsigned size, const char* failure,
                                  const OVCRecordHeader& header) {
  // Goes straight to file_, because for the file header no record is entered yet and Write would
  // return 0.
  if (file_->Write(bytes, size) < size) {
    DebugTrace("%s", failure);
    return resultGeneralError;
  }
  const uint64_t start = file_->GetPosition();
  if (start == kInvalidPosition || !PushRecord(true, start, header)) return resultGeneralError;
  return resultSuccess;
}

// Writes a whole record without descending. The size is known, so its header is final at once and
// needs no seek back. The file is left after the data, from where the enclosing record's length
// catches up at the next Seek or AscendRecord. start receives the header's position within the
// enclosing record.
ResultCode OVCFile::WriteRecord(const char* id, const void* data, unsigned size, uint64_t* start) {
  if (id == nullptr || current_ == nullptr || !current_->writing) return resultGeneralError;
  const uint64_t at = file_->GetPosition();
  if (at == kInvalidPosition || at < current_->dataStart) return resultGeneralError;
  *start = at - current_->dataStart;
  OVCRecordHeader header;
  MakeIdentifier(id, header.identifier);
  header.length = size;
  uint8_t bytes[kOVCRecordHeaderSize];
  EncodeRecordHeader(header, bytes);
  // Cut short, as Write cuts it, rather than carried past the largest
  // position.
  const uint64_t room = kMaxFilePosition - at;
  // Summed in 64 bits, since a size near the top of unsigned would wrap.
  const uint64_t whole = uint64_t{kOVCRecordHeaderSize} + size;
  if (room < whole) {
    const auto headerPart =
        static_cast<unsigned>(room < kOVCRecordHeaderSize ? room : kOVCRecordHeaderSize);
    if (file_->Write(bytes, headerPart) == headerPart && headerPart == kOVCRecordHeaderSize) {
      (void)file_->Write(data, static_cast<unsigned>(room - kOVCRecordHeaderSize));
    }
    return resultGeneralError;
  }
  // A small record (most files of a tree of small files) goes in one
  // system write; a large one is not copied.
  constexpr unsigned kJoinedLimit = 64u << 10;
  if (size <= kJoinedLimit) {
    joined_.resize(kOVCRecordHeaderSize + size);
    std::memcpy(joined_.data(), bytes, kOVCRecordHeaderSize);
    // memcpy must not be given a null pointer even for zero bytes, and an empty record may come
    // with null data.
    if (size != 0) std::memcpy(joined_.data() + kOVCRecordHeaderSize, data, size);
    const auto total = static_cast<unsigned>(joined_.size());
    return file_->Write(joined_.data(), total) == total ? resultSuccess : resultGeneralError;
  }
  if (file_->Write(bytes, kOVCRecordHeaderSize) < kOVCRecordHeaderSize) {
    DebugTrace("%s", kRecordHeaderWriteFailed);
    return resultGeneralError;
  }
  return file_->Write(data, size) == size ? resultSuccess : resultGeneralError;
}

bool OVCFile::ReadRecordHeader(OVCRecordHeader* header) {
  uint8_t bytes[kOVCRecordHeaderSize];
  // Read stops at the current record's end, so a search among its children cannot take a header
  // from beyond it.
  if (Read(bytes, kOVCRecordHeaderSize) < kOVCRecordHeaderSize) return false;
  DecodeRecordHeader(bytes, header);
  return true;
}

// Searches forward from the current position, never back; a null id takes the next record whatever
// its identifier. A failed search leaves the file where it stopped.
ResultCode OVCFile::DescendReading(const char* id) {
  char wanted[kOVCIdentifierSize];
  if (id != nullptr) MakeIdentifier(id, wanted);
  OVCRecordHeader header;
  if (!ReadRecordHeader(&header)) return resultGeneralError;  // no further record
  for (;;) {
    // Checked before the length enters any sum, since the additions below rely on this bound.
    if (header.length != kOVCLengthToEnd && header.length > kMaxFilePosition) {
      DebugTrace("%s", kBadRecordLength);
      return resultGeneralError;
    }
    if (id == nullptr || std::memcmp(header.identifier, wanted, kOVCIdentifierSize) == 0) break;
    if (header.length == kOVCLengthToEnd) return resultGeneralError;  // cannot be skipped
    // Skip the record's data. A record that ends beyond the current one
    // leaves no room for another header; the search ends there. Every step
    // moves forward by at least a header, so the search ends.
    int64_t at;
    if (!GetRecordPosition(&at)) return resultGeneralError;
    // Each term lies within kMaxFilePosition: no sum wraps.
    const uint64_t next = static_cast<uint64_t>(at) + header.length;
    // With a current record of 1000 bytes, data at 216 and length 800 would end at 1016, so the
    // search stops.
    if (next > current_->header.length) return resultGeneralError;
    uint64_t target = current_->dataStart + next;
    if (target > fileEnd_) target = fileEnd_;
    if (SeekUnderlying(target) == kInvalidPosition) return resultGeneralError;
    if (!ReadRecordHeader(&header)) return resultGeneralError;
  }
  const uint64_t start = file_->GetPosition();
  if (start == kInvalidPosition) return resultGeneralError;
  // Resolved to a real number here, so that GetLength, Seek and CutToRecord need no special case.
  if (header.length == kOVCLengthToEnd) {
    const uint64_t end = file_->GetLength();
    header.length = (end != kInvalidPosition && end > start) ? end - start : 0;
  }
  return PushRecord(false, start, header) ? resultSuccess : resultGeneralError;
}

void OVCFile::AscendRecord() {
  if (current_ == nullptr) return;
  if (current_->writing) {
    int64_t at;
    // Bytes written since the last Seek are counted here: 300 bytes written into a new record
    // raise its length from 0 to 300. A position further back does not shorten it.
    if (GetRecordPosition(&at) && at > static_cast<int64_t>(current_->header.length)) {
      current_->header.length = static_cast<uint64_t>(at);
    }
    uint8_t bytes[kOVCRecordHeaderSize];
    EncodeRecordHeader(current_->header, bytes);
    if (SeekUnderlying(current_->dataStart - kOVCRecordHeaderSize) == kInvalidPosition ||
        file_->Write(bytes, kOVCRecordHeaderSize) < kOVCRecordHeaderSize) {
      DebugTrace("%s", kRecordHeaderWriteFailed);
    }
  }
  // Moves past the record, so that the enclosing one continues with the next sibling; rewriting
  // the header had also moved the file. This must precede PopRecord, since Seek works on current_.
  Seek(static_cast<int64_t>(GetLength()), fromBegin);
  PopRecord();
}

// ---- record-relative file operations ----

unsigned OVCFile::Read(void* buffer, unsigned count) {
  int64_t at;
  if (!GetRecordPosition(&at)) return 0;
  count = CutToRecord(at, count);
  return count != 0 ? file_->Read(buffer, count) : 0;
}

unsigned OVCFile::Write(const void* buffer, unsigned count) {
  if (current_ == nullptr) return 0;
  const uint64_t at = file_->GetPosition();
  if (at == kInvalidPosition) return 0;
  // A record being written may grow past its length. One entered for reading can be overwritten in
  // place but not extended.
  if (current_->writing) {
    // A write that would carry the file past the largest position is cut
    // short rather than wrapped.
    const uint64_t room = kMaxFilePosition - at;
    if (count > room) count = static_cast<unsigned>(room);
  } else {
    count =
        CutToRecord(static_cast<int64_t>(at) - static_cast<int64_t>(current_->dataStart), count);
  }
  return count != 0 ? file_->Write(buffer, count) : 0;
}

uint64_t OVCFile::GetLength() { return current_ != nullptr ? current_->header.length : 0; }

uint64_t OVCFile::GetPosition() {
  int64_t at;
  if (!GetRecordPosition(&at) || at < 0) return kInvalidPosition;
  return static_cast<uint64_t>(at);
}

uint64_t OVCFile::Seek(int64_t offset, int origin) {
  int64_t at;
  if (!GetRecordPosition(&at)) return kInvalidPosition;
  RecordContext* c = current_;
  // Noted before moving: after 500 bytes are written, a seek to 0 would otherwise lose the only
  // trace of them.
  if (c->writing && at > static_cast<int64_t>(c->header.length))
    c->header.length = static_cast<uint64_t>(at);
  // The record's length and every position lie within kMaxFilePosition; a
  // target whose sum overflows is taken as one before the record.
  const auto length = static_cast<int64_t>(c->header.length);
  int64_t target = offset;
  if ((origin == fromCurrent && __builtin_add_overflow(at, offset, &target)) ||
      (origin == fromEnd && __builtin_add_overflow(length, offset, &target))) {
    target = -1;
  }
  uint64_t absolute;
  if (c->writing) {
    // While writing, a target before the record fails, but one past its end is allowed and extends
    // the length.
    if (target < 0) return kInvalidPosition;
    absolute = c->dataStart + static_cast<uint64_t>(target);
    if (absolute > kMaxFilePosition) return kInvalidPosition;
  } else {
    // While reading, a target outside the record on either side lands at its end: with length 100,
    // both -5 and 150 become 100.
    if (target < 0 || target > length) target = length;
    absolute = c->dataStart + static_cast<uint64_t>(target);
    // A record cut off by the end of the file stops there: data at 64, length 500 and a file end
    // of 300 give position 236.
    if (absolute > fileEnd_) absolute = fileEnd_ > c->dataStart ? fileEnd_ : c->dataStart;
  }
  const uint64_t moved = SeekUnderlying(absolute);
  if (moved == kInvalidPosition) return kInvalidPosition;
  // Raised only once the move has succeeded, so a failed seek does not lengthen the record.
  if (c->writing && static_cast<uint64_t>(target) > c->header.length) {
    c->header.length = static_cast<uint64_t>(target);
  }
  return moved - c->dataStart;
}

ResultCode OVCFile::SetEndOfFile() {
  int64_t at;
  if (!GetRecordPosition(&at) || at < 0) return resultGeneralError;
  // Unlike in Seek and AscendRecord, the length may shrink here.
  current_->header.length = static_cast<uint64_t>(at);
  return file_->SetEndOfFile();
}

// The copy owns its duplicated file and has its own context stack, so descending or ascending in
// one object leaves the other's records as they are. With no file open, the copy is simply empty.
VRBFileObject* OVCFile::Duplicate() {
  auto* copy = new OVCFile;
  if (copy == nullptr || file_ == nullptr) return copy;
  copy->file_ = file_->Duplicate();
  if (copy->file_ == nullptr) {
    delete copy;
    return nullptr;
  }
  copy->ownsFile_ = true;
  // The same contexts in the same order, with the copy's own parent links.
  RecordContext** link = &copy->current_;
  // link is the place where the next context belongs, first current_ and then each new parent
  // field, so the stack is copied from the innermost outwards without reversing it.
  for (const RecordContext* c = current_; c != nullptr; c = c->parent) {
    *link = new (std::nothrow) RecordContext{nullptr, c->writing, c->dataStart, c->header};
    if (*link == nullptr) {
      // Otherwise the destructor's Close would ascend through the contexts copied so far and
      // rewrite their headers.
      copy->DiscardRecords();  // nothing may be written through a half copy
      delete copy;
      return nullptr;
    }
    link = &(*link)->parent;
    ++copy->depth_;
  }
  copy->openFlags = openFlags;
  copy->header_ = header_;
  copy->fileEnd_ = fileEnd_;
  const uint64_t at = file_->GetPosition();
  if (at != kInvalidPosition) copy->SeekUnderlying(at);
  return copy;
}
