// End-to-end: what a Unix backup keeps. Every file carries the digest of its
// plain data, raw files included, and /test and extraction verify it;
// owners, attributes and access control lists, hard links, holes, FIFOs and
// devices come back, compared entry by entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/content_digest.h"
#include "flow_test_util.h"

namespace {

std::string LittleEndian(uint64_t v) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}

// Replaces the only occurrence of from in bytes with to (same length).
void ReplaceOnce(std::string& bytes, const std::string& from, const std::string& to) {
  const size_t at = bytes.find(from);
  ASSERT_NE(std::string::npos, at);
  ASSERT_EQ(std::string::npos, bytes.find(from, at + 1));
  bytes.replace(at, to.size(), to);
}

// The archive's view of a changed file: damage inside a raw file's bytes,
// and a coded file whose data decodes to the original with two words
// swapped (which keeps the 4-byte XOR checksum), for one thread and many,
// for files coded in memory and streamed.
TEST(ContentDigestTest, DamageTheXorChecksumMissesIsCaughtByTestAndExtraction) {
  TempDir dir;
  const std::string raw = Incompressible(40000);
  const std::string coded = Compressible(40000);
  std::string swapped = coded;
  std::memcpy(&swapped[400], coded.data() + 800, 4);
  std::memcpy(&swapped[800], coded.data() + 400, 4);
  ASSERT_NE(coded, swapped);
  WriteFile(dir / "tree/raw.bin", raw);
  WriteFile(dir / "tree/coded.txt", swapped);
  for (const char* threads : {"1", "4"}) {
    for (const char* large : {"8388608", "1000"}) {
      SCOPED_TRACE(std::string(threads) + " threads, large files from " + large);
      RunOptions options;
      options.environment = {std::string("TESSARC_LARGE_FILE=") + large};
      options.workingDirectory = dir / "tree";
      ASSERT_EQ(0, RunTessarcWith(dir / "tree", {"/j", threads, "/zelka", "*", "../a.arc"}, options)
                       .exitCode);
      const std::string sound = ReadFile(dir / "a.arc");
      // The digest of what is stored is in the block, once per file.
      ASSERT_NE(std::string::npos, sound.find(LittleEndian(DigestOf(raw.data(), raw.size()))));
      std::string damagedRaw = sound;
      ReplaceOnce(damagedRaw, raw.substr(20000, 16), std::string(16, '\0'));
      // As if the coded data had changed: it decodes to swapped, whose XOR
      // checksum is coded's, while the block holds coded's digest.
      std::string damagedCoded = sound;
      ReplaceOnce(damagedCoded, LittleEndian(DigestOf(swapped.data(), swapped.size())),
                  LittleEndian(DigestOf(coded.data(), coded.size())));
      const struct {
        const char* what;
        const std::string& bytes;
        const char* name;
      } kCases[] = {{"raw", damagedRaw, "raw.bin"}, {"coded", damagedCoded, "coded.txt"}};
      for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "bad.arc", c.bytes);
        ProgramResult r = RunTessarcWith(dir.path(), {"/j", threads, "/test", "bad.arc"}, options);
        EXPECT_EQ(1, r.exitCode);
        EXPECT_NE(std::string::npos, r.output.find("正常 1 個、チェックサムなし 0 個")) << r.output;
        EXPECT_NE(std::string::npos, r.output.find("異常 1 個")) << r.output;
        const std::string out = dir / (std::string("out-") + c.what + threads + large);
        WriteFile(out + "/.keep", "");
        r = RunTessarcWith(dir.path(), {"/j", threads, "/salvage", "/x", "bad.arc", out}, options);
        EXPECT_EQ(1, r.exitCode);
        EXPECT_FALSE(Exists(out + "/" + c.name)) << "a damaged file was put in place";
      }
      ProgramResult r = RunTessarcWith(dir.path(), {"/j", threads, "/test", "a.arc"}, options);
      EXPECT_EQ(0, r.exitCode) << r.output;
    }
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// What a comparison looks at of one entry, as a Unix backup keeps it.
struct Kept {
  char type = '?';  // f, d, l, p (FIFO), c (character device)
  unsigned mode = 0;
  uid_t user = 0;
  gid_t group = 0;
  nlink_t links = 0;
  off_t size = 0;
  blkcnt_t blocks = 0;
  dev_t device = 0;
  std::string content;  // a file's bytes, a link's target
  std::map<std::string, std::string> attributes;
};

