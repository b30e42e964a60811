// Fuzz entry for the archive reader: the input, held in a memory file, is
// opened as an archive; every level is listed and entered, and every file
// entry is opened with the password "fuzz", read and closed. Whatever the
// bytes, the reader must answer with results (1, a short read, a checksum
// mismatch), never a crash, a hang or an access outside a buffer, and keep
// its levels and the container's records in step. Aborts when a promise is
// broken; archive_tests replays the seed corpus through the same function.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/entry_extra.h"
#include "archive/zelka_archive.h"
#include "codec/seal_stream.h"
#include "file/memory_file.h"

namespace {

// The walk is cut only to keep runs fast (a coded file may claim 2^63 bytes); it
// reaches one level past the archive's depth limit, so that the limit is
// exercised, and as many entries as a large input holds.
constexpr unsigned kMaxDepth = kMaxLevelDepth + 1;
constexpr unsigned kMaxSteps = 100000;
constexpr uint64_t kMaxPlainBytes = 4u << 20;
constexpr size_t kMaxInput = 8u << 20;
constexpr char kPassword[] = "fuzz";

void Fail(int line) {
  std::fprintf(stderr, "zelka_archive_fuzz: promise broken at line %d\n", line);
  std::abort();
}
#define CHECK(condition) ((condition) ? (void)0 : Fail(__LINE__))

struct Budget {
  unsigned steps = kMaxSteps;
  uint64_t bytes = kMaxPlainBytes;
};

void ReadWholeFile(ZELKAArchive& archive, const EArchiveEntry& entry, Budget* budget) {
  const unsigned depth = archive.GetDepth();
  if (archive.OpenFileData(entry.GetName(), kPassword) != resultSuccess) {
    CHECK(archive.GetDepth() == depth);
    return;
  }
  CHECK(archive.GetDepth() == depth + 1);
  const uint64_t size = archive.GetLength();
  CHECK(size == entry.fileSize);
  CHECK(size <= kMaxFilePosition);  // a larger claim is damage, never opened
  const bool coded = entry.encodeType != encodeRaw;
  // Every read stops at the file's size: a decoder's, and a raw file's at
  // its record, whose length is its size.
  static uint8_t buffer[16384];
  uint64_t total = 0;
  while (total < size && budget->bytes > 0) {
    const unsigned ask = sizeof(buffer) - static_cast<unsigned>(total % 7);  // uneven pieces
    const unsigned n = archive.Read(buffer, ask);
    CHECK(n <= ask);
    if (n == 0) break;
    total += n;
    budget->bytes = n < budget->bytes ? budget->bytes - n : 0;
    if (coded) CHECK(archive.GetPosition() == total);
    CHECK(total <= size);
  }
  (void)archive.CloseFileData();  // a mismatch is an answer like any other
  CHECK(archive.GetDepth() == depth);
}

// An entry's extra block either parses or is refused whole; what parses
// encodes again and parses to the same fields.
void CheckExtra(const EArchiveEntry& entry) {
  EntryExtra extra;
  if (!DecodeEntryExtra(entry.extraData, entry.extraLength, &extra)) {
    CHECK(extra.IsEmpty());
    return;
  }
  std::vector<uint8_t> again;
  CHECK(EncodeEntryExtra(extra, &again));
  CHECK(again.size() <= entry.extraLength);
  EntryExtra back;
  CHECK(DecodeEntryExtra(again.data(), static_cast<uint32_t>(again.size()), &back));
  CHECK(back.mode == extra.mode && back.modifiedSeconds == extra.modifiedSeconds &&
        back.modifiedNanoseconds == extra.modifiedNanoseconds &&
        back.linkTarget == extra.linkTarget && back.realName == extra.realName);
  CHECK(back.hasDigest == extra.hasDigest && back.digest == extra.digest &&
        back.hasOwner == extra.hasOwner && back.userId == extra.userId &&
        back.groupId == extra.groupId && back.userName == extra.userName &&
        back.groupName == extra.groupName && back.hardLink == extra.hardLink &&
        back.deviceMajor == extra.deviceMajor && back.deviceMinor == extra.deviceMinor &&
        back.extents.size() == extra.extents.size() &&
        back.attributes.size() == extra.attributes.size());
  for (size_t i = 0; i < back.attributes.size(); ++i) {
    CHECK(back.attributes[i].name == extra.attributes[i].name &&
          back.attributes[i].value == extra.attributes[i].value);
  }
}

void Walk(ZELKAArchive& archive, unsigned depth, Budget* budget) {
  EEntryList entries;
  CHECK(archive.GetEntries(entries) == resultSuccess);
  const EEntryList* level = archive.GetCurrentLevel();
  CHECK(level != nullptr && entries.GetSize() == level->GetSize());
  for (unsigned i = 0; i < entries.GetSize() && budget->steps > 0; ++i, --budget->steps) {
    // Lookups go by name: entries whose names clash are never read.
    const EArchiveEntry* entry = level->FindEntry(entries[i]->GetName());
    CHECK(entry != nullptr && entry->nameClash == entries[i]->nameClash);
    CheckExtra(*entry);
    if (entry->nameClash) {
      const unsigned records = archive.GetDepth();
      CHECK(archive.OpenFileData(entry->GetName(), kPassword) != resultSuccess);
      CHECK(archive.DescendFile(entry->GetName(), nullptr) != resultSuccess);
      CHECK(archive.GetCurrentLevel() == level && archive.GetDepth() == records);
      continue;
    }
    if (!entry->IsDirectory()) {
      ReadWholeFile(archive, *entry, budget);
      continue;
    }
    const unsigned records = archive.GetDepth();
    if (depth >= kMaxDepth || archive.DescendFile(entry->GetName(), nullptr) != resultSuccess) {
      CHECK(archive.GetCurrentLevel() == level && archive.GetDepth() == records);
      continue;
    }
    CHECK(archive.GetCurrentLevel() != level && archive.GetCurrentLevel()->parent == level);
    CHECK(archive.GetDepth() == records + 1);
    CHECK(archive.GetLevelDepth() == depth + 1 && depth + 1 <= kMaxLevelDepth);
    Walk(archive, depth + 1, budget);
    CHECK(archive.AscendFile() == resultSuccess);
    CHECK(archive.GetCurrentLevel() == level && archive.GetDepth() == records);
  }
}

}  // namespace

