/*
 * Builds a plan for a new archive by walking the old one level by level, then has PackFlow write
 * that plan under the old archive's name. The walk goes below an entry only when it is classified
 * as on the way to a selected one; the revision, the path of names and the archive's own position
 * move down and up together. A failed walk returns before WritePlan is reached.
 */
#include "app/delete_flow.h"

#include "app/archive_reading.h"
#include "app/failure.h"
#include "app/messages.h"
#include "app/pack_flow.h"
#include "app/plan_revision.h"
#include "archive/entry.h"
#include "archive/zelka_archive.h"
#include "platform/interrupt.h"

int DeleteFlow::Run() {
  OpenedArchive archive;
  if (!archive.Open(options_.source)) return exitFatal;
  EntrySelector selector;
  (void)selector.Set(options_.selectors);
  PackPlan plan;
  PlanRevision revision(archive.Archive(), plan);
  std::vector<EntrySelector::LevelName> at;
  bool planned = DeleteLevel(revision, selector, at, plan);
  // Asked before planned is looked at: an interrupted walk also returns false and would otherwise
  // be reported as an unchanged archive with exitFatal.
  if (const int interrupted = ReportInterruption()) return interrupted;
  // Skipped after a failed walk, which may have stopped before it reached what a selector names.
  for (size_t s = 0; planned && s < options_.selectors.size(); ++s) {
    if (!selector.Matched()[s]) {
      Say(msgNothingSelected, options_.selectors[s].c_str());
      planned = false;
    }
  }
  if (!planned) {
    Say(msgArchiveUnchanged, options_.source.GetText());
    return exitFatal;  // nothing was done
  }
  ArchiverOptions writing = options_;
  writing.destination = options_.source;
  return PackFlow(writing).WritePlan(plan, archive);
}

bool DeleteFlow::DeleteLevel(PlanRevision& revision, EntrySelector& selector,
                             std::vector<EntrySelector::LevelName>& at, PackPlan& plan) {
  ZELKAArchive& source = revision.Source();
  EEntryList entries;
  if (source.GetEntries(entries) != resultSuccess) return false;
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    if (platform::InterruptExitCode() != 0) return false;
    const EArchiveEntry& entry = *entries[i];
    switch (selector.Classify(at, entry, true)) {
      case EntrySelector::selectedWhole:
        revision.AddReport(Fail(msgEntryRemoved, revision.LevelPath() + entry.GetName()));
        ++plan.removed;
        break;
      case EntrySelector::selectedNot:
        if (!revision.KeepWhole(entry)) return false;
        break;
      case EntrySelector::selectedOnTheWay: {
        if (source.DescendFile(entry.GetName(), nullptr) != resultSuccess) {
          Say(msgRecordNotKept, (revision.LevelPath() + entry.GetName()).c_str());
          return false;
        }
        revision.EnterLevel(entry);
        at.push_back(EntrySelector::NameOf(entry));
        const bool kept = DeleteLevel(revision, selector, at, plan);
        // The level is left on failure too, before kept is looked at, so that path, revision and
        // archive step back together.
        at.pop_back();
        revision.LeaveLevel();
        (void)source.AscendFile();  // reading: nothing is written
        if (!kept) return false;
        break;
      }
    }
  }
  return true;
}
