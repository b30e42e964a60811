// End-to-end: runs the built tessarc and compares its exact output bytes
// (UTF-8 on this system) and exit codes.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "flow_test_util.h"
#include "program_runner.h"

namespace {

const char kUsage[] =
    "書式 : tessarc [options] [<source-file>] <destination>\n"
    "\n"
    "options;\n"
    "\t/p               : アーカイブ化します\n"
    "\t/x               : アーカイブを展開します\n"
    "\t/r               : 自動的に圧縮を無効化しない\n"
    "\t/pass <password> : パスワードを設定します\n"
    "\t/gp              : アーカイブ化の際、自動的にパスワードを生成します\n"
    "\t/l <list-file>   : リストファイルを指定します\n"
    "\t/d               : サブディレクトリもアーカイブ化します\n"
    "\t/raw             : 生データのままアーカイブ化します\n"
    "\t/zelka           : 圧縮してアーカイブ化します\n"
    "\t/bshf            : 暗号化してアーカイブ化します\n"
    "\t/zelka_bshf      : 圧縮＆暗号化してアーカイブ化します\n"
    "\t/zelka2          : 高圧縮 (ZELKA2) してアーカイブ化します\n"
    "\t/time            : 圧縮・展開に要した時間を計測します。\n"
    "\t/j <count>       : 同時に処理するファイルの数を指定します（既定はプロセッサの数）\n"
    "\t/list            : アーカイブの中身を一覧表示します\n"
    "\t/json            : 一覧を一行に一つの JSON オブジェクトで表示します\n"
    "\t/test            : 展開せずに、すべてのファイルを検査します\n"
    "\t/ex <pattern>    : この名前のファイルとディレクトリをアーカイブ化しません（複数可）\n"
    "\t/keep            : 展開の際、既にあるファイルを上書きしません\n"
    "\t/salvage         : 展開の際、壊れたファイルがあっても残りを展開します\n"
    "\t<path>...        : 展開の際、アーカイブ内のパスで展開するものを選びます\n"
    "\t/plain           : 付加情報（属性・時刻・リンク・元の名前）なしでアーカイブ化します\n"
    "\t/follow          : シンボリックリンクの指す先をアーカイブ化します\n"
    "\t/numeric         : 展開の際、所有者を名前ではなく番号で復元します\n"
    "\t/noattr          : 拡張属性（ACL を含む）をアーカイブ化・復元しません\n"
    "\t/u               : 既存のアーカイブを更新します（変わっていないファイルはそのまま写します）\n"
    "\t/sync            : /u の際、なくなったファイルのエントリを削除します\n"
    "\t/delete <archive> <path>... : アーカイブからエントリを削除します\n"
    "\t-                : アーカイブ名の代わりに標準出力（アーカイブ化）・標準入力（展開）を使います\n"
    "\n"
    "source-file;\n"
    "　アーカイブファイル名、又はアーカイブ化するファイル名を指定します。\n"
    "　アーカイブ化の際には、ワールドカードを使用できます。\n"
    "　アーカイブ化の際に /l を指定していると、リストファイルを使ってアーカイブ化します。\n"
    "\n"
    "destination;\n"
    "　ファイルの展開先ディレクトリ、又はアーカイブファイル名を指定します。\n"
    "\n";

const char kSyntax[] = "書式が不正です。/? で書式を確認してください。\n";
const char kNoOutput[] = "出力ファイル名が指定されていません。\n";
const char kNoInput[] = "入力ファイル名が指定されていません。\n";
const char kTooMany[] =
    "引数が多すぎます。シェルがワイルドカードを展開した可能性があります。パターンは '*.txt' のように引用符で囲んでください。\n";

struct Case {
  std::vector<std::string> args;
  std::string output;  // after the banner
  int exitCode;
};

// Runs in an empty directory of its own, so that a flow the options start
// finds nothing and leaves nothing behind.
void ExpectRun(const Case& c) {
  std::string line;
  for (const std::string& a : c.args) line += " '" + a + "'";
  SCOPED_TRACE("tessarc" + line);
  TempDir dir;
  const ProgramResult r = RunTessarc(dir.path(), c.args);
  EXPECT_EQ(std::string(kBanner) + c.output, r.output);
  EXPECT_EQ(c.exitCode, r.exitCode);
}

TEST(TessarcCommandLineTest, UsageAndCommandLineErrors) {
  const Case cases[] = {
      {{}, kNoOutput, 1},
      {{"/?"}, kUsage, 0},
      {{"/?", "/x"}, kUsage, 0},
      {{"/?", "/bogus"}, kSyntax, 1},
      {{"/P", "a", "b"}, kSyntax, 1},
      {{"/Raw", "a", "b"}, kSyntax, 1},
      {{"/pass"}, kSyntax, 1},
      {{"/x", "/l"}, kSyntax, 1},
      {{"a"}, kNoInput, 1},
      {{"/x", "/l", "list.xml", "dir"}, kNoInput, 1},
      // A second "/" makes a path; "--" lets a one-component path through.
      {{"/home/u/a.arc"}, kNoInput, 1},
      {{"/tmp"}, kSyntax, 1},
      {{"/out.arc"}, kSyntax, 1},
      {{"--", "/out.arc"}, kNoInput, 1},
      {{"/x", "--"}, kNoOutput, 1},
      // What users of other archivers type: never a pattern, never an
      // archive replaced.
      {{"-x", "backup.arc", "restore"}, kSyntax, 1},
      {{"--list", "backup.arc"}, kSyntax, 1},
      {{"x", "backup.arc", "restore"}, kTooMany, 1},
      {{"-h"}, kUsage, 0},
      {{"--help", "a"}, kUsage, 0},
      {{"--version"}, "", 0},
      // "/j" takes a count of 1 to 256.
      {{"/j", "2", "a"}, kNoInput, 1},
      {{"/j", "256", "a"}, kNoInput, 1},
      {{"/j"}, kSyntax, 1},
      {{"/j", "0", "a", "b"}, kSyntax, 1},
      {{"/j", "257", "a", "b"}, kSyntax, 1},
      {{"/j", "2x", "a", "b"}, kSyntax, 1},
      {{"/j", "", "a", "b"}, kSyntax, 1},
  };
  for (const Case& c : cases) ExpectRun(c);
}

TEST(TessarcCommandLineTest, ArgumentsOutsideCodePage932AreRefused) {
  const Case cases[] = {
      {{"\xF0\x9F\x98\x80.arc"},  // an emoji
       "1 番目の引数に、シフトJISで表せない文字が含まれています。\n",
       1},
      {{"/pass", "\xFF\xFE", "a", "b"},  // not UTF-8 at all
       "2 番目の引数に、シフトJISで表せない文字が含まれています。\n",
       1},
      // Japanese that code page 932 holds passes.
      {{"テスト.arc"}, kNoInput, 1},
  };
  for (const Case& c : cases) ExpectRun(c);
}

// In an empty directory packing a pattern finds nothing, packing from a list
// file and extracting fail at their input: the output shows which flow the
// options chose.
TEST(TessarcCommandLineTest, OptionsChooseTheFlow) {
  const std::string packed = "a に一致するファイルがありません。\n";
  const std::string missing = "（" + SystemReason(ENOENT) + "）。\n";
  const Case cases[] = {
      {{"a", "b"}, packed, 1},
      {{"/x", "a", "b"}, "a ファイルを開けませんでした" + missing, 1},
      {{"a", "b", "/x"}, kTooMany, 1},  // after "a" nothing is an option
      {{"/x", "/p", "a", "b"}, packed, 1},
      {{"/p", "/l", "list.xml", "/home/u/a.arc"}, "list.xml を開けませんでした" + missing, 1},
      {{"/x", "--", "/a.arc", "/out"}, "/a.arc ファイルを開けませんでした" + missing, 1},
  };
  for (const Case& c : cases) ExpectRun(c);
}

}  // namespace
