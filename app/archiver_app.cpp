#include "app/archiver_app.h"

#include <cstring>

#include "base/strings.h"
#include "platform/args.h"

VRB_IMPLEMENT_CLASS(EArchiverApp);

namespace {

// Options that set one flag.
const struct {
  const char* name;
  bool EArchiverApp::*flag;
  bool value;
} kFlagOptions[] = {
    {"p", &EArchiverApp::isPack, true},
    {"x", &EArchiverApp::isPack, false},
    {"r", &EArchiverApp::allowRawFallback, false},
    {"gp", &EArchiverApp::generatePasswords, true},
    {"d", &EArchiverApp::includeSubdirs, true},
    {"time", &EArchiverApp::measureTime, true},
    {"keep", &EArchiverApp::keepExisting, true},
    {"salvage", &EArchiverApp::salvage, true},
    {"plain", &EArchiverApp::plain, true},
    {"follow", &EArchiverApp::followLinks, true},
    {"?", &EArchiverApp::showUsage, true},
};

// Options that choose the encode type.
const struct {
  const char* name;
  uint32_t type;
} kTypeOptions[] = {
    {"raw", encodeRaw},
    {"zelka", encodeZelkaCode},
    {"bshf", encodeBshfCrypt},
    {"zelka_bshf", encodeZelkaCrypt},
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

// A thread count: decimal digits only, 1 to kMaxThreads.
constexpr unsigned kMaxThreads = 256;
bool ParseThreadCount(const char* text, unsigned* count) {
  unsigned value = 0;
  if (*text == 0) return false;
  for (; *text != 0; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + static_cast<unsigned>(*text - '0');
    if (value > kMaxThreads) return false;
  }
  if (value == 0) return false;
  *count = value;
  return true;
}

}  // namespace

MessageId EArchiverApp::ParseCommandLine(int argc, const char* const* argv) {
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
        showUsage = true;
      } else if (std::strcmp(arg, "--version") == 0) {
        showVersion = true;
      } else {
        syntaxError = true;
      }
      continue;
    }
    if (!IsOption(arg)) break;
    const char* name = arg + 1;
    bool known = false;
    for (const auto& o : kFlagOptions) {
      if (std::strcmp(name, o.name) == 0) {
        this->*o.flag = o.value;
        known = true;
      }
    }
    for (const auto& o : kTypeOptions) {
      if (std::strcmp(name, o.name) == 0) {
        encodeType = o.type;
        known = true;
      }
    }
    // The modes: a later one overrides an earlier one.
    if (std::strcmp(name, "p") == 0 || std::strcmp(name, "x") == 0) {
      listArchive = testArchive = false;
    } else if (std::strcmp(name, "list") == 0 || std::strcmp(name, "json") == 0) {
      known = listArchive = true;
      testArchive = false;
      if (name[0] == 'j') listJson = true;
    } else if (std::strcmp(name, "test") == 0) {
      known = testArchive = true;
      listArchive = false;
    }
    // The options with a value take the next argument, whatever it is.
    EString* value = nullptr;
    if (std::strcmp(name, "pass") == 0) {
      value = &password;
    } else if (std::strcmp(name, "l") == 0) {
      hasListFile = true;
      value = &listFile;
    }
    if (std::strcmp(name, "j") == 0) {
      known = true;
      if (i + 1 < argc && !ParseThreadCount(argv[i + 1], &threads)) syntaxError = true;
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
        excludes.push_back(argv[++i]);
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
  if (showUsage || showVersion) return kNoMessage;
  const int remaining = argc - i;
  if (listArchive || testArchive) {
    if (remaining <= 0) return msgNoSource;
    if (platform::kShellStyleCommandLine && remaining > 1) return msgTooManyArguments;
    source = argv[i];
    return kNoMessage;
  }
  if (remaining <= 0) return msgNoDestination;
  if (remaining == 1) {
    if (!(isPack && hasListFile)) return msgNoSource;
    destination = argv[i];  // packing from the list file into this archive
    return kNoMessage;
  }
  // A shell passes every match of an unquoted pattern: the last one would
  // become the archive, and the others would be ignored. Extraction takes
  // them as selectors.
  if (isPack && platform::kShellStyleCommandLine && remaining > 2) return msgTooManyArguments;
  source = argv[i];
  destination = argv[i + 1];  // when packing, anything further is ignored
  if (!isPack) selectors.assign(argv + i + 2, argv + argc);
  return kNoMessage;
}
