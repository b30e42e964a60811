// ZELKAArchive: an archive file, a container (OVCFile) whose records hold a
// tree of directory levels. Each level is a "DirEntry" record listing its
// entries, then one "filedata" record per entry that was written: a file's
// data through the coders of its encode type, followed by the 4-byte checksum
// of the plain data unless it is raw, or a subdirectory's whole level. The
// layout is in archive/archive_format.h.
//
// Writing (Open on a file opened with fileCreate): every level's entry list
// is known in advance; its "DirEntry" record is written when the level is
// created and written again, with the final positions and sizes, when the
// level is left. Calling order: Open; for each entry of the level in list
// order either OpenFileData, Write..., CloseFileData, or DescendFile(name,
// entries) ... AscendFile; Close.
//
// Reading (Open on any other file): Open; GetEntries; for each entry either
// OpenFileData, GetLength, Read until fileSize bytes have come, CloseFileData
// (which verifies the checksum), or DescendFile(name, nullptr) ...
// AscendFile; Close.
//
// OpenFileData, DescendFile, AscendFile and Close first close a file that is
// still open. The underlying file is borrowed and never closed. Diagnostics
// go to DebugTrace; callers see only result 1, a short count, or a checksum
// mismatch from CloseFileData.
//
// Writing failures: every byte the archive could not write is reported by
// the call that wrote it (Write returns fewer bytes; Open, DescendFile,
// AscendFile, CloseFileData or Close return 1), so a damaged archive never
// looks finished; only the container's in-place rewrite of a record
// header's length is traced without a result (its contract). Sizes and
// positions are 64-bit: a write that would carry a file or the archive past
// kMaxFilePosition is cut short like a write to a full disk; nothing wraps.
#ifndef TESSARC_ARCHIVE_ZELKA_ARCHIVE_H_
#define TESSARC_ARCHIVE_ZELKA_ARCHIVE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/content_digest.h"
#include "archive/decoder_chain.h"
#include "archive/encoder_chain.h"
#include "archive/entry.h"
#include "codec/code_context.h"
#include "container/ovc_file.h"

// Why an archive being read was refused where reading alone would have gone
// on: faults a caller reports in their own words.
enum ArchiveFault {
  archiveFaultNone,
  // The file is no container of the family: too short for its header, or
  // the header's signature differs. Not an archive at all.
  archiveFaultNotArchive,
  // The container was never closed (its writer was killed or crashed): the
  // archive is incomplete.
  archiveFaultIncomplete,
  // The root level's "DirEntry" record reaches beyond the level. (Records
  // out of place only mark the entries they touch: EArchiveEntry::damaged.)
  archiveFaultDamaged,
  // A level would lie deeper than kMaxLevelDepth (DescendFile; reading
  // marks such directories EArchiveEntry::tooDeep at Open).
  archiveFaultTooDeep,
};

// A file entry's record as a copy takes it from the archive it lies in
// (ZELKAArchive::GetRecordOrigin, CopyFileRecord).
struct RecordOrigin {
  FileRecordSpan span;
  uint32_t encodeType = 0;
  uint64_t fileSize = 0;
};

// How CopyFileRecord ended.
enum RecordCopy {
  recordCopied,
  recordSourceDamaged,  // the source record is not what its entry says: nothing kept
  recordWriteFailed,    // the copy could not be written in full
};

// Whether a "filedata" record of length bytes can hold fileSize plain bytes
// of encodeType without being decoded: raw holds them as they are; the
// cipher writes whole 32-byte blocks, the coders whole 32-bit words (ZELKA2
// at least two), and each the 4-byte checksum after them.
bool IsPlausibleRecordLength(uint32_t encodeType, uint64_t fileSize, uint64_t length);

class ZELKAArchive : public OVCFile {
  VRB_DECLARE_CLASS(ZELKAArchive, OVCFile)

 public:
  ZELKAArchive();
  // Closes the archive (a written archive is finished as by Close).
  ~ZELKAArchive() override;

