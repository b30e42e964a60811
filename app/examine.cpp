// The flows that read an archive without extracting it: the listing and
// the test, over one walk of the archive's levels.
#include <memory>
#include <string>

#include "app/chunked_copy.h"
#include "app/listing.h"
#include "app/messages.h"
#include "app/read_flows.h"
#include "archive/entry.h"
#include "archive/file_list.h"
#include "archive/zelka_archive.h"
#include "file/file_object.h"
#include "file/raw_file.h"
#include "platform/interrupt.h"
#include "platform/path.h"

namespace {

// A file that takes every byte and keeps none: what a test decodes into.
class DiscardFile : public VRBFileObject {
 public:
  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Read(void*, unsigned) override { return 0; }
  unsigned Write(const void*, unsigned count) override { return count; }
  unsigned GetLength() override { return 0; }
  unsigned Seek(int, int) override { return 0; }
  unsigned GetPosition() override { return 0; }
};

}  // namespace

unsigned ReadFlows::WalkLevels(ZELKAArchive& archive, EFileList* list, const ListedEntry& parent,
                               const EntryVisit& visit) {
  EEntryList entries;
  if (archive.GetEntries(entries) != resultSuccess) {
    Say(msgLevelUnreadable, parent.path.c_str());
    return 1;
  }
  // The archive checked the depth of every level at Open: this recursion is
  // bounded by kMaxLevelDepth.
  unsigned leftOut = 0;
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    if (platform::InterruptExitCode() != 0) break;
    const EArchiveEntry& entry = *entries[i];
    const char* name = entry.GetName();
    ListedEntry listed;
    listed.entry = &entry;
    listed.extra = ListedExtra(entry);
    listed.path = parent.path + ShownName(entry, listed.extra);
    listed.exactPath = parent.exactPath + ExactName(entry, listed.extra);
    if (!entry.IsDirectory()) {
      visit(listed, list);
      continue;
    }
    listed.path += platform::kPathSeparator;
    listed.exactPath += static_cast<char16_t>(platform::kPathSeparator);
    visit(listed, list);
    if (archive.DescendFile(name, nullptr) != resultSuccess) {
      Say(msgLevelUnreadable, listed.path.c_str());
      ++leftOut;
      continue;
    }
    EFileList* sublist =
        list != nullptr && list->DescendList(name) == resultSuccess ? list : nullptr;
    leftOut += WalkLevels(archive, sublist, listed, visit);
    if (sublist != nullptr) sublist->AscendList();
    (void)archive.AscendFile();  // nothing is written while reading
  }
  return leftOut;
}

int ReadFlows::List() {
  ERawFile file;
  ZELKAArchive archive;
  if (!OpenArchive(file, archive)) return 1;
  unsigned count = 0;
  uint64_t plain = 0, stored = 0;
  const unsigned leftOut =
      WalkLevels(archive, nullptr, ListedEntry(), [&](ListedEntry& listed, EFileList*) {
        const EArchiveEntry& entry = *listed.entry;
        listed.storedKnown =
            !entry.IsDirectory() &&
            archive.GetStoredSize(entry.GetName(), &listed.stored) == resultSuccess;
        ++count;
        if (!entry.IsDirectory()) plain += entry.fileSize;
        if (listed.storedKnown) stored += listed.stored;
        Say(msgListedEntry,
            (options_.listJson ? FormatJsonLine(listed) : FormatListLine(listed)).c_str());
      });
  (void)archive.Close();  // nothing is written while reading
  if (const int interrupted = ReportInterruption()) return interrupted;
  if (!options_.listJson) {
    const double ratio =
        plain != 0 ? 100.0 * static_cast<double>(stored) / static_cast<double>(plain) : 0.0;
    Say(msgListTotal, count, static_cast<unsigned long long>(plain),
        static_cast<unsigned long long>(stored), ratio);
  }
  return leftOut == 0 ? 0 : 1;
}

int ReadFlows::Test() {
  EFileList list;
  EFileList* passwords = nullptr;
  if (!options_.listFile.IsEmpty()) {
    if (!LoadPasswordList(list)) return 1;
    passwords = &list;
  }
  ERawFile file;
  ZELKAArchive archive;
  if (!OpenArchive(file, archive)) return 1;
  selection_.clear();
  std::unique_ptr<ExtractPipeline> pipeline = StartDecoding(archive, passwords, true);
  extractPipeline_ = pipeline.get();
  unsigned verified = 0, unchecked = 0, failed = 0;
  DiscardFile sink;
  failed +=
      WalkLevels(archive, passwords, ListedEntry(), [&](ListedEntry& listed, EFileList* level) {
        const EArchiveEntry& entry = *listed.entry;
        if (entry.IsDirectory()) {
          ++unchecked;
          return;
        }
        MessageId failure = kNoMessage;
        if (entry.nameClash) {
          failure = msgTestNameClash;  // a look-up by the name could read another entry
        } else if (entry.recordPosition == 0) {
          failure = msgTestRecordMissing;
        } else {
          const Decoding d = DecodeEntry(archive, entry, FilePassword(level, entry.GetName()), sink,
                                         listed.path.c_str(), kNoMessage, TakeDecoded(entry));
          switch (d.verdict) {
            case decodeSound:
              ++(entry.encodeType == encodeRaw ? unchecked : verified);
              return;
            case decodeCannotOpen:
              failure = msgTestCannotOpen;
              break;
            case decodeDamaged:
              failure = IsEnciphered(entry.encodeType) ? msgTestWrongPassword : msgTestDamaged;
              break;
            case decodeShortWrite:
            case decodeInterrupted:
              return;  // the run stops
          }
        }
        Say(failure, listed.path.c_str());
        ++failed;
      });
  extractPipeline_ = nullptr;
  pipeline.reset();
  (void)archive.Close();  // nothing is written while reading
  if (const int interrupted = ReportInterruption()) return interrupted;
  Say(msgTestSummary, verified, unchecked, failed);
  return failed == 0 ? 0 : 1;
}
