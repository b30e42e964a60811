// Directories held open and the entries made relative to them: links at
// every position are never followed below the opened directory, temporary
// files are new, owner-only and recognisable, renames replace links
// themselves, and identities tell files apart by what they are.
#include "platform/directory_handle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "flow_test_util.h"

namespace {

using platform::DirectoryHandle;

// Closes a directory when the test leaves its scope.
struct Held {
  // Takes ownership of the handle: the destructor closes it, so a Held must not be copied, or both
  // copies would close the same directory.
  explicit Held(DirectoryHandle d) : handle(d) {}
  // Runs for a null handle too, since the refused opens below are wrapped in a Held as well;
  // DirectoryClose therefore has to accept null. It also runs when an ASSERT leaves the test
  // early.
  ~Held() { platform::DirectoryClose(handle); }
  DirectoryHandle handle;
};

// Returns the nine permission bits as octal text, so a regular file with st_mode 0100600 gives
// "600". lstat reports on a link itself rather than its target. The check is an EXPECT because
// gtest's ASSERT macros return without a value and do not compile in a function that returns a
// string.
std::string ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
  char text[8];
  // The padding keeps three digits when the leading ones are zero: 0044 becomes "044", not "44".
  snprintf(text, sizeof(text), "%03o", st.st_mode & 0777);
  return text;
}

// Builds one link above the opened directory and two below it. The one above has to be followed;
// the two below have to be refused, whether or not creation is asked for.
TEST(DirectoryHandleTest, OpenFollowsTheGivenPathButNoLinkBelowIt) {
  TempDir dir;
  WriteFile(dir / "real/sub/f", "x");
  WriteFile(dir / "outside/f", "x");
  // Link text is resolved from the directory that holds the link, so "real" is found beside
  // "link", while "../outside" starts in real and ends at the outside directory next to it.
  ASSERT_EQ(0, symlink("real", (dir / "link").c_str()));
  ASSERT_EQ(0, symlink("../outside", (dir / "real/linked").c_str()));
  ASSERT_EQ(0, symlink("missing", (dir / "real/dangling").c_str()));

  // The directory the user names may be a link.
  Held top(platform::DirectoryOpen((dir / "link").c_str()));
  // Everything after this goes through top, so a null handle ends the test here instead of making
  // the refusals below pass for the wrong reason.
  ASSERT_NE(nullptr, top.handle);
  // A plain file and a missing name both give null, so the caller has one failure value to check.
  EXPECT_EQ(nullptr, platform::DirectoryOpen((dir / "real/sub/f").c_str()));
  EXPECT_EQ(nullptr, platform::DirectoryOpen((dir / "none").c_str()));

  // The last argument asks for the directory to be created if it is missing. With false, an
  // existing child is opened and a missing one is refused, as the "none" row below shows.
  Held sub(platform::DirectoryOpenChild(top.handle, "sub", false));
  EXPECT_NE(nullptr, sub.handle);
  const struct {
    const char* name;
    bool create;
  } kRefused[] = {
      {"linked", false}, {"linked", true},  {"dangling", true}, {"..", true},
      {".", false},      {"sub/..", false}, {"", true},         {"none", false},
  };
  // Names are single components: "sub/.." is refused although it would lead back to top itself.
  // The rows with create set show that a link, ".." or an empty name is not turned into a new
  // directory either.
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    Held child(platform::DirectoryOpenChild(top.handle, c.name, c.create));
    EXPECT_EQ(nullptr, child.handle);
  }
  // Asking for creation does not help when a file holds the name: the call fails, and the kind
  // check further down still finds a file there.
  Held file(platform::DirectoryOpenChild(sub.handle, "f", true));
  EXPECT_EQ(nullptr, file.handle);
  // Nothing was created through the links.
  EXPECT_EQ((std::map<std::string, std::string>{{"f", "x"}}), ReadTree(dir / "outside"));
  // This is where "dangling" points; a creation that went through the link would have left a
  // directory here.
  EXPECT_FALSE(Exists(dir / "real/missing"));

  Held made(platform::DirectoryOpenChild(top.handle, "new", true));
  EXPECT_NE(nullptr, made.handle);
  // ReadTree returns a map, so a missing "new" would read as an empty string and fail the
  // comparison rather than crash.
  EXPECT_EQ("<dir>", ReadTree(dir / "real")["new"]);
  // A null parent is an error; it does not stand for the current directory.
  EXPECT_EQ(nullptr, platform::DirectoryOpenChild(nullptr, "new", true));

  // Kinds describe the entry itself: "linked" leads to a directory and "dangling" to nothing, yet
  // both are links, neither a directory nor missing.
  EXPECT_EQ(platform::entryLink, platform::DirectoryEntryKind(top.handle, "linked"));
  EXPECT_EQ(platform::entryLink, platform::DirectoryEntryKind(top.handle, "dangling"));
  EXPECT_EQ(platform::entryDirectory, platform::DirectoryEntryKind(top.handle, "sub"));
  EXPECT_EQ(platform::entryFile, platform::DirectoryEntryKind(sub.handle, "f"));
  EXPECT_EQ(platform::entryMissing, platform::DirectoryEntryKind(sub.handle, "g"));
}

