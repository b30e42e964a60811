// End-to-end: listing and testing archives with the built tessarc, checked
// through the exact output and the exit code.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive/content_digest.h"
#include "flow_test_util.h"
#include "platform/text.h"

namespace {

// 2001-09-09 01:46:40 UTC.
constexpr int64_t kFixedTime = 1000000000;
const char kTime[] = "2001-09-09 01:46:40";

struct TreeFile {
  std::string path;  // inside the archive, with '/'
  std::string type;
  std::string data;
};

// Every encode type, an empty file, nested directories and a name in
// Japanese, in the order the list file gives them (the archive's order).
std::vector<TreeFile> EveryTypeTree() {
  return {{"a.txt", "zelka_code", Compressible(2000)},
          {"b.bin", "raw", Incompressible(100)},
          {"empty", "raw", ""},
          {"sub/c.txt", "bshf_crypt", Compressible(300)},
          {"sub/deeper/d.txt", "raw", "d"},
          {"sub/テスト.txt", "zelka_crypt", Compressible(3000)}};
}

std::string CodePage932(const std::string& text) {
  std::string out;
  EXPECT_TRUE(platform::SystemToCodePage(text.data(), text.size(), &out));
  return out;
}

// Packs the tree from a list file that gives every file its type and the
// password "pw", in dir, without extra data blocks; leaves dir/list.xml and
// dir/out.arc.
void PackEveryType(const TempDir& dir) {
  for (const TreeFile& f : EveryTypeTree()) {
    WriteFile(dir / "tree/" + f.path, f.data);
    SetFileTime(dir / "tree/" + f.path, kFixedTime);
  }
  auto file = [](const std::string& path, const std::string& type) {
    return "<file name=\"tree/" + path + "\" encoding=\"" + type + "\" password=\"pw\"/>";
  };
  // List files are code page 932 text.
  WriteFile(dir / "list.xml",
            CodePage932(file("a.txt", "zelka_code") + file("b.bin", "raw") + file("empty", "raw") +
                        "<directory name=\"sub\">" + file("sub/c.txt", "bshf_crypt") +
                        "<directory name=\"deeper\">" + file("sub/deeper/d.txt", "raw") +
                        "</directory>" + file("sub/テスト.txt", "zelka_crypt") + "</directory>"));
  const ProgramResult r = RunTessarc(dir.path(), {"/plain", "/l", "list.xml", "out.arc"});
  ASSERT_EQ(0, r.exitCode) << r.output;
}

// Stored sizes worked out from the format: raw data as it is; the cipher
// pads to whole 32-byte blocks; coded data is the coder's output; each
// encoded record ends with the 4-byte checksum.
size_t Blocks(size_t n) { return (n + 31) / 32 * 32; }

std::string Line(const std::string& plain, const std::string& stored, const std::string& type,
                 const std::string& time, const std::string& path) {
  char text[128];
  std::snprintf(text, sizeof(text), "%12s %12s %-11s %-19s ", plain.c_str(), stored.c_str(),
                type.c_str(), time.c_str());
  return text + path + "\n";
}

TEST(ExamineTest, ListShowsEveryEntryWithItsSizesTypeAndTime) {
  TempDir dir;
  PackEveryType(dir);
  const auto tree = EveryTypeTree();
  const size_t aStored = ZelkaCoded(tree[0].data).size() + 4;
  const size_t cStored = Blocks(300) + 4;
  const size_t tStored = Blocks(ZelkaCoded(tree[5].data).size()) + 4;
  const std::string expected =
      Line("2000", std::to_string(aStored), "zelka_code", kTime, "a.txt") +
      Line("100", "100", "raw", kTime, "b.bin") + Line("0", "0", "raw", kTime, "empty") +
      Line("-", "-", "-", "-", "sub/") +
      Line("300", std::to_string(cStored), "bshf_crypt", kTime, "sub/c.txt") +
      Line("-", "-", "-", "-", "sub/deeper/") + Line("1", "1", "raw", kTime, "sub/deeper/d.txt") +
      Line("3000", std::to_string(tStored), "zelka_crypt", kTime, "sub/テスト.txt");
  const size_t stored = aStored + 100 + cStored + 1 + tStored;
  char total[160];
  std::snprintf(total, sizeof(total),
                "8 個のエントリ、元のサイズ 5401 バイト、格納サイズ %zu バイト（%.1f%%）\n", stored,
                100.0 * static_cast<double>(stored) / 5401.0);
  ProgramResult r = RunTessarc(dir.path(), {"/list", "out.arc"});
  EXPECT_EQ(expected + total, Body(r));
  EXPECT_EQ(0, r.exitCode);

  // The same in English, apart from the totals.
  r = RunTessarcWith(dir.path(), {"/list", "out.arc"}, RunOptions{"", {"LC_ALL=C"}});
  std::snprintf(total, sizeof(total), "8 entries, 5401 bytes, %zu bytes stored (%.1f%%)\n", stored,
                100.0 * static_cast<double>(stored) / 5401.0);
  EXPECT_EQ(expected + total, r.output.substr(r.output.find("\n\n") + 2));

  // JSON: one object per line on standard output, the banner on standard
  // error, non-ASCII as \u escapes.
  RunOptions apart;
  apart.separateErrors = true;
  r = RunTessarcWith(dir.path(), {"/json", "out.arc"}, apart);
  const std::string time = std::string("\"") + kTime + "\"";
  auto object = [&](const std::string& path, const std::string& size, const std::string& stored,
                    const std::string& type) {
    return "{\"path\":\"" + path + "\",\"directory\":false,\"size\":" + size +
           ",\"stored\":" + stored + ",\"type\":\"" + type + "\",\"time\":" + time + "}\n";
  };
  auto directory = [](const std::string& path) {
    return "{\"path\":\"" + path +
           "\",\"directory\":true,\"size\":null,\"stored\":null,\"type\":null,\"time\":null}\n";
  };
  EXPECT_EQ(
      object("a.txt", "2000", std::to_string(aStored), "zelka_code") +
          object("b.bin", "100", "100", "raw") + object("empty", "0", "0", "raw") +
          directory("sub/") + object("sub/c.txt", "300", std::to_string(cStored), "bshf_crypt") +
          directory("sub/deeper/") + object("sub/deeper/d.txt", "1", "1", "raw") +
          object("sub/\\u30c6\\u30b9\\u30c8.txt", "3000", std::to_string(tStored), "zelka_crypt"),
      r.output);
  EXPECT_EQ(kBanner, r.errors);
  EXPECT_EQ(0, r.exitCode);
}

// What a block holds shows in the listing: the mode, the real name in the
// path (characters the console's code page lacks as '?', exact in JSON),
// a link's target, the time in UTC to the nanosecond and the stand-in a
// real name is stored under.
TEST(ExamineTest, ListShowsModesRealNamesAndLinkTargets) {
  TempDir dir;
  WriteFile(dir / "tree/script.sh", "#!/bin/sh\n");
  ASSERT_EQ(0, chmod((dir / "tree/script.sh").c_str(), 0750));
  WriteFile(dir / "tree/caf\xC3\xA9", "x");
  ASSERT_EQ(0, chmod((dir / "tree/caf\xC3\xA9").c_str(), 0600));
  ASSERT_EQ(0, symlink("script.sh", (dir / "tree/run").c_str()));
  const timespec times[2] = {{kFixedTime, 5}, {kFixedTime, 5}};
  for (const char* name : {"script.sh", "caf\xC3\xA9", "run"}) {
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / "tree/" + name).c_str(), times, AT_SYMLINK_NOFOLLOW));
  }
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"*", "../out.arc"}).exitCode);

  // The owner is this process's user, by name where it has one.
  const struct passwd* user = getpwuid(geteuid());
  const struct group* group = getgrgid(getegid());
  const std::string owner =
      (user != nullptr ? std::string(user->pw_name) : std::to_string(geteuid())) + "/" +
      (group != nullptr ? std::string(group->gr_name) : std::to_string(getegid()));
  const RunOptions english{"", {"LC_ALL=C", "TZ=UTC"}};
  ProgramResult r = RunTessarcWith(dir.path(), {"/list", "out.arc"}, english);
  EXPECT_EQ(Line("1", "1", "raw", kTime, "-rw------- " + owner + " caf\xC3\xA9") +
                Line("9", "9", "raw", "-", "lrwxrwxrwx " + owner + " run -> script.sh") +
                Line("10", "10", "raw", kTime, "-rwxr-x--- " + owner + " script.sh") +
                "3 entries, 20 bytes, 20 bytes stored (100.0%)\n",
            r.output.substr(r.output.find("\n\n") + 2));
  EXPECT_EQ(0, r.exitCode);

  RunOptions json = english;
  json.separateErrors = true;
  r = RunTessarcWith(dir.path(), {"/json", "out.arc"}, json);
  // A link's fileTime stays empty, as a directory's: its time is the
  // block's alone.
  auto object = [](const std::string& path, const std::string& size, const std::string& time,
                   const std::string& mode, const std::string& more) {
    return "{\"path\":\"" + path + "\",\"directory\":false,\"size\":" + size +
           ",\"stored\":" + size + ",\"type\":\"raw\",\"time\":" + time + ",\"mode\":\"" + mode +
           "\",\"modified\":\"2001-09-09T01:46:40.000000005Z\"" + more + "}\n";
  };
  const std::string time = std::string("\"") + kTime + "\"";
  std::string ids =
      ",\"uid\":" + std::to_string(geteuid()) + ",\"gid\":" + std::to_string(getegid());
  if (user != nullptr) ids += ",\"user\":\"" + std::string(user->pw_name) + "\"";
  if (group != nullptr) ids += ",\"group\":\"" + std::string(group->gr_name) + "\"";
  auto digest = [](const std::string& data) {
    char text[24];
    std::snprintf(text, sizeof(text), "%016llx",
                  static_cast<unsigned long long>(DigestOf(data.data(), data.size())));
    return ",\"digest\":\"" + std::string(text) + "\"";
  };
  EXPECT_EQ(
      object("caf\\u00e9", "1", time, "0100600", ",\"storedName\":\"caf_\"" + ids + digest("x")) +
          object("run", "9", "null", "0120777", ",\"link\":\"script.sh\"" + ids) +
          object("script.sh", "10", time, "0100750", ids + digest("#!/bin/sh\n")),
      r.output);
  EXPECT_EQ(0, r.exitCode);
}