  // Closes whatever was open, then:
  // - file opened with fileCreate: creates an archive at file's position
  //   whose root level holds copies of entries (null: none) with fileSize
  //   and recordPosition 0, and writes its "DirEntry" record;
  // - otherwise: opens the archive at file's position for reading, reads
  //   the root "DirEntry" record and checks the whole tree before anything
  //   is read from it: every level that can be read is entered (GetFault
  //   tells why an archive was refused). Each level read marks its damaged
  //   entries, and at kMaxLevelDepth its directories as too deep; neither
  //   is ever read. Subdirectories that cannot be read (cut
  //   off, say) are left to DescendFile to refuse; entries is not used.
  // Returns 0, or 1 when the container fails, the root directory cannot be
  // written or read in full, or the archive is incomplete. After a failure only Close
  // is meaningful.
  [[nodiscard]] ResultCode Open(VRBFileObject* file, const EEntryList* entries);
  // Closes an open file; while writing, rewrites the "DirEntry" record of
  // every level still open, innermost first; closes the container. Returns
  // 1 when the open file or a "DirEntry" record could not be written in
  // full (the archive is then damaged), else 0.
  [[nodiscard]] ResultCode Close();

  // Enters the directory entry name of the current level. Writing (entries
  // not null): its "filedata" record is created at the current position and
  // becomes a new level holding copies of entries, whose "DirEntry" record is
  // written. Reading (entries null): the level stored at the entry's
  // recordPosition is read. Returns 1 when name is not a directory of the
  // current level, entries is null while writing or not null while reading,
  // a file still open could not be finished, or the record or its
  // "DirEntry" record cannot be written in full or read. A failed read
  // leaves the current level unchanged; a short "DirEntry" record of a
  // written level leaves the new level current (Close finishes it). Also 1
  // when the new level would lie deeper than kMaxLevelDepth (GetFault says
  // so), when the entry is damaged, when name is shared with
  // another entry (nameClash), and when the entry has no record
  // (recordPosition 0, as a writer leaves an entry it never wrote).
  [[nodiscard]] ResultCode DescendFile(const char* name, const EEntryList* entries);
  // Closes an open file and leaves the current level for its parent; a
  // written level's "DirEntry" record is rewritten first. Returns 1, leaving
  // the level current, when that rewrite is short; also 1 (after leaving)
  // when a file being written could not be finished. 0 with no level.
  [[nodiscard]] ResultCode AscendFile();

