#include "app/extract_plan.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/extract_pipeline.h"
#include "app/listing.h"
#include "app/name_rules.h"
#include "app/name_set.h"
#include "app/options.h"
#include "archive/entry.h"
#include "archive/entry_extra.h"
#include "archive/file_list.h"
#include "archive/zelka_archive.h"
#include "base/strings.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/directory_handle.h"
#include "platform/metadata.h"
#include "platform/path.h"
#include "platform/shown_text.h"
#include "platform/text.h"

namespace {

// The components of a path inside an archive: split at '\\' and '/' (never
// a trail byte), with empty components and "." dropped.
std::vector<std::string> SplitArchivePath(const char* path) {
  std::vector<std::string> components;
  std::string component;
  for (const char* p = path;; p += CharacterLength(p)) {
    if (*p == 0 || *p == '\\' || *p == '/') {
      if (!component.empty() && component != ".") components.push_back(component);
      component.clear();
      if (*p == 0) break;
      continue;
    }
    component.append(p, CharacterLength(p));
  }
  return components;
}

// The extra data of an entry into *extra; false, *extra empty, when it is
// damaged, so that the entry is extracted as a reader that ignores the
// block would.
bool ReadExtra(const EArchiveEntry& entry, EntryExtra* extra) {
  return entry.extraLength == 0 || DecodeEntryExtra(entry.extraData, entry.extraLength, extra);
}

// The real name of the block in code page 932, what the code page lacks
// marked as an argument marks it (platform/shown_text.h), so that a
// selector names it exactly; empty when the block holds none.
std::string RealNameInCodePage(const EntryExtra& extra) {
  std::string name;
  if (!extra.hasRealName) return std::string();
  if (platform::SystemToCodePage(extra.realName.data(), extra.realName.size(), &name)) return name;
  return platform::SystemToShownText(extra.realName.data(), extra.realName.size());
}

// Whether a selector's component matches a level or entry, by its stored
// or its real name.
bool MatchesName(const std::string& component, const std::string& stored, const std::string& real) {
  return platform::MatchesWildcard(component.c_str(), stored.c_str()) ||
         (!real.empty() && platform::MatchesWildcard(component.c_str(), real.c_str()));
}

// Whether the entry is made a symbolic link: on systems that make them, a
// file entry whose block says link and names the target.
bool MadeAsLink(const EArchiveEntry& entry, const EntryExtra& extra) {
  return !entry.IsDirectory() && extra.IsLink() && extra.hasLinkTarget &&
         platform::SystemMakesLinks();
}

// The permission bits and modification time to restore: the block's; for
// the time else the entry's fileTime read as local time (all zero: none).
FileRestore RestoreOf(const EArchiveEntry& entry, const EntryExtra& extra,
                      const ArchiverOptions& options) {
  FileRestore restore;
  // Only the superuser can give files away; anyone else keeps them, as
  // other archivers do. By name where the system knows it, else by number.
  if (extra.hasOwner && platform::RunsAsSuperuser()) {
    restore.hasOwner = true;
    restore.user = extra.userId;
    restore.group = extra.groupId;
    if (!options.numericOwners) {
      if (!extra.userName.empty()) (void)platform::UserIdOf(extra.userName, &restore.user);
      if (!extra.groupName.empty()) (void)platform::GroupIdOf(extra.groupName, &restore.group);
    }
  }
  restore.hasMode = extra.hasMode;
  restore.mode = extra.mode & kModeAccessMask;  // never set-user-ID, set-group-ID or sticky
  if (extra.hasModified) {
    restore.hasTime = true;
    restore.seconds = extra.modifiedSeconds;
    restore.nanoseconds = extra.modifiedNanoseconds;
    return restore;
  }
  const uint8_t* t = entry.fileTime;
  if (std::all_of(t, t + kFileTimeSize, [](uint8_t b) { return b == 0; })) return restore;
  CalendarTime local = {};
  local.second = t[0];
  local.minute = t[1];
  local.hour = t[2];
  local.day = t[4];
  local.month = t[5];
  local.year = static_cast<uint16_t>(t[6] | t[7] << 8);
  restore.hasTime = local.month >= 1 && local.month <= 12 && local.day >= 1 && local.day <= 31 &&
                    platform::LocalCalendarToUniversal(local, &restore.seconds);
  return restore;
}

// Whether extraction gives an entry the extended attributes of its block:
// where the system has them, unless "/noattr".
bool RestoresAttributes(const EntryExtra& extra, const ArchiverOptions& options) {
  return !extra.attributes.empty() && !options.noAttributes && platform::SystemKeepsUnixMetadata();
}

// Whether the name given in text is free in its level; given holds the
// names given so far in the system's text: real names could make two
// entries one file, the later silently replacing the earlier.
bool TakeName(const OutputName& name, NameSet& given) {
  std::string system;
  if (name.text == platform::nameSystem ||
      !platform::CodePageToSystem(name.name.data(), name.name.size(), &system)) {
    system = name.name;
  }
  return given.Insert(system);
}

}  // namespace

