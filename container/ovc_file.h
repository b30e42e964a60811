// OVCFile: the container of the system's file family, a 64-byte file header
// followed by a tree of records, each a 16-byte header (identifier, length)
// and its data. The container is itself a file object laid over another one:
// while it is open, Read, Write, Seek, GetPosition, GetLength and
// SetEndOfFile work inside the current record, with positions counted from
// the record's first data byte. The layout is in container/ovc_format.h.
//
// Calling order: Open; any number of nested DescendRecord ... AscendRecord
// pairs with reads, writes and seeks in between; Close (also done by the
// destructor and at the start of every Open).
//
// Diagnostics go to DebugTrace; callers see only result 1 or a short count.
#ifndef TESSARC_CONTAINER_OVC_FILE_H_
#define TESSARC_CONTAINER_OVC_FILE_H_

#include <cstdint>
#include <vector>

#include "container/ovc_format.h"
#include "file/file_object.h"

class OVCFile : public VRBFileObject {
  VRB_DECLARE_CLASS(OVCFile, VRBFileObject)

 public:
  OVCFile() = default;
  // Closes the container first.
  ~OVCFile() override;

  // Fills in the signature, kind, reserved = 0 and the description: text,
  // or the kind's own text when text is null. At most 41 bytes of the text
  // are kept; the rest of the 48-byte field is 0x00.
  static void InitFileHeader(OVCFileHeader& header, uint32_t kind, const char* text);

  // Closes whatever was open and attaches to file, which is borrowed: it must
  // outlive the container or be detached by Close, and the container never
  // closes it. openFlags becomes a copy of file's.
  // Writing, when file's openFlags has fileCreate and header is not null:
  // writes header at file's position and opens the root record there.
  // Reading otherwise (fileCreate is cleared in openFlags): reads and checks
  // the header at file's position; the kind and description are not checked;
  // the root record runs to the end of file.
  // Returns 0, or 1 when the header cannot be written or read, its signature
  // differs, its reserved word is not 0, or file's length cannot be told. After a failure the file
  // stays attached with no record open and only Close is meaningful.
  [[nodiscard]] ResultCode Open(VRBFileObject* file, const OVCFileHeader* header);
  // Leaves every open record (while writing, each record header receives its
  // final length, innermost first, and last the root record header at bytes
  // 48..63 of the file header) and detaches from the file. openFlags 0.
  void Close();

  // Writing: writes a header for a new record named id (up to 8 bytes; a
  // shorter id is padded with 0x00) at the current position and enters the
  // record. Returns 1, entering nothing, when id is null or the header
  // cannot be written.
  // Reading: reads the next record header inside the current record and
  // enters the record; a null id takes the next record whatever its
  // identifier, otherwise records with other identifiers are skipped. A
  // length of all ones makes the record run to the end of the file (such a
  // record cannot be skipped). Returns 1 when there is no further record, the
  // identifier is not found, or a length passes kMaxFilePosition (and is not
  // all ones);
  // the underlying file is then left where the search stopped. A record's
  // length is not checked against its parent: reads in it simply stop at the
  // end of the file.
  [[nodiscard]] virtual ResultCode DescendRecord(const char* id);
  // Writing: writes a whole record named id holding the size bytes of data
  // at the current position, exactly as DescendRecord, Write and
  // AscendRecord would, but with its final length in the header from the
  // start: no header is rewritten and nothing is entered. *start receives
  // where the record's header begins in the current record. Returns 1 when
  // id is null, no writing record is open, or not every byte was written
  // (the underlying file is then just after what was written).
  [[nodiscard]] ResultCode WriteRecord(const char* id, const void* data, unsigned size,
                                       uint64_t* start);
  // Leaves the current record: while writing its header is rewritten with
  // the final length (the larger of the length and the position); the
  // underlying file is then placed just after the record's data. Nothing
  // happens when no record is open; a failed header rewrite is traced only.
  virtual void AscendRecord();