  // Opens the file entry name of the current level. Writing: its "filedata"
  // record is created at the current position (its recordPosition) and the
  // encoders of its encode type are set up, the cipher keyed with password.
  // Reading: the record at its recordPosition is entered and the decoders
  // set up. password may be null or empty (the cipher's own default then
  // applies). Returns 1, with nothing open, when name is not a file of the
  // current level, (reading) it is damaged, its name is shared with another
  // entry (nameClash) or it has no record (recordPosition 0), its encode type is not one of the
  // valid codes, its record cannot be written or found, memory runs out, or (writing) a file still
  // open could not be finished.
  [[nodiscard]] ResultCode OpenFileData(const char* name, const char* password);
  // Writing: the ZELKA coder's search flags for the files opened from now
  // on (EncoderChain::SetSearch); the decoder reads the streams of any.
  void SetCoderSearch(uint32_t flags) { encoders_.SetSearch(flags); }
  // Writing: OpenFileData with encodeType, which the entry then has,
  // instead of the entry's own (a file stored as the type it fell back to).
  // plainSize, the bytes the caller means to write, sizes the tables of a
  // coder that takes a size (ZELKA2): give the same size that
  // EncodeFileData is given for the file, and both write the same bytes.
  [[nodiscard]] ResultCode CreateFileData(const char* name, const char* password,
                                          uint32_t encodeType, uint64_t plainSize);
  // Writing: stores the file entry name of the current level in one step,
  // from content already coded for encodeType (EncodeFileData), which
  // becomes the entry's encode type (a file stored uncompressed after all
  // has the type it fell back to): its "filedata" record is created at the
  // current position with the size bytes of content, and the entry's
  // fileSize becomes plainSize. The archive then holds exactly what
  // OpenFileData, Write and CloseFileData would have written. Returns 1
  // when name is not a file of the current level or encodeType is not one
  // of the valid codes (nothing written), or when the record could not be written
  // in full (the archive is then damaged).
  [[nodiscard]] ResultCode WriteFileRecord(const char* name, uint32_t encodeType,
                                           const void* content, unsigned size, uint64_t plainSize);
  // Writing: gives the file entry name of the current level the digest of
  // its plain data (ContentDigest), where its block has the digest field: a
  // file stored with WriteFileRecord, whose plain bytes the archive never
  // saw. (Files written through Write get theirs at CloseFileData.) 1 when
  // name is not a file of the current level.
  [[nodiscard]] ResultCode SetFileDigest(const char* name, uint64_t digest);
  // Writing: cuts the record of the file entry name off again (it must be
  // the last record begun in the current level: the file just written or
  // being written, which is closed first) and gives the entry encodeType,
  // ready for OpenFileData to store it anew: a file whose coding came out
  // no smaller is stored again without the coder. Returns 1 when name is
  // not that file, encodeType is not a valid code, or the cut failed.
  [[nodiscard]] ResultCode RestartFile(const char* name, uint32_t encodeType);
  // Writing: leaves the file entry name never written: a record begun for
  // it last is cut off as far as the file allows, and the entry has no
  // record (recordPosition and fileSize 0), as readers report a file that
  // a failed pack never wrote; so a file whose copy failed part-way never
  // looks complete. Nothing when name is not a file of the current level.
  void AbandonFile(const char* name);
  // Writing: finishes the encoders, writes the checksum after the coded data
  // and sets the entry's fileSize. Returns 1 when any of those bytes could
  // not be written (the record is then damaged), else 0.
  // Writing also fills in the digest field of the entry's block, where the
  // block has one, from the plain bytes written.
  // Reading: verifies the stored checksum of an encoded file, and the
  // digest of the entry's block where it has one (raw files included),
  // against the bytes delivered by Read. Returns 1 on a mismatch (also when
  // fewer than fileSize bytes were read or the stored checksum is missing),
  // else 0; a raw file without a digest is not verified.
  // Returns 0 when no file is open.
  [[nodiscard]] ResultCode CloseFileData();

  // Appends copies of the current level's entries to out, in directory
  // order. Returns 1 when no level is open or memory runs out.
  [[nodiscard]] ResultCode GetEntries(EEntryList& out) const;
  // Reading: the length of the record of the file entry name of the current
  // level, in *size: its stored data with the checksum after it. Returns 1,
  // *size unchanged, when name is not a readable file of the current level
  // (see OpenFileData) or its record cannot be found. Closes an open file
  // first.
  [[nodiscard]] ResultCode GetStoredSize(const char* name, uint64_t* size);
  // Reading: where that record lies in the underlying file, for a reader
  // of its own (DecodeFileRecord); fails as GetStoredSize does.
  [[nodiscard]] ResultCode GetRecordSpan(const char* name, FileRecordSpan* span);
  // Reading: the record of the file entry name of the current level as a
  // copy takes it, checked without decoding: the entry is readable (see
  // OpenFileData), its record is a "filedata" record and its length is
  // plausible for its encode type and fileSize (IsPlausibleRecordLength).
  // Returns 1 when it is not (the record is damaged, or name is not a
  // file), *origin unchanged. Closes an open file first.
  [[nodiscard]] ResultCode GetRecordOrigin(const char* name, RecordOrigin* origin);
  // Writing: stores the file entry name of the current level as a copy,
  // byte for byte and without decoding, of the record at origin in
  // source's file (origin from source.GetRecordOrigin; source open for
  // reading, its position anywhere); the entry takes origin's encode type
  // and fileSize. The copy is checked as it goes: the record header there
  // must still claim origin's length and every byte must arrive, else
  // recordSourceDamaged, and what was written is cut off as by AbandonFile.
  // recordWriteFailed when name is not a file of the current level or the
  // record could not be written in full (the archive is then damaged).
  [[nodiscard]] RecordCopy CopyFileRecord(const char* name, ZELKAArchive& source,
                                          const RecordOrigin& origin);
  // Why the last Open or DescendFile failed, when it failed for one of the
  // faults of ArchiveFault; archiveFaultNone otherwise.
  ArchiveFault GetFault() const { return fault_; }
  // Why the last OpenFileData or CloseFileData of a sealed file failed
  // (a wrong password, damage, a change); sealSound otherwise.
  SealFault GetSealFault() const { return sealFault_; }
  // The path of the entry name in the current level as sealed files are
  // bound to it: the stored names of the levels above it from the root
  // down and its own, joined by '\\' (code page 932). REQUIRES: every level
  // was entered by DescendFile.
  std::string StoredPath(const EArchiveEntry& entry) const;
  // The current level's depth (0 for the root, and while closed).
  unsigned GetLevelDepth() const { return level_ != nullptr ? level_->depth : 0; }

