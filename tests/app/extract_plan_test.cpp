// The plan of extraction and test (app/extract_plan.h) for small crafted
// archives, the order in which a flow takes the workers' results, and
// threaded runs against single-threaded ones.
#include "app/extract_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/archive_reading.h"
#include "app/options.h"
#include "archive/entry_extra.h"
#include "flow_test_util.h"
#include "tests/archive/archive_test_util.h"

namespace {

using archive_test::Block;
using archive_test::Bytes;
using archive_test::Directory;
using archive_test::File;
using archive_test::Link;
using archive_test::Node;
using archive_test::RealName;
using archive_test::WithExtra;

Node Text(const std::string& name, uint32_t encodeType = encodeRaw) {
  return File(name, encodeType, Bytes(name.begin(), name.end()));
}

// Root entries: a coded file; "ab" renamed ".."; "k1" and "k2" renamed to
// one name; two files whose blocks give the same real name; a link; "nr"
// without a record; then d/ (x.txt, e/ (y.txt)) and f/ (z.txt).
Bytes CraftedArchive() {
  Bytes bytes = archive_test::ArchiveBytes({
      Text("a.txt", encodeZelkaCode),
      Text("ab"),
      Text("k1"),
      Text("k2"),
      WithExtra(Text("r1"), RealName("same")),
      WithExtra(Text("r2"), RealName("same")),
      WithExtra(Text("ln"), Link("target")),
      Text("nr"),
      Directory("d", {Text("x.txt", encodeZelkaCode), Directory("e", {Text("y.txt")})}),
      Directory("f", {Text("z.txt")}),
  });
  archive_test::RenameRootEntry(&bytes, 1, "..");
  archive_test::RenameRootEntry(&bytes, 3, "k1");
  const auto entries = archive_test::ParseDirEntry(bytes, archive_test::RecordAt(bytes, 64));
  archive_test::PutLE64(&bytes, entries[7].offset + 16, 0);  // "nr" never written
  return bytes;
}

// A step as the tests compare it.
struct Expected {
  StepKind kind;
  const char* name;     // stored
  const char* outName;  // "" where none is given
  MessageId message;
  bool decodable;
};

void ExpectSteps(const ExtractPlan& plan, const std::vector<Expected>& expected) {
  ASSERT_EQ(expected.size(), plan.Steps().size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const ExtractStep& step = plan.Steps()[i];
    SCOPED_TRACE("step " + std::to_string(i) + " " + expected[i].name);
    EXPECT_EQ(expected[i].kind, step.kind);
    EXPECT_STREQ(expected[i].name, plan.Text(step.name));
    EXPECT_STREQ(expected[i].outName, plan.Text(step.outName));
    EXPECT_EQ(expected[i].message, step.message);
    EXPECT_EQ(expected[i].decodable, step.decodable);
  }
}

ExtractPlan Plan(const Bytes& bytes, const std::vector<std::string>& selectors, PlanMode mode,
                 bool withWorkers = true) {
  auto file = archive_test::ReadableFile(bytes);
  ZELKAArchive archive;
  EXPECT_EQ(resultSuccess, archive.Open(file.get(), nullptr));
  ArchiverOptions options;
  options.selectors = selectors;
  ExtractPlan plan = PlanExtraction(archive, options, nullptr, mode, withWorkers);
  EXPECT_EQ(0u, archive.GetLevelDepth());  // left at the root
  (void)archive.Close();                   // nothing is written while reading
  return plan;
}

constexpr MessageId kNone = kNoMessage;

TEST(ExtractPlanTest, EveryDecisionIsAStepInTheOrderTheFlowRunsIt) {
  const std::vector<Expected> wholeArchive = {
      {stepFile, "a.txt", "a.txt", kNone, true},
      {stepRefusal, "..", "", msgBadName, false},
      {stepRefusal, "k1", "", msgNameClash, false},
      {stepRefusal, "k1", "", msgNameClash, false},
      {stepFile, "r1", "same", kNone, false},
      {stepRefusal, "r2", "", msgRealNameTaken, false},
      {stepFile, "ln", "ln", kNone, false},  // made from its block
      {stepRefusal, "nr", "nr", msgRecordMissing, false},
      {stepEnter, "d", "d", kNone, false},
      {stepFile, "x.txt", "x.txt", kNone, true},
      {stepEnter, "e", "e", kNone, false},
      {stepFile, "y.txt", "y.txt", kNone, false},  // raw: copied by the flow
      {stepLeave, "e", "e", kNone, false},
      {stepLeave, "d", "d", kNone, false},
      {stepEnter, "f", "f", kNone, false},
      {stepFile, "z.txt", "z.txt", kNone, false},
      {stepLeave, "f", "f", kNone, false},
  };
  const struct {
    const char* what;
    std::vector<std::string> selectors;
    std::vector<Expected> steps;
    std::vector<bool> matched;
  } kCases[] = {
      {"no selectors", {}, wholeArchive, {}},
      {"a selector without components", {"."}, wholeArchive, {true}},
      {"through two directories on the way",
       {"d/e/*"},
       {{stepEnter, "d", "d", kNone, false},
        {stepEnter, "e", "e", kNone, false},
        {stepFile, "y.txt", "y.txt", kNone, false},
        {stepLeave, "e", "e", kNone, false},
        {stepLeave, "d", "d", kNone, false}},
       {true}},
      {"a directory whole, and a selector that matches nothing",
       {"f", "nomatch*"},
       {{stepEnter, "f", "f", kNone, false},
        {stepFile, "z.txt", "z.txt", kNone, false},
        {stepLeave, "f", "f", kNone, false}},
       {true, false}},
      {"a directory on the way to nothing is not made", {"d/*.none"}, {}, {false}},
      {"wildcards and real names",
       {"?.txt", "sam?"},
       {{stepFile, "a.txt", "a.txt", kNone, true},
        {stepFile, "r1", "same", kNone, false},
        {stepRefusal, "r2", "", msgRealNameTaken, false}},
       {true, true}},
  };
  const Bytes bytes = CraftedArchive();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const ExtractPlan plan = Plan(bytes, c.selectors, planExtraction);
    ExpectSteps(plan, c.steps);
    EXPECT_EQ(c.matched, plan.Matched());
  }
}

