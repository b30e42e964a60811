// Writes the seed corpus of zelka_archive_fuzz: small archives of every
// encode type (password "fuzz", the one the fuzz entry uses) and copies of
// them damaged in one field each, named for the fault.
//
// Usage: archive_make_seeds <directory>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/entry_extra.h"
#include "archive/zelka_archive.h"
#include "file/memory_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Has to equal kPassword in zelka_archive_fuzz.cpp, which opens every file entry with that one
// password.
constexpr char kPassword[] = "fuzz";

// A node of the tree to be archived. The directory flag decides how it is written, not the
// presence of children, so a directory may have none; data counts only for a file.
struct Item {
  const char* name;
  uint32_t type;  // ignored for a directory
  Bytes data;
  std::vector<Item> children;
  bool directory = false;
};

Item FileItem(const char* name, uint32_t type, Bytes data) {
  return Item{name, type, std::move(data), {}};
}
// The flag is set afterwards because the four initializers leave it at its default, false.
// encodeRaw only fills the place: AddEntries passes 0 for a directory.
Item DirItem(const char* name, std::vector<Item> children) {
  Item item{name, encodeRaw, {}, std::move(children)};
  item.directory = true;
  return item;
}

// The same size and seed give the same text on every run. The seed is the stride through kWords,
// and i / 7 shifts it by one more every seven bytes: with seed 3 the picks start at 0, 3, 6, and i
// = 7 picks 21 + 1 = 22. The - 1 leaves out the terminating NUL.
Bytes Text(size_t size, unsigned seed) {
  static const char kWords[] = "the archive keeps one level per directory and one record per file ";
  Bytes out;
  for (size_t i = 0; out.size() < size; ++i) {
    out.push_back(static_cast<uint8_t>(kWords[(i * seed + i / 7) % (sizeof(kWords) - 1)]));
  }
  return out;
}

// A linear congruential generator modulo 2^32, so the bytes are repeatable. Bits 16 to 23 are
// taken because the lowest bits of such a generator repeat after short periods. Seed 1 steps to
// 0x41C67EA6 and yields 0xC6 first.
Bytes Noise(size_t size, uint32_t seed) {
  Bytes out;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    out.push_back(static_cast<uint8_t>(seed >> 16));
  }
  return out;
}

// Lists one level only; WriteItems lists the children when it descends. Entries are added in the
// order of items, on which the entry numbers used in main depend.
void AddEntries(const std::vector<Item>& items, EEntryList* list) {
  for (const Item& item : items) {
    list->Add(item.name, item.directory ? kAttributeDirectory : 0, item.directory ? 0 : item.type,
              nullptr);
  }
}

// Writes depth first, in list order, into a level whose entries are already listed. On success
// each descent has been matched by an ascent, so the caller's level is current again; on failure
// levels may stay open, and Build ends the program.
bool WriteItems(ZELKAArchive& archive, const std::vector<Item>& items) {
  for (const Item& item : items) {
    if (item.directory) {
      EEntryList entries;
      AddEntries(item.children, &entries);
      if (archive.DescendFile(item.name, &entries) != resultSuccess ||
          !WriteItems(archive, item.children) || archive.AscendFile() != resultSuccess) {
        return false;
      }
      continue;
    }
    if (archive.OpenFileData(item.name, kPassword) != resultSuccess) return false;
    const unsigned size = static_cast<unsigned>(item.data.size());
    // Write is skipped for an empty file, since data() of an empty vector may be null. The file is
    // still opened and closed like the others.
    if (size != 0 && archive.Write(item.data.data(), size) != size) return false;
    if (archive.CloseFileData() != resultSuccess) return false;
  }
  return true;
}

// extra: extra data given to the root's first entry.
Bytes Build(const std::vector<Item>& root, const Bytes& extra = Bytes()) {
  EEntryList entries;
  AddEntries(root, &entries);
  // Has to happen before Open, which is handed the list. With extra data given, root must have at
  // least one item; without it, root may be empty.
  if (!extra.empty()) entries[0]->SetExtraData(extra.data(), static_cast<uint32_t>(extra.size()));
  EMemoryFile file;
  ZELKAArchive archive;
  bool ok = file.Create(0) == resultSuccess && archive.Open(&file, &entries) == resultSuccess &&
            WriteItems(archive, root);
  // Close stands on the left of && so that it runs even after an earlier step failed. The buffer
  // is copied only after it, once the archive is complete.
  ok = archive.Close() == resultSuccess && ok;
  if (!ok) {
    std::fprintf(stderr, "archive_make_seeds: writing an archive failed\n");
    std::exit(1);
  }
  return Bytes(file.GetBuffer(), file.GetBuffer() + file.GetLength());
}