// The links to-file and to-dir lead out of t, so a write or rename that followed one would show up
// in the outside directory, which is compared near the end.
TEST(DirectoryHandleTest, TemporaryFilesAreNewOwnerOnlyAndRenamedOverLinksThemselves) {
  TempDir dir;
  WriteFile(dir / "t/keep", "keep");
  WriteFile(dir / "outside/target", "outside");
  ASSERT_EQ(0, symlink((dir / "outside/target").c_str(), (dir / "t/to-file").c_str()));
  ASSERT_EQ(0, symlink((dir / "outside").c_str(), (dir / "t/to-dir").c_str()));
  ASSERT_EQ(0, symlink("missing", (dir / "t/dangling").c_str()));
  mkdir((dir / "t/real-dir").c_str(), 0755);
  Held t(platform::DirectoryOpen((dir / "t").c_str()));
  ASSERT_NE(nullptr, t.handle);

  std::string first, second;
  // Both files exist at the same time, so the second call has to find a name that the first has
  // not taken.
  const platform::FileHandle a = platform::DirectoryCreateTemporary(t.handle, &first);
  const platform::FileHandle b = platform::DirectoryCreateTemporary(t.handle, &second);
  ASSERT_NE(platform::kInvalidFile, a);
  ASSERT_NE(platform::kInvalidFile, b);
  EXPECT_NE(first, second);
  EXPECT_EQ(0u, first.find(platform::kTemporaryPrefix)) << first;
  EXPECT_EQ("600", ModeOf(dir / "t" + "/" + first));
  EXPECT_EQ(4u, platform::FileWrite(a, "data", 4));
  // The same file is identified by three routes: its open handle, its entry in the held directory
  // and its full path. All three must agree, and the second temporary must differ.
  platform::FileIdentity fromHandle, fromEntry, fromPath, other;
  ASSERT_TRUE(platform::FileGetIdentity(a, &fromHandle));
  ASSERT_TRUE(platform::DirectoryEntryIdentity(t.handle, first.c_str(), &fromEntry));
  ASSERT_TRUE(platform::PathGetIdentity((dir / "t/" + first).c_str(), &fromPath));
  ASSERT_TRUE(platform::FileGetIdentity(b, &other));
  EXPECT_EQ(fromHandle, fromEntry);
  EXPECT_EQ(fromHandle, fromPath);
  EXPECT_NE(fromHandle, other);
  // A link has an identity of its own; through a path it is followed.
  platform::FileIdentity link, target;
  ASSERT_TRUE(platform::DirectoryEntryIdentity(t.handle, "to-file", &link));
  ASSERT_TRUE(platform::PathGetIdentity((dir / "t/to-file").c_str(), &target));
  EXPECT_NE(link, target);
  // Because a path is followed to its end, a link to nothing has no identity by this route.
  EXPECT_FALSE(platform::PathGetIdentity((dir / "t/dangling").c_str(), &target));

  ASSERT_TRUE(platform::FileSetOrdinaryAccess(a));
  // The mask can be read only by setting it, so it is set to 0 and put back at once; it belongs to
  // the whole process. With a mask of 022, 0666 & ~022 is 0644 and the expected text is "644".
  const mode_t mask = umask(0);
  umask(mask);
  char expected[8];
  snprintf(expected, sizeof(expected), "%03o", 0666 & ~mask);
  EXPECT_EQ(expected, ModeOf(dir / "t/" + first));
  platform::FileClose(a);
  platform::FileClose(b);

  // A file is never put over a directory; a link of any kind is replaced
  // itself.
  EXPECT_FALSE(platform::DirectoryRename(t.handle, first.c_str(), "real-dir"));
  // The new name must be a plain entry of the held directory; a path leading out of it is refused.
  // The temporary file keeps its name after both refusals and is removed by that name below.
  EXPECT_FALSE(platform::DirectoryRename(t.handle, first.c_str(), "../escaped"));
  // A successful rename uses up the temporary name, so each pass makes its own file.
  for (const char* name : {"to-file", "to-dir", "dangling"}) {
    SCOPED_TRACE(name);
    std::string temp;
    const platform::FileHandle f = platform::DirectoryCreateTemporary(t.handle, &temp);
    ASSERT_EQ(3u, platform::FileWrite(f, "new", 3));
    platform::FileClose(f);
    ASSERT_TRUE(platform::DirectoryRename(t.handle, temp.c_str(), name));
    // Reading "new" back is not proof enough, because a link to a file holding "new" would read
    // the same. The kind shows that the link itself is gone.
    EXPECT_EQ(platform::entryFile, platform::DirectoryEntryKind(t.handle, name));
    EXPECT_EQ("new", ReadFile(dir / "t/" + name));
  }
  EXPECT_EQ((std::map<std::string, std::string>{{"target", "outside"}}), ReadTree(dir / "outside"));

  EXPECT_TRUE(platform::DirectoryRemove(t.handle, first.c_str()));
  EXPECT_TRUE(platform::DirectoryRemove(t.handle, second.c_str()));
  // Removal takes neither a directory, even an empty one, nor a path that leaves the held
  // directory.
  EXPECT_FALSE(platform::DirectoryRemove(t.handle, "real-dir"));
  EXPECT_FALSE(platform::DirectoryRemove(t.handle, "../outside/target"));
  EXPECT_EQ((std::map<std::string, std::string>{{"dangling", "new"},
                                                {"keep", "keep"},
                                                {"real-dir", "<dir>"},
                                                {"to-dir", "new"},
                                                {"to-file", "new"}}),
            ReadTree(dir / "t"));
}

