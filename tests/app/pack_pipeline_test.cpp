// The pack's workers hand results over strictly in the plan's order.
#include "app/pack_pipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "archive/archive_format.h"
#include "archive/file_list.h"
#include "flow_test_util.h"

namespace {

// File i holds 100 + i bytes, so three files are 100, 101 and 102 bytes long and a result's total
// tells which file it came from. The vector owns the items; the tests hand the pipeline bare
// pointers into it, so it is declared before the pipeline and outlives it.
std::vector<std::unique_ptr<EFileListItem>> Items(const TempDir& dir, unsigned count) {
  std::vector<std::unique_ptr<EFileListItem>> items;
  for (unsigned i = 0; i < count; ++i) {
    const std::string path = dir / ("f" + std::to_string(i));
    WriteFile(path, std::string(100 + i, 'a'));
    auto item = std::make_unique<EFileListItem>();
    item->path = path.c_str();
    item->encodeType = encodeZelkaCode;
    items.push_back(std::move(item));
  }
  return items;
}

// Sets just the large-file limit and leaves the other rules at their defaults.
CodingRules Rules(uint64_t largeFile) {
  CodingRules rules;
  rules.largeFile = largeFile;
  return rules;
}

TEST(PackPipelineTest, ResultsComeInOrderAndOutOfOrderIsAnInternalError) {
  TempDir dir;
  auto items = Items(dir, 3);
  std::vector<EFileListItem*> pointers;
  for (auto& item : items) pointers.push_back(item.get());
  const std::vector<uint64_t> sizes = {100, 101, 102};
  const std::vector<std::string> paths = {"f0", "f1", "f2"};
  {
    // The limit of 1000 lies above all three sizes, so no file is turned away as too large.
    PackPipeline pipeline(pointers, sizes, paths, 3, Rules(1000));
    ASSERT_TRUE(pipeline.HasWorkers());
    for (size_t job = 0; job < 3; ++job) {
      const CodedFile& coded = pipeline.Take(job);
      EXPECT_EQ(CodedFile::coded, coded.outcome);
      EXPECT_EQ(100 + job, coded.total);
    }
  }
  // A death test runs its statement in a child process, so the pipeline is built inside it. Asking
  // for job 1 while job 0 has not been taken must end that process with this message.
  EXPECT_DEATH(
      {
        PackPipeline pipeline(pointers, sizes, paths, 2, Rules(1000));
        (void)pipeline.Take(1);
      },
      "internal error: a coded file taken out of order");
}

// A file that grew past the large-file size is left to the flow; one that
// vanished comes back with the system's reason.
TEST(PackPipelineTest, GrownAndVanishedFilesAreToldApart) {
  TempDir dir;
  auto items = Items(dir, 2);
  // The file goes after its item was made, so the pipeline still gets a path that no longer opens.
  ASSERT_EQ(0, std::remove((dir / "f1").c_str()));
  {
    std::vector<EFileListItem*> pointers = {items[0].get(), items[1].get()};
    const std::vector<std::string> paths = {"f0", "f1"};
    // Both planned sizes exceed the limit of 50, yet the second outcome below is unreadable, not
    // too large: a missing file is told apart whatever size was planned for it.
    PackPipeline pipeline(pointers, {100, 101}, paths, 2, Rules(50));
    EXPECT_EQ(CodedFile::tooLarge, pipeline.Take(0).outcome);
    const CodedFile& vanished = pipeline.Take(1);
    EXPECT_EQ(CodedFile::unreadable, vanished.outcome);
    EXPECT_FALSE(vanished.reason.empty());
  }
}

}  // namespace
