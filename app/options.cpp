#include "app/options.h"

#include <cstring>

#include "base/strings.h"
#include "platform/args.h"
#include "platform/directory.h"
#include "platform/shown_text.h"
#include "platform/thread.h"

namespace {

// True when text holds a separator ('\\' or '/', never a trail byte).
bool HoldsSeparator(const char* text) {
  for (const char* p = text; *p != 0; p += CharacterLength(p)) {
    if (*p == '\\' || *p == '/') return true;
  }
  return false;
}

// A count in decimal digits only, 1 to limit.
bool ParseCount(const char* text, uint64_t limit, uint64_t* count) {
  uint64_t value = 0;
  if (*text == 0) return false;
  for (; *text != 0; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    if (value > limit) return false;
  }
  if (value == 0) return false;
  *count = value;
  return true;
}

constexpr unsigned kMaxThreads = 256;

// The modes: a later one overrides an earlier one.
void SetMode(ArchiverOptions& o, bool isPack) {
  o.isPack = isPack;
  o.listArchive = o.testArchive = o.deleteEntries = false;
}
void SetList(ArchiverOptions& o, bool json) {
  o.listArchive = true;
  o.testArchive = o.deleteEntries = false;
  if (json) o.listJson = true;
}

// Every option: its name after the "/", whether it takes the next argument
// as its value, and what it does; false from apply refuses the value. One
// row per option, so that a new one is one more row.
struct OptionRow {
  const char* name;
  bool takesValue;
  bool (*apply)(ArchiverOptions& o, const char* value);
};

const OptionRow kOptionRows[] = {
    {"p", false, [](ArchiverOptions& o, const char*) { return SetMode(o, true), true; }},
    {"x", false, [](ArchiverOptions& o, const char*) { return SetMode(o, false), true; }},
    {"list", false, [](ArchiverOptions& o, const char*) { return SetList(o, false), true; }},
    {"json", false, [](ArchiverOptions& o, const char*) { return SetList(o, true), true; }},
    {"test", false,
     [](ArchiverOptions& o, const char*) {
       o.testArchive = true;
       o.listArchive = o.deleteEntries = false;
       return true;
     }},
    {"delete", false,
     [](ArchiverOptions& o, const char*) {
       o.deleteEntries = true;
       o.listArchive = o.testArchive = false;
       return true;
     }},
    {"u", false, [](ArchiverOptions& o, const char*) { return o.update = true; }},
    {"sync", false, [](ArchiverOptions& o, const char*) { return o.sync = true; }},
    {"r", false,
     [](ArchiverOptions& o, const char*) {
       o.allowRawFallback = false;
       return true;
     }},
    {"gp", false, [](ArchiverOptions& o, const char*) { return o.generatePasswords = true; }},
    {"d", false, [](ArchiverOptions& o, const char*) { return o.includeSubdirs = true; }},
    {"paths", false, [](ArchiverOptions& o, const char*) { return o.keepPaths = true; }},
    {"time", false, [](ArchiverOptions& o, const char*) { return o.measureTime = true; }},
    {"q", false,
     [](ArchiverOptions& o, const char*) {
       o.verbosity = verbosityQuiet;
       return true;
     }},
    {"v", false,
     [](ArchiverOptions& o, const char*) {
       o.verbosity = verbosityVerbose;
       return true;
     }},
    {"keep", false, [](ArchiverOptions& o, const char*) { return o.keepExisting = true; }},
    {"salvage", false, [](ArchiverOptions& o, const char*) { return o.salvage = true; }},
    {"plain", false, [](ArchiverOptions& o, const char*) { return o.plain = true; }},
    {"follow", false, [](ArchiverOptions& o, const char*) { return o.followLinks = true; }},
    {"numeric", false, [](ArchiverOptions& o, const char*) { return o.numericOwners = true; }},
    {"noattr", false, [](ArchiverOptions& o, const char*) { return o.noAttributes = true; }},
    {"best", false, [](ArchiverOptions& o, const char*) { return o.best = true; }},
    {"?", false, [](ArchiverOptions& o, const char*) { return o.showUsage = true; }},
    {"raw", false,
     [](ArchiverOptions& o, const char*) {
       o.encodeType = encodeRaw;
       return true;
     }},
    {"zelka", false,
     [](ArchiverOptions& o, const char*) {
       o.encodeType = encodeZelkaCode;
       return true;
     }},
    {"bshf", false,
     [](ArchiverOptions& o, const char*) {
       o.encodeType = encodeBshfCrypt;
       return true;
     }},
    {"zelka2", false,
     [](ArchiverOptions& o, const char*) {
       o.encodeType = encodeZelka2Code;
       return true;
     }},
    {"zelka_bshf", false,
     [](ArchiverOptions& o, const char*) {
       o.encodeType = encodeZelkaCrypt;
       return true;
     }},
    {"seal", false,
     [](ArchiverOptions& o, const char*) {
       o.encodeType = encodeSeal;
       return true;
     }},
    {"zelka_seal", false,
     [](ArchiverOptions& o, const char*) {
       o.encodeType = encodeZelkaSeal;
       return true;
     }},
    {"zelka2_seal", false,
     [](ArchiverOptions& o, const char*) {
       o.encodeType = encodeZelka2Seal;
       return true;
     }},
    {"pass", true,
     [](ArchiverOptions& o, const char* value) {
       o.password = value;
       return true;
     }},
    {"passfile", true,
     [](ArchiverOptions& o, const char* value) {
       o.passFile = value;
       return true;
     }},
    {"l", true,
     [](ArchiverOptions& o, const char* value) {
       o.hasListFile = true;
       o.listFile = value;
       return true;
     }},
    {"j", true,
     [](ArchiverOptions& o, const char* value) {
       uint64_t count;
       if (!ParseCount(value, kMaxThreads, &count)) return false;
       o.threads = static_cast<unsigned>(count);
       return true;
     }},
    // A name is matched, never a path: one with a separator would match
    // nothing, silently.
    {"ex", true,
     [](ArchiverOptions& o, const char* value) {
       if (value[0] == 0 || HoldsSeparator(value)) return false;
       o.excludes.push_back(value);
       return true;
     }},
};

const OptionRow* FindOption(const char* name) {
  for (const OptionRow& row : kOptionRows) {
    if (std::strcmp(name, row.name) == 0) return &row;
  }
  return nullptr;
}

// An argument that begins with "/" and holds a second "/" is a path: no
// option name has one, and /home/u/a.arc must stay a path. (0x2F is never
// the trail byte of a double-byte character, so a byte search is right.)
bool LooksLikeOption(const char* arg) {
  return arg[0] == '/' && std::strchr(arg + 1, '/') == nullptr;
}

// The first problem of a command line, kept with what it names.
struct Problem {
  MessageId message = kNoMessage;
  std::string subject;
  void Note(MessageId id, const char* what) {
    if (message != kNoMessage) return;
    message = id;
    subject = what;
  }
};

// A positional argument, or (shell-style) a word that looked like an
// option but is none: a path where a path is expected.
struct Word {
  const char* text;
  bool unknownOption;
};

}  // namespace

