// The flows that read an archive without extracting it: the listing, over
// a walk of the archive's levels, and the test, over the plan extraction
// makes (app/extract_plan.h) with every entry in it.
#include "app/examine.h"

#include <string>
#include <vector>

#include "app/archive_reading.h"
#include "app/chunked_copy.h"
#include "app/extract_plan.h"
#include "app/listing.h"
#include "app/messages.h"
#include "archive/entry.h"
#include "archive/file_list.h"
#include "archive/zelka_archive.h"
#include "file/file_object.h"
#include "platform/interrupt.h"
#include "platform/path.h"

namespace {

// A file that takes every byte and keeps none: what a test decodes into.
class DiscardFile : public VRBFileObject {
 public:
  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Read(void*, unsigned) override { return 0; }
  unsigned Write(const void*, unsigned count) override { return count; }
  uint64_t GetLength() override { return 0; }
  uint64_t Seek(int64_t, int) override { return 0; }
  uint64_t GetPosition() override { return 0; }
};

}  // namespace

unsigned ExamineFlow::WalkLevels(ZELKAArchive& archive, ListedEntry& at, const EntryVisit& visit) {
  EEntryList entries;
  if (archive.GetEntries(entries) != resultSuccess) {
    Say(msgLevelUnreadable, at.path.c_str());
    return 1;
  }
  // The archive checked the depth of every level at Open: this recursion is
  // bounded by kMaxLevelDepth.
  const size_t pathLength = at.path.size();
  const size_t exactLength = at.exactPath.size();
  const size_t bytesLength = at.pathBytes.size();
  unsigned leftOut = 0;
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    if (platform::InterruptExitCode() != 0) break;
    const EArchiveEntry& entry = *entries[i];
    at.entry = &entry;
    at.extra = ListedExtra(entry);
    at.storedKnown = false;
    at.stored = 0;
    at.path.resize(pathLength);
    at.exactPath.resize(exactLength);
    at.pathBytes.resize(bytesLength);
    at.path += ShownName(entry, at.extra);
    at.exactPath += ExactName(entry, at.extra);
    at.pathBytes += SystemName(entry, at.extra);
    if (!entry.IsDirectory()) {
      visit(at);
      continue;
    }
    at.path += platform::kPathSeparator;
    at.exactPath += static_cast<char16_t>(platform::kPathSeparator);
    at.pathBytes += platform::kPathSeparator;
    visit(at);
    if (entry.damaged || entry.tooDeep) continue;  // reported by visit
    if (archive.DescendFile(entry.GetName(), nullptr) != resultSuccess) {
      Say(msgLevelUnreadable, at.path.c_str());
      ++leftOut;
      continue;
    }
    leftOut += WalkLevels(archive, at, visit);
    (void)archive.AscendFile();  // nothing is written while reading
  }
  at.path.resize(pathLength);
  at.exactPath.resize(exactLength);
  at.pathBytes.resize(bytesLength);
  return leftOut;
}

int ExamineFlow::List() {
  OpenedArchive reading;
  if (!reading.Open(options_.source, options_.shownSource)) return exitFatal;
  ZELKAArchive& archive = reading.Archive();
  unsigned count = 0;
  uint64_t plain = 0, stored = 0;
  unsigned damaged = 0;
  ListedEntry at;
  const unsigned leftOut = WalkLevels(archive, at, [&](ListedEntry& listed) {
    const EArchiveEntry& entry = *listed.entry;
    listed.storedKnown = !entry.IsDirectory() &&
                         archive.GetStoredSize(entry.GetName(), &listed.stored) == resultSuccess;
    ++count;
    if (!entry.IsDirectory()) plain += entry.fileSize;
    if (listed.storedKnown) stored += listed.stored;
    Say(msgListedEntry,
        (options_.listJson ? FormatJsonLine(listed) : FormatListLine(listed)).c_str());
    if (entry.damaged || entry.tooDeep) {
      Say(entry.damaged ? msgListDamaged : msgListTooDeep, listed.path.c_str());
      ++damaged;
    }
  });
  (void)archive.Close();  // nothing is written while reading
  if (const int interrupted = ReportInterruption()) return interrupted;
  if (!options_.listJson) {
    const double ratio =
        plain != 0 ? 100.0 * static_cast<double>(stored) / static_cast<double>(plain) : 0.0;
    Say(msgListTotal, count, static_cast<unsigned long long>(plain),
        static_cast<unsigned long long>(stored), ratio);
  }
  return leftOut == 0 && damaged == 0 ? exitSuccess : exitSomeFailed;
}

