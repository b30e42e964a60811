// Fixtures of the packing and extraction tests: temporary trees on disk,
// runs of the built program in them, and what an archive holds.
#ifndef TESSARC_TESTS_APP_FLOW_TEST_UTIL_H_
#define TESSARC_TESTS_APP_FLOW_TEST_UTIL_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "program_runner.h"
#include "tests/support/temp_dir.h"

// The banner that every run prints first.
extern const char kBanner[];

// Writes bytes to path, creating the directories above it.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// Sets a file's last-write (and access) time, seconds since 1970 UTC.
void SetFileTime(const std::string& path, int64_t seconds);
// Bytes that do not compress: a fixed pseudo-random sequence.
std::string Incompressible(size_t size, uint32_t seed = 1);
// Text that compresses well.
std::string Compressible(size_t size);

// What the ZELKA coder makes of data, through the codec alone.
std::string ZelkaCoded(const std::string& data);

// Writes 24 compressible files, each different from the start, below
// tree: f100, f102, ... at the top and sub/f101, sub/f103, ... below it.
// Returns relative path -> content.
std::map<std::string, std::string> WriteTwentyFourFiles(const std::string& tree);

// Flips a bit in the middle of the coded data of a zelka_code file whose
// plain data is data, inside the archive bytes, found by the start of
// its coded stream (which must differ from every other file's). Fails the
// test when that start is not found exactly once.
void DamageCodedFile(std::string& archive, const std::string& data);

// Everything below dir: relative path -> file content, or "<dir>" for a
// directory. Links are not followed.
std::map<std::string, std::string> ReadTree(const std::string& dir);

// What an archive's directory says about one entry.
struct StoredEntry {
  bool isDirectory = false;
  uint32_t encodeType = 0;
  uint64_t fileSize = 0;
  std::vector<uint8_t> fileTime;
  std::vector<uint8_t> extra;
  std::string data;  // a raw file's bytes, as a reader that ignores extra data reads them
};
// Every entry of the archive at path by its path inside (names converted to
// the system's text, levels joined with "/"). Fails the test, returning what
// was read, when the archive cannot be read.
std::map<std::string, StoredEntry> ReadArchive(const std::string& path);
// Empty when the archives at the two paths are the same bytes; else where
// they first differ (the offset) and the entries whose fields differ.
std::string ArchiveDifference(const std::string& first, const std::string& second);

// The system's reason for error number error as tessarc shows it under the
// tests' Japanese locale: translated where the system has that locale.
std::string SystemReason(int error);

// The output after the banner (a failure when there is no banner).
std::string Body(const ProgramResult& r);

// The line a flow prints for a file of size bytes when its output is no
// terminal: the completion line alone, no progress records. name is the
// path the lines show: inside the archive when packing, on disk (below the
// target) when extracting.
std::string FileLines(const std::string& name, size_t size);
// Those of packing and of extraction.
inline std::string PackLines(const std::string& name, size_t size) { return FileLines(name, size); }
inline std::string ExtractLines(const std::string& name, size_t size) {
  return FileLines(name, size);
}

// Runs tessarc with args in directory (TZ=UTC, so file times do not depend
// on the machine's zone, and LC_ALL=ja_JP.UTF-8, so its messages are
// Japanese), standard error with the output; fails the test when it does not
// run to its end in time.
ProgramResult RunTessarc(const std::string& directory, const std::vector<std::string>& args,
                         unsigned long long fileSizeLimit = 0);
// The same with further options; their environment entries replace those
// defaults.
ProgramResult RunTessarcWith(const std::string& directory, const std::vector<std::string>& args,
                             RunOptions options);

#endif  // TESSARC_TESTS_APP_FLOW_TEST_UTIL_H_