  // The current level, or null while closed. Owned by the archive: writers
  // change its entries only through the calls above.
  const EEntryList* GetCurrentLevel() const { return level_; }

  // An archive is never duplicated: returns null.
  VRBFileObject* Duplicate() override;
  // With a decoder: up to count plain bytes, never beyond the open file's
  // fileSize; fewer when the coded data runs out or is damaged. Otherwise
  // the container's Read in the current record.
  unsigned Read(void* buffer, unsigned count) override;
  // With an encoder: the number of plain bytes the encoder accepted, which
  // the checksum covers: fewer than count once the cipher's output cannot be
  // written (the ZELKA coder takes everything; its failures show in
  // CloseFileData), or when the plain size would pass kMaxFilePosition.
  // Otherwise the container's Write in the current record.
  unsigned Write(const void* buffer, unsigned count) override;
  // Reading with a file open: its fileSize. Writing with an encoder: the
  // plain bytes written so far. Otherwise the current record's length, while
  // writing raised to the position when that lies beyond.
  uint64_t GetLength() override;
  // With an encoder or decoder: the plain bytes passed so far. Otherwise the
  // position in the current record.
  uint64_t GetPosition() override;
  // Seek and SetEndOfFile are the container's, on the current record.

 private:
  // The encoders' sink: the current record through the container's own
  // Write, so that coded bytes obey the container's size limit like any
  // other write.
  class RecordSink : public VRBFileObject {
   public:
    explicit RecordSink(OVCFile* archive) : archive_(archive) {}
    VRBFileObject* Duplicate() override { return nullptr; }
    unsigned Read(void*, unsigned) override { return 0; }
    unsigned Write(const void* buffer, unsigned count) override {
      return archive_->OVCFile::Write(buffer, count);
    }
    uint64_t GetLength() override { return archive_->OVCFile::GetLength(); }
    uint64_t Seek(int64_t, int) override { return kInvalidPosition; }
    uint64_t GetPosition() override { return archive_->OVCFile::GetPosition(); }

   private:
    OVCFile* archive_;
  };

  bool IsCoding() const;
  // The entry name of the current level if it is a directory (or a file);
  // traces the not-found message and returns null otherwise.
  EArchiveEntry* FindLevelEntry(const char* name, bool directory);
  // A new level over copies of entries, linked to the current one.
  EEntryList* NewLevel(const EEntryList* entries, bool writable);
  void PopLevel();
  // Closes a file left open, tracing a failure when asked. Returns 1 when a
  // file being written could not be finished (a checksum mismatch while
  // reading is not reported here).
  [[nodiscard]] ResultCode CloseOpenFile(bool traceFailure);