// A block that does not encode ends the program, so a seed is not silently saved without it.
Bytes Block(const EntryExtra& extra) {
  Bytes out;
  if (!EncodeEntryExtra(extra, &out)) {
    std::fprintf(stderr, "archive_make_seeds: a block does not encode\n");
    std::exit(1);
  }
  return out;
}

// In octal, 0120777 is the POSIX symbolic link type 0120000 with permissions 0777.
Bytes LinkBlock(const char* target) {
  EntryExtra link;
  link.hasMode = link.hasLinkTarget = true;
  link.mode = 0120777;
  link.linkTarget = target;
  return Block(link);
}

// Reads little-endian: bytes 01 02 00 00 give 1 + 2 * 256 = 513. Each byte is widened before the
// shift, as a plain int could overflow at << 24. The caller keeps at + 3 inside b.
uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}
void Put32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Low half first, to match Put32's byte order. Like Put32 it overwrites in place, so the offsets
// of everything behind it stay valid.
void Put64(Bytes* b, size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v));
  Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// Offset of entry index of the "DirEntry" record at the start of the level
// whose content begins at level.
size_t EntryAt(const Bytes& b, size_t level, unsigned index) {
  // Skips the record header and the four bytes after it, which hold the entry count.
  size_t at = level + kOVCRecordHeaderSize + 4;
  for (unsigned i = 0; i < index; ++i) {
    // An entry has no fixed size: 36 bytes, the last four being the extra data's length, then that
    // data, a four-byte name length and the name. With 5 extra bytes and a name length of 1 it
    // takes 36 + 5 + 4 + 1 = 46 bytes.
    at += 36 + Get32(b, at + 32);
    at += 4 + Get32(b, at);
  }
  return at;
}
// Offset of the "filedata" record header of entry index.
size_t RecordOf(const Bytes& b, size_t level, unsigned index) {
  // Positions count from the start of the level, not of the file. Only the low half of the 64-bit
  // position is read, which is enough for archives this small.
  return level + Get32(b, EntryAt(b, level, index) + 16);
}