std::map<std::string, std::string> AttributesOf(const std::string& path) {
  std::map<std::string, std::string> out;
  char names[4096];
  const ssize_t n = llistxattr(path.c_str(), names, sizeof(names));
  for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    const ssize_t v = lgetxattr(path.c_str(), names + at, value, sizeof(value));
    if (v >= 0) out[names + at].assign(value, static_cast<size_t>(v));
  }
  return out;
}

std::map<std::string, Kept> Snapshot(const std::string& dir) {
  std::map<std::string, Kept> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string path = e.path().string();
    struct stat st;
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    Kept& k = out[fs::relative(e.path(), dir).string()];
    k.type = S_ISREG(st.st_mode)    ? 'f'
             : S_ISDIR(st.st_mode)  ? 'd'
             : S_ISLNK(st.st_mode)  ? 'l'
             : S_ISFIFO(st.st_mode) ? 'p'
             : S_ISCHR(st.st_mode)  ? 'c'
                                    : '?';
    k.mode = st.st_mode & 07777;
    k.user = st.st_uid;
    k.group = st.st_gid;
    k.links = k.type == 'd' ? 0 : st.st_nlink;
    k.size = k.type == 'd' ? 0 : st.st_size;
    k.blocks = k.type == 'f' ? st.st_blocks : 0;
    k.device = k.type == 'c' ? st.st_rdev : 0;
    if (k.type == 'f') k.content = ReadFile(path);
    if (k.type == 'l') {
      char target[4096];
      const ssize_t n = readlink(path.c_str(), target, sizeof(target));
      k.content.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
      k.attributes = AttributesOf(path);
    }
  }
  return out;
}

