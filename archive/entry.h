// EArchiveEntry, one entry of an archive level, and EEntryList, the entries
// of a level in directory order.
#ifndef TESSARC_ARCHIVE_ENTRY_H_
#define TESSARC_ARCHIVE_ENTRY_H_

#include <cstdint>

#include "archive/archive_format.h"
#include "archive/name_index.h"
#include "base/array.h"

// The fields of an on-disk entry. Owns its extra data and name.
class EArchiveEntry : public VRBObject {
 public:
  EArchiveEntry() = default;
  EArchiveEntry(const EArchiveEntry& other);
  EArchiveEntry& operator=(const EArchiveEntry&) = delete;
  ~EArchiveEntry() override;

  bool IsDirectory() const { return (attributes & kAttributeDirectory) != 0; }
  // The name without its terminator (never null).
  const char* GetName() const { return name ? name : ""; }
  // Replaces the name (null counts as empty); nameLength becomes its length
  // + 1. False, with no name (nameLength 0), when memory runs out.
  bool SetName(const char* text);
  // Replaces the extra data with a copy of length bytes. False, with no extra
  // data, when memory runs out.
  bool SetExtraData(const uint8_t* data, uint32_t length);

  // Bytes the entry takes on disk.
  uint64_t EncodedSize() const { return uint64_t{kEntryFixedSize} + extraLength + nameLength; }
  // Writes the entry at out. REQUIRES: EncodedSize() bytes of room.
  void Encode(uint8_t* out) const;
  // Parses an entry from the size bytes at in into this (empty) entry.
  // Returns the bytes used, or 0 when a length reaches past size or memory
  // runs out. Lengths are checked before anything is allocated, so a hostile
  // length allocates nothing.
  uint64_t Decode(const uint8_t* in, uint64_t size);

  uint64_t fileSize = 0;
  uint32_t attributes = 0;
  uint32_t encodeType = 0;
  uint64_t recordPosition = 0;
  uint8_t fileTime[kFileTimeSize] = {};
  uint32_t extraLength = 0;
  uint8_t* extraData = nullptr;
  uint32_t nameLength = 0;  // includes the terminator; 0 when there is no name
  char* name = nullptr;
  // Not stored: set by a reader when another entry of the same level has a
  // name equal to this one's apart from the case of 'a' to 'z'. Look-ups by
  // name cannot tell such entries apart, so none of them is read.
  bool nameClash = false;
  // Not stored: set by a reader when the entry's record lies outside its
  // level, overlaps the level's "DirEntry" record or another entry's
  // record, when fileSize or recordPosition passes kMaxFilePosition, or
  // when a raw file's fileSize is not its record's length. Such an entry is
  // not read.
  bool damaged = false;
  // Not stored: set by a reader on a directory of a level at
  // kMaxLevelDepth, whose own level would lie too deep. It is not entered.
  bool tooDeep = false;
};

// A level's entries; deleting the list deletes them. A level of an open
// archive also links to its parent level and says whether it is written.
class EEntryList : public EObjectArray<EArchiveEntry> {
 public:
  // Appends an entry and returns it; fileSize and recordPosition 0, no extra
  // data. fileTime may be null (all zero). Null, appending nothing, when
  // memory runs out.
  EArchiveEntry* Add(const char* name, uint32_t attributes, uint32_t encodeType,
                     const uint8_t* fileTime);
  // Appends deep copies of other's entries, in order. False when memory runs
  // out; the copies made so far stay appended.
  bool Copy(const EEntryList& other);
  // The first entry whose name equals name with only 'a' to 'z' folded.
  // Entries are indexed by name as they are first looked up after being
  // appended, so a level of n entries costs O(n) for all its look-ups, not
  // O(n^2). REQUIRES: an entry's name does not change while it is in the
  // list, and entries are only appended (or the list emptied) between
  // look-ups.
  EArchiveEntry* FindEntry(const char* name) const;
  // Sets nameClash on every entry whose name equals another's with only 'a'
  // to 'z' folded, and clears it on the others. Returns the number marked.
  unsigned MarkNameClashes();

  // Bytes of the level's "DirEntry" record content.
  uint64_t EncodedSize() const;
  // Writes the record content (count, then the entries). REQUIRES:
  // EncodedSize() bytes of room.
  void Encode(uint8_t* out) const;
  // Appends the entries of a "DirEntry" record content of size bytes
  // (bytes after the last entry are ignored). Returns false, appending
  // nothing, when a count or length reaches past the end or memory runs out.
  bool Decode(const uint8_t* in, uint64_t size);

  EEntryList* parent = nullptr;
  bool writable = false;
  unsigned depth = 0;  // levels above this one in an open archive

 private:
  mutable NameIndex index_;
  mutable unsigned indexed_ = 0;  // entries 0 .. indexed_ - 1 are in index_
};

// The running checksum of a file's plain data: byte k is combined into
// byte k mod 4 of the sum by XOR; sum is stored in that order.
struct EntryChecksum {
  uint8_t sum[kChecksumSize] = {};
  unsigned index = 0;  // the byte of sum that takes the next data byte
  // Combines n bytes; split calls give the same sum as one call.
  void Update(const void* data, unsigned n);
};

#endif  // TESSARC_ARCHIVE_ENTRY_H_
