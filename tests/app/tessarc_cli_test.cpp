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
    "\t/seal            : 認証付き暗号で封印してアーカイブ化します（安全な暗号）\n"
    "\t/zelka_seal      : 圧縮して認証付き暗号で封印してアーカイブ化します\n"
    "\t/zelka2_seal     : 高圧縮 (ZELKA2) して認証付き暗号で封印してアーカイブ化します\n"
    "\t/passfile <file> : パスワードをファイルの最初の行から読みます\n"
    "\t/time            : 圧縮・展開に要した時間を計測します。\n"
    "\t/q               : エラーと警告だけを表示します（バナーも表示しません）\n"
    "\t/v               : ファイルごとの詳細と、最後にまとめを表示します\n"
    "\t/paths           : パターンのディレクトリをアーカイブ内のパスとして残します\n"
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
    "\t/best            : 時間をかけて、より小さく圧縮します\n"
    "\n"
    "source-file;\n"
    "　アーカイブファイル名、又はアーカイブ化するファイル名を指定します。\n"
    "　アーカイブ化の際には、ワールドカードを使用できます。\n"
    "　アーカイブ化の際に /l を指定していると、リストファイルを使ってアーカイブ化します。\n"
    "\n"
    "destination;\n"
    "　ファイルの展開先ディレクトリ、又はアーカイブファイル名を指定します。\n"
    "\n";

const char kNoOutput[] = "出力ファイル名が指定されていません。\n";
const char kNoInput[] = "入力ファイル名が指定されていません。\n";
const char kTooMany[] =
    "引数が多すぎます。シェルがワイルドカードを展開した可能性があります。パターンは '*.txt' のように引用符で囲んでください。\n";
std::string Unknown(const std::string& option) {
  return option + " は不明なオプションです。/? で書式を確認してください。\n";
}
std::string NeedsValue(const std::string& option) {
  return option + " オプションには値が必要です。/? で書式を確認してください。\n";
}
std::string BadValue(const std::string& option) {
  return option + " オプションの値が不正です。/? で書式を確認してください。\n";
}
std::string NoDestinationAfter(const std::string& source) {
  return source +
         " の後に出力先（アーカイブファイル名、又は展開先ディレクトリ）が指定されていません。\n";
}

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
      {{}, kNoOutput, 2},
      {{"/?"}, kUsage, 0},
      {{"/?", "/x"}, kUsage, 0},
      {{"/?", "/bogus"}, Unknown("/bogus"), 2},
      {{"/P", "a", "b"}, Unknown("/P"), 2},
      {{"/Raw", "a", "b"}, Unknown("/Raw"), 2},
      {{"/pass"}, NeedsValue("/pass"), 2},
      {{"/x", "/l"}, NeedsValue("/l"), 2},
      {{"a"}, NoDestinationAfter("a"), 2},
      {{"/x", "/l", "list.xml", "dir"}, NoDestinationAfter("dir"), 2},
      // A second "/" makes a path, and so does a name that exists; "--"
      // lets any other one-component path through.
      {{"/home/u/a.arc"}, NoDestinationAfter("/home/u/a.arc"), 2},
      {{"/tmp"}, NoDestinationAfter("/tmp"), 2},
      {{"/out.arc"}, Unknown("/out.arc"), 2},
      {{"--", "/out.arc"}, NoDestinationAfter("/out.arc"), 2},
      {{"/x", "--"}, kNoInput, 2},
      // What users of other archivers type: never a pattern, never an
      // archive replaced.
      {{"-x", "backup.arc", "restore"}, Unknown("-x"), 2},
      {{"--list", "backup.arc"}, Unknown("--list"), 2},
      {{"x", "backup.arc", "restore"}, kTooMany, 2},
      {{"-h"}, kUsage, 0},
      {{"--help", "a"}, kUsage, 0},
      {{"--version"}, "", 0},
      // "/j" takes a count of 1 to 256.
      {{"/j", "2", "a"}, NoDestinationAfter("a"), 2},
      {{"/j", "256", "a"}, NoDestinationAfter("a"), 2},
      {{"/j"}, NeedsValue("/j"), 2},
      {{"/j", "0", "a", "b"}, BadValue("/j"), 2},
      {{"/j", "257", "a", "b"}, BadValue("/j"), 2},
      {{"/j", "2x", "a", "b"}, BadValue("/j"), 2},
      {{"/j", "", "a", "b"}, BadValue("/j"), 2},
  };
  for (const Case& c : cases) ExpectRun(c);
}

// Every name the system can hold comes through, and is shown as it is; only
// a password needs its Shift_JIS bytes.
TEST(TessarcCommandLineTest, ArgumentsOutsideCodePage932ComeThrough) {
  const std::string kPassword =
      "/pass のパスワードに、シフトJISで表せない文字が含まれています（暗号はシフトJISのバイトを使います）。\n";
  const Case cases[] = {
      {{"\xF0\x9F\x98\x80.arc"}, NoDestinationAfter("\xF0\x9F\x98\x80.arc"), 2},  // an emoji
      {{"caf\xC3\xA9"}, NoDestinationAfter("caf\xC3\xA9"), 2},
      {{"bad\xFF"}, NoDestinationAfter("bad\\xFF"), 2},  // not UTF-8: shown escaped
      {{"テスト.arc"}, NoDestinationAfter("テスト.arc"), 2},
      {{"/pass", "\xFF\xFE", "a", "b"}, kPassword, 2},
      {{"/pass", "p\xC3\xA9", "a", "b"}, kPassword, 2},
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
      {{"a", "b"}, packed, 2},
      {{"/x", "a", "b"}, "a ファイルを開けませんでした" + missing, 2},
      {{"a", "b", "/x"}, "a ファイルを開けませんでした" + missing, 2},  // options stand anywhere
      {{"/x", "/p", "a", "b"}, packed, 2},
      {{"/p", "/l", "list.xml", "/home/u/a.arc"}, "list.xml を開けませんでした" + missing, 2},
      {{"/x", "--", "/a.arc", "/out"}, "/a.arc ファイルを開けませんでした" + missing, 2},
  };
  for (const Case& c : cases) ExpectRun(c);
}

}  // namespace