void ExpectSameTree(const std::map<std::string, Kept>& want, const std::map<std::string, Kept>& got,
                    bool owners) {
  ASSERT_EQ(want.size(), got.size());
  for (const auto& [path, w] : want) {
    SCOPED_TRACE(path);
    ASSERT_EQ(1u, got.count(path));
    const Kept& g = got.at(path);
    EXPECT_EQ(w.type, g.type);
    if (w.type != 'l') {
      EXPECT_EQ(w.mode, g.mode) << std::oct << w.mode << " " << g.mode;
    }
    if (owners) {
      EXPECT_EQ(w.user, g.user);
      EXPECT_EQ(w.group, g.group);
    }
    EXPECT_EQ(w.links, g.links);
    EXPECT_EQ(w.size, g.size);
    // Holes come back where they were (a block of slack for the last one).
    EXPECT_LE(g.blocks, w.blocks + 8) << "allocated blocks";
    EXPECT_EQ(w.device, g.device);
    EXPECT_TRUE(w.content == g.content);
    EXPECT_EQ(w.attributes, g.attributes);
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return lstat(a.c_str(), &x) == 0 && lstat(b.c_str(), &y) == 0 && x.st_ino == y.st_ino &&
         x.st_dev == y.st_dev;
}

// Owners, attributes and access control lists, hard links in one folder
// and across folders, a sparse file with holes at its start, middle and
// end, a FIFO and, as root, a device.
void MakeBackupTree(const std::string& tree) {
  WriteFile(tree + "/owned.txt", "owned");
  WriteFile(tree + "/d1/f", Compressible(20000));
  ASSERT_EQ(0, link((tree + "/d1/f").c_str(), (tree + "/d1/g").c_str()));
  fs::create_directories(tree + "/d2");
  ASSERT_EQ(0, link((tree + "/d1/f").c_str(), (tree + "/d2/h").c_str()));
  {
    const int fd = open((tree + "/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string data(4096, 's');
    ASSERT_EQ(4096, pwrite(fd, data.data(), data.size(), 1 << 20));
    ASSERT_EQ(4096, pwrite(fd, data.data(), data.size(), 2 << 20));
    ASSERT_EQ(0, ftruncate(fd, 3 << 20));
    close(fd);
  }
  ASSERT_EQ(0, mkfifo((tree + "/fifo").c_str(), 0640));
  ASSERT_EQ(0, symlink("d1/f", (tree + "/slnk").c_str()));
  ASSERT_EQ(0, setxattr((tree + "/owned.txt").c_str(), "user.comment", "kept", 4, 0));
  ASSERT_EQ(0, setxattr((tree + "/d2").c_str(), "user.comment", "a folder", 8, 0));
  // The file system must keep access control lists for the test to mean
  // anything; setfacl comes with the build's packages.
  ASSERT_EQ(0, std::system(("setfacl -m u:1234:rw- '" + tree + "/owned.txt' && setfacl -d -m " +
                            "g:5678:r-x '" + tree + "/d2'")
                               .c_str()));
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown((tree + "/owned.txt").c_str(), 1234, 5678));
    ASSERT_EQ(0, lchown((tree + "/slnk").c_str(), 1234, 5678));
    ASSERT_EQ(0, mknod((tree + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3)));
  }
}

TEST(BackupRoundTripTest, OwnersAttributesLinksHolesAndSpecialFilesComeBack) {
  TempDir dir;
  MakeBackupTree(dir / "tree");
  const auto original = Snapshot(dir / "tree");
  ASSERT_EQ(1u, original.at("owned.txt").attributes.count("system.posix_acl_access"));
  std::string archives[2];
  int k = 0;
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const std::string name = std::string("out") + threads;
    ProgramResult r =
        RunTessarc(dir / "tree", {"/j", threads, "/d", "/zelka", "*", "../" + name + ".arc"});
    EXPECT_EQ(0, r.exitCode) << r.output;
    archives[k++] = ReadFile(dir / (name + ".arc"));
    ASSERT_EQ(0, mkdir((dir / name).c_str(), 0755));
    r = RunTessarc(dir.path(), {"/j", threads, "/x", name + ".arc", name});
    EXPECT_EQ(0, r.exitCode) << r.output;
    ExpectSameTree(original, Snapshot(dir / name), true);
    EXPECT_TRUE(SameFile(dir / (name + "/d1/f"), dir / (name + "/d2/h")));
    r = RunTessarc(dir.path(), {"/j", threads, "/test", name + ".arc"});
    EXPECT_EQ(0, r.exitCode) << r.output;
  }
  EXPECT_TRUE(archives[0] == archives[1]) << "the archive differs between thread counts";
  // The hard links' data is not stored twice: they hold the first name.
  const auto stored = ReadArchive(dir / "out1.arc");
  EXPECT_EQ("d1/f", stored.at("d1/g").data);
  EXPECT_EQ("d1/f", stored.at("d2/h").data);
  // Nothing of attributes with /noattr, either way.
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"/noattr", "/d", "*", "../bare.arc"}).exitCode);
  ASSERT_EQ(0, mkdir((dir / "bare").c_str(), 0755));
  ASSERT_EQ(0, RunTessarc(dir.path(), {"/x", "bare.arc", "bare"}).exitCode);
  EXPECT_TRUE(Snapshot(dir / "bare").at("owned.txt").attributes.empty());
  ASSERT_EQ(0, mkdir((dir / "bare2").c_str(), 0755));
  ASSERT_EQ(0, RunTessarc(dir.path(), {"/noattr", "/x", "out1.arc", "bare2"}).exitCode);
  EXPECT_TRUE(Snapshot(dir / "bare2").at("owned.txt").attributes.empty());
}

// Another user extracts what it may: the files become its own, attributes
// and lists of its own files come back, and a device is refused by name.
TEST(BackupRoundTripTest, AnotherUserKeepsTheFilesAndMakesNoDevice) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  MakeBackupTree(dir / "tree");
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"/d", "*", "../out.arc"}).exitCode);
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
  ASSERT_EQ(0, chmod((dir / "out.arc").c_str(), 0644));
  ASSERT_EQ(0, mkdir((dir / "mine").c_str(), 0755));
  ASSERT_EQ(0, chmod((dir / "mine").c_str(), 0777));
  RunOptions options;
  options.launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  const ProgramResult r = RunTessarcWith(dir.path(), {"/x", "out.arc", "mine"}, options);
  EXPECT_NE(std::string::npos, r.output.find("スーパーユーザーでなければ展開できません"))
      << r.output;
  EXPECT_EQ(1, r.exitCode);
  auto original = Snapshot(dir / "tree");
  original.erase("null");
  auto extracted = Snapshot(dir / "mine");
  ExpectSameTree(original, extracted, false);
  for (const auto& [path, kept] : extracted) {
    SCOPED_TRACE(path);
    EXPECT_EQ(65534u, kept.user);
  }
}