// A subdirectory whose directory record cannot be read is named; the rest
// is listed, and the listing fails.
TEST(ExamineTest, ListGoesAsFarAsTheDirectoriesCanBeRead) {
  TempDir dir;
  PackEveryType(dir);
  std::string bytes = ReadFile(dir / "out.arc");
  const size_t root = bytes.find("DirEntry");
  const size_t sub = bytes.find("DirEntry", root + 1);
  const size_t deeper = bytes.find("DirEntry", sub + 1);
  ASSERT_NE(std::string::npos, deeper);
  bytes[deeper] = 'X';  // sub/deeper's level
  WriteFile(dir / "damaged.arc", bytes);
  const ProgramResult r = RunTessarc(dir.path(), {"/list", "damaged.arc"});
  const std::string body = Body(r);
  EXPECT_NE(
      std::string::npos,
      body.find(
          " sub/deeper/\nsub/deeper/ ディレクトリを読み込めませんでした。その中身はここまでです。\n"))
      << body;
  EXPECT_NE(std::string::npos, body.find(" sub/テスト.txt\n7 個のエントリ")) << body;
  EXPECT_EQ(1, r.exitCode);

  // An archive that cannot be opened says why, as extraction does.
  WriteFile(dir / "text.txt", "no archive at all");
  const ProgramResult none = RunTessarc(dir.path(), {"/list", "text.txt"});
  EXPECT_EQ("text.txt は tessarc のアーカイブではありません。\n", Body(none));
  EXPECT_EQ(2, none.exitCode);
}

