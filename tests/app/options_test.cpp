#include "app/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/name_set.h"
#include "platform/args.h"

namespace {

constexpr MessageId kSyntax = msgSyntaxError;
constexpr MessageId kUnknown = msgUnknownOption;
constexpr MessageId kNeedsValue = msgOptionNeedsValue;
constexpr MessageId kBadValue = msgBadOptionValue;
constexpr MessageId kNoOutput = msgNoDestination;
constexpr MessageId kNoArchive = msgNoSource;
constexpr MessageId kNoDestinationAfter = msgNoDestinationAfter;
constexpr bool kShell = platform::kShellStyleCommandLine;
constexpr MessageId kUsable = kNoMessage;
// Where the shell expands wildcards, more than two positional arguments are
// refused; elsewhere the rest is ignored.
constexpr MessageId kTooMany = platform::kShellStyleCommandLine ? msgTooManyArguments : kNoMessage;

// The options that differ from the defaults, as words, so that a table row
// states the whole record.
std::string Describe(const ArchiverOptions& app) {
  std::string s;
  auto add = [&s](bool on, const std::string& word) {
    if (!on) return;
    if (!s.empty()) s += ' ';
    s += word;
  };
  add(app.showUsage, "usage");
  add(app.showVersion, "version");
  add(!app.isPack, "extract");
  add(!app.allowRawFallback, "no-raw-fallback");
  add(app.generatePasswords, "gp");
  add(app.includeSubdirs, "d");
  add(app.hasListFile, "has-list");
  add(app.measureTime, "time");
  add(app.listArchive, "list");
  add(app.listJson, "json");
  add(app.testArchive, "test");
  add(app.keepExisting, "keep");
  add(app.salvage, "salvage");
  add(app.verbosity == verbosityQuiet, "quiet");
  add(app.verbosity == verbosityVerbose, "verbose");
  add(app.keepPaths, "paths");
  add(app.update, "update");
  add(app.sync, "sync");
  add(app.deleteEntries, "delete");
  add(app.numericOwners, "numeric");
  add(app.noAttributes, "noattr");
  char type[32];
  std::snprintf(type, sizeof(type), "type=%08X", static_cast<unsigned>(app.encodeType));
  add(app.encodeType != 0x80000010, type);
  add(!app.password.IsEmpty(), std::string("pass=") + app.password.GetText());
  add(!app.listFile.IsEmpty(), std::string("list=") + app.listFile.GetText());
  add(!app.source.IsEmpty(), std::string("src=") + app.source.GetText());
  add(!app.destination.IsEmpty(), std::string("dst=") + app.destination.GetText());
  for (const std::string& pattern : app.excludes) add(true, "ex=" + pattern);
  for (const std::string& selector : app.selectors) add(true, "select=" + selector);
  return s;
}

struct Case {
  std::vector<const char*> args;  // after the program name
  MessageId message;              // kNoMessage: the command line is usable
  const char* options;            // Describe() after parsing
};

const Case kCases[] = {
    // Defaults, and the two positional arguments.
    {{}, kNoOutput, ""},
    {{"a"}, kNoDestinationAfter, ""},
    {{"*.txt", "out.arc"}, kUsable, "src=*.txt dst=out.arc"},
    {{"a", "b", "c"}, kTooMany, platform::kShellStyleCommandLine ? "" : "src=a dst=b"},
    // Every option, and the values of "/pass" and "/l".
    {{"/x", "/r", "/gp", "/d", "/time", "/bshf", "/pass", "pw", "/l", "list.xml", "a", "b"},
     kUsable,
     "extract no-raw-fallback gp d has-list time type=40000000 pass=pw list=list.xml src=a dst=b"},
    {{"/raw", "a", "b"}, kUsable, "type=00000000 src=a dst=b"},
    {{"/zelka_bshf", "a", "b"}, kUsable, "type=C0000010 src=a dst=b"},
    {{"/raw", "/zelka", "a", "b"}, kUsable, "src=a dst=b"},
    // Changing an archive: "/sync" only with "/u"; "/delete" takes the
    // archive and at least one path, and a later mode overrides it.
    {{"/u", "/sync", "*", "a.arc"}, kUsable, "update sync src=* dst=a.arc"},
    {{"/sync", "*", "a.arc"}, kSyntax, "sync"},
    {{"/delete", "a.arc", "x", "d/*"}, kUsable, "delete src=a.arc select=x select=d/*"},
    {{"/delete", "a.arc"}, kSyntax, "delete"},
    {{"/delete"}, kNoArchive, "delete"},
    {{"/delete", "/x", "a", "b"}, kUsable, "extract src=a dst=b"},
    // "-" stands for a standard stream, never an option.
    {{"/d", "src", "-"}, kUsable, "d src=src dst=-"},
    {{"/x", "-", "-", "f"}, kUsable, "extract src=- dst=- select=f"},
    // A later option overrides an earlier one.
    {{"/x", "/p", "a", "b"}, kUsable, "src=a dst=b"},
    {{"/zelka", "/raw", "a", "b"}, kUsable, "type=00000000 src=a dst=b"},
    // A value is taken whatever it looks like.
    {{"/pass", "/x", "a", "b"}, kUsable, "pass=/x src=a dst=b"},
    // Shell-style, options stand anywhere before "--"; elsewhere they end at
    // the first positional argument.
    {{"a", "b", "/x"}, kShell ? kUsable : kTooMany, kShell ? "extract src=a dst=b" : "src=a dst=b"},
    {{"a", "/raw", "b", "/q"},
     kShell ? kUsable : kTooMany,
     kShell ? "quiet type=00000000 src=a dst=b" : "src=a dst=/raw"},
    {{"a", "--", "/raw", "b"}, kShell ? kTooMany : kUsable, kShell ? "" : "src=a dst=--"},
    // Names are exact and case-sensitive; parsing goes on after an error.
    {{"/P", "a", "b"}, kUnknown, ""},
    {{"/Raw", "/b", "a", "b"}, kUnknown, ""},
    // Where an archive is expected, even an unknown "/name" is one.
    {{"/Raw", "/x"}, kShell ? kNoDestinationAfter : kUnknown, "extract"},
    {{"/", "a", "b"}, kShell ? kTooMany : kUnknown, ""},  // "/" exists: a path
    {{"/pass"}, kNeedsValue, ""},
    {{"/l"}, kNeedsValue, "has-list"},
    {{"/?", "/bogus"}, kUnknown, "usage"},
    // "/?" skips the checks of the positional arguments.
    {{"/?"}, kUsable, "usage"},
    {{"/x", "/?", "a"}, kUsable, "usage extract"},
    // Packing from a list file needs only the archive.
    {{"/p", "/l", "list.xml", "out.arc"}, kUsable, "has-list list=list.xml dst=out.arc"},
    {{"/l", "list.xml", "out.arc"}, kUsable, "has-list list=list.xml dst=out.arc"},
    {{"/x", "/l", "list.xml", "dir"}, kNoDestinationAfter, "extract has-list list=list.xml"},
    // An argument with a second "/" is a path, never an option.
    {{"/home/u/a.arc"}, kNoDestinationAfter, ""},
    {{"/l", "list.xml", "/srv/data/out.arc"},
     kUsable,
     "has-list list=list.xml dst=/srv/data/out.arc"},
    {{"/x", "/srv/a.arc", "/tmp/out/"}, kUsable, "extract src=/srv/a.arc dst=/tmp/out/"},
    {{"//"}, kNoDestinationAfter, ""},
    // Shell-style, "/name" that is no option is a path when it exists, or
    // where a path is expected; a pattern's place is none.
    {{"/tmp"}, kShell ? kNoDestinationAfter : kUnknown, ""},
    {{"/tmp", "/srv.arc"}, kShell ? kUsable : kUnknown, kShell ? "src=/tmp dst=/srv.arc" : ""},
    {{"/nonesuch", "a.arc"}, kUnknown, ""},
    {{"/x", "/nonesuch.arc", "/nonesuch"},
     kShell ? kUsable : kUnknown,
     kShell ? "extract src=/nonesuch.arc dst=/nonesuch" : "extract"},
    {{"/list", "/nonesuch.arc"},
     kShell ? kUsable : kUnknown,
     kShell ? "list src=/nonesuch.arc" : "list"},
    {{"/l", "list.xml", "/nonesuch.arc"},
     kShell ? kUsable : kUnknown,
     kShell ? "has-list list=list.xml dst=/nonesuch.arc" : "has-list list=list.xml"},
    {{"/x", "a.arc", "dir", "/nonesuch"},
     kShell ? kUnknown : kUsable,
     kShell ? "extract" : "extract src=a.arc dst=dir select=/nonesuch"},
    // "--" ends the options and is dropped.
    {{"/x", "--", "/a.arc", "/out"}, kUsable, "extract src=/a.arc dst=/out"},
    {{"--", "/p"}, kNoDestinationAfter, ""},
    {{"/x", "--"}, kNoArchive, "extract"},
    {{"a", "--"}, kShell ? kNoDestinationAfter : kUsable, kShell ? "" : "src=a dst=--"},
    // Where options conventionally begin with "-", such an argument is one:
    // a tar user's "-x" never becomes a pattern.
    {{"-x", "backup.arc", "restore"},
     platform::kShellStyleCommandLine ? kUnknown : kUsable,
     platform::kShellStyleCommandLine ? "" : "src=-x dst=backup.arc"},
    {{"--list", "backup.arc"},
     platform::kShellStyleCommandLine ? kUnknown : kUsable,
     platform::kShellStyleCommandLine ? "" : "src=--list dst=backup.arc"},
    {{"-h"},
     platform::kShellStyleCommandLine ? kUsable : kNoDestinationAfter,
     platform::kShellStyleCommandLine ? "usage" : ""},
    {{"--help", "/x"},
     kUsable,
     platform::kShellStyleCommandLine ? "usage extract" : "src=--help dst=/x"},
    {{"--", "-x", "out.arc"}, kUsable, "src=-x dst=out.arc"},
    {{"a", "-"}, kUsable, "src=a dst=-"},
    {{"--version"},
     platform::kShellStyleCommandLine ? kUsable : kNoDestinationAfter,
     platform::kShellStyleCommandLine ? "version" : ""},
    // Listing and testing take the archive alone; the last mode given wins.
    {{"/list", "a.arc"}, kUsable, "list src=a.arc"},
    {{"/json", "a.arc"}, kUsable, "list json src=a.arc"},
    {{"/test", "/pass", "pw", "a.arc"}, kUsable, "test pass=pw src=a.arc"},
    {{"/test", "/l", "list.xml", "a.arc"}, kUsable, "has-list test list=list.xml src=a.arc"},
    {{"/list"}, kNoArchive, "list"},
    {{"/list", "a.arc", "b.arc"},
     kTooMany,
     platform::kShellStyleCommandLine ? "list" : "list src=a.arc"},
    {{"/list", "/test", "a.arc"}, kUsable, "test src=a.arc"},
    {{"/test", "/x", "a.arc", "dir"}, kUsable, "extract src=a.arc dst=dir"},
    {{"/x", "/list", "a.arc"}, kUsable, "extract list src=a.arc"},
    // Extraction takes further arguments as selectors; packing never does.
    {{"/x", "/keep", "/salvage", "a.arc", "dir", "sub/x.txt", "*.c"},
     kUsable,
     "extract keep salvage src=a.arc dst=dir select=sub/x.txt select=*.c"},
    {{"/x", "/numeric", "/noattr", "a.arc", "dir"},
     kUsable,
     "extract numeric noattr src=a.arc dst=dir"},
    // "/ex" takes a name, repeatedly; a path would never match one.
    {{"/ex", ".git", "/ex", "*.o", "a", "b"}, kUsable, "src=a dst=b ex=.git ex=*.o"},
    {{"/ex", "sub/.git", "a", "b"}, kBadValue, ""},
    {{"/ex", "", "a", "b"}, kBadValue, ""},
    {{"/ex"}, kNeedsValue, ""},
    {{"/j", "0", "a", "b"}, kBadValue, ""},
    // "/q" and "/v" set how much is said; "/paths" keeps a pattern's folders.
    {{"/q", "/paths", "a", "b"}, kUsable, "quiet paths src=a dst=b"},
    {{"/q", "/v", "a", "b"}, kUsable, "verbose src=a dst=b"},
};

TEST(ParseCommandLineTest, TableOfArgumentLists) {
  for (const Case& c : kCases) {
    std::vector<const char*> argv{"tessarc"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const char* a : c.args) line += std::string(" ") + a;
    SCOPED_TRACE("tessarc" + line);

    ArchiverOptions app;
    EXPECT_EQ(c.message, ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &app));
    EXPECT_EQ(c.options, Describe(app));
  }
}