TEST(ExtractPlanTest, ATestChecksEveryFileAndRefusesOnlyWhatCannotBeRead) {
  const ExtractPlan plan = Plan(CraftedArchive(), {"f"}, planTest);  // selectors do not apply
  ExpectSteps(plan, {
                        {stepFile, "a.txt", "", kNone, true},
                        {stepFile, "..", "", kNone, false},
                        {stepRefusal, "k1", "", msgTestNameClash, false},
                        {stepRefusal, "k1", "", msgTestNameClash, false},
                        {stepFile, "r1", "", kNone, false},
                        {stepFile, "r2", "", kNone, false},
                        {stepFile, "ln", "", kNone, false},
                        {stepRefusal, "nr", "", msgTestRecordMissing, false},
                        {stepEnter, "d", "", kNone, false},
                        {stepFile, "x.txt", "", kNone, true},
                        {stepEnter, "e", "", kNone, false},
                        {stepFile, "y.txt", "", kNone, false},
                        {stepLeave, "e", "", kNone, false},
                        {stepLeave, "d", "", kNone, false},
                        {stepEnter, "f", "", kNone, false},
                        {stepFile, "z.txt", "", kNone, false},
                        {stepLeave, "f", "", kNone, false},
                    });
  // Without workers the flow reads every file itself.
  for (PlanMode mode : {planExtraction, planTest}) {
    EXPECT_EQ(0u, Plan(CraftedArchive(), {}, mode, false).DecodableCount());
  }
  // The shown names carry the real names, as the listing shows them.
  EXPECT_STREQ("same", plan.Text(plan.Steps()[4].shown));
}

TEST(ExtractPlanTest, RefusalsNameTheTextsTheFlowsPrint) {
  const ExtractPlan plan = Plan(CraftedArchive(), {}, planExtraction);
  const struct {
    size_t step;
    std::string subject;
  } kCases[] = {
      {1, "t/sub/.."},  // the level's path and the stored name
      {2, "t/sub/k1"},  // the level's path and the stored name
      {5, "t/sub/r2"},  // likewise, not the real name it was refused for
      {7, "t/sub/nr"},  // the level's path and the shown name
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.subject);
    EXPECT_EQ(c.subject, plan.Subject(plan.Steps()[c.step], "t/sub/"));
  }
  // Each enter step and its leave step name each other.
  for (size_t i = 0; i < plan.Steps().size(); ++i) {
    const ExtractStep& step = plan.Steps()[i];
    if (step.kind != stepEnter) continue;
    ASSERT_LT(step.partner, plan.Steps().size());
    EXPECT_EQ(stepLeave, plan.Steps()[step.partner].kind);
    EXPECT_EQ(i, plan.Steps()[step.partner].partner);
  }
}