// Builds one plan; the walk's state (the path from the root, the selectors)
// lives only as long as the walk.
class Planner {
 public:
  Planner(ZELKAArchive& archive, const ArchiverOptions& options, bool withWorkers,
          ExtractPlan& plan)
      : archive_(archive), options_(options), withWorkers_(withWorkers), plan_(plan) {}

  // Sets up the options' selectors; returns whether they select everything
  // (the plan's SelectsAll).
  bool Select(const std::vector<std::string>& selectors);
  // The steps of the archive's current level and the levels below, whole
  // (every entry selected) or as the selectors select; list as for
  // FilePassword. Leaves the archive's level and the list's cursor as found.
  void PlanLevel(EFileList* list, bool whole);
  // The same for a test: every entry.
  void PlanTestLevel(EFileList* list);
  // Hands the plan which selectors matched.
  void Finish() { plan_.matched_ = selector_.Matched(); }

 private:
  using LevelName = EntrySelector::LevelName;
  using Selected = EntrySelector::Selected;
  static constexpr Selected selectedNot = EntrySelector::selectedNot;
  static constexpr Selected selectedOnTheWay = EntrySelector::selectedOnTheWay;
  static constexpr Selected selectedWhole = EntrySelector::selectedWhole;
  // What the planning of an extracted entry knows of it.
  struct Entry {
    const EArchiveEntry* entry;
    EntryExtra extra;
    std::string outName;
    platform::NameText outText;
    std::string shown;
    EFileList* list;
  };

  Selected Classify(const std::vector<LevelName>& at, const EArchiveEntry& entry, bool mark) {
    return selector_.Classify(at, entry, mark);
  }
  // Whether the current level, at at, or one below holds a selected entry
  // (also true where a level cannot be read: the plan then refuses it).
  bool SelectsBelow(std::vector<LevelName>& at);
  void PlanEntry(const EArchiveEntry& entry, EFileList* list, Selected selected, NameSet& given);
  void PlanFile(const Entry& e, ExtractStep& base);
  void PlanDirectory(const Entry& e, ExtractStep& base, Selected selected);
  void PlanTestEntry(const EArchiveEntry& entry, EFileList* list);
  // Appends base as a refusal with message, naming text, weighing failure.
  void AddRefusal(ExtractStep base, MessageId message, StepText text, StepFailure failure);
  void AddFile(ExtractStep& step, const EArchiveEntry& entry);
  // Enters the directory of step enter (added): its level, then its leave step.
  void AddLevel(size_t enter, const EArchiveEntry& entry, EFileList* list, bool whole,
                const FileRestore& restore);
  size_t Keep(const std::string& text);
  const char* FilePassword(EFileList* list, const char* name) const;

  ZELKAArchive& archive_;
  const ArchiverOptions& options_;
  const bool withWorkers_;
  ExtractPlan& plan_;
  bool test_ = false;
  EntrySelector selector_;
  std::vector<LevelName> at_;
  // The file steps written from data, by their stored paths from the root
  // ('/' between names): what hard links may name.
  std::unordered_map<std::string, size_t> fileSteps_;
};

bool EntrySelector::Set(const std::vector<std::string>& selectors) {
  // A selector without components ("." or a separator) selects everything.
  bool whole = selectors.empty();
  for (const std::string& text : selectors) {
    selectors_.push_back(SplitArchivePath(text.c_str()));
    matched_.push_back(selectors_.back().empty());
    whole = whole || selectors_.back().empty();
  }
  return whole;
}

EntrySelector::LevelName EntrySelector::NameOf(const EArchiveEntry& entry) {
  EntryExtra extra;
  (void)ReadExtra(entry, &extra);  // a damaged block gives no real name
  return {entry.GetName(), RealNameInCodePage(extra)};
}

bool Planner::Select(const std::vector<std::string>& selectors) {
  plan_.selectsAll_ = selector_.Set(selectors);
  return plan_.selectsAll_;
}

size_t Planner::Keep(const std::string& text) {
  if (text.empty()) return 0;
  const size_t at = plan_.text_.size();
  plan_.text_.append(text.c_str(), text.size() + 1);  // with its terminator
  return at;
}

