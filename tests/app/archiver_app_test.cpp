#include "app/archiver_app.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char16_t kSyntax[] = u"書式が不正です。/? で書式を確認してください。\n";
const char16_t kNoOutput[] = u"出力ファイル名が指定されていません。\n";
const char16_t kNoInput[] = u"入力ファイル名が指定されていません。\n";

// The options that differ from the defaults, as words, so that a table row
// states the whole record.
std::string Describe(const EArchiverApp& app) {
  std::string s;
  auto add = [&s](bool on, const std::string& word) {
    if (!on) return;
    if (!s.empty()) s += ' ';
    s += word;
  };
  add(app.showUsage, "usage");
  add(!app.isPack, "extract");
  add(!app.allowRawFallback, "no-raw-fallback");
  add(app.generatePasswords, "gp");
  add(app.includeSubdirs, "d");
  add(app.hasListFile, "has-list");
  add(app.measureTime, "time");
  char type[32];
  std::snprintf(type, sizeof(type), "type=%08X", static_cast<unsigned>(app.encodeType));
  add(app.encodeType != 0x80000010, type);
  add(!app.password.IsEmpty(), std::string("pass=") + app.password.GetText());
  add(!app.listFile.IsEmpty(), std::string("list=") + app.listFile.GetText());
  add(!app.source.IsEmpty(), std::string("src=") + app.source.GetText());
  add(!app.destination.IsEmpty(), std::string("dst=") + app.destination.GetText());
  return s;
}

struct Case {
  std::vector<const char*> args;  // after the program name
  const char16_t* message;        // null: the command line is usable
  const char* options;            // Describe() after parsing
};

const Case kCases[] = {
    // Defaults, and the two positional arguments.
    {{}, kNoOutput, ""},
    {{"a"}, kNoInput, ""},
    {{"*.txt", "out.arc"}, nullptr, "src=*.txt dst=out.arc"},
    {{"a", "b", "c"}, nullptr, "src=a dst=b"},
    // Every option, and the values of "/pass" and "/l".
    {{"/x", "/r", "/gp", "/d", "/time", "/bshf", "/pass", "pw", "/l", "list.xml", "a", "b"},
     nullptr,
     "extract no-raw-fallback gp d has-list time type=40000000 pass=pw list=list.xml src=a dst=b"},
    {{"/raw", "a", "b"}, nullptr, "type=00000000 src=a dst=b"},
    {{"/zelka_bshf", "a", "b"}, nullptr, "type=C0000010 src=a dst=b"},
    {{"/raw", "/zelka", "a", "b"}, nullptr, "src=a dst=b"},
    // A later option overrides an earlier one.
    {{"/x", "/p", "a", "b"}, nullptr, "src=a dst=b"},
    {{"/zelka", "/raw", "a", "b"}, nullptr, "type=00000000 src=a dst=b"},
    // A value is taken whatever it looks like.
    {{"/pass", "/x", "a", "b"}, nullptr, "pass=/x src=a dst=b"},
    // Options end at the first positional argument.
    {{"a", "b", "/x"}, nullptr, "src=a dst=b"},
    // Names are exact and case-sensitive; parsing goes on after an error.
    {{"/P", "a", "b"}, kSyntax, ""},
    {{"/Raw", "/x"}, kSyntax, "extract"},
    {{"/", "a", "b"}, kSyntax, ""},
    {{"/pass"}, kSyntax, ""},
    {{"/l"}, kSyntax, "has-list"},
    {{"/?", "/bogus"}, kSyntax, "usage"},
    // "/?" skips the checks of the positional arguments.
    {{"/?"}, nullptr, "usage"},
    {{"/x", "/?", "a"}, nullptr, "usage extract"},
    // Packing from a list file needs only the archive.
    {{"/p", "/l", "list.xml", "out.arc"}, nullptr, "has-list list=list.xml dst=out.arc"},
    {{"/l", "list.xml", "out.arc"}, nullptr, "has-list list=list.xml dst=out.arc"},
    {{"/x", "/l", "list.xml", "dir"}, kNoInput, "extract has-list list=list.xml"},
    // An argument with a second "/" is a path, never an option.
    {{"/home/u/a.arc"}, kNoInput, ""},
    {{"/l", "list.xml", "/srv/data/out.arc"}, nullptr,
     "has-list list=list.xml dst=/srv/data/out.arc"},
    {{"/x", "/srv/a.arc", "/tmp/out/"}, nullptr, "extract src=/srv/a.arc dst=/tmp/out/"},
    {{"//"}, kNoInput, ""},
    {{"/tmp"}, kSyntax, ""},
    // "--" ends the options and is dropped.
    {{"/x", "--", "/a.arc", "/out"}, nullptr, "extract src=/a.arc dst=/out"},
    {{"--", "/p"}, kNoInput, ""},
    {{"/x", "--"}, kNoOutput, "extract"},
    {{"a", "--"}, nullptr, "src=a dst=--"},
};

TEST(ParseCommandLineTest, TableOfArgumentLists) {
  for (const Case& c : kCases) {
    std::vector<const char*> argv{"tessarc"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const char* a : c.args) line += std::string(" ") + a;
    SCOPED_TRACE("tessarc" + line);

    EArchiverApp app;
    const char16_t* message = app.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    if (c.message == nullptr) {
      EXPECT_EQ(nullptr, message);
    } else {
      EXPECT_EQ(std::u16string(c.message), std::u16string(message ? message : u"(none)"));
    }
    EXPECT_EQ(c.options, Describe(app));
  }
}

}  // namespace