// A block that names a hard link to anything but a file this run wrote
// (a path outside the archive, a symbolic link, a missing entry) makes no
// link; such an entry is named and the rest extracted.
TEST(BackupRoundTripTest, HardLinksToPathsOutsideTheArchiveAreRefused) {
  TempDir dir;
  WriteFile(dir / "tree/d1/f", "first");
  fs::create_directories(dir / "tree/d2");
  ASSERT_EQ(0, link((dir / "tree/d1/f").c_str(), (dir / "tree/d2/h").c_str()));
  ASSERT_EQ(0, symlink("/etc/hostname", (dir / "tree/slnk").c_str()));
  WriteFile(dir / "outside/x/y", "victim");
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"/d", "/raw", "*", "../out.arc"}).exitCode);
  const std::string sound = ReadFile(dir / "out.arc");
  const struct {
    const char* what;
    const char* target;  // four bytes, as "d1/f"
  } kCases[] = {{"outside", "../x"}, {"absolute", "/x/y"}, {"a link", "slnk"}, {"nothing", "d1/z"}};
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string bytes = sound;
    const size_t at = bytes.find(std::string("\x09\x00\x04\x00", 4) + "d1/f");
    ASSERT_NE(std::string::npos, at);
    bytes.replace(at + 4, 4, c.target);
    WriteFile(dir / "bad.arc", bytes);
    const std::string out = dir / ("out" + std::to_string(n++));
    ASSERT_EQ(0, mkdir(out.c_str(), 0755));
    const ProgramResult r = RunTessarc(dir.path(), {"/x", "bad.arc", out});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.output.find("h はハードリンクですが")) << r.output;
    EXPECT_FALSE(Exists(out + "/d2/h"));
    EXPECT_EQ("first", ReadFile(out + "/d1/f"));
  }
  EXPECT_EQ("victim", ReadFile(dir / "outside/x/y"));
}

// As root, owners come back by the stored names where the system has them,
// else by the stored numbers; "/numeric" takes the numbers always.
TEST(BackupRoundTripTest, OwnersComeBackByNameElseByNumber) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives files away";
  TempDir dir;
  WriteFile(dir / "tree/root-owned", "r");
  WriteFile(dir / "tree/nameless", "n");
  ASSERT_EQ(0, chown((dir / "tree/root-owned").c_str(), 0, 0));
  ASSERT_EQ(0, chown((dir / "tree/nameless").c_str(), 54321, 54322));  // no such user here
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"*", "../out.arc"}).exitCode);
  // The root-owned entry claims the numbers 4321:4322 beside the names
  // root and root: the names win unless /numeric.
  std::string bytes = ReadFile(dir / "out.arc");
  const std::string zeros = std::string("\x06\x00\x08\x00", 4) + std::string(8, '\0');
  const size_t at = bytes.find(zeros);
  ASSERT_NE(std::string::npos, at);
  bytes.replace(at + 4, 8, std::string("\xE1\x10\0\0\xE2\x10\0\0", 8));
  WriteFile(dir / "patched.arc", bytes);
  const struct {
    const char* option;
    uid_t user;
    gid_t group;
  } kCases[] = {{"/x", 0, 0}, {"/numeric", 4321, 4322}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.option);
    const std::string out = dir / (std::string("out") + (c.option + 1));
    ASSERT_EQ(0, mkdir(out.c_str(), 0755));
    std::vector<std::string> args = {"/x", "patched.arc", out};
    if (std::string(c.option) != "/x") args.insert(args.begin(), c.option);
    ASSERT_EQ(0, RunTessarc(dir.path(), args).exitCode);
    struct stat st;
    ASSERT_EQ(0, lstat((out + "/root-owned").c_str(), &st));
    EXPECT_EQ(c.user, st.st_uid);
    EXPECT_EQ(c.group, st.st_gid);
    ASSERT_EQ(0, lstat((out + "/nameless").c_str(), &st));
    EXPECT_EQ(54321u, st.st_uid);
    EXPECT_EQ(54322u, st.st_gid);
  }
}

