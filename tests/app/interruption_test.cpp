// End-to-end: runs of the built tessarc killed or interrupted at many
// moments. Whatever the moment, no final name holds partial content, an
// earlier archive stays whole until the new one is complete, and an
// interrupted run removes its temporary files and exits with 130.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "flow_test_util.h"

namespace {

namespace fs = std::filesystem;

struct Stopped {
  int status = 0;      // as waitpid reports it
  std::string output;  // standard output and standard error
};

// Starts tessarc with args in directory (its messages in Japanese), waits until it has printed its
// banner (it then watches for interruptions), lets it run delay longer and
// sends it signal, then waits for its end. The moments only spread the
// signals over a run; no result depends on when one arrives.
Stopped RunAndSignal(const std::string& directory, const std::vector<std::string>& args,
                     std::chrono::microseconds delay, int signal) {
  std::vector<char*> argv;
  const std::string program = TESSARC_PROGRAM;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  EXPECT_EQ(0, pipe2(out, O_CLOEXEC));
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(out[1], 1) < 0 || dup2(out[1], 2) < 0 || chdir(directory.c_str()) != 0) _exit(127);
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  Stopped stopped;
  char buffer[4096];
  while (stopped.output.size() < strlen(kBanner)) {
    const ssize_t n = read(out[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    stopped.output.append(buffer, static_cast<size_t>(n));
  }
  // The output is drained meanwhile by the kernel's pipe buffer only; the
  // run prints far less than the buffer holds before the signal.
  const timespec pause = {static_cast<time_t>(delay.count() / 1000000),
                          static_cast<long>(delay.count() % 1000000) * 1000};
  nanosleep(&pause, nullptr);
  kill(pid, signal);
  for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) > 0;) {
    stopped.output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  EXPECT_EQ(pid, waitpid(pid, &stopped.status, 0));
  return stopped;
}

std::string ReadWhole(const std::string& path) {
  std::string bytes(fs::file_size(path), '\0');
  FILE* f = fopen(path.c_str(), "rb");
  EXPECT_NE(nullptr, f) << path;
  if (f == nullptr) return "";
  bytes.resize(fread(&bytes[0], 1, bytes.size(), f));
  fclose(f);
  return bytes;
}

// Splits what a directory holds (below it when recursive) into temporary
// files and the other files.
struct Contents {
  std::map<std::string, std::string> files;
  std::vector<std::string> temporary;
};
Contents Survey(const std::string& dir, bool recursive) {
  Contents contents;
  auto add = [&](const fs::directory_entry& e) {
    if (!e.is_regular_file()) return;
    const std::string path = fs::relative(e.path(), dir).string();
    if (e.path().filename().string().rfind(".tessarc-", 0) == 0) {
      contents.temporary.push_back(path);
    } else {
      contents.files[path] = ReadWhole(e.path().string());
    }
  };
  if (recursive) {
    for (const auto& e : fs::recursive_directory_iterator(dir)) add(e);
  } else {
    for (const auto& e : fs::directory_iterator(dir)) add(e);
  }
  return contents;
}

class InterruptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // About 20 MB: a few files that compress, one that does not.
    for (int i = 0; i < 40; ++i) {
      tree_["tree/d" + std::to_string(i % 4) + "/f" + std::to_string(i)] =
          Compressible(480000 + static_cast<size_t>(i) * 1000);
    }
    tree_["tree/d0/noise"] = Incompressible(1000000);
    for (const auto& [path, content] : tree_) WriteFile(dir_ / path, content);
    WriteFile(dir_ / "old/only.txt", "the earlier archive");
    ASSERT_EQ(0, RunTessarc(dir_ / "old", {"only.txt", "../out.arc"}).exitCode);
    earlier_ = ReadFile(dir_ / "out.arc");
    // The length of an undisturbed run spreads the signals over it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, RunTessarc(dir_.path(), {"/d", "tree", "full.arc"}).exitCode);
    packTime_ = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
  }

  // The moments of the sweep: count points spread over a run of length
  // time.
  static std::vector<std::chrono::microseconds> Moments(std::chrono::microseconds time, int count) {
    std::vector<std::chrono::microseconds> out;
    for (int i = 0; i < count; ++i) out.push_back(time * (2 * i + 1) / (2 * count));
    return out;
  }

  // After a pack was stopped: out.arc is the earlier archive or the whole
  // new one, and nothing but temporary files came beside it.
  void ExpectArchiveWholeOrEarlier(bool mayLeaveTemporary) {
    const Contents contents = Survey(dir_.path(), false);
    if (!mayLeaveTemporary) {
      EXPECT_TRUE(contents.temporary.empty()) << contents.temporary[0];
    }
    const std::string now = ReadFile(dir_ / "out.arc");
    if (now == earlier_) {
      EXPECT_EQ(1u, ReadArchive(dir_ / "out.arc").count("only.txt"));
    } else {
      EXPECT_EQ(ReadFile(dir_ / "full.arc"), now);
    }
    for (const std::string& t : contents.temporary) fs::remove(dir_ / t);
  }

  // After an extraction was stopped: every file of x holds its earlier
  // content or its whole new one.
  void ExpectFilesWholeOrEarlier(bool mayLeaveTemporary) {
    const Contents contents = Survey(dir_ / "x", true);
    if (!mayLeaveTemporary) {
      EXPECT_TRUE(contents.temporary.empty()) << contents.temporary[0];
    }
    for (const auto& [path, content] : contents.files) {
      if (content == "earlier") continue;
      ASSERT_EQ(1u, tree_.count(path)) << path << " holds " << content.size() << " bytes";
      EXPECT_TRUE(content == tree_[path]) << path << " holds " << content.size() << " bytes";
    }
    for (const std::string& t : contents.temporary) fs::remove(dir_ / ("x/" + t));
  }

  void ResetTarget() {
    fs::remove_all(dir_ / "x");
    for (const auto& [path, content] : tree_) WriteFile(dir_ / ("x/" + path), "earlier");
  }

  TempDir dir_;
  std::map<std::string, std::string> tree_;
  std::string earlier_;
  std::chrono::microseconds packTime_{0};
};

