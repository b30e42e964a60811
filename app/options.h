// ArchiverOptions: what one run of the archiver is asked to do, as plain
// data, and the parser that fills it from the command line.
#ifndef TESSARC_APP_OPTIONS_H_
#define TESSARC_APP_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/messages.h"
#include "archive/archive_format.h"
#include "base/strings.h"

// The options of one run, with their defaults.
struct ArchiverOptions {
  bool showUsage = false;          // "/?", "-h", "--help"
  bool showVersion = false;        // "--version"
  bool isPack = true;              // "/p" sets, "/x" clears
  bool allowRawFallback = true;    // "/r" clears
  bool generatePasswords = false;  // "/gp"
  bool includeSubdirs = false;     // "/d"
  bool hasListFile = false;        // "/l"
  bool measureTime = false;        // "/time"
  // "/paths": a pattern's own folders ("src/lib/*.c") are kept as folders
  // of the archive; by default the matches are stored at its top.
  bool keepPaths = false;
  Verbosity verbosity = verbosityNormal;  // "/q", "/v"
  // "/list": show the archive source's entries instead of packing or
  // extracting; "/json" shows them as one JSON object per line.
  bool listArchive = false;
  bool listJson = false;
  // "/test": decode and verify every file of the archive source, writing
  // nothing.
  bool testArchive = false;
  // "/keep": extraction never replaces an existing file.
  bool keepExisting = false;
  // "/salvage": extraction goes on after a file that fails, and fails at
  // its end.
  bool salvage = false;
  // "/u": pack into the existing archive, copying what has not changed;
  // "/sync": and remove the entries whose files are gone.
  bool update = false;
  bool sync = false;
  // "/delete <archive> <path>...": remove the selected entries.
  bool deleteEntries = false;
  bool plain = false;        // "/plain": no extra data, as readers before it expect
  bool followLinks = false;  // "/follow": store what links point to
  bool best = false;         // "/best": the smallest coded files, more slowly
  // "/numeric": extraction as the superuser gives files their owners by
  // the stored numbers, never by the stored names.
  bool numericOwners = false;
  // "/noattr": packing stores no extended attributes (nor the access
  // control lists among them), extraction restores none.
  bool noAttributes = false;
  // "/j <count>": files packed or extracted at once, each on a thread of its
  // own; 0 (the default) means as many as the machine has processors, 1
  // the single-threaded flow. The archive and the output are the same for
  // any count.
  unsigned threads = 0;
  // "/raw", "/zelka", "/bshf", "/zelka_bshf", "/zelka2", "/seal", "/zelka_seal", "/zelka2_seal"
  uint32_t encodeType = encodeZelkaCode;
  EString password;     // "/pass", or read from "/passfile" or the terminal
  EString passFile;     // "/passfile <file>": the password is its first line
  EString listFile;     // "/l"
  EString source;       // archive to extract, or pattern to pack
  EString shownSource;  // how messages name the archive source when not by it ("-": spooled input)
  EString destination;  // target directory, or archive to create
  // "/ex <pattern>", repeatable: names (one component, wildcards as in a
  // pattern) that packing leaves out at any depth.
  std::vector<std::string> excludes;
  // Extraction only: the positional arguments after the target directory,
  // each a path inside the archive whose components may hold wildcards.
  std::vector<std::string> selectors;

  // Files of more than this many bytes are coded as they are read, by the
  // thread that writes (a file's coding is sequential by nature, and memory
  // stays bounded); smaller ones are read whole and coded in memory, on the
  // other threads where there are several. Set from TESSARC_LARGE_FILE
  // (tests set it small); not a command-line option.
  static constexpr uint64_t kDefaultLargeFile = 8u << 20;
  // The largest setting taken: a file coded in memory is held whole, with
  // 32-bit counts, and larger ones stream at the same speed anyway.
  static constexpr uint64_t kMaxLargeFile = uint64_t{1} << 30;
  uint64_t largeFile = kDefaultLargeFile;

  // The threads a flow runs on: threads, or the machine's processors.
  unsigned ThreadCount() const;
};

// Fills options (defaults first) from argv[1] to argv[argc - 1] (code page
// 932 text; argv[0] is the program). Options begin with "/"; "--" ends them
// and is dropped; an argument that begins with "/" and holds a second "/" is
// an absolute path, never an option. Where the command line is shell-style
// (POSIX):
// - options may stand anywhere before "--" (elsewhere they end at the first
//   positional argument);
// - an argument that begins with "-" is an option: "-h" and "--help" ask for
//   the usage, "--version" for the banner alone, any other is unknown;
// - "/name" that is no option is a path when something by that name exists,
//   or where a path is expected (the archive, and the target of an
//   extraction); anywhere else it is an unknown option.
// The first two positional arguments are source and destination; when
// packing from a list file one alone is the destination; on a shell-style
// command line more than two are refused when packing (a pattern the shell
// expanded), and when extracting further ones select entries. "/list" and
// "/test" take the archive alone. Returns kNoMessage when the command line
// is usable (also whenever the usage or the version is asked for without an
// error), else the first problem's message; *subject (when not null) gets
// the argument that message names (%s), or empty for one that names none.
MessageId ParseCommandLine(int argc, const char* const* argv, ArchiverOptions* options,
                           std::string* subject = nullptr);

// Fills the options that come from the environment: largeFile from
// TESSARC_LARGE_FILE (decimal bytes, at least 1; anything else leaves the
// default).
void ReadSettings(ArchiverOptions* options);

#endif  // TESSARC_APP_OPTIONS_H_
