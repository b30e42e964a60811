/*
 * Builds test inputs on disk or in memory, runs the packing program on them, and reads the results
 * back as maps that a test can compare whole. RunTessarc passes through RunTessarcWith, which
 * settles the environment and command line before RunProgram; Body then strips the banner from the
 * output. On the archive side, ReadArchive opens a file and ReadLevel walks it, moving the
 * archive's current directory down and up as it goes. ArchiveDifference builds on that walk to
 * explain a byte mismatch. Failures are reported through gtest inside the helpers, and the ones
 * returning a value carry on after a failed check.
 */
#include "flow_test_util.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/entry.h"
#include "archive/zelka_archive.h"
#include "codec/code_context.h"
#include "file/memory_file.h"
#include "file/raw_file.h"
#include "platform/text.h"
#include "tests/archive/archive_test_util.h"

namespace fs = std::filesystem;

// Body matches this byte for byte at offset 0 and cuts exactly its length, so the blank line at
// the end counts as part of it.
const char kBanner[] =
    "テッサアーカイバ version 1.0b\n"
    "Copyright (C) 2026 tessarc developers\n"
    "\n";

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened reads as "", the same as an empty one; Exists tells the two apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a link whose target is missing still exists here.
  return lstat(path.c_str(), &st) == 0;
}

void SetFileTime(const std::string& path, int64_t seconds) {
  timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(0, utimes(path.c_str(), times)) << path;
}

std::string Incompressible(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  // The state must not be zero, because the shifts and xors below would then yield zeros forever.
  // The + 1 lets seed 0 start from 1.
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

std::string Compressible(size_t size) {
  std::string s;
  // The line number keeps rising, so no two whole lines are equal. The last line is cut at size,
  // which makes a shorter text a prefix of any longer one.
  for (int line = 0; s.size() < size; ++line) {
    s += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\n";
  }
  s.resize(size);
  return s;
}

std::string ZelkaCoded(const std::string& data) {
  EMemoryFile out;
  EXPECT_EQ(resultSuccess, out.Create(0));
  ZELKAEncodeContext coder(kEncodeBufferSize);
  coder.AttachFileObject(&out);
  EXPECT_EQ(resultSuccess, coder.PrepareZelkaEncoding(zelkaSearchMatches));
  // All of data goes in with one call whose length is unsigned, so data has to fit that type.
  EXPECT_EQ(data.size(), coder.EncodeBytes(data.data(), static_cast<unsigned>(data.size())));
  EXPECT_EQ(resultSuccess, coder.FinishEncoding());
  return std::string(reinterpret_cast<const char*>(out.GetBuffer()), out.GetLength());
}

std::map<std::string, std::string> WriteTwentyFourFiles(const std::string& tree) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 24; ++i) {
    const std::string name = (i % 2 ? "sub/f" : "f") + std::to_string(100 + i);
    // Sizes grow with i so that no two files match: i = 0 gives 7 + 2000 = 2007 bytes, i = 23
    // gives 8 + 22953 = 22961.
    files[name] =
        "file " + std::to_string(i) + "\n" + Compressible(2000 + 911 * static_cast<size_t>(i));
    WriteFile(tree + "/" + name, files[name]);
  }
  return files;
}

void DamageCodedFile(std::string& archive, const std::string& data) {
  const std::string start = ZelkaCoded(data).substr(0, 32);
  const size_t at = archive.find(start);
  ASSERT_NE(std::string::npos, at);
  // Searching again from at + 1 also catches a second match that overlaps the first. Both checks
  // return before the archive is changed.
  ASSERT_EQ(std::string::npos, archive.find(start, at + 1));
  // Byte 40 lies past the 32 bytes used for the search, so the coded stream must be longer than 40
  // bytes for the flip to land in it.
  archive[at + 40] = static_cast<char>(archive[at + 40] ^ 0x40);
}

std::map<std::string, std::string> ReadTree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string relative = fs::relative(e.path(), dir).string();
    tree[relative] = e.is_directory() ? "<dir>" : ReadFile(e.path().string());
  }
  return tree;
}

namespace {

std::string SystemText(const char* name) {
  std::string out;
  EXPECT_TRUE(platform::CodePageToSystem(name, strlen(name), &out)) << name;
  return out;
}

// Expects the archive to stand at the level that prefix names and leaves it there: each successful
// descent is paired with an ascent after the recursion.
void ReadLevel(ZELKAArchive& archive, const std::string& prefix,
               std::map<std::string, StoredEntry>* out) {
  EEntryList entries;
  ASSERT_EQ(resultSuccess, archive.GetEntries(entries));
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    const EArchiveEntry* e = entries[i];
    const std::string path = prefix + SystemText(e->GetName());
    // Entries with the same path share one slot, where the later one's fields overwrite the
    // earlier one's.
    StoredEntry& stored = (*out)[path];
    stored.isDirectory = e->IsDirectory();
    stored.encodeType = e->encodeType;
    stored.fileSize = e->fileSize;
    stored.fileTime.assign(e->fileTime, e->fileTime + kFileTimeSize);
    stored.extra.assign(e->extraData, e->extraData + e->extraLength);
    // Only raw files with a nonzero record position have their bytes read. For coded files data
    // stays empty, so comparisons see just their type, size and extra data.
    if (!e->IsDirectory() && e->encodeType == encodeRaw && e->recordPosition != 0) {
      const archive_test::ReadResult read = archive_test::ReadWhole(archive, e->GetName(), "");
      stored.data.assign(read.data.begin(), read.data.end());
    }
    if (e->IsDirectory()) {
      ASSERT_EQ(resultSuccess, archive.DescendFile(e->GetName(), nullptr)) << path;
      ReadLevel(archive, path + "/", out);
      ASSERT_EQ(resultSuccess, archive.AscendFile());
    }
  }
}

}  // namespace

