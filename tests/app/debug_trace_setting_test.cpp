// End-to-end: the library's diagnostics reach standard error only when the
// setting TESSARC_DEBUG_TRACE is 1, and only from a debug build; otherwise
// standard error holds the program's own messages and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "archive/archive_format.h"
#include "flow_test_util.h"
#include "tests/archive/archive_test_util.h"

namespace {

// An archive whose writer never closed it (its root length is 0): the
// reader traces why, the program refuses the archive by name.
constexpr char kRefusal[] =
    "cut.arc は書き出しが途中で終わったアーカイブのため、展開できません。\n";
constexpr char kTrace[] = "アーカイブは完結していません（書き出しが途中で終わっています）。\n";

ProgramResult ExtractWith(const TempDir& dir, const std::string& setting) {
  RunOptions options;
  options.separateErrors = true;
  options.environment = {"TESSARC_DEBUG_TRACE=" + setting};
  return RunTessarcWith(dir.path(), {"/x", "cut.arc", "x"}, options);
}

TEST(DebugTraceSettingTest, TracesReachStandardErrorOnlyWhenAskedFor) {
  TempDir dir;
  archive_test::Bytes bytes = archive_test::ArchiveBytes(
      {archive_test::File("a.txt", encodeZelkaCode, archive_test::MakeData(100, 1))});
  std::fill(bytes.begin() + 56, bytes.begin() + 64, 0);  // the root length
  std::ofstream(dir / "cut.arc", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));

  for (const char* setting : {"0", "", "yes", "1 "}) {
    SCOPED_TRACE(std::string("TESSARC_DEBUG_TRACE=") + setting);
    const ProgramResult r = ExtractWith(dir, setting);
    EXPECT_EQ(kRefusal, r.errors);
    EXPECT_EQ(2, r.exitCode);
  }

  const ProgramResult r = ExtractWith(dir, "1");
#ifdef NDEBUG
  EXPECT_EQ(kRefusal, r.errors);  // a release build traces nothing
#else
  EXPECT_EQ(std::string(kTrace) + kRefusal, r.errors);
#endif
  EXPECT_EQ(2, r.exitCode);
  EXPECT_TRUE(ReadTree(dir / "x").empty());
}

}  // namespace
