/*
 * Exercises EFileList, a tree of files and directories with a cursor: additions go to the node the
 * cursor is on, and DescendList and AscendList move it. The helpers turn trees and list files into
 * strings, so that Load, Save and Dump together can compare whole lists. Names are looked up
 * without regard to case, through indexes that must stay in step with additions, deletions and
 * clearing. The remaining tests cover failed reads and writes, which must be reported, and nesting
 * too deep for recursion.
 */
#include "archive/file_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/debug_trace.h"
#include "file/memory_file.h"
#include "platform/path.h"
#include "tests/archive/archive_test_util.h"

namespace {

// A readable form of a node: files as path|keyword-or-hex|password,
// directories as name(...).
std::string Dump(const EFileListNode& node) {
  std::string out;
  for (unsigned i = 0; i < node.GetItemCount(); ++i) {
    const EFileListItem* item = node.GetItemAt(i);
    if (i > 0) out += " ";
    if (item->IsDirectory()) {
      // Recurses once per directory level, so it must not be used on the root of a very deep list.
      out += std::string(item->path.GetText()) + "(" + Dump(*item->child) + ")";
      continue;
    }
    // The keyword is null for a code that has none; the eight hex digits then keep such a code
    // visible in the dump.
    const char* keyword = GetEncodeTypeKeyword(item->encodeType);
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%08X", item->encodeType);
    out += std::string(item->path.GetText()) + "|" + (keyword ? keyword : hex) + "|" +
           item->password.GetText();
  }
  return out;
}

// The caller owns the file returned and must delete it. The 64 given to Create is no upper limit,
// as a list text of about 2 MB passes through here too.
EMemoryFile* FileWith(const std::string& bytes) {
  auto* file = new EMemoryFile;
  EXPECT_EQ(0, file->Create(64));
  file->Write(bytes.data(), static_cast<unsigned>(bytes.size()));
  // Writing leaves the position at the end, so without this a load would start reading there.
  file->Seek(0, fromBegin);
  return file;
}

// Uses EXPECT and not ASSERT because a fatal assertion can only stand in a function returning
// void. The string is built with an explicit length, so it does not depend on a closing zero byte.
std::string Save(EFileList& list) {
  EMemoryFile file;
  EXPECT_EQ(0, file.Create(64));
  EXPECT_EQ(0, list.SaveListFile(file));
  return std::string(reinterpret_cast<const char*>(file.GetBuffer()), file.GetLength());
}

// The file is deleted before a test looks at the list, so the list must not refer to its buffer
// afterwards. The result is handed back because some callers need to check it.
ResultCode Load(EFileList& list, const std::string& bytes) {
  EMemoryFile* file = FileWith(bytes);
  ResultCode r = list.LoadListFile(*file);
  delete file;
  return r;
}

// Tags and keywords match in either case, and an unknown, empty or missing encoding becomes raw.
// An unknown element is passed over with its content, so "hidden" never enters the tree. In the
// last case the byte 0x5C is the second half of a two-byte character and must not be taken for an
// escaping backslash.
TEST(FileListTest, LoadMapsTagsAttributesAndKeywords) {
  const struct {
    const char* text;
    const char* list;
    int skipped;  // elements and text passed over with a message
  } kCases[] = {
      {"<FILE name=\"a.txt\" encoding=\"ZELKA_CODE\" password=\"pw\"/>", "a.txt|zelka_code|pw", 0},
      {"<file name=\"a\" encoding=\"bshf_crypt\"/><file name=\"b\" encoding=\"Zelka_Crypt\"/>",
       "a|bshf_crypt| b|zelka_crypt|", 0},
      {"<file name=\"a\" encoding=\"seal_crypt\"/><file name=\"b\" encoding=\"ZELKA_SEAL\"/>"
       "<file name=\"c\" encoding=\"zelka2_seal\"/>",
       "a|seal_crypt| b|zelka_seal| c|zelka2_seal|", 0},
      {"<file name=\"a\" encoding=\"lzh\"/><file name=\"b\" encoding=\"\"/><file/>",
       "a|raw| b|raw| |raw|", 0},
      {"<file name=\"C:\\\\data\\\\a.txt\" password=\"q\\\"\\\\\"/>", "C:\\data\\a.txt|raw|q\"\\",
       0},
      {"<?xml version=\"1.0\"?>\r\n<list>\r\n</list>\r\n<file name=\"x\"/>text", "x|raw|", 2},
      {"<directory name=\"d\">\r\n\t<file name=\"f\"><ignored/></file>\r\n\t<Directory name=\"e\"/>\r\n"
       "\t<other><file name=\"hidden\"/></other>\r\n</directory>",
       "d(f|raw| e())", 1},
      {"<file name=\"\x83\x5C\x95\x5C.txt\"/>", "\x83\x5C\x95\x5C.txt|raw|",
       0},  // trail bytes 0x5C
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // A new capture for each case keeps messages of earlier cases out of the comparison below.
    TraceCapture trace;
    EFileList list;
    ASSERT_EQ(0, Load(list, c.text));
    EXPECT_EQ(c.list, Dump(list.GetRoot()));
    std::string expected;
    for (int i = 0; i < c.skipped; ++i) expected += "無効なタグを発見しました。\n";
    // Compares the whole trace, so one message too many fails as surely as a missing one.
    EXPECT_EQ(expected, trace.Text());
  }
}

// Fixes the exact text: attributes in the order encoding, name, password, one tab per level, CR LF
// after each line, and a closed tag for a directory without items. Quotes and backslashes get a
// backslash in front, so the password p"\w is saved as p\"\\w.
TEST(FileListTest, SaveLayout) {
  EFileList list;
  list.AddFile("C:\\in\\a.txt", encodeZelkaCrypt, "p\"\\w");
  list.AddFile("b.bin", 0x12345678, nullptr);  // no keyword: no encoding attribute
  list.AddDirectory("sub");
  ASSERT_EQ(0, list.DescendList("sub"));
  // An empty password is left out just like the null one above, whereas raw has a keyword and is
  // written.
  list.AddFile("c", encodeRaw, "");
  // Back to the root first, or "empty" would be added inside "sub".
  list.AscendList();
  list.AddDirectory("empty");
  EXPECT_EQ(
      "<file encoding=\"zelka_crypt\" name=\"C:\\\\in\\\\a.txt\" password=\"p\\\"\\\\w\"/>\r\n"
      "<file name=\"b.bin\"/>\r\n"
      "<directory name=\"sub\">\r\n"
      "\t<file encoding=\"raw\" name=\"c\"/>\r\n"
      "</directory>\r\n"
      "<directory name=\"empty\"/>\r\n",
      Save(list));
}

TEST(FileListTest, SaveAndLoadGiveTheSameTree) {
  // Passwords drawn from the password generator's alphabet: every printable
  // ASCII character, and the backslash twice as often.
  std::string alphabet;
  for (char c = ' '; c <= '~'; ++c) alphabet += c;
  alphabet += '\\';
  // A fixed seed gives the same passwords in each run, so a failure can be repeated.
  std::mt19937 random(7);
  auto password = [&] {
    std::string p;
    // The length is drawn once, from 8 to 23 characters.
    for (int n = 8 + random() % 16; n > 0; --n) p += alphabet[random() % alphabet.size()];
    return p;
  };
  const uint32_t kTypes[] = {encodeRaw,  encodeZelkaCode, encodeBshfCrypt, encodeZelkaCrypt,
                             encodeSeal, encodeZelkaSeal, encodeZelka2Seal};
  EFileList list;
  for (int i = 0; i < 40; ++i) {
    // Puts the characters that matter to the markup into one name, along with a two-byte character
    // ending in 0x5C. The space after \x5C ends the hex escape.
    std::string name = "C:\\dir\\" + std::to_string(i) + " \x95\x5C \"q\" 'a' <&>.txt";
    list.AddFile(name.c_str(), kTypes[i % 6], password().c_str());
    // Descends at i = 3, 10, 17, 24, 31 and 38 and ascends at 10, 21 and 32, which leaves the
    // cursor three levels down. Saving must still write the list from its root.
    if (i % 7 == 3) {
      list.AddDirectory(("d" + std::to_string(i) + " \x83\x5C").c_str());
      ASSERT_EQ(resultSuccess, list.DescendList(("D" + std::to_string(i) + " \x83\x5C").c_str()));
    }
    if (i % 11 == 10) list.AscendList();
  }
  std::string saved = Save(list);
  EFileList reread;
  ASSERT_EQ(0, Load(reread, saved));
  EXPECT_EQ(Dump(list.GetRoot()), Dump(reread.GetRoot()));
  // Saving what was read must give the same bytes again, which also catches differences that Dump
  // does not show.
  EXPECT_EQ(saved, Save(reread));

  // A code outside the four reads back as raw.
  EFileList odd;
  odd.AddFile("x", 0x7, "p");
  // The list still holds the tree loaded above; that only "x" is left shows that loading replaces
  // the content and does not add to it.
  ASSERT_EQ(0, Load(reread, Save(odd)));
  EXPECT_EQ("x|raw|p", Dump(reread.GetRoot()));
}

TEST(FileListTest, CursorAndPaths) {
  const std::string sep(1, platform::kPathSeparator);
  EFileList list;
  list.AddDirectory("a");
  list.AddDirectory("a");  // a second directory of the same name
  EXPECT_EQ("", std::string(list.GetCurrentPath().GetText()));
  // Finds "a" by "A", but the path checked below is built from the name as stored, not as asked
  // for.
  ASSERT_EQ(0, list.DescendList("A"));
  EXPECT_EQ(list.GetRoot().GetItemAt(0)->child, list.GetCurrentNode());  // always the first
  list.AddDirectory("b");
  ASSERT_EQ(0, list.DescendList("b"));
  list.AddFile("f", encodeRaw, nullptr);
  EXPECT_EQ("a" + sep + "b" + sep, std::string(list.GetCurrentPath().GetText()));
  EFileListNode* inner = list.GetCurrentNode();
  EXPECT_EQ(1, list.DescendList("f"));  // a file is not a directory
  EXPECT_EQ(1, list.DescendList("missing"));
  // A failed descent must not move the cursor, or later additions would end up in the wrong
  // directory.
  EXPECT_EQ(inner, list.GetCurrentNode());
  list.AscendList();
  list.AscendList();
  list.AscendList();  // at the root already: stays
  EXPECT_EQ(&list.GetRoot(), list.GetCurrentNode());
  EXPECT_EQ("a(b(f|raw|)) a()", Dump(list.GetRoot()));
  // Deleting an item takes everything below it; later items move up.
  list.AddFile("last", encodeRaw, nullptr);
  list.GetRoot().DeleteItemAt(0);
  list.GetRoot().DeleteItemAt(5);  // no such item: nothing
  EXPECT_EQ("a() last|raw|", Dump(list.GetRoot()));
  // The cursor is put inside "a" on purpose: clearing destroys that node, so the cursor has to go
  // back to the root.
  ASSERT_EQ(resultSuccess, list.DescendList("a"));
  list.ClearList();
  EXPECT_EQ(0u, list.GetRoot().GetItemCount());
  EXPECT_EQ(&list.GetRoot(), list.GetCurrentNode());
}

// After a deletion the look-ups find every later item at its new place:
// a list file's "a.txt, d1/x.txt, d2/y.txt" whose a.txt is excluded.
TEST(FileListTest, LookUpsFollowItemsThatMovedUp) {
  EFileList list;
  list.AddFile("a.txt", encodeRaw, nullptr);
  list.AddDirectory("d1");
  list.AddDirectory("d2");
  list.AddFile("z.txt", encodeRaw, nullptr);
  EFileListNode& root = list.GetRoot();
  // Moves d1 from place 1 to 0, d2 from 2 to 1 and z.txt from 3 to 2. An index still holding the
  // old places would give d2 when asked for d1.
  root.DeleteItemAt(0);
  EXPECT_EQ(root.GetItemAt(0), root.FindDirectory("d1"));
  EXPECT_EQ(root.GetItemAt(1), root.FindDirectory("D2"));
  EXPECT_EQ(root.GetItemAt(2), root.FindItemByFileName("z.txt"));
  EXPECT_EQ(nullptr, root.FindItemByFileName("a.txt"));
  // Descending by name must reach the moved directory too, not just the direct look-ups.
  ASSERT_EQ(resultSuccess, list.DescendList("d2"));
  EXPECT_EQ(root.GetItemAt(1)->child, list.GetCurrentNode());
}

// Only the part after the last separator counts, with both slashes accepted, so "sub" in the
// middle of a path is not found. FindItemByFileName returns files and directories alike;
// FindDirectory skips files.
TEST(FileListTest, FindItemByFileName) {
  EFileList list;
  list.AddFile("C:\\dir/sub\\File.TXT", encodeRaw, "1");
  list.AddFile("\x83\x5C", encodeRaw, "2");  // the whole name is one character
  list.AddDirectory("Docs");
  list.AddFile("D:\\other\\file.txt", encodeRaw, "3");
  const EFileListNode& root = list.GetRoot();
  EXPECT_STREQ("1", root.FindItemByFileName("file.txt")->password.GetText());
  // Taking the byte 0x5C for a separator would leave an empty file name here, and the look-up
  // would fail.
  EXPECT_STREQ("2", root.FindItemByFileName("\x83\x5C")->password.GetText());
  EXPECT_EQ(root.GetItemAt(2), root.FindItemByFileName("DOCS"));
  EXPECT_EQ(nullptr, root.FindItemByFileName("sub"));
  EXPECT_EQ(root.GetItemAt(2), root.FindDirectory("docs"));
  EXPECT_EQ(nullptr, root.FindDirectory("file.txt"));
}

// Both look-ups are indexed as items are added: they see every item added
// so far, the first of equal names wins, and clearing forgets them all.
TEST(FileListTest, LookUpsFollowAdditionsAndClearing) {
  EFileList list;
  // Each round adds a file at place 2 * i and a directory at 2 * i + 1, and looks both up at once,
  // so an index built only at the first look-up would miss the later items.
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    list.AddFile(("dir\\f" + n).c_str(), encodeRaw, n.c_str());
    list.AddDirectory(("D" + n).c_str());
    ASSERT_NE(nullptr, list.GetRoot().FindItemByFileName(("F" + n).c_str())) << n;
    EXPECT_STREQ(n.c_str(),
                 list.GetRoot().FindItemByFileName(("F" + n).c_str())->password.GetText());
    EXPECT_EQ(list.GetRoot().GetItemAt(2 * i + 1), list.GetRoot().FindDirectory(("d" + n).c_str()));
  }
  list.AddFile("other\\F5", encodeRaw, "later");
  list.AddFile("d9", encodeRaw, "a file");  // not a directory: FindDirectory skips it
  EXPECT_STREQ("5", list.GetRoot().FindItemByFileName("f5")->password.GetText());
  // Place 19 is 2 * 9 + 1, the directory added in round 9.
  EXPECT_EQ(list.GetRoot().GetItemAt(19), list.GetRoot().FindDirectory("D9"));
  EXPECT_EQ(nullptr, list.GetRoot().FindDirectory("f5"));
  list.ClearList();
  EXPECT_EQ(nullptr, list.GetRoot().FindItemByFileName("f5"));
  EXPECT_EQ(nullptr, list.GetRoot().FindDirectory("d9"));
  // The new directory gets place 0; an entry left over from before the clearing would point to
  // place 19.
  list.AddDirectory("d9");
  EXPECT_EQ(list.GetRoot().GetItemAt(0), list.GetRoot().FindDirectory("D9"));
}

