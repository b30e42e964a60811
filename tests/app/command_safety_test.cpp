// End-to-end: command lines that used to hurt their users. Each either does
// what its user meant or stops with a clear message, its exit code, and
// nothing written; messages follow the user's language and errors go to
// standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "app/messages.h"
#include "flow_test_util.h"
#include "platform/text.h"

namespace {

std::string Unknown(const std::string& option) {
  return option + " は不明なオプションです。/? で書式を確認してください。\n";
}
const char kTooMany[] =
    "引数が多すぎます。シェルがワイルドカードを展開した可能性があります。パターンは '*.txt' のように引用符で囲んでください。\n";

// A directory holding a real archive, backup.arc, and a few files beside it.
class CommandSafetyTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "a.txt", "a");
    WriteFile(dir_ / "c.txt", "c");
    WriteFile(dir_ / "sub/s.txt", "s");
    WriteFile(dir_ / "b-old-backup.arc", "not an archive of ours, but precious");
    ASSERT_EQ(0, RunTessarc(dir_.path(), {"/d", "sub", "backup.arc"}).exitCode);
  }
  TempDir dir_;
};

// Each command line, run in the directory, changes nothing in it.
TEST_F(CommandSafetyTest, MeaninglessCommandsWriteNothing) {
  const struct {
    std::vector<std::string> args;
    std::string message;
    int exitCode;
  } kCases[] = {
      // A tar user's first command, in three spellings.
      {{"-x", "backup.arc", "restore"}, Unknown("-x"), 2},
      {{"--list", "backup.arc"}, Unknown("--list"), 2},
      {{"x", "backup.arc", "restore"}, kTooMany, 2},
      // An unquoted "*" that the shell expanded.
      {{"/d", "a.txt", "b-old-backup.arc", "c.txt", "sub", "new.arc"}, kTooMany, 2},
      // Extraction takes further arguments as selectors: one that selects
      // nothing extracts nothing.
      {{"/x", "backup.arc", "restore", "extra"},
       "extra に一致するエントリはアーカイブにありません。\n",
       1},
      // A typo, in an option or a name.
      {{"/d", "srcc", "typo.arc"}, "srcc に一致するファイルがありません。\n", 2},
      {{"/dd", "sub", "typo.arc"}, Unknown("/dd"), 2},
      {{"nodir/*.txt", "backup.arc"},
       dir_.path() + "/nodir/ ディレクトリを読み込めませんでした（" + SystemReason(ENOENT) +
           "）。\nnodir/*.txt に一致するファイルがありません。\n",
       2},
      // A password that would be ignored, or a cipher without one.
      {{"/pass", "hunter2", "*.txt", "new.arc"},
       "/pass のパスワードは暗号化するときにしか使われません。暗号化するには /bshf か /zelka_bshf を指定してください。\n",
       2},
      {{"/bshf", "*.txt", "new.arc"},
       "暗号化にはパスワードが必要です。/pass で指定するか、/gp で生成してください。\n",
       2},
      {{"/zelka_bshf", "/pass", "", "*.txt", "new.arc"},
       "暗号化にはパスワードが必要です。/pass で指定するか、/gp で生成してください。\n",
       2},
      // Options after the names are options: never a third name.
      {{"*.txt", "backup.arc", "/bshf"},
       "暗号化にはパスワードが必要です。/pass で指定するか、/gp で生成してください。\n",
       2},
  };
  for (const auto& c : kCases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const auto before = ReadTree(dir_.path());
    const ProgramResult r = RunTessarc(dir_.path(), c.args);
    EXPECT_EQ(c.message, Body(r));
    EXPECT_EQ(c.exitCode, r.exitCode);
    EXPECT_EQ(before, ReadTree(dir_.path()));
  }
}