std::map<std::string, StoredEntry> ReadArchive(const std::string& path) {
  std::map<std::string, StoredEntry> out;
  std::string name;
  EXPECT_TRUE(platform::SystemToCodePage(path.data(), path.size(), &name));
  // Declared before the archive, which is handed its address, so the file is destroyed after it.
  ERawFile file;
  EXPECT_EQ(resultSuccess, file.Open(name.c_str(), fileRead | fileShareRead)) << path;
  ZELKAArchive archive;
  EXPECT_EQ(resultSuccess, archive.Open(&file, nullptr)) << path;
  ReadLevel(archive, "", &out);
  return out;
}

std::string Body(const ProgramResult& r) {
  EXPECT_EQ(0u, r.output.find(kBanner)) << r.output;
  // The min keeps substr in range when the output is shorter than the banner; the result is then
  // "".
  return r.output.substr(std::min(r.output.size(), strlen(kBanner)));
}

std::string FileLines(const std::string& name, size_t size) {
  const std::string total = std::to_string(size);
  // For "x/other" and 3 the line ends in "3/3 [bytes]".
  return name + " : 書き出し完了しました " + total + "/" + total + " [bytes]\n";
}

std::string SystemReason(int error) {
  // Created once and kept for the whole run. strerror_l takes it as an argument, so the test
  // process's own locale stays as it was.
  static const locale_t japanese =
      newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "ja_JP.UTF-8", locale_t{});
  return japanese != locale_t{} ? strerror_l(error, japanese) : strerror(error);
}

ProgramResult RunTessarc(const std::string& directory, const std::vector<std::string>& args,
                         unsigned long long fileSizeLimit) {
  RunOptions options;
  options.fileSizeLimit = fileSizeLimit;
  return RunTessarcWith(directory, args, options);
}

ProgramResult RunTessarcWith(const std::string& directory, const std::vector<std::string>& args,
                             RunOptions options) {
  std::string line;
  for (const std::string& a : args) line += " '" + a + "'";
  // Stays in force until the return, so a failure below shows the full command line.
  SCOPED_TRACE("tessarc" + line);
  // Replaces any working directory the caller put in options.
  options.workingDirectory = directory;
  // The caller's settings come last, and so win.
  std::vector<std::string> environment = {"TZ=UTC", "LC_ALL=ja_JP.UTF-8"};
  for (const std::string& e : options.environment) {
    // The name keeps its '=' so that only whole names match: "TZ=JST-9" gives "TZ=" and drops
    // "TZ=UTC", while "TZDIR=/a" drops nothing. Entries must have the form NAME=value.
    const std::string name = e.substr(0, e.find('=') + 1);
    for (auto it = environment.begin(); it != environment.end();) {
      it = it->compare(0, name.size(), name) == 0 ? environment.erase(it) : it + 1;
    }
    environment.push_back(e);
  }
  options.environment = environment;
  ProgramResult r;
  if (options.launcher.empty()) {
    EXPECT_TRUE(RunProgram(TESSARC_PROGRAM, args, options.timeoutSeconds, &r, options)) << r.output;
    return r;
  }
  // The launcher's first element becomes the program to run; its remaining elements come first
  // among the arguments, then tessarc's path, then args.
  std::vector<std::string> launched(options.launcher.begin() + 1, options.launcher.end());
  launched.push_back(TESSARC_PROGRAM);
  launched.insert(launched.end(), args.begin(), args.end());
  EXPECT_TRUE(RunProgram(options.launcher[0], launched, options.timeoutSeconds, &r, options))
      << r.output;
  return r;
}

std::string ArchiveDifference(const std::string& first, const std::string& second) {
  const std::string a = ReadFile(first), b = ReadFile(second);
  if (a == b) return std::string();
  // When one archive is a prefix of the other, the offset ends at the shorter length: 3 for "abc"
  // and "abcd".
  size_t offset = 0;
  while (offset < a.size() && offset < b.size() && a[offset] == b[offset]) ++offset;
  std::string text = "the archives differ from offset " + std::to_string(offset) + " (" +
                     std::to_string(a.size()) + " and " + std::to_string(b.size()) + " bytes)";
  const auto entriesA = ReadArchive(first), entriesB = ReadArchive(second);
  // The union of both sides, so an entry found in only one archive is also named.
  std::set<std::string> names;
  for (const auto& e : entriesA) names.insert(e.first);
  for (const auto& e : entriesB) names.insert(e.first);
  for (const std::string& name : names) {
    const auto x = entriesA.find(name), y = entriesB.find(name);
    // File times and coded bytes are not compared, so archives differing only there get the offset
    // and no entry names.
    const bool same = x != entriesA.end() && y != entriesB.end() &&
                      x->second.encodeType == y->second.encodeType &&
                      x->second.fileSize == y->second.fileSize &&
                      x->second.extra == y->second.extra && x->second.data == y->second.data;
    if (!same) text += "; entry " + name + " differs";
  }
  return text;
}