// ---- the workers' results ----

// Takes the results of an archive of three coded files with three
// threads, as order gives them, and asks for one out of order.
void TakeOutOfOrder(const std::string& path, int misstep) {
  OpenedArchive reading;
  ASSERT_TRUE(reading.Open(EString(path.c_str())));
  ArchiverOptions options;
  options.password = "secret";
  const ExtractPlan plan =
      PlanExtraction(reading.Archive(), options, nullptr, planExtraction, true);
  ASSERT_EQ(3u, plan.DecodableCount());
  StepDecoder decoder(reading.Archive(), plan, path.c_str(), 3);
  ASSERT_NE(nullptr, decoder.Take(0));  // in order
  (void)decoder.Take(misstep == 0 ? 0 : 2);
}

TEST(ExtractPlanDeathTest, AResultTakenOutOfOrderStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const Bytes bytes = archive_test::ArchiveBytes(
      {Text("p", encodeZelkaCode), Text("q", encodeZelkaCode), Text("r", encodeZelkaCode)});
  WriteFile(dir / "a.arc", std::string(bytes.begin(), bytes.end()));
  const struct {
    const char* what;
    int misstep;
  } kCases[] = {{"the same step twice", 0}, {"a step skipped", 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(TakeOutOfOrder(dir / "a.arc", c.misstep),
                 "internal error: decoded files are taken in the order of the plan");
  }
}

TEST(ExtractPlanTest, ResultsTakenInOrderAreWhatTheArchiveHolds) {
  TempDir dir;
  const std::vector<Node> tree = {Text("p", encodeZelkaCode), Text("q", encodeZelkaCode)};
  const Bytes bytes = archive_test::ArchiveBytes(tree);
  WriteFile(dir / "a.arc", std::string(bytes.begin(), bytes.end()));
  OpenedArchive reading;
  ASSERT_TRUE(reading.Open(EString((dir / "a.arc").c_str())));
  ArchiverOptions options;
  options.password = "secret";
  const ExtractPlan plan =
      PlanExtraction(reading.Archive(), options, nullptr, planExtraction, true);
  StepDecoder decoder(reading.Archive(), plan, (dir / "a.arc").c_str(), 3);
  for (size_t i = 0; i < tree.size(); ++i) {
    const ExtractPipeline::Result* taken = decoder.Take(i);
    ASSERT_NE(nullptr, taken);
    EXPECT_TRUE(taken->checksumHeld);
    EXPECT_EQ(tree[i].data, taken->bytes);
  }
}

// ---- threaded runs against single-threaded ones ----

// Two coded files of one level whose blocks give the same real name, on
// the root and in a directory, each followed by a coded file: a flow and
// its workers that disagree on which is written would show here.
TEST(ExtractPlanTest, ThreadedAndSingleThreadedRunsAgreeOnARepeatedRealName) {
  TempDir dir;
  auto coded = [](const std::string& name, const std::string& content) {
    return File(name, encodeZelkaCode, Bytes(content.begin(), content.end()));
  };
  const std::vector<Node> level = {
      WithExtra(coded("p1", "first of the name"), RealName("same.txt")),
      WithExtra(coded("p2", "second of the name"), RealName("same.txt")),
      coded("p3", "after them"),
  };
  const Bytes bytes =
      archive_test::ArchiveBytes({level[0], level[1], level[2], Directory("sub", level)}, nullptr);
  WriteFile(dir / "a.arc", std::string(bytes.begin(), bytes.end()));
  const std::map<std::string, std::string> expected = {
      {"same.txt", "first of the name"},     {"p3", "after them"},     {"sub", "<dir>"},
      {"sub/same.txt", "first of the name"}, {"sub/p3", "after them"},
  };
  std::string single;
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("/j ") + threads);
    const std::string run = std::string("j") + threads;
    WriteFile(dir / (run + "/x/.keep"), "");
    const ProgramResult r =
        RunTessarc(dir / run, {"/x", "/j", threads, "/salvage", "../a.arc", "x"});
    EXPECT_EQ(1, r.exitCode) << r.output;
    std::map<std::string, std::string> tree = ReadTree(dir / (run + "/x"));
    tree.erase(".keep");
    EXPECT_EQ(expected, tree);
    EXPECT_NE(std::string::npos, r.output.find("x/sub/p2 ")) << r.output;
    if (single.empty()) {
      single = r.output;
    } else {
      EXPECT_EQ(single, r.output);
    }
  }
}

}  // namespace