TEST_F(CommandSafetyTest, TrailingSeparatorPacksTheDirectory) {
  const ProgramResult r = RunTessarc(dir_.path(), {"/d", "sub/", "out.arc"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_EQ(1u, ReadArchive(dir_ / "out.arc").count("sub/s.txt"));
}

TEST_F(CommandSafetyTest, GeneratedPasswordsNeedNoPasswordOption) {
  const ProgramResult r =
      RunTessarc(dir_.path(), {"/bshf", "/gp", "/l", "list.xml", "*.txt", "out.arc"});
  EXPECT_EQ(0, r.exitCode) << r.output;
}

// Every name packs and extracts: names the archive cannot hold are stored
// under stand-ins with the real name in the block; without the block
// ("/plain") each stand-in is named and counted, and the run fails. The
// lines name the files packed, by their real names.
TEST(NamesThatCannotBeStoredTest, AreStoredUnderStandInsAndComeBack) {
  TempDir dir;
  WriteFile(dir / "tree/a:b.txt", "colon");  // ordinary here
  WriteFile(dir / "tree/b\\c.txt", "backslash");
  WriteFile(dir / "tree/caf\xC3\xA9.txt", "no Shift_JIS form");
  WriteFile(dir / "tree/d.txt", "plain");
  ProgramResult r = RunTessarc(dir / "tree", {"/raw", "*", "../out.arc"});
  EXPECT_EQ(PackLines("a:b.txt", 5) + PackLines("b\\c.txt", 9) + PackLines("caf\xC3\xA9.txt", 17) +
                PackLines("d.txt", 5),
            Body(r));
  EXPECT_EQ(0, r.exitCode);
  WriteFile(dir / "x/.keep", "");
  r = RunTessarc(dir.path(), {"/x", "out.arc", "x"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_EQ((std::map<std::string, std::string>{{".keep", ""},
                                                {"a:b.txt", "colon"},
                                                {"b\\c.txt", "backslash"},
                                                {"caf\xC3\xA9.txt", "no Shift_JIS form"},
                                                {"d.txt", "plain"}}),
            ReadTree(dir / "x"));

  r = RunTessarc(dir / "tree", {"/plain", "/raw", "*", "../plain.arc"});
  const std::string tree = dir.path() + "/tree/";
  const std::string lost = " という名前で格納しました（/plain では元の名前は失われます）。\n";
  EXPECT_EQ(tree + "b\\c.txt は、名前をそのまま格納できないため、b_c.txt" + lost + tree +
                "caf\xC3\xA9.txt は、名前をそのまま格納できないため、caf_.txt" + lost +
                PackLines("a:b.txt", 5) + PackLines("b\\c.txt", 9) +
                PackLines("caf\xC3\xA9.txt", 17) + PackLines("d.txt", 5) +
                "2 個のファイルを元とは異なる名前で格納しました。\n",
            Body(r));
  EXPECT_EQ(1, r.exitCode);
}

TEST(NamesThatCannotBeStoredTest, UnreadableSubdirectoryFailsThePack) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "a");
  WriteFile(dir / "tree/locked/secret", "s");
  ASSERT_EQ(0, chmod((dir / "tree/locked").c_str(), 0));
  const ProgramResult r = RunTessarc(dir / "tree", {"/d", "*", "../out.arc"});
  EXPECT_NE(std::string::npos, r.output.find("locked/ ディレクトリを読み込めませんでした（" +
                                             SystemReason(EACCES) + "）。\n"))
      << r.output;
  EXPECT_EQ(1, r.exitCode);
}

// ---- the user's language, and the two streams ----

TEST(MessagesTest, EveryMessageHasBothTextsWithTheSameConversions) {
  // The conversions of a printf format, in order.
  auto conversions = [](const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != u'%') continue;
      size_t j = i + 1;
      while (j < text.size() &&
             std::u16string(u"0123456789.-+ #").find(text[j]) != std::u16string::npos)
        ++j;
      out += text.substr(i, j + 1 - i) + u" ";
      i = j;
    }
    return out;
  };
  for (unsigned id = 0; id < msgCount; ++id) {
    SCOPED_TRACE(id);
    const std::u16string japanese = GetMessageText(static_cast<MessageId>(id), languageJapanese);
    const std::u16string english = GetMessageText(static_cast<MessageId>(id), languageEnglish);
    EXPECT_FALSE(japanese.empty());
    EXPECT_FALSE(english.empty());
    EXPECT_EQ(conversions(japanese), conversions(english));
    // Both end their line the same way: a message, or a progress line.
    EXPECT_EQ(japanese.back(), english.back());
    EXPECT_EQ(japanese.front() == u'\n', english.front() == u'\n');
  }
}

TEST(MessagesTest, LanguageFollowsTheLocaleSettings) {
  const struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool japanese;
  } kCases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "ja_JP.UTF-8", true},
      {nullptr, nullptr, "ja", true},
      {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", true},
      {"C", nullptr, "ja_JP.UTF-8", false},
      {"", "", "ja_JP.eucJP", true},  // empty settings do not count
      {"en_GB.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", false},
      {"POSIX", nullptr, nullptr, false},
      {"jam", nullptr, nullptr, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcMessages ? c.lcMessages : "-") +
                 " " + (c.lang ? c.lang : "-"));
    EXPECT_EQ(c.japanese, platform::LocaleSettingIsJapanese(c.lcAll, c.lcMessages, c.lang));
  }
}

TEST(MessagesTest, EnglishOutsideAJapaneseLocaleAndErrorsOnStandardError) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  RunOptions options;
  options.environment = {"LC_ALL=", "LC_MESSAGES=", "LANG=C.UTF-8"};
  options.separateErrors = true;
  ProgramResult r = RunTessarcWith(dir.path(), {"*.none", "out.arc"}, options);
  EXPECT_EQ("tessarc archiver version 1.0b\nCopyright (C) 2026 tessarc developers\n\n", r.output);
  EXPECT_EQ("Nothing matches *.none.\n", r.errors);
  EXPECT_EQ(2, r.exitCode);

  options.environment = {"LC_ALL=", "LC_MESSAGES=ja_JP.UTF-8", "LANG=C"};
  r = RunTessarcWith(dir.path(), {"*.txt", "out.arc"}, options);
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ("", r.errors);
  EXPECT_NE(std::string::npos, r.output.find(PackLines("a.txt", 1))) << r.output;
}

}  // namespace