namespace {

// What a test counts.
struct TestCounts {
  unsigned verified = 0;
  unsigned unchecked = 0;  // directories, raw files without a digest
  unsigned failed = 0;
};

// Verifies file step index; false when the run stops there.
bool TestFile(const ExtractPlan& plan, size_t index, const std::string& path, StepDecoder& decoder,
              TestCounts* counts) {
  const ExtractStep& step = plan.Steps()[index];
  const std::string shown = path + plan.Text(step.shown);
  DiscardFile sink;
  const ExtractPipeline::Result* taken = decoder.Take(index);
  const Decoding d = decoder.Decode(index, taken, sink, shown.c_str(), kNoMessage);
  MessageId failure = kNoMessage;
  switch (d.verdict) {
    case decodeSound:
      ++(step.encodeType == encodeRaw && !step.hasDigest ? counts->unchecked : counts->verified);
      return true;
    case decodeCannotOpen:
      failure = d.sealFault != sealSound ? SealFaultMessage(d.sealFault, true) : msgTestCannotOpen;
      break;
    case decodeDamaged:
      if (IsSealed(step.encodeType)) {
        failure = SealFaultMessage(d.sealFault != sealSound ? d.sealFault : sealDamaged, true);
      } else {
        failure = IsBshf(step.encodeType) ? msgTestWrongPassword : msgTestDamaged;
      }
      break;
    case decodeShortWrite:
    case decodeInterrupted:
      return false;
  }
  Say(failure, shown.c_str());
  ++counts->failed;
  return true;
}

// Runs a test's plan: levels entered, refusals printed and counted, files
// verified. Stops at a request to stop.
void RunTest(ZELKAArchive& archive, const ExtractPlan& plan, StepDecoder& decoder,
             TestCounts* counts) {
  const std::vector<ExtractStep>& steps = plan.Steps();
  // The path of the level the test is in, and the length of each level's
  // path above it: one path, never a copy per level.
  std::string path;
  std::vector<size_t> lengths;
  for (size_t i = 0; i < steps.size(); ++i) {
    const ExtractStep& step = steps[i];
    if (step.kind == stepLeave) {
      (void)archive.AscendFile();  // nothing is written while reading
      path.resize(lengths.back());
      lengths.pop_back();
      continue;
    }
    if (platform::InterruptExitCode() != 0) return;
    if (step.directory) ++counts->unchecked;
    if (step.kind == stepFile) {
      if (!TestFile(plan, i, path, decoder, counts)) return;
    } else if (step.kind == stepEnter &&
               archive.DescendFile(plan.Text(step.name), nullptr) == resultSuccess) {
      lengths.push_back(path.size());
      path.append(plan.Text(step.shown)).append(1, platform::kPathSeparator);
    } else {
      // A refusal, or a level the plan entered that cannot be entered now
      // (the archive file changed): left out.
      ExtractStep refused = step;
      if (step.kind == stepEnter) {
        refused.message = msgLevelUnreadable;
        refused.text = textEntryLevel;
        decoder.Pass(i + 1, step.partner);
        i = step.partner;
      }
      Say(refused.message, plan.Subject(refused, path).c_str());
      ++counts->failed;
    }
  }
}

}  // namespace

int ExamineFlow::Test() {
  EFileList list;
  EFileList* passwords;
  if (!LoadPasswords(options_, list, &passwords)) return exitFatal;
  OpenedArchive reading;
  if (!reading.Open(options_.source, options_.shownSource)) return exitFatal;
  ZELKAArchive& archive = reading.Archive();
  const unsigned threads = options_.ThreadCount();
  const ExtractPlan plan = PlanExtraction(archive, options_, passwords, planTest, threads > 1);
  StepDecoder decoder(archive, plan, options_.source.GetText(), threads);
  TestCounts counts;
  RunTest(archive, plan, decoder, &counts);
  decoder.Stop();
  (void)archive.Close();  // nothing is written while reading
  if (const int interrupted = ReportInterruption()) return interrupted;
  Say(msgTestSummary, counts.verified, counts.unchecked, counts.failed);
  return counts.failed == 0 ? exitSuccess : exitSomeFailed;
}