TEST(ExamineTest, TestVerifiesEveryFileWithTheirPasswords) {
  TempDir dir;
  PackEveryType(dir);
  const struct {
    std::vector<std::string> args;
    std::string output;
    int exitCode;
  } kCases[] = {
      {{"/test", "/l", "list.xml", "out.arc"},
       "検査の結果 : 正常 3 個、チェックサムなし 5 個（ダイジェストのない生データとディレクトリは検査できません）、異常 0 個\n",
       0},
      {{"/test", "/pass", "pw", "out.arc"},
       "検査の結果 : 正常 3 個、チェックサムなし 5 個（ダイジェストのない生データとディレクトリは検査できません）、異常 0 個\n",
       0},
      // The coded file has no password to get wrong.
      {{"/test", "/pass", "wrong", "out.arc"},
       "sub/c.txt : データが正しくありません。パスワードが間違えている可能性があります。\n"
       "sub/テスト.txt : データが正しくありません。パスワードが間違えている可能性があります。\n"
       "検査の結果 : 正常 1 個、チェックサムなし 5 個（ダイジェストのない生データとディレクトリは検査できません）、異常 2 個\n",
       1},
  };
  for (const auto& c : kCases) {
    for (const char* threads : {"1", "3"}) {
      std::vector<std::string> args = {"/j", threads};
      args.insert(args.end(), c.args.begin(), c.args.end());
      SCOPED_TRACE(c.args[2] + std::string(" /j ") + threads);
      const auto before = ReadTree(dir.path());
      const ProgramResult r = RunTessarc(dir.path(), args);
      EXPECT_EQ(c.output, Body(r));
      EXPECT_EQ(c.exitCode, r.exitCode);
      EXPECT_EQ(before, ReadTree(dir.path()));  // nothing written
    }
  }
  const ProgramResult english =
      RunTessarcWith(dir.path(), {"/test", "/pass", "pw", "out.arc"}, RunOptions{"", {"LC_ALL=C"}});
  EXPECT_EQ(
      "Tested: 3 verified, 5 without a checksum (directories and raw files without a digest cannot be verified), 0 failed.\n",
      english.output.substr(english.output.find("\n\n") + 2));
}

// One damaged file among many is named with its path; every other file is
// still verified.
TEST(ExamineTest, TestGoesOnAfterADamagedFile) {
  TempDir dir;
  std::map<std::string, std::string> files = WriteTwentyFourFiles(dir / "tree");
  const ProgramResult packed = RunTessarc(dir / "tree", {"/d", "*", "../out.arc"});
  ASSERT_EQ(0, packed.exitCode) << packed.output;
  std::string bytes = ReadFile(dir / "out.arc");
  DamageCodedFile(bytes, files["sub/f117"]);
  WriteFile(dir / "out.arc", bytes);
  for (const char* threads : {"1", "2", "4"}) {
    SCOPED_TRACE(threads);
    const ProgramResult r = RunTessarc(dir.path(), {"/test", "/j", threads, "out.arc"});
    EXPECT_EQ(
        "sub/f117 : データが壊れています。\n"
        "検査の結果 : 正常 23 個、チェックサムなし 1 個（ダイジェストのない生データとディレクトリは検査できません）、異常 1 個\n",
        Body(r));
    EXPECT_EQ(1, r.exitCode);
  }
}

}  // namespace