  bool IsOpen() const { return file_ != nullptr; }
  bool IsWriting() const { return (openFlags & fileCreate) != 0; }
  // The underlying file, or null while closed.
  VRBFileObject* GetFile() const { return file_; }
  // The file header written or read by Open.
  const OVCFileHeader& GetFileHeader() const { return header_; }
  // The current record's header (the root's identifier is all zero), or null
  // when no record is open. While writing, the length is the one recorded so
  // far (see GetLength).
  const OVCRecordHeader* GetRecordHeader() const;
  // The number of open records, the root included.
  unsigned GetDepth() const { return depth_; }
  // Reading: the root record's length as the file header stores it (bytes
  // 56..63). A writer stores it when the container is closed, so 0 means
  // the container was never closed (its writer was killed or crashed).
  uint64_t GetStoredRootLength() const;

  // A new OVCFile owned by the caller, in the same state over the
  // underlying file's Duplicate (which the new container owns and releases
  // on Close), positioned where the underlying file is. Null when the
  // underlying file cannot be duplicated or memory runs out; a closed
  // container gives a closed one.
  VRBFileObject* Duplicate() override;
  // Reads up to count bytes at the position, stopping at the record's end.
  unsigned Read(void* buffer, unsigned count) override;
  // Writing: the record grows as needed; a write never carries the
  // underlying position past kMaxFilePosition. Reading: bytes inside the record
  // (and the file) can be overwritten; the count is cut at the record's end.
  unsigned Write(const void* buffer, unsigned count) override;
  // The current record's length; 0 with no record open. While writing it is
  // raised only by Seek, SetEndOfFile and AscendRecord, so after plain
  // writes it may lag the position.
  uint64_t GetLength() override;
  // Moves to offset from fromBegin (also any unknown origin), fromCurrent or
  // fromEnd, and returns the position in the record. Writing: the length is
  // first raised to the position, then to a target beyond it; a target
  // before the record's first byte, or one that would carry the underlying
  // file past kMaxFilePosition, is refused with kInvalidPosition and nothing
  // changes. Reading: a target beyond the record's end, or before its
  // start, lands on its end (or on the end of the file, when the record
  // claims more).
  uint64_t Seek(int64_t offset, int origin) override;
  // The position in the record; kInvalidPosition when there is none.
  uint64_t GetPosition() override;
  // The length becomes the position; then the underlying file is cut there
  // and its result returned.
  [[nodiscard]] ResultCode SetEndOfFile() override;

 private:
  struct RecordContext;

  [[nodiscard]] ResultCode DescendWriting(const char* id);
  // Writes size header bytes at the underlying position and enters a
  // writing record whose data follows them; a short write is traced with
  // failure and nothing is entered.
  [[nodiscard]] ResultCode WriteAndEnter(const uint8_t* bytes, unsigned size, const char* failure,
                                         const OVCRecordHeader& header);
  [[nodiscard]] ResultCode DescendReading(const char* id);
  // Reads a record header through this object's own Read.
  bool ReadRecordHeader(OVCRecordHeader* header);
  // Pushes a new record context; false when memory runs out.
  bool PushRecord(bool writing, uint64_t dataStart, const OVCRecordHeader& header);
  void PopRecord();
  // Releases every context without writing anything.
  void DiscardRecords();
  // The underlying position minus the current record's data start.
  bool GetRecordPosition(int64_t* position);
  // Cuts count so that a transfer at position stays inside the current
  // record (and, while reading, inside the file).
  unsigned CutToRecord(int64_t position, unsigned count) const;
  // Seeks the underlying file to an absolute position; kInvalidPosition
  // when position passes kMaxFilePosition.
  uint64_t SeekUnderlying(uint64_t position);

  VRBFileObject* file_ = nullptr;
  bool ownsFile_ = false;  // only a Duplicate owns its file
  RecordContext* current_ = nullptr;
  unsigned depth_ = 0;  // contexts on the stack
  OVCFileHeader header_ = {};
  // While reading: the underlying file's length at Open. Reading never
  // places the underlying file beyond it.
  uint64_t fileEnd_ = 0;
  // WriteRecord's header and data, joined for one write; kept for the next.
  std::vector<uint8_t> joined_;
};

#endif  // TESSARC_CONTAINER_OVC_FILE_H_