  // Writes the current level's "DirEntry" record at the current position,
  // header and content in one write. 1 when it is not written in full.
  [[nodiscard]] ResultCode WriteDirectory();
  // Rewrites it at the start of the level.
  [[nodiscard]] ResultCode RewriteDirectory();
  // Reads the "DirEntry" record at the current position into a new level,
  // marks its clashing names, damaged entries (MarkDamage, against the
  // level's length bound) and directories too deep, and makes it current. 1, with nothing changed,
  // when the next record is not a "DirEntry" record or its entries reach
  // beyond it, or (with fault_ set) when it reaches beyond bound.
  [[nodiscard]] ResultCode ReadDirectory(uint64_t bound);
  // Marks the entries of level (see EArchiveEntry::damaged) whose records
  // do not lie apart, after its "DirEntry" record (which ends at
  // directoryEnd) and inside bound bytes, by the lengths their headers
  // claim; the records may lie in any order. False, marking nothing, when
  // the "DirEntry" record itself reaches beyond bound. The container is in
  // the level's record. Records whose headers lie beyond the end of the
  // file cannot be checked; reading them fails later.
  bool MarkDamage(EEntryList& level, uint64_t directoryEnd, uint64_t bound);
  // A record whose header starts at *end - 16, its end raised in *end by
  // the length its header claims, and *headerRead set. False when that
  // reaches beyond bound or the length passes kMaxFilePosition; true with
  // *end and *headerRead unchanged when the file does not hold the header.
  bool ReadExtentEnd(uint64_t bound, uint64_t* end, bool* headerRead);
  struct RecordExtent {
    uint64_t start;
    uint64_t end;
    unsigned index;  // of the entry in its level
    static bool Before(const RecordExtent& a, const RecordExtent& b) {
      return a.start < b.start || (a.start == b.start && a.index < b.index);
    }
  };
  // Enters every readable subdirectory below the current (root) level
  // depth-first, without recursion, and comes back; the directories of the
  // levels at kMaxLevelDepth are marked tooDeep, not entered. Returns 0.
  [[nodiscard]] ResultCode CheckTree();
  // Refuses reading an entry that shares its name or has no record.
  bool IsReadable(const EArchiveEntry& entry) const;
  // Enters the record at entry's recordPosition in the current level.
  [[nodiscard]] ResultCode EnterRecordOf(const EArchiveEntry& entry);

  [[nodiscard]] ResultCode OpenWrittenFile(EArchiveEntry* entry, const char* password);
  [[nodiscard]] ResultCode OpenReadFile(EArchiveEntry* entry, const char* password);
  [[nodiscard]] ResultCode PrepareEncoders(uint32_t encodeType, const char* password,
                                           const char* name, uint64_t sizeHint);
  [[nodiscard]] ResultCode PrepareDecoders(uint32_t encodeType, const char* password,
                                           const char* name);
  [[nodiscard]] ResultCode CloseWrittenFile();
  [[nodiscard]] ResultCode CloseReadFile();
  // Ends the open file's coding; the contexts stay kept for the next file.
  void ReleaseCoders();
  // Closes the file begun last (lastFile_) and cuts the level off where its
  // record began; false when the cut failed.
  bool CutLastFile();

  EEntryList* level_ = nullptr;  // top of the level stack
  // The stored names of the directories entered by DescendFile, from the
  // root's child down (StoredPath).
  std::vector<std::string> levelNames_;
  ArchiveFault fault_ = archiveFaultNone;
  EArchiveEntry* openEntry_ = nullptr;  // in level_
  // Writing: the file whose record was begun last in level_, and where it
  // began (RestartFile, AbandonFile); null once the level changes.
  EArchiveEntry* lastFile_ = nullptr;
  uint64_t lastFileStart_ = 0;
  // The plain size CreateFileData was told, for the next file opened.
  uint64_t sizeHint_ = 0;
  // The coders of the open file, made on first use and reset for every
  // later file: a ZELKA context's tables take megabytes, which are not
  // worth making and clearing again for each of many small files.
  EncoderChain encoders_;   // writing a coded file
  DecoderChain decoders_;   // reading one
  uint64_t byteCount_ = 0;  // plain bytes through the coders
  SealFault sealFault_ = sealSound;
  EntryChecksum checksum_;
  // The open file's digest: kept while digesting_ (writing: the block has
  // the field, its value at digestOffset_; reading: expectedDigest_ is the
  // block's).
  ContentDigest digest_;
  bool digesting_ = false;
  uint32_t digestOffset_ = 0;
  uint64_t expectedDigest_ = 0;
  RecordSink sink_;
};

#endif  // TESSARC_ARCHIVE_ZELKA_ARCHIVE_H_