// The message names the argument at fault; the first problem is the one
// reported.
TEST(ParseCommandLineTest, ProblemsNameTheirArgument) {
  const struct {
    std::vector<const char*> args;
    MessageId message;
    const char* subject;
  } kProblems[] = {
      {{"/bogus", "a", "b"}, kUnknown, "/bogus"},
      {{"/P", "/Q", "a", "b"}, kUnknown, "/P"},
      {{"/j", "x", "/bogus", "a", "b"}, kBadValue, "/j"},
      {{"a", "b", "/pass"}, kShell ? kNeedsValue : kUsable, kShell ? "/pass" : ""},
      {{"notes.txt"}, kNoDestinationAfter, "notes.txt"},
      {{"/x", "a.arc"}, kNoDestinationAfter, "a.arc"},
      {{"/x"}, kNoArchive, ""},
      {{"-v", "a", "b"}, kShell ? kUnknown : kUsable, kShell ? "-v" : ""},
  };
  for (const auto& c : kProblems) {
    std::vector<const char*> argv{"tessarc"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.subject);
    ArchiverOptions app;
    std::string subject = "unset";
    EXPECT_EQ(c.message,
              ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &app, &subject));
    EXPECT_EQ(c.subject, subject);
  }
}

}  // namespace

// A level's names as each flow tells them apart: folded, a name and its
// other case are one; byte for byte they are two, and each is found again
// whichever was taken in first.
TEST(NameSetTest, FoldedOrByteForByte) {
  NameSet folded(true);
  NameSet exact(false);
  for (NameSet* set : {&folded, &exact}) {
    EXPECT_TRUE(set->Insert("index.html"));
    EXPECT_FALSE(set->Insert("index.html"));
    EXPECT_TRUE(set->Contains("index.html"));
    EXPECT_FALSE(set->Contains("index.htm"));
  }
  EXPECT_TRUE(folded.Contains("INDEX.html"));
  EXPECT_FALSE(folded.Insert("Index.html"));
  EXPECT_FALSE(exact.Contains("Index.html"));
  EXPECT_TRUE(exact.Insert("Index.html"));
  EXPECT_TRUE(exact.Contains("Index.html"));
  EXPECT_TRUE(exact.Contains("index.html"));
  // The fold is of a to z only: a double-byte character whose second byte
  // is a letter's code stays apart from the letter's other case.
  EXPECT_TRUE(
      folded.Insert("\x83"
                    "a"));  // trail byte 0x61
  EXPECT_TRUE(
      folded.Insert("\x83"
                    "A"));  // trail byte 0x41
  // Many names, found again after the buffer and the index grew.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(exact.Insert("file" + std::to_string(i)));
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(exact.Contains("file" + std::to_string(i)));
  EXPECT_FALSE(exact.Contains("file5000"));
}
