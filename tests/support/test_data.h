// The checked-in test data (tests/testdata, handed to every test program as
// TESSARC_TESTDATA) and the replay of fuzz seed corpora.
#ifndef TESSARC_TESTS_SUPPORT_TEST_DATA_H_
#define TESSARC_TESTS_SUPPORT_TEST_DATA_H_

#include <cstdint>
#include <functional>
#include <string>

// The path of relative below the test data; fails the test when
// TESSARC_TESTDATA is not set.
std::string TestDataPath(const std::string& relative);
// The bytes of the file at path; fails the test, returning "", when it
// cannot be read.
std::string ReadBinaryFile(const std::string& path);
// ReadBinaryFile(TestDataPath(relative)).
std::string ReadTestData(const std::string& relative);

// Calls replay with the name and bytes of every regular file of the test
// data folder corpus (a fuzz target's seeds and the crash inputs added to
// them), in name order, each under a SCOPED_TRACE of its name. Returns the
// number of files; fails the test when the folder is missing.
int ReplaySeeds(
    const std::string& corpus,
    const std::function<void(const std::string& name, const std::string& bytes)>& replay);

// Runs a fuzz target's entry function on bytes.
inline int RunFuzzEntry(int (*entry)(const uint8_t*, size_t), const std::string& bytes) {
  return entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

#endif  // TESSARC_TESTS_SUPPORT_TEST_DATA_H_
