// The pack's plan: what a walk or a list file turns into, step by step,
// before anything is written.
#include "app/pack_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/pack_flow.h"
#include "archive/file_list.h"
#include "flow_test_util.h"

namespace {

// The steps as words: "file <stored name> memory <job>" or "... streamed",
// "link <name>", "enter <path>", "leave", "refuse <message> <subject>".
std::vector<std::string> Describe(const PackPlan& plan) {
  // The step's kind decides what its index refers to: a level path, a job, a copy or a refusal.
  // Reading it against the wrong list would give a wrong name or run past the end.
  std::vector<std::string> out;
  for (const PackStep& step : plan.steps) {
    switch (step.kind) {
      case PackStep::enterLevel:
        out.push_back("enter " + plan.levelPaths[step.index]);
        break;
      case PackStep::leaveLevel:
        out.push_back("leave");
        break;
      case PackStep::storeLink:
        out.push_back(std::string("link ") + step.item->GetStoredName());
        break;
      case PackStep::storeFile:
        // The index is printed as a job number for in-memory files only; a streamed file has no
        // job.
        out.push_back(std::string("file ") + step.item->GetStoredName() +
                      (step.inMemory ? " memory " + std::to_string(step.index) : " streamed"));
        break;
      case PackStep::copyRecord:
        out.push_back("copy " + plan.copies[step.index].name);
        break;
      case PackStep::report: {
        const Failure& refusal = plan.refusals[step.index];
        const std::string subject = refusal.subject;
        // Drops the folders, since the temporary directory is part of the subject. Without a slash
        // the search gives npos, and npos + 1 wraps to 0, which keeps the whole subject.
        out.push_back("refuse " + std::to_string(refusal.message) + " " +
                      subject.substr(subject.find_last_of('/') + 1));
        break;
      }
    }
  }
  return out;
}

// Keeps the order of the list, so a comparison checks the sorting of a level as well as its
// content.
std::string EntryNames(const EEntryList& entries) {
  std::string names;
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    names += (i == 0 ? "" : " ") + std::string(entries[i]->GetName());
  }
  return names;
}

TEST(PackPlanTest, WalkBecomesEntriesAndSteps) {
  TempDir dir;
  WriteFile(dir / "tree/A.TXT", "upper");
  WriteFile(dir / "tree/a.txt", "lower");
  WriteFile(dir / "tree/big.bin", std::string(200, 'b'));
  WriteFile(dir / "tree/d1/x.txt", "x");
  WriteFile(dir / "tree/d1/skip.o", "excluded");
  WriteFile(dir / "tree/huge", "");
  // Extends the empty file to 4294967296 bytes, one more than 32 bits can hold, without writing
  // any data.
  ASSERT_EQ(0, truncate((dir / "tree/huge").c_str(), 0x100000000LL));
  ASSERT_EQ(0, symlink("a.txt", (dir / "tree/link").c_str()));
  ArchiverOptions options;
  // The pattern starts inside the tree, so stored paths are relative to it: the subfolder is
  // entered as "d1/", not "tree/d1/".
  options.source = (dir / "tree/*").c_str();
  options.destination = (dir / "out.arc").c_str();
  options.includeSubdirs = true;
  options.excludes = {"*.o"};
  // With a limit of 100, the 200 bytes of big.bin are streamed while the files of five bytes and
  // one byte are coded in memory.
  options.largeFile = 100;
  PackFlow flow(options);
  EFileList list;
  PackPlan plan;
  ASSERT_EQ(resultSuccess, flow.MakePlan(list, plan));
  // Job numbers run on across levels and count in-memory files alone: big.bin takes none, so x.txt
  // in d1 gets 2.
  const std::vector<std::string> expected = {
      "file A.TXT memory 0",
      "file a~1.txt memory 1",  // the archive folds a to z: a stand-in
      "file big.bin streamed",
      "enter d1/",
      "file x.txt memory 2",
      "leave",
      "file huge streamed",  // 4 GiB: streamed like any large file
      "link link",
  };
  EXPECT_EQ(expected, Describe(plan));
  // Two levels but a single enter step: the top level is where the steps begin and is never
  // entered.
  ASSERT_EQ(2u, plan.levels.size());
  EXPECT_EQ("A.TXT a~1.txt big.bin d1 huge link", EntryNames(*plan.levels[0]));
  EXPECT_EQ("x.txt", EntryNames(*plan.levels[1]));
  ASSERT_EQ(3u, plan.jobItems.size());
  // One size per job, in job order: "upper" and "lower" have five bytes each, "x" has one.
  EXPECT_EQ((std::vector<uint64_t>{5, 5, 1}), plan.jobSizes);
}