// A file without a name is seen nowhere until it is named; it takes a new
// name, replaces a file or a link itself only when asked to, never a
// directory, and goes without a trace when closed unnamed.
TEST(DirectoryHandleTest, UnnamedFilesAppearOnlyWhenNamed) {
  TempDir dir;
  WriteFile(dir / "t/file", "old");
  WriteFile(dir / "outside/target", "outside");
  ASSERT_EQ(0, symlink((dir / "outside/target").c_str(), (dir / "t/to-file").c_str()));
  ASSERT_EQ(0, symlink("missing", (dir / "t/dangling").c_str()));
  mkdir((dir / "t/real-dir").c_str(), 0755);
  Held t(platform::DirectoryOpen((dir / "t").c_str()));
  ASSERT_NE(nullptr, t.handle);
  const std::map<std::string, std::string> before = ReadTree(dir / "t");

  // Support depends on the file system, so the first call decides whether the test can run. Once
  // it has succeeded, a later failure to create such a file is an error, not a reason to skip.
  const platform::FileHandle probe = platform::DirectoryCreateUnnamed(t.handle);
  if (probe == platform::kInvalidFile) GTEST_SKIP() << "no unnamed files on this file system";
  EXPECT_EQ(5u, platform::FileWrite(probe, "probe", 5));
  platform::FileClose(probe);
  EXPECT_EQ(before, ReadTree(dir / "t"));

  // The cases share one directory, so their order matters: "file" and "dangling" must be refused
  // without replacement before the later rows replace them. The "fresh2" row shows that permission
  // to replace does not require something to be there.
  const struct {
    const char* name;
    bool replace;
    bool named;
  } kCases[] = {
      {"fresh", false, true},     {"file", false, false},    {"dangling", false, false},
      {"real-dir", false, false}, {"real-dir", true, false}, {"../escaped", true, false},
      {"file", true, true},       {"to-file", true, true},   {"dangling", true, true},
      {"fresh2", true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + (c.replace ? " replacing" : ""));
    const platform::FileHandle f = platform::DirectoryCreateUnnamed(t.handle);
    ASSERT_NE(platform::kInvalidFile, f);
    ASSERT_EQ(3u, platform::FileWrite(f, "new", 3));
    platform::FileIdentity identity, entry;
    ASSERT_TRUE(platform::FileGetIdentity(f, &identity));
    EXPECT_EQ(c.named, platform::DirectoryNameUnnamed(t.handle, f, c.name, c.replace));
    if (c.named) {
      ASSERT_TRUE(platform::DirectoryEntryIdentity(t.handle, c.name, &entry));
      // Equal identities show that the name leads to the very file that was written, not to a copy
      // of it.
      EXPECT_EQ(identity, entry);
      EXPECT_EQ("600", ModeOf(dir / "t/" + c.name));
    }
    // For a refused case this close is what discards the file; the tree compared below has no
    // entry left over from those rows.
    platform::FileClose(f);
  }
  EXPECT_EQ((std::map<std::string, std::string>{{"dangling", "new"},
                                                {"file", "new"},
                                                {"fresh", "new"},
                                                {"fresh2", "new"},
                                                {"real-dir", "<dir>"},
                                                {"to-file", "new"}}),
            ReadTree(dir / "t"));
  EXPECT_EQ((std::map<std::string, std::string>{{"target", "outside"}}), ReadTree(dir / "outside"));
  EXPECT_EQ(platform::entryFile, platform::DirectoryEntryKind(t.handle, "to-file"));
}