// Called by libFuzzer alone (the tests' replay of the seeds reads them as
// any reader would): a sealed entry's header may ask for any cost of the
// password hash, and the least is enough to reach every path.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LimitSealCostForTesting(kSealCostGenerated);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  EMemoryFile file;
  if (file.Load(data, static_cast<unsigned>(size)) != resultSuccess) return 0;
  file.openFlags = fileRead;  // an existing archive: opened for reading
  {
    ZELKAArchive archive;
    if (archive.Open(&file, nullptr) == resultSuccess) {
      CHECK(archive.GetCurrentLevel() != nullptr && !archive.GetCurrentLevel()->writable);
      CHECK(archive.GetFault() == archiveFaultNone);
      Budget budget;
      Walk(archive, 0, &budget);
    } else if (archive.GetFault() == archiveFaultIncomplete) {
      // Only a container its writer never closed is incomplete.
      CHECK(size >= 64 && std::all_of(data + 56, data + 64, [](uint8_t b) { return b == 0; }));
    }
    CHECK(archive.Close() == resultSuccess);  // nothing is written while reading
    CHECK(archive.GetCurrentLevel() == nullptr);
  }
  // Reading never changes the file, nor moves it beyond its end.
  CHECK(file.GetLength() == size);
  CHECK(size == 0 || std::memcmp(file.GetBuffer(), data, size) == 0);
  return 0;
}
