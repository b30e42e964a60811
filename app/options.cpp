#include "app/options.h"

#include <cstring>

#include "base/strings.h"
#include "platform/args.h"
#include "platform/thread.h"

namespace {

// Options that set one flag.
const struct {
  const char* name;
  bool ArchiverOptions::*flag;
  bool value;
} kFlagOptions[] = {
    {"p", &ArchiverOptions::isPack, true},
    {"x", &ArchiverOptions::isPack, false},
    {"r", &ArchiverOptions::allowRawFallback, false},
    {"gp", &ArchiverOptions::generatePasswords, true},
    {"d", &ArchiverOptions::includeSubdirs, true},
    {"time", &ArchiverOptions::measureTime, true},
    {"keep", &ArchiverOptions::keepExisting, true},
    {"salvage", &ArchiverOptions::salvage, true},
    {"plain", &ArchiverOptions::plain, true},
    {"follow", &ArchiverOptions::followLinks, true},
    {"numeric", &ArchiverOptions::numericOwners, true},
    {"noattr", &ArchiverOptions::noAttributes, true},
    {"u", &ArchiverOptions::update, true},
    {"sync", &ArchiverOptions::sync, true},
    {"?", &ArchiverOptions::showUsage, true},
};

// Options that choose the encode type.
const struct {
  const char* name;
  uint32_t type;
} kTypeOptions[] = {
    {"raw", encodeRaw},           {"zelka", encodeZelkaCode},
    {"bshf", encodeBshfCrypt},    {"zelka_bshf", encodeZelkaCrypt},
    {"zelka2", encodeZelka2Code},
};

// An argument that begins with "/" is an option unless it holds a second
// "/": no option name has one, and an absolute path such as /home/u/a.arc
// must stay a path. (0x2F is never the trail byte of a double-byte
// character, so a plain byte search is right.)
bool IsOption(const char* arg) { return arg[0] == '/' && std::strchr(arg + 1, '/') == nullptr; }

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
bool ParseThreadCount(const char* text, unsigned* count) {
  uint64_t value;
  if (!ParseCount(text, kMaxThreads, &value)) return false;
  *count = static_cast<unsigned>(value);
  return true;
}

}  // namespace

MessageId ParseCommandLine(int argc, const char* const* argv, ArchiverOptions* options) {
  *options = ArchiverOptions();
  ArchiverOptions& o = *options;
  bool syntaxError = false;
  int i = 1;
  for (; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) {
      ++i;
      break;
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
        syntaxError = true;
      }
      continue;
    }
    if (!IsOption(arg)) break;
    const char* name = arg + 1;
    bool known = false;
    for (const auto& opt : kFlagOptions) {
      if (std::strcmp(name, opt.name) == 0) {
        o.*opt.flag = opt.value;
        known = true;
      }
    }
    for (const auto& opt : kTypeOptions) {
      if (std::strcmp(name, opt.name) == 0) {
        o.encodeType = opt.type;
        known = true;
      }
    }
    // The modes: a later one overrides an earlier one.
    if (std::strcmp(name, "p") == 0 || std::strcmp(name, "x") == 0) {
      o.listArchive = o.testArchive = o.deleteEntries = false;
    } else if (std::strcmp(name, "delete") == 0) {
      known = o.deleteEntries = true;
      o.listArchive = o.testArchive = false;
    } else if (std::strcmp(name, "list") == 0 || std::strcmp(name, "json") == 0) {
      known = o.listArchive = true;
      o.testArchive = o.deleteEntries = false;
      if (name[0] == 'j') o.listJson = true;
    } else if (std::strcmp(name, "test") == 0) {
      known = o.testArchive = true;
      o.listArchive = o.deleteEntries = false;
    }
    // The options with a value take the next argument, whatever it is.
    EString* value = nullptr;
    if (std::strcmp(name, "pass") == 0) {
      value = &o.password;
    } else if (std::strcmp(name, "l") == 0) {
      o.hasListFile = true;
      value = &o.listFile;
    }
    if (std::strcmp(name, "j") == 0) {
      known = true;
      if (i + 1 < argc && !ParseThreadCount(argv[i + 1], &o.threads)) syntaxError = true;
      if (i + 1 < argc) {
        ++i;
      } else {
        syntaxError = true;
      }
    }
    if (std::strcmp(name, "ex") == 0) {
      known = true;
      // A name is matched, never a path: one with a separator would match
      // nothing, silently.
      if (i + 1 < argc && !HoldsSeparator(argv[i + 1]) && argv[i + 1][0] != 0) {
        o.excludes.push_back(argv[++i]);
      } else {
        syntaxError = true;
        if (i + 1 < argc) ++i;
      }
    }
    if (value != nullptr) {
      known = true;
      if (i + 1 < argc) {
        *value = argv[++i];
      } else {
        syntaxError = true;
      }
    }
    if (!known) syntaxError = true;  // reported once, after the loop
  }

  if (syntaxError) return msgSyntaxError;
  if (o.showUsage || o.showVersion) return kNoMessage;
  const int remaining = argc - i;
  // "/sync" only refines "/u".
  if (o.sync && !o.update) return msgSyntaxError;
  if (o.deleteEntries) {
    if (remaining <= 0) return msgNoSource;
    if (remaining == 1) return msgSyntaxError;  // nothing named to delete
    o.source = argv[i];
    o.selectors.assign(argv + i + 1, argv + argc);
    return kNoMessage;
  }
  if (o.listArchive || o.testArchive) {
    if (remaining <= 0) return msgNoSource;
    if (platform::kShellStyleCommandLine && remaining > 1) return msgTooManyArguments;
    o.source = argv[i];
    return kNoMessage;
  }
  if (remaining <= 0) return msgNoDestination;
  if (remaining == 1) {
    if (!(o.isPack && o.hasListFile)) return msgNoSource;
    o.destination = argv[i];  // packing from the list file into this archive
    return kNoMessage;
  }
  // A shell passes every match of an unquoted pattern: the last one would
  // become the archive, and the others would be ignored. Extraction takes
  // them as o.selectors.
  if (o.isPack && platform::kShellStyleCommandLine && remaining > 2) return msgTooManyArguments;
  o.source = argv[i];
  o.destination = argv[i + 1];  // when packing, anything further is ignored
  if (!o.isPack) o.selectors.assign(argv + i + 2, argv + argc);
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