MessageId ParseCommandLine(int argc, const char* const* argv, ArchiverOptions* options,
                           std::string* subject) {
  *options = ArchiverOptions();
  ArchiverOptions& o = *options;
  Problem problem;
  std::vector<Word> words;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (optionsEnded) {
      words.push_back({arg, false});
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    // Where options conventionally begin with '-', such an argument is
    // meant as one: "-x" or "--list" must never become a pattern that
    // matches nothing, nor a second "x" the name of an archive.
    if (platform::kShellStyleCommandLine && arg[0] == '-' && arg[1] != 0) {
      if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
        o.showUsage = true;
      } else if (std::strcmp(arg, "--version") == 0) {
        o.showVersion = true;
      } else {
        problem.Note(msgUnknownOption, arg);
      }
      continue;
    }
    if (!LooksLikeOption(arg)) {
      words.push_back({arg, false});
      // Elsewhere options end at the first positional argument.
      if (!platform::kShellStyleCommandLine) optionsEnded = true;
      continue;
    }
    const OptionRow* row = FindOption(arg + 1);
    if (row == nullptr) {
      // A one-component absolute path such as /srv or /small.arc: a path
      // when it names something; else decided by where it stands, below.
      if (platform::kShellStyleCommandLine) {
        words.push_back({arg, platform::GetPathKind(arg) == platform::pathMissing});
      } else {
        problem.Note(msgUnknownOption, arg);
      }
      continue;
    }
    if (!row->takesValue) {
      (void)row->apply(o, nullptr);
      continue;
    }
    // The options with a value take the next argument, whatever it is.
    if (std::strcmp(row->name, "l") == 0) o.hasListFile = true;
    if (i + 1 >= argc) {
      problem.Note(msgOptionNeedsValue, arg);
      continue;
    }
    ++i;
    // The cipher takes the password's code page 932 bytes: one with a
    // character the code page lacks has none.
    if (std::strcmp(row->name, "pass") == 0 &&
        std::strchr(argv[i], platform::kShownMark) != nullptr) {
      problem.Note(msgPasswordOutsideShiftJis, arg);
      continue;
    }
    if (!row->apply(o, argv[i])) problem.Note(msgBadOptionValue, arg);
  }

  // A word that looked like an option is a path only where one is expected:
  // the archive (and, extracting, the target) position. The pattern of a
  // pack is no such place: "/bogus a.arc" is a typo, never a pattern.
  const bool reads = o.listArchive || o.testArchive || o.deleteEntries || !o.isPack;
  const bool packsList = o.isPack && !reads && o.hasListFile && words.size() == 1;
  for (size_t k = 0; k < words.size(); ++k) {
    if (!words[k].unknownOption) continue;
    const bool pathExpected = o.listArchive || o.testArchive || o.deleteEntries ? k == 0
                              : !o.isPack                                       ? k <= 1
                              : packsList                                       ? k == 0
                                                                                : k == 1;
    if (!pathExpected) problem.Note(msgUnknownOption, words[k].text);
  }

  if (subject != nullptr) *subject = problem.subject;
  if (problem.message != kNoMessage) return problem.message;
  if (o.showUsage || o.showVersion) return kNoMessage;
  const size_t remaining = words.size();
  // "/sync" only refines "/u".
  if (o.sync && !o.update) return msgSyntaxError;
  if (o.deleteEntries) {
    if (remaining == 0) return msgNoSource;
    if (remaining == 1) return msgSyntaxError;  // nothing named to delete
    o.source = words[0].text;
    for (size_t k = 1; k < remaining; ++k) o.selectors.push_back(words[k].text);
    return kNoMessage;
  }
  if (o.listArchive || o.testArchive) {
    if (remaining == 0) return msgNoSource;
    if (platform::kShellStyleCommandLine && remaining > 1) return msgTooManyArguments;
    o.source = words[0].text;
    return kNoMessage;
  }
  if (remaining == 0) return o.isPack ? msgNoDestination : msgNoSource;
  if (remaining == 1) {
    if (o.isPack && o.hasListFile) {
      o.destination = words[0].text;  // packing from the list file into this archive
      return kNoMessage;
    }
    if (subject != nullptr) *subject = words[0].text;
    return msgNoDestinationAfter;
  }
  // A shell passes every match of an unquoted pattern: the last one would
  // become the archive, and the others would be ignored. Extraction takes
  // them as o.selectors.
  if (o.isPack && platform::kShellStyleCommandLine && remaining > 2) return msgTooManyArguments;
  o.source = words[0].text;
  o.destination = words[1].text;  // when packing, anything further is ignored
  if (!o.isPack) {
    for (size_t k = 2; k < remaining; ++k) o.selectors.push_back(words[k].text);
  }
  return kNoMessage;
}

unsigned ArchiverOptions::ThreadCount() const {
  return threads != 0 ? threads : platform::ProcessorCount();
}

void ReadSettings(ArchiverOptions* options) {
  std::string text;
  uint64_t value;
  if (platform::GetSetting("TESSARC_LARGE_FILE", &text) &&
      ParseCount(text.c_str(), ArchiverOptions::kMaxLargeFile, &value)) {
    options->largeFile = value;
  }
}