const char* Planner::FilePassword(EFileList* list, const char* name) const {
  if (list == nullptr) return options_.password.GetText();
  const EFileListItem* item = list->GetCurrentNode()->FindItemByFileName(name);
  return item != nullptr ? item->password.GetText() : nullptr;
}

void Planner::AddRefusal(ExtractStep base, MessageId message, StepText text, StepFailure failure) {
  base.kind = stepRefusal;
  base.message = message;
  base.text = text;
  base.failure = failure;
  plan_.steps_.push_back(base);
}

void Planner::AddFile(ExtractStep& step, const EArchiveEntry& entry) {
  step.encodeType = entry.encodeType;
  step.fileSize = entry.fileSize;
  EntryExtra extra;
  step.hasDigest = ReadExtra(entry, &extra) && extra.hasDigest;
  step.digest = extra.digest;
  // Links are made from their blocks: their data is never read.
  step.decodable = withWorkers_ && !step.asLink &&
                   ExtractPipeline::Takes(entry.encodeType, entry.fileSize, options_.largeFile) &&
                   archive_.GetRecordSpan(entry.GetName(), &step.span) == resultSuccess;
  if (step.decodable) ++plan_.decodable_;
  plan_.steps_.push_back(step);
}

EntrySelector::Selected EntrySelector::Classify(const std::vector<LevelName>& at,
                                                const EArchiveEntry& entry, bool mark) {
  const size_t depth = at.size();
  const std::string name = entry.GetName();
  EntryExtra extra;
  (void)ReadExtra(entry, &extra);  // a damaged block gives no real name
  const std::string real = RealNameInCodePage(extra);
  Selected result = selectedNot;
  for (size_t s = 0; s < selectors_.size(); ++s) {
    const std::vector<std::string>& components = selectors_[s];
    // A selector shorter than the entry's path selected a directory above
    // it, which was then taken whole.
    if (components.size() <= depth) continue;
    bool onPath = true;
    for (size_t i = 0; i < depth && onPath; ++i) {
      onPath = MatchesName(components[i], at[i].stored, at[i].real);
    }
    if (!onPath || !MatchesName(components[depth], name, real)) continue;
    if (components.size() == depth + 1) {
      if (mark) matched_[s] = true;
      result = selectedWhole;
    } else if (entry.IsDirectory() && result == selectedNot) {
      result = selectedOnTheWay;
    }
  }
  return result;
}

bool Planner::SelectsBelow(std::vector<LevelName>& at) {
  EEntryList entries;
  if (archive_.GetEntries(entries) != resultSuccess) return true;  // refused in its place
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    const EArchiveEntry* entry = entries[i];
    const char* name = entry->GetName();
    const Selected selected = Classify(at, *entry, false);
    if (selected == selectedWhole) return true;
    if (selected != selectedOnTheWay) continue;
    if (archive_.DescendFile(name, nullptr) != resultSuccess) return true;  // likewise
    EntryExtra extra;
    (void)ReadExtra(*entry, &extra);
    at.push_back({name, RealNameInCodePage(extra)});
    const bool found = SelectsBelow(at);
    at.pop_back();
    (void)archive_.AscendFile();  // nothing is written while reading
    if (found) return true;
  }
  return false;
}

void Planner::PlanLevel(EFileList* list, bool whole) {
  EEntryList entries;
  if (archive_.GetEntries(entries) != resultSuccess) {
    AddRefusal(ExtractStep(), kNoMessage, textLevel, failStop);
    return;
  }
  // The archive checked the depth of every level at Open: this recursion is
  // bounded by kMaxLevelDepth.
  NameSet given(false);
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    const EArchiveEntry& entry = *entries[i];
    const Selected selected = whole ? selectedWhole : Classify(at_, entry, true);
    if (selected != selectedNot) PlanEntry(entry, list, selected, given);
  }
}