// An attribute the file system refuses is named with a warning per entry;
// the file and the rest of its block come back, and the run succeeds.
TEST(BackupRoundTripTest, RefusedAttributesAreNamedPerEntry) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "a");
  WriteFile(dir / "tree/b.txt", "b");
  ASSERT_EQ(0, setxattr((dir / "tree/a.txt").c_str(), "user.comment", "kept", 4, 0));
  ASSERT_EQ(0, setxattr((dir / "tree/a.txt").c_str(), "user.other", "also", 4, 0));
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"*", "../out.arc"}).exitCode);
  // No file system has a namespace "bogus".
  std::string bytes = ReadFile(dir / "out.arc");
  ReplaceOnce(bytes, std::string("user.comment\0", 13), std::string("bogus.commen\0", 13));
  WriteFile(dir / "bad.arc", bytes);
  ASSERT_EQ(0, mkdir((dir / "out").c_str(), 0755));
  const ProgramResult r = RunTessarc(dir.path(), {"/x", "bad.arc", "out"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("out/a.txt : 拡張属性 1 個を復元できませんでした"))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("b.txt : 拡張属性")) << r.output;
  EXPECT_EQ("a", ReadFile(dir / "out/a.txt"));
  const auto attributes = AttributesOf(dir / "out/a.txt");
  EXPECT_EQ(1u, attributes.count("user.other"));
  EXPECT_EQ(0u, attributes.count("user.comment"));
}

// A sparse map that does not match the data loses no byte: what it calls
// a hole but holds data is written all the same.
TEST(BackupRoundTripTest, AWrongSparseMapLosesNoByte) {
  TempDir dir;
  MakeBackupTree(dir / "tree");
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"/d", "*", "../out.arc"}).exitCode);
  std::string bytes = ReadFile(dir / "out.arc");
  // The two extents of the sparse file, [1 MiB, +4 KiB) and [2 MiB, +4 KiB),
  // become two one-byte extents at its start and end.
  auto extent = [](uint64_t offset, uint64_t length) {
    std::string out;
    for (uint64_t v : {offset, length}) {
      for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
    }
    return out;
  };
  const std::string header("\x0B\x00\x20\x00", 4);
  ReplaceOnce(bytes, header + extent(1 << 20, 4096) + extent(2 << 20, 4096),
              header + extent(0, 1) + extent((3 << 20) - 1, 1));
  WriteFile(dir / "wrong.arc", bytes);
  ASSERT_EQ(0, mkdir((dir / "out").c_str(), 0755));
  const ProgramResult r = RunTessarc(dir.path(), {"/x", "wrong.arc", "out"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_TRUE(ReadFile(dir / "tree/sparse") == ReadFile(dir / "out/sparse"));
}

// A file a list file names keeps its attributes and holes as a walked one.
TEST(BackupRoundTripTest, FilesOfAListFileKeepAttributesAndHoles) {
  TempDir dir;
  MakeBackupTree(dir / "tree");
  WriteFile(dir / "list.xml",
            "<file name=\"tree/owned.txt\" encoding=\"raw\"/>\n"
            "<file name=\"tree/sparse\" encoding=\"zelka_code\"/>\n");
  ASSERT_EQ(0, RunTessarc(dir.path(), {"/l", "list.xml", "out.arc"}).exitCode);
  ASSERT_EQ(0, mkdir((dir / "out").c_str(), 0755));
  ASSERT_EQ(0, RunTessarc(dir.path(), {"/x", "out.arc", "out"}).exitCode);
  const auto original = Snapshot(dir / "tree");
  const auto extracted = Snapshot(dir / "out");
  for (const char* name : {"owned.txt", "sparse"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(1u, extracted.count(name));
    EXPECT_EQ(original.at(name).attributes, extracted.at(name).attributes);
    EXPECT_LE(extracted.at(name).blocks, original.at(name).blocks + 8);
    EXPECT_TRUE(original.at(name).content == extracted.at(name).content);
  }
}

// A socket cannot be stored: it is named and counted, never skipped
// silently; everything else is stored.
TEST(BackupRoundTripTest, SocketsAreNamedAndLeftOut) {
  TempDir dir;
  WriteFile(dir / "tree/a", "a");
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string path = dir / "tree/sock";
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, path.c_str(), path.size());
  ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  const ProgramResult r = RunTessarc(dir / "tree", {"*", "../out.arc"});
  close(s);
  EXPECT_NE(std::string::npos, r.output.find(path + " はソケットのため、格納できません。\n"))
      << r.output;
  EXPECT_EQ(1, r.exitCode);
  EXPECT_EQ(1u, ReadArchive(dir / "out.arc").count("a"));
}

}  // namespace