// A file that claims more bytes than it holds.
class ShortFile : public EMemoryFile {
 public:
  // The additional byte can never be read, so a load that trusts this length comes up short and
  // must report it.
  uint64_t GetLength() override { return EMemoryFile::GetLength() + 1; }
};

TEST(FileListTest, FailuresLeaveTheListAndAreReported) {
  EFileList list;
  list.AddFile("keep", encodeRaw, nullptr);
  ShortFile truncated;
  ASSERT_EQ(0, truncated.Create(64));
  truncated.Write("<file name=\"new\"/>", 18);
  truncated.Seek(0, fromBegin);
  EXPECT_EQ(1, list.LoadListFile(truncated));
  // The old item survives, so the list may be emptied only once the text has been read in full.
  EXPECT_EQ("keep|raw|", Dump(list.GetRoot()));

  // Passwords in a list written in part must not pass for a saved list.
  list.AddFile("secret", encodeBshfCrypt, "generated");
  const std::string whole = Save(list);
  // Room for nothing, for part of the text, and for all but its last byte: the failure must be
  // noticed at the start, in the middle and at the very end.
  for (unsigned room : {0u, 10u, static_cast<unsigned>(whole.size()) - 1}) {
    archive_test::FullDiskFile full(room);
    EXPECT_EQ(1, list.SaveListFile(full)) << room;
  }
  // With exactly enough room the save succeeds, which shows that the failures above came from the
  // missing space alone.
  archive_test::FullDiskFile enough(static_cast<unsigned>(whole.size()));
  EXPECT_EQ(0, list.SaveListFile(enough));
}

// One stack frame per level could exhaust the stack at this depth, in the parser or in the
// destructor. The text has no closing tags, so the load also has to accept directories still open
// at its end.
TEST(FileListTest, DeepListsLoadAndDestroyWithoutRecursion) {
  constexpr int kDepth = 100000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<directory name=\"d\">";
  text += "<file name=\"bottom\"/>";
  auto* list = new EFileList;
  ASSERT_EQ(0, Load(*list, text));
  int depth = 0;
  while (list->DescendList("d") == 0) ++depth;
  EXPECT_EQ(kDepth, depth);
  // Dumps the innermost node only, because Dump itself recurses.
  EXPECT_EQ("bottom|raw|", Dump(*list->GetCurrentNode()));
  delete list;
}

}  // namespace