TEST_F(InterruptionTest, KilledPackNeverLeavesATornArchive) {
  for (const auto moment : Moments(packTime_, 6)) {
    SCOPED_TRACE(std::to_string(moment.count()) + " us");
    const Stopped s = RunAndSignal(dir_.path(), {"/d", "tree", "out.arc"}, moment, SIGKILL);
    ExpectArchiveWholeOrEarlier(true);
    ASSERT_EQ(0, RunTessarc(dir_ / "old", {"only.txt", "../out.arc"}).exitCode);
  }
}

TEST_F(InterruptionTest, InterruptedPackRemovesItsFilesAndExitsWith130) {
  int interrupted = 0;
  for (const auto moment : Moments(packTime_, 6)) {
    SCOPED_TRACE(std::to_string(moment.count()) + " us");
    const Stopped s =
        RunAndSignal(dir_.path(), {"/d", "/l", "list.xml", "tree", "out.arc"}, moment, SIGINT);
    ASSERT_TRUE(WIFEXITED(s.status)) << s.output;
    if (WEXITSTATUS(s.status) == 130) {
      ++interrupted;
      EXPECT_EQ(earlier_, ReadFile(dir_ / "out.arc"));
      EXPECT_FALSE(Exists(dir_ / "list.xml"));
      const std::string line = "\n中断の要求を受けたため、処理を中止しました。\n";
      EXPECT_EQ(line, s.output.substr(s.output.size() - std::min(s.output.size(), line.size())));
    } else {
      EXPECT_EQ(0, WEXITSTATUS(s.status)) << s.output;  // it ended before the signal
    }
    ExpectArchiveWholeOrEarlier(false);
    ASSERT_EQ(0, RunTessarc(dir_ / "old", {"only.txt", "../out.arc"}).exitCode);
    fs::remove(dir_ / "list.xml");
  }
  EXPECT_GT(interrupted, 0);
}

// An update copies the earlier archive's records into a new one: stopped
// anywhere, it leaves the archive as it was.
TEST_F(InterruptionTest, InterruptedUpdateLeavesTheArchiveAsItWas) {
  int interrupted = 0;
  for (const auto moment : Moments(packTime_, 6)) {
    SCOPED_TRACE(std::to_string(moment.count()) + " us");
    const Stopped s = RunAndSignal(dir_.path(), {"/u", "/d", "tree", "out.arc"}, moment, SIGINT);
    ASSERT_TRUE(WIFEXITED(s.status)) << s.output;
    if (WEXITSTATUS(s.status) == 130) {
      ++interrupted;
      EXPECT_EQ(earlier_, ReadFile(dir_ / "out.arc"));
      EXPECT_TRUE(Survey(dir_.path(), false).temporary.empty());
    } else {
      EXPECT_EQ(0, WEXITSTATUS(s.status)) << s.output;
      const auto stored = ReadArchive(dir_ / "out.arc");
      EXPECT_EQ(1u, stored.count("only.txt"));
      EXPECT_EQ(1u, stored.count("tree/d0/noise"));
    }
    ASSERT_EQ(0, RunTessarc(dir_ / "old", {"only.txt", "../out.arc"}).exitCode);
  }
  EXPECT_GT(interrupted, 0);
}

TEST_F(InterruptionTest, KilledOrInterruptedExtractionNeverLeavesATornFile) {
  const auto start = std::chrono::steady_clock::now();
  ResetTarget();
  ASSERT_EQ(0, RunTessarc(dir_.path(), {"/x", "full.arc", "x"}).exitCode);
  const auto time = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  for (const int signal : {SIGKILL, SIGINT}) {
    int interrupted = 0;
    for (const auto moment : Moments(time, 6)) {
      SCOPED_TRACE(std::to_string(signal) + " at " + std::to_string(moment.count()) + " us");
      ResetTarget();
      const Stopped s = RunAndSignal(dir_.path(), {"/x", "full.arc", "x"}, moment, signal);
      if (signal == SIGINT) {
        ASSERT_TRUE(WIFEXITED(s.status)) << s.output;
        if (WEXITSTATUS(s.status) == 130) {
          ++interrupted;
        } else {
          EXPECT_EQ(0, WEXITSTATUS(s.status)) << s.output;
        }
      }
      ExpectFilesWholeOrEarlier(signal == SIGKILL);
    }
    if (signal == SIGINT) {
      EXPECT_GT(interrupted, 0);
    }
  }
}

}  // namespace