void Save(const std::string& dir, const char* name, const Bytes& bytes) {
  const std::string path = dir + "/" + name;
  FILE* out = std::fopen(path.c_str(), "wb");
  // The order matters: a null stream is neither written nor closed. The result of fclose counts
  // too, because buffered bytes may reach the disk only then.
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "archive_make_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

// The directory must already exist, since Save only opens files in it. Files of the same names are
// overwritten.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: archive_make_seeds <directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  constexpr size_t kRoot = kOVCFileHeaderSize;
  // Root entries: 0 raw.txt, 1 code.txt, 2 crypt.bin, 3 both.txt, 4 sub, 5 empty.
  const std::vector<Item> every = {
      FileItem("raw.txt", encodeRaw, Text(200, 3)),
      FileItem("code.txt", encodeZelkaCode, Text(300, 5)),
      FileItem("crypt.bin", encodeBshfCrypt, Noise(70, 1)),
      FileItem("both.txt", encodeZelkaCrypt, Text(300, 7)),
      DirItem("sub", {FileItem("inner.txt", encodeZelkaCrypt, Text(50, 11)),
                      FileItem("b", encodeRaw, Text(9, 2))}),
      DirItem("empty", {}),
  };
  // The undamaged archive that the entries of kDamage start from. Their entry numbers follow the
  // order of the list above, so moving an item there changes what gets damaged.
  const Bytes base = Build(every);
  Save(dir, "every-encode-type.arc", base);
  Save(dir, "empty-root.arc", Build({}));
  Save(dir, "empty-files.arc",
       Build({FileItem("r", encodeRaw, {}), FileItem("z", encodeZelkaCode, {}),
              FileItem("b", encodeBshfCrypt, {}), FileItem("zb", encodeZelkaCrypt, {})}));
  // 65537 is 64 KiB plus one byte, and 33 is one more than 32, so each leaves a single byte over.
  Save(dir, "buffer-turnover.arc",
       Build({FileItem("big.txt", encodeZelkaCode, Text(65537, 13)),
              FileItem("block", encodeBshfCrypt, Noise(33, 4))}));
  Item deep = FileItem("leaf", encodeZelkaCode, Text(40, 17));
  // Each round wraps the tree so far in one more directory, which leaves the leaf 40 levels below
  // the root.
  for (int i = 0; i < 40; ++i) deep = DirItem("d", {deep});
  Save(dir, "deep-nesting.arc", Build({deep}));
  // The names cover a pair differing only in case, a parent reference, separators, a colon and an
  // empty name. In "\x83\x5C.txt" the second byte is the ASCII backslash, which can also be the
  // second half of a Shift-JIS character.
  Save(dir, "odd-names.arc",
       Build({FileItem("dup", encodeRaw, Text(5, 1)), FileItem("DUP", encodeZelkaCode, Text(6, 2)),
              FileItem("..", encodeRaw, Text(3, 3)), FileItem("a\\b", encodeRaw, Text(3, 4)),
              FileItem("c:d", encodeBshfCrypt, Text(3, 5)), FileItem("x/y", encodeRaw, Text(3, 6)),
              FileItem("\x83\x5C.txt", encodeZelkaCrypt, Text(30, 7)),
              FileItem("", encodeRaw, Text(2, 8))}));
  Save(dir, "extra-data.arc",
       Build({FileItem("x", encodeZelkaCode, Text(20, 9))}, Bytes{1, 2, 3, 4, 5}));

  // Extension blocks: one with every field, and hostile ones.
  EntryExtra allFields;
  allFields.hasMode = allFields.hasModified = allFields.hasLinkTarget = allFields.hasRealName =
      true;
  allFields.mode = 0120777;
  // Together with the nanoseconds this is -1 s + 0.999999999 s, one nanosecond before time zero.
  allFields.modifiedSeconds = -1;
  allFields.modifiedNanoseconds = 999999999;
  allFields.linkTarget = "../target";
  allFields.realName = "caf\xC3\xA9.txt";
  // The fields of a Unix backup; the digest is filled in as the file is
  // written.
  EntryExtra backup;
  backup.hasMode = backup.hasDigest = backup.hasOwner = backup.hasHardLink = true;
  backup.hasDevice = backup.hasSparse = true;
  backup.mode = 0100640;
  backup.userId = 1234;
  backup.groupId = 5678;
  backup.userName = "user";
  backup.groupName = "group";
  backup.hardLink = "d/y";
  backup.deviceMajor = 8;
  backup.deviceMinor = 1;
  backup.extents = {{0, 4}, {8, 4}};
  // The explicit count of 8 is needed because the value contains NULs: without it the string would
  // end after its first byte.
  backup.attributes = {{"user.comment", "kept"},
                       {"system.posix_acl_access", std::string("\x02\0\0\0\x01\0\x06\0", 8)}};
  EntryExtra digest;
  digest.hasDigest = true;
  // Blocks written out as bytes go into the archive without passing EncodeEntryExtra, so they can
  // hold what it might refuse.
  const struct {
    const char* name;
    Bytes block;
  } kBlocks[] = {
      {"block-every-field.arc", Block(allFields)},
      {"block-backup-fields.arc", Block(backup)},
      {"block-attribute-past-end.arc", Bytes{0x0C, 0x00, 0xFF, 0xFF, 'u', '.', 'a', 0x00}},
      {"block-hard-link-outside.arc",
       Bytes{0x01, 0x00, 0x04, 0x00, 0xA4, 0x81, 0x00, 0x00, 0x09, 0x00, 0x0A,
             0x00, '.',  '.',  '/',  '.',  '.',  '/',  'e',  't',  'c',  '/'}},
      {"block-sparse-overlap.arc",
       Bytes{0x0B, 0x00, 0x20, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0,
             0,    0,    4,    0,    0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}},
      {"raw-with-digest.arc", Block(digest)},
      {"block-length-past-end.arc", Bytes{0x04, 0x00, 0xFF, 0xFF, 'a', 'b'}},
      {"block-unknown-tags.arc", Bytes{0x55, 0x55, 0x01, 0x00, 7, 0xFF, 0xFF, 0x00, 0x00, 0x01,
                                       0x00, 0x04, 0x00, 0xA4, 0x81, 0x00, 0x00}},
      {"block-link-target-dotdot.arc", LinkBlock("../../../etc")},
      {"block-link-target-absolute.arc", LinkBlock("/etc/passwd")},
      {"block-real-name-separator.arc",
       Bytes{0x04, 0x00, 0x06, 0x00, '.', '.', '/', 'e', 'v', 'l'}},
      {"block-field-twice.arc", Bytes{0x01, 0x00, 0x04, 0x00, 0xED, 0x81, 0x00, 0x00, 0x01, 0x00,
                                      0x04, 0x00, 0xED, 0x89, 0x00, 0x00}},
  };
  // Build gives the block to "x", the root's first entry. The file "d/y" is there too, so the hard
  // link named in backup has a target.
  for (const auto& b : kBlocks) {
    Save(dir, b.name,
         Build({FileItem("x", encodeRaw, Text(12, 3)),
                DirItem("d", {FileItem("y", encodeZelkaCode, Text(9, 2))})},
               b.block));
  }

  // A raw file whose bytes no longer match its digest.
  Bytes mismatch = Build({FileItem("x", encodeRaw, Text(12, 3))}, Block(digest));
  // Raw data follows the record header unchanged, so this hits byte 5 of the text: 'p' (0x70)
  // becomes 'P' (0x50). The length stays the same and only the digest can tell.
  mismatch[RecordOf(mismatch, kRoot, 0) + kOVCRecordHeaderSize + 5] ^= 0x20;
  Save(dir, "raw-digest-mismatch.arc", mismatch);

  // A plain function pointer accepts only lambdas without captures; kRoot can be used in them
  // because it is a constexpr constant.
  struct Damage {
    const char* name;
    void (*apply)(Bytes*);
  };
  // Offsets within an entry used here: 0 file size, 8 attributes, 12 encode type, 16 position, 32
  // extra length. The name length is at 36 only because the entries of base carry no extra data.
  const Damage kDamage[] = {
      {"not-direntry.arc", [](Bytes* b) { (*b)[kRoot + 7] = 'z'; }},
      {"huge-count.arc", [](Bytes* b) { Put32(b, kRoot + 16, 0xFFFFFFFF); }},
      {"count-one-too-many.arc", [](Bytes* b) { Put32(b, kRoot + 16, Get32(*b, kRoot + 16) + 1); }},
      {"name-length-past-record.arc",
       [](Bytes* b) { Put32(b, EntryAt(*b, kRoot, 0) + 36, 0x7FFFFFFF); }},
      {"extra-length-past-record.arc",
       [](Bytes* b) { Put32(b, EntryAt(*b, kRoot, 1) + 32, 0xFFFFFF00); }},
      {"position-past-level.arc",
       [](Bytes* b) { Put64(b, EntryAt(*b, kRoot, 1) + 16, 0xFFFFFFF0); }},
      {"position-zero.arc", [](Bytes* b) { Put64(b, EntryAt(*b, kRoot, 2) + 16, 0); }},
      {"position-high-half.arc",
       [](Bytes* b) {
         // The low half stays correct, so a reader that dropped the high half would find a valid
         // record.
         Put64(b, EntryAt(*b, kRoot, 3) + 16,
               (uint64_t{1} << 32) | Get32(*b, EntryAt(*b, kRoot, 3) + 16));
       }},
      {"position-mid-record.arc",
       [](Bytes* b) {
         Put64(b, EntryAt(*b, kRoot, 1) + 16, Get32(*b, EntryAt(*b, kRoot, 1) + 16) + 5);
       }},
      {"unknown-encode-type.arc",
       [](Bytes* b) { Put32(b, EntryAt(*b, kRoot, 3) + 12, 0x80000011); }},
      // The last byte of crypt.bin's record (its checksum) lies just before
      // both.txt's record.
      {"wrong-checksum.arc", [](Bytes* b) { (*b)[RecordOf(*b, kRoot, 3) - 1] ^= 0x40; }},
      {"huge-file-size.arc",
       [](Bytes* b) {
         // One size still fits in 32 bits, 2^32 - 2, and the other, 2^40, does not.
         Put64(b, EntryAt(*b, kRoot, 1), 0xFFFFFFFE);
         Put64(b, EntryAt(*b, kRoot, 3), uint64_t{1} << 40);
       }},
      {"truncated.arc", [](Bytes* b) { b->resize(RecordOf(*b, kRoot, 3) + 40); }},
      {"subdir-without-direntry.arc", [](Bytes* b) { (*b)[RecordOf(*b, kRoot, 4) + 16] = 'X'; }},
      {"subdir-points-at-root.arc", [](Bytes* b) { Put64(b, EntryAt(*b, kRoot, 4) + 16, 0); }},
      {"file-is-a-directory.arc",
       [](Bytes* b) { Put32(b, EntryAt(*b, kRoot, 1) + 8, kAttributeDirectory); }},
      {"record-length-to-end.arc",
       [](Bytes* b) { Put64(b, RecordOf(*b, kRoot, 5) + 8, ~uint64_t{0}); }},
      {"subdir-longer-than-level.arc",
       [](Bytes* b) { Put64(b, RecordOf(*b, kRoot, 4) + 8, 0xFFFFFFF0); }},
  };
  for (const Damage& d : kDamage) {
    // A fresh copy each time keeps one damage from carrying over into the next file.
    Bytes copy = base;
    d.apply(&copy);
    Save(dir, d.name, copy);
  }
  return 0;
}
