/*
 * Locates test data below a root taken from the environment, and reads it whole for tests and seed
 * replays. Trouble is reported through ADD_FAILURE, which marks the test failed but lets it run
 * on, so each path still returns a usable value.
 */
#include "tests/support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

std::string TestDataPath(const std::string& relative) {
  const char* root = std::getenv("TESSARC_TESTDATA");
  if (root == nullptr) {
    ADD_FAILURE() << "TESSARC_TESTDATA is not set (run the tests through ctest)";
    // Constructing a std::string from null is undefined, so a root is needed even after the
    // failure; this one depends on the working directory.
    root = "tests/testdata";
  }
  return std::string(root) + "/" + relative;
}

std::string ReadBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return std::string();
  }
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadTestData(const std::string& relative) {
  return ReadBinaryFile(TestDataPath(relative));
}

int ReplaySeeds(
    const std::string& corpus,
    const std::function<void(const std::string& name, const std::string& bytes)>& replay) {
  const fs::path dir = TestDataPath(corpus);
  if (!fs::is_directory(dir)) {
    ADD_FAILURE() << "no seed folder " << dir;
    return 0;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // directory_iterator promises no order; sorting keeps replays repeatable.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    replay(name, ReadBinaryFile(file.string()));
  }
  // An existing folder without regular files also gives 0, but records no failure.
  return static_cast<int>(files.size());
}