void Planner::PlanEntry(const EArchiveEntry& entry, EFileList* list, Selected selected,
                        NameSet& given) {
  ExtractStep base;
  base.name = Keep(entry.GetName());
  base.directory = entry.IsDirectory();
  // Refusals of one entry go on to the next; the run fails at its end.
  if (entry.damaged) {
    AddRefusal(base, msgEntryDamaged, textStoredPath, failEnd);
    return;
  }
  if (entry.tooDeep) {
    AddRefusal(base, msgEntryTooDeep, textStoredPath, failEnd);
    return;
  }
  if (entry.nameClash) {
    // A look-up by the name could deliver another entry's data.
    AddRefusal(base, msgNameClash, textStoredPath, failEnd);
    return;
  }
  Entry e = {&entry, EntryExtra(), std::string(), platform::nameCodePage, std::string(), list};
  base.extraDamaged = !ReadExtra(entry, &e.extra);
  const OutputName out = OutputNameOf(entry, e.extra);
  base.unsafeRealName = out.unsafeReal;
  if (!out.usable) {
    AddRefusal(base, msgBadName, textStoredPath, failEnd);
    return;
  }
  if (!TakeName(out, given)) {
    AddRefusal(base, msgRealNameTaken, textStoredPath, failEnd);
    return;
  }
  e.outName = out.name;
  e.outText = out.text;
  // Lines name what is written: the real name where it is used.
  e.shown = ShownOutputName(out);
  // Most names are written and shown as stored: their text is kept once.
  base.outName = e.outName == entry.GetName() ? base.name : Keep(e.outName);
  base.outText = e.outText;
  base.shown = e.shown == e.outName ? base.outName : Keep(e.shown);
  if (entry.IsDirectory()) {
    PlanDirectory(e, base, selected);
  } else {
    PlanFile(e, base);
  }
}

void Planner::PlanFile(const Entry& e, ExtractStep& base) {
  const EArchiveEntry& entry = *e.entry;
  if (e.extra.IsLink() && !e.extra.hasLinkTarget) {
    // Damage: neither a link can be made nor a file told apart from one.
    AddRefusal(base, msgLinkWithoutTarget, textShownPath, failEnd);
    return;
  }
  // Where the system has them, hard links, FIFOs and devices are made as
  // they were; elsewhere their small files are extracted, as a reader that
  // ignores the block would.
  const uint32_t type = e.extra.Type();
  const bool special = type == kModeFifo || type == kModeCharDevice || type == kModeBlockDevice;
  std::string storedPath;
  for (const LevelName& level : at_) storedPath += level.stored + "/";
  storedPath += entry.GetName();
  if (platform::SystemKeepsUnixMetadata() && (special || e.extra.hasHardLink)) {
    base.asLink = true;
    if (special) {
      // A device needs the superuser; a FIFO anyone may make.
      if (type != kModeFifo && !platform::RunsAsSuperuser()) {
        AddRefusal(base, msgDeviceNeedsSuperuser, textShownPath, failEnd);
        return;
      }
      base.made = ExtractStep::madeSpecial;
      base.specialMode = type | (e.extra.mode & kModeAccessMask);
      base.deviceMajor = e.extra.deviceMajor;
      base.deviceMinor = e.extra.deviceMinor;
    } else {
      // Only to a file this run extracts, by its stored path: never to
      // anything else on the system, nor through a link.
      const auto source = fileSteps_.find(e.extra.hardLink);
      if (source == fileSteps_.end()) {
        AddRefusal(base, msgHardLinkTargetMissing, textShownPath, failEnd);
        return;
      }
      base.made = ExtractStep::madeHardLink;
      base.hardLinkStep = source->second;
      plan_.steps_[source->second].linkSource = true;
      base.linkTarget = Keep(e.extra.hardLink);
    }
    base.kind = stepFile;
    base.restore = RestoreOf(entry, e.extra, options_);
    AddFile(base, entry);
    return;
  }
  base.asLink = MadeAsLink(entry, e.extra);
  if (!base.asLink && !IsValidEncodeType(entry.encodeType)) {
    AddRefusal(base, msgUnknownEncodeType, textShownPath, failEnd);
    return;
  }
  // An entry whose data a failed pack never wrote has no record: there is
  // nothing to extract, and an empty file would pass for the real one.
  if (entry.recordPosition == 0 && !base.asLink) {
    AddRefusal(base, msgRecordMissing, textShownPath, failFile);
    return;
  }
  base.kind = stepFile;
  base.password = FilePassword(e.list, entry.GetName());
  base.restore = RestoreOf(entry, e.extra, options_);
  if (base.asLink) base.linkTarget = Keep(e.extra.linkTarget);
  base.sparse = !base.asLink && e.extra.hasSparse;
  base.attributes = !base.asLink && RestoresAttributes(e.extra, options_);
  if (!base.asLink) fileSteps_[storedPath] = plan_.steps_.size();
  AddFile(base, entry);
}