// Every level's path is its own, however many levels follow it.
TEST(PackPlanTest, LevelPathsOfADeepAndWideTree) {
  TempDir dir;
  std::vector<std::string> expected;
  // Each round adds one folder with three inside it, so 20 rounds give 80 levels whose paths must
  // all stay intact while the plan grows.
  for (int i = 0; i < 20; ++i) {
    const std::string top = "directory-with-a-long-name-" + std::to_string(i);
    expected.push_back(top + "/");
    for (const char* inner : {"a", "b", "c"}) {
      WriteFile(dir / ("tree/" + top + "/" + inner + "/f"), "f");
      expected.push_back(top + "/" + inner + "/");
    }
  }
  // Both sides are sorted because the order of the walk is not the point here; a lost, doubled or
  // damaged path still makes the vectors differ.
  std::sort(expected.begin(), expected.end());
  ArchiverOptions options;
  options.source = (dir / "tree/*").c_str();
  options.destination = (dir / "out.arc").c_str();
  options.includeSubdirs = true;
  PackFlow flow(options);
  EFileList list;
  PackPlan plan;
  ASSERT_EQ(resultSuccess, flow.MakePlan(list, plan));
  std::vector<std::string> entered;
  for (const PackStep& step : plan.steps) {
    if (step.kind == PackStep::enterLevel) entered.push_back(plan.levelPaths[step.index]);
  }
  std::sort(entered.begin(), entered.end());
  EXPECT_EQ(expected, entered);
}

// A list file's items: an excluded first item and a missing one leave the
// later directories whole.
TEST(PackPlanTest, ListFileItemsThatAreLeftOut) {
  TempDir dir;
  WriteFile(dir / "a.txt", "excluded");
  WriteFile(dir / "d1/x.txt", "x");
  WriteFile(dir / "d2/y.txt", "y");
  // The file names are full paths on disk, while the directory names are those stored in the
  // archive, hence "enter d1/" below.
  WriteFile(dir / "list.xml", "<file name=\"" + (dir / "a.txt") + "\"/><file name=\"" +
                                  (dir / "gone.txt") + "\"/><directory name=\"d1\"><file name=\"" +
                                  (dir / "d1/x.txt") +
                                  "\"/></directory><directory name=\"d2\"><file name=\"" +
                                  (dir / "d2/y.txt") + "\"/></directory>");
  ArchiverOptions options;
  options.listFile = (dir / "list.xml").c_str();
  options.destination = (dir / "out.arc").c_str();
  // The pattern is a bare name and still excludes the item, though the list gives its full path.
  options.excludes = {"a.txt"};
  PackFlow flow(options);
  EFileList list;
  PackPlan plan;
  // A missing file does not fail the planning; it becomes a refusal step and the rest is planned
  // as usual.
  ASSERT_EQ(resultSuccess, flow.MakePlan(list, plan));
  // The excluded a.txt leaves no step at all, the missing gone.txt leaves a refusal, and neither
  // uses up a job number: x.txt still gets 0.
  const std::vector<std::string> expected = {
      "refuse " + std::to_string(msgPackCannotOpenBecause) + " gone.txt",
      "enter d1/",
      "file x.txt memory 0",
      "leave",
      "enter d2/",
      "file y.txt memory 1",
      "leave",
  };
  EXPECT_EQ(expected, Describe(plan));
  // Neither of the items left out may appear among the top level's entries.
  EXPECT_EQ("d1 d2", EntryNames(*plan.levels[0]));
}

}  // namespace