// A directory is empty when it holds nothing but itself and its parent:
// any entry, hidden, a link or a directory, or one among many, makes it
// not.
TEST(DirectoryHandleTest, EmptyMeansNoEntryOfAnyKind) {
  TempDir dir;
  const struct {
    const char* what;
    std::vector<std::string> files;
    const char* link;
    const char* subdirectory;
    bool empty;
  } kCases[] = {
      {"nothing", {}, nullptr, nullptr, true},
      {"a file", {"f"}, nullptr, nullptr, false},
      {"a hidden file", {".hidden"}, nullptr, nullptr, false},
      {"a dangling link", {}, "link", nullptr, false},
      {"a directory", {}, nullptr, "sub", false},
      {"a name like the parent's", {"..."}, nullptr, nullptr, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The description doubles as the directory's name, so descriptions must be unique and free of
    // slashes.
    const std::string at = dir / c.what;
    ASSERT_EQ(0, mkdir(at.c_str(), 0755));
    for (const std::string& f : c.files) WriteFile(at + "/" + f, "x");
    if (c.link != nullptr) {
      ASSERT_EQ(0, symlink("missing", (at + "/" + c.link).c_str()));
    }
    if (c.subdirectory != nullptr) {
      ASSERT_EQ(0, mkdir((at + "/" + c.subdirectory).c_str(), 0755));
    }
    Held held(platform::DirectoryOpen(at.c_str()));
    ASSERT_NE(nullptr, held.handle);
    EXPECT_EQ(c.empty, platform::DirectoryIsEmpty(held.handle));
    // The held handle still reaches its entries.
    if (!c.files.empty()) {
      EXPECT_EQ(platform::entryFile, platform::DirectoryEntryKind(held.handle, c.files[0].c_str()));
    }
  }
  // Entries past the first read of the directory, once the first ones are gone.
  const std::string many = dir / "many";
  ASSERT_EQ(0, mkdir(many.c_str(), 0755));
  // The names are 61 to 63 characters long, about 25,000 bytes together, to make the directory's
  // listing large.
  for (int i = 0; i < 400; ++i)
    WriteFile(many + "/" + std::string(60, 'a') + std::to_string(i), "");
  // Stops one short of the count above, so the entry ending in 399 is the single one left.
  for (int i = 0; i < 399; ++i)
    unlink((many + "/" + std::string(60, 'a') + std::to_string(i)).c_str());
  Held held(platform::DirectoryOpen(many.c_str()));
  EXPECT_FALSE(platform::DirectoryIsEmpty(held.handle));
  // Null answers "not empty", so a failed open cannot be taken for an empty directory.
  EXPECT_FALSE(platform::DirectoryIsEmpty(nullptr));
}

// The rename that keeps what is there fails on anything by the name, a
// dangling link included, and leaves both names as they were.
TEST(DirectoryHandleTest, RenameNewNeverReplaces) {
  TempDir dir;
  WriteFile(dir / "t/file", "old");
  ASSERT_EQ(0, symlink("missing", (dir / "t/dangling").c_str()));
  mkdir((dir / "t/real-dir").c_str(), 0755);
  Held t(platform::DirectoryOpen((dir / "t").c_str()));
  ASSERT_NE(nullptr, t.handle);
  std::string temp;
  const platform::FileHandle f = platform::DirectoryCreateTemporary(t.handle, &temp);
  ASSERT_NE(platform::kInvalidFile, f);
  ASSERT_EQ(3u, platform::FileWrite(f, "new", 3));
  platform::FileClose(f);
  // One temporary file serves all four attempts and the successful rename after them, so a refusal
  // that lost or moved it would make the final rename fail.
  for (const char* name : {"file", "dangling", "real-dir", "../escaped"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(platform::DirectoryRenameNew(t.handle, temp.c_str(), name));
  }
  EXPECT_EQ(platform::entryLink, platform::DirectoryEntryKind(t.handle, "dangling"));
  ASSERT_TRUE(platform::DirectoryRenameNew(t.handle, temp.c_str(), "fresh"));
  EXPECT_EQ((std::map<std::string, std::string>{
                {"dangling", ""}, {"file", "old"}, {"fresh", "new"}, {"real-dir", "<dir>"}}),
            ReadTree(dir / "t"));
}

// What extraction restores goes through handles and names of a held
// directory: a link is made under a temporary name and renamed over a file
// or link (never a directory), times and modes are set on what is open, a
// link's own time is set without following it.
TEST(DirectoryHandleTest, LinksModesAndTimesAreRestoredWithoutFollowingAnything) {
  TempDir dir;
  WriteFile(dir / "t/file", "old");
  WriteFile(dir / "outside", "untouched");
  ASSERT_EQ(0, mkdir((dir / "t/sub").c_str(), 0755));
  ASSERT_EQ(0, symlink("../outside", (dir / "t/old-link").c_str()));
  Held t(platform::DirectoryOpen((dir / "t").c_str()));
  ASSERT_NE(nullptr, t.handle);
  // The three names cover the cases in turn: a file is replaced, an existing link is replaced, and
  // a free name is taken.
  for (const char* name : {"file", "old-link", "new"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(
        platform::DirectoryCreateLink(t.handle, name, platform::nameCodePage, "../outside"));
    char target[64];
    // readlink adds no terminating zero and returns the length, or -1 on failure. The string is
    // built from that count, and a failure gives an empty string that does not match.
    const ssize_t n = readlink((dir / "t" + "/" + name).c_str(), target, sizeof(target));
    EXPECT_EQ("../outside", std::string(target, n > 0 ? static_cast<size_t>(n) : 0));
  }
  EXPECT_FALSE(platform::DirectoryCreateLink(t.handle, "sub", platform::nameCodePage, "x"));
  EXPECT_FALSE(platform::DirectoryCreateLink(t.handle, "a/b", platform::nameSystem, "x"));
  ASSERT_TRUE(
      platform::DirectorySetEntryModified(t.handle, "new", platform::nameCodePage, 1000, 5));
  struct stat st;
  // "new" is one of the links made above, so lstat is needed to read its own time; stat would
  // report on the target, as the next check does on purpose.
  ASSERT_EQ(0, lstat((dir / "t/new").c_str(), &st));
  EXPECT_EQ(1000, st.st_mtim.tv_sec);
  EXPECT_EQ(5, st.st_mtim.tv_nsec);
  ASSERT_EQ(0, stat((dir / "outside").c_str(), &st));
  EXPECT_NE(1000, st.st_mtim.tv_sec);  // the link's target kept its time

  Held sub(platform::DirectoryOpenChild(t.handle, "sub", false));
  ASSERT_NE(nullptr, sub.handle);
  EXPECT_TRUE(platform::DirectorySetAccess(sub.handle, 04750));
  EXPECT_TRUE(platform::DirectorySetModified(sub.handle, 2000, 7));
  EXPECT_EQ("750", ModeOf(dir / "t/sub"));  // never the special bits
  ASSERT_EQ(0, stat((dir / "t/sub").c_str(), &st));
  EXPECT_EQ(2000, st.st_mtim.tv_sec);
  EXPECT_EQ(7, st.st_mtim.tv_nsec);

  // These are system names, where a backslash is an ordinary character and the slash separates.
  // The length 3 keeps the zero byte inside the last name; without it the string would end at "a",
  // which is a usable name.
  for (const auto& [name, usable] :
       std::vector<std::pair<std::string, bool>>{{"caf\xC3\xA9", true},
                                                 {"a\\b", true},
                                                 {"..", false},
                                                 {".", false},
                                                 {"", false},
                                                 {"a/b", false},
                                                 {std::string("a\0b", 3), false}}) {
    EXPECT_EQ(usable, platform::IsUsableName(name, platform::nameSystem)) << name;
  }
}

}  // namespace