void Planner::PlanDirectory(const Entry& e, ExtractStep& base, Selected selected) {
  const EArchiveEntry& entry = *e.entry;
  const char* name = entry.GetName();
  if (archive_.DescendFile(name, nullptr) != resultSuccess) {
    AddRefusal(base, msgCannotEnter, textShownPath, failFile);
    return;
  }
  // A directory that only leads towards the selectors is made only when
  // something below it is selected; its notes are printed all the same.
  const LevelName level = {name, RealNameInCodePage(e.extra)};
  if (selected == selectedOnTheWay) {
    at_.push_back(level);
    const bool needed = SelectsBelow(at_);
    at_.pop_back();
    if (!needed) {
      (void)archive_.AscendFile();  // nothing is written while reading
      if (base.extraDamaged || base.unsafeRealName) {
        AddRefusal(base, kNoMessage, textStoredPath, failNone);
      }
      return;
    }
  }
  base.kind = stepEnter;
  base.attributes = RestoresAttributes(e.extra, options_);
  plan_.steps_.push_back(base);
  at_.push_back(level);
  AddLevel(plan_.steps_.size() - 1, entry, e.list, selected == selectedWhole,
           RestoreOf(entry, e.extra, options_));
  at_.pop_back();
}

void Planner::AddLevel(size_t enter, const EArchiveEntry& entry, EFileList* list, bool whole,
                       const FileRestore& restore) {
  const char* name = entry.GetName();
  EFileList* sublist = list != nullptr && list->DescendList(name) == resultSuccess ? list : nullptr;
  if (test_) {
    PlanTestLevel(sublist);
  } else {
    PlanLevel(sublist, whole);
  }
  if (sublist != nullptr) sublist->AscendList();
  (void)archive_.AscendFile();  // nothing is written while reading
  ExtractStep leave = plan_.steps_[enter];
  leave.kind = stepLeave;
  leave.extraDamaged = leave.unsafeRealName = false;
  leave.partner = enter;
  leave.restore = restore;
  plan_.steps_.push_back(leave);
  plan_.steps_[enter].partner = plan_.steps_.size() - 1;
}

void Planner::PlanTestLevel(EFileList* list) {
  test_ = true;
  EEntryList entries;
  if (archive_.GetEntries(entries) != resultSuccess) {
    AddRefusal(ExtractStep(), msgLevelUnreadable, textLevel, failCounted);
    return;
  }
  for (unsigned i = 0; i < entries.GetSize(); ++i) PlanTestEntry(*entries[i], list);
}

void Planner::PlanTestEntry(const EArchiveEntry& entry, EFileList* list) {
  const char* name = entry.GetName();
  ExtractStep base;
  base.name = Keep(name);
  base.directory = entry.IsDirectory();
  const std::string shown = ShownName(entry, ListedExtra(entry));
  base.shown = shown == name ? base.name : Keep(shown);
  if (entry.damaged || entry.tooDeep) {
    AddRefusal(base, entry.damaged ? msgTestEntryDamaged : msgTestEntryTooDeep, textShownPath,
               failCounted);
  } else if (entry.IsDirectory()) {
    if (archive_.DescendFile(name, nullptr) != resultSuccess) {
      AddRefusal(base, msgLevelUnreadable, textEntryLevel, failCounted);
      return;
    }
    base.kind = stepEnter;
    plan_.steps_.push_back(base);
    AddLevel(plan_.steps_.size() - 1, entry, list, true, FileRestore());
  } else if (entry.nameClash) {
    // A look-up by the name could read another entry.
    AddRefusal(base, msgTestNameClash, textShownPath, failCounted);
  } else if (entry.recordPosition == 0) {
    AddRefusal(base, msgTestRecordMissing, textShownPath, failCounted);
  } else {
    base.kind = stepFile;
    base.password = FilePassword(list, name);
    AddFile(base, entry);
  }
}

std::string ExtractPlan::Subject(const ExtractStep& step, const std::string& levelPath) const {
  switch (step.text) {
    case textStoredPath:
      return levelPath + ShownStoredName(Text(step.name));
    case textShownPath:
      return levelPath + Text(step.shown);
    case textEntryLevel:
      return levelPath + Text(step.shown) + platform::kPathSeparator;
    case textLevel:
      break;
  }
  return levelPath;
}

ExtractPlan PlanExtraction(ZELKAArchive& archive, const ArchiverOptions& options,
                           EFileList* passwords, PlanMode mode, bool withWorkers) {
  ExtractPlan plan;
  Planner planner(archive, options, withWorkers, plan);
  if (mode == planTest) {
    planner.PlanTestLevel(passwords);
    return plan;
  }
  planner.PlanLevel(passwords, planner.Select(options.selectors));
  planner.Finish();
  return plan;
}
