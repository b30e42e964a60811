/*
 * Checks the text WriteDocument makes of a description tree: layout, escaping, encodings 0 to 2,
 * and the result when the file takes fewer bytes than offered. Trees are built by hand or by a
 * seeded generator, written into a memory file and compared with literal bytes. For round trips
 * the text is read into a second tree, whose Dump string is then checked.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/stream_buffer.h"
#include "description/description.h"
#include "description/text_encoding.h"
#include "file/memory_file.h"
#include "tests/description/test_util.h"

namespace {

using testutil::Dump;
using testutil::Element;
using testutil::Text;

// Returns the bytes written for node. Without a result pointer any code but 0 fails the calling
// test; a test that expects an error passes a pointer and checks the code itself.
std::string Write(const EDescription& node, int depth = 0, int encoding = 0,
                  ResultCode* result = nullptr) {
  EMemoryFile file;
  EXPECT_EQ(0, file.Create(256));
  ResultCode r = node.WriteDocument(file, depth, 0, encoding);
  if (result != nullptr)
    *result = r;
  else
    EXPECT_EQ(0, r);
  return std::string(reinterpret_cast<const char*>(file.GetBuffer()), file.GetLength());
}

TEST(WriterTest, Layout) {
  EDescription empty;
  EXPECT_EQ("\r\n", Write(empty));  // a document without children is a text node

  EDescription doc;
  EDescription* list = Element(u"list");
  EDescription* file = Element(u"file");
  // Set as name, encoding, password but expected as encoding, name, password: the output does not
  // follow the order of these calls.
  file->SetAttrString(u"name", u"a.txt");
  file->SetAttrString(u"encoding", u"zelka_code");
  file->SetAttrString(u"password", u"p");
  list->AppendChild(file);
  list->AppendChild(Text(u"text"));
  doc.AppendChild(list);
  doc.AppendChild(Element(u"tail"));
  EXPECT_EQ(
      "<list>\r\n"
      "\t<file encoding=\"zelka_code\" name=\"a.txt\" password=\"p\"/>\r\n"
      "\ttext\r\n"
      "</list>\r\n"
      "<tail/>\r\n",
      Write(doc));
  // A node's own depth indents it; an untagged node with children adds none.
  EXPECT_EQ("\t\t<file encoding=\"zelka_code\" name=\"a.txt\" password=\"p\"/>\r\n",
            Write(*file, 2));
  EDescription untagged;
  untagged.AppendChild(Element(u"x"));
  EXPECT_EQ("\t<x/>\r\n", Write(untagged, 1));
  // An element's own contents are never written.
  EDescription* withContents = Element(u"c");
  withContents->SetContents(u"lost");
  EDescription holder;
  holder.AppendChild(withContents);
  EXPECT_EQ("<c/>\r\n", Write(holder));
}

TEST(WriterTest, Escaping) {
  EDescription doc;
  EDescription* a = Element(u"a");
  a->SetAttrString(u"v", u"q\"b\\<&>\x01");
  doc.AppendChild(a);
  // In an attribute value the quote, the backslash and the control character get a backslash form,
  // while angle brackets and the ampersand stay plain. In a text node, as below, the bracket
  // becomes an entity.
  EXPECT_EQ("<a v=\"q\\\"b\\\\<&>\\x01\"/>\r\n", Write(doc));

  EDescription* outer = Element(u"o");
  outer->AppendChild(Text(u"a  b"));
  outer->AppendChild(Element(u"e"));
  outer->AppendChild(Text(u"x\ny<"));
  EDescription texts;
  texts.AppendChild(outer);
  EXPECT_EQ(
      "<o>\r\n"
      "\ta&nbsp;&nbsp;b\r\n"
      "\t<e/>\r\n"
      "\tx&#10;\r\n"
      "\ty&lt;\r\n"
      "</o>\r\n",
      Write(texts));
  // The line break and tab after the newline entity are layout only: reading gives x, U+000A, y
  // with nothing added between them.
  EDescription reread;
  ASSERT_EQ(0, testutil::Read(reread, Write(texts)));
  EXPECT_EQ("o('a  b' e 'x\\u{A}y<')", Dump(reread));
}

TEST(WriterTest, Encodings) {
  EDescription doc;
  EDescription* a = Element(u"\x3042");
  a->SetAttrString(u"n", u"\x3044");
  a->AppendChild(Text(u"\x3046"));
  doc.AppendChild(a);
  EXPECT_EQ("<\x82\xA0 n=\"\x82\xA2\">\r\n\t\x82\xA4\r\n</\x82\xA0>\r\n", Write(doc, 0, 0));
  EXPECT_EQ("<\xE3\x81\x82 n=\"\xE3\x81\x84\">\r\n\t\xE3\x81\x86\r\n</\xE3\x81\x82>\r\n",
            Write(doc, 0, 1));
  // ESC $ B switches to two-byte codes and ESC ( B back to ASCII around each run, so the markup
  // between the runs stays plain ASCII.
  EXPECT_EQ("<\x1B$B$\"\x1B(B n=\"\x1B$B$$\x1B(B\">\r\n\t\x1B$B$&\x1B(B\r\n</\x1B$B$\"\x1B(B>\r\n",
            Write(doc, 0, 2));
  ResultCode r;
  EXPECT_EQ("", Write(doc, 0, 3, &r));  // nothing at all for an unknown encoding
  EXPECT_EQ(InvalidEncodingResult(), r);
}

// A file that takes a given number of bytes and then refuses to write.
class FullFile : public EMemoryFile {
 public:
  explicit FullFile(unsigned room) : room_(room) { EXPECT_EQ(resultSuccess, Create(64)); }
  // The smaller return value is the only sign of a full file. With room 5, a write of 3 leaves 2;
  // the next write of 3 stores 2 and returns 2.
  unsigned Write(const void* buffer, unsigned count) override {
    unsigned n = count < room_ ? count : room_;
    room_ -= n;
    return EMemoryFile::Write(buffer, n);
  }

 private:
  unsigned room_;
};

TEST(WriterTest, ShortWriteIsReported) {
  EDescription doc;
  EDescription* a = Element(u"a");
  a->AppendChild(Text(u"t"));
  doc.AppendChild(a);
  const std::string whole = Write(doc);  // "<a>\r\n\tt\r\n</a>\r\n"
  // The text is 15 bytes long, so room runs from 0 to 14 and the cut falls once before each byte,
  // inside tags, indent and line breaks alike.
  for (unsigned room = 0; room < whole.size(); ++room) {
    SCOPED_TRACE(room);
    FullFile file(room);
    EXPECT_EQ(1, doc.WriteDocument(file, 0, 0, 0));
    EXPECT_LE(file.GetLength(), room);
  }
  FullFile enough(static_cast<unsigned>(whole.size()));
  EXPECT_EQ(0, doc.WriteDocument(enough, 0, 0, 0));
}

// Random trees within the limits under which writing and reading give the
// same tree back: names are single name tokens, text nodes are not empty and
// never next to each other, and every character can be represented.
class TreeMaker {
 public:
  // Within one build a seed fixes the whole tree, so a seed named in a failure rebuilds it. Adding
  // or moving a Pick call changes the trees of all seeds.
  TreeMaker(uint32_t seed, bool anyUnit) : random_(seed), anyUnit_(anyUnit) {}

  EDescription* Make() {
    auto* doc = new EDescription;
    AddChildren(doc, 0);
    return doc;
  }

 private:
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  EWideString Name() {
    static const char16_t kFirst[] = u"abcXYZ_@09\x3042\x6F22\xFF76";
    static const char16_t kMore[] = u"abcXYZ_@09?.-:\x3042\x6F22\xFF76";
    EWideString name;
    // Size / 2 - 1 is the number of units without the closing zero: 28 / 2 - 1 = 13, so Pick gives
    // 0 to 12.
    char16_t first = kFirst[Pick(sizeof(kFirst) / 2 - 1)];
    name.Append(&first, 1);
    for (int n = Pick(6); n > 0; --n) {
      char16_t c = kMore[Pick(sizeof(kMore) / 2 - 1)];
      name.Append(&c, 1);
    }
    return name;
  }

  EWideString Value(int maxLength) {
    // Characters the parser treats specially, controls, white space and
    // double-byte characters; with anyUnit, any code unit but 0.
    static const char16_t kPool[] =
        u"aZ09 \t\n\r\"'\\<>&;#/=?!-\x01\x1B\x1F\x7F\x3000\x3042\x8868\x30BD\xFF76\xFF5E";
    EWideString text;
    for (int n = Pick(maxLength) + 1; n > 0; --n) {
      // Pick(0xFFFF) + 1 gives 1 to 0xFFFF, lone surrogates included. Zero must stay out, as the
      // text is handed on as a pointer without a length.
      char16_t c =
          anyUnit_ ? static_cast<char16_t>(Pick(0xFFFF) + 1) : kPool[Pick(sizeof(kPool) / 2 - 1)];
      text.Append(&c, 1);
    }
    return text;
  }

  void AddChildren(EDescription* node, int depth) {
    bool lastWasText = false;
    // Up to four children while depth is below 4. At depth 4, Pick(1) can only be 0, which ends
    // the recursion.
    for (int n = Pick(depth < 4 ? 5 : 1); n > 0; --n) {
      if (!lastWasText && Pick(3) == 0) {
        auto* text = new EDescription;
        text->SetContents(Value(12).GetText());
        node->AppendChild(text);
        lastWasText = true;
        continue;
      }
      auto* element = new EDescription;
      element->SetTag(Name().GetText());
      for (int a = Pick(4); a > 0; --a)
        element->SetAttrString(Name().GetText(), Value(8).GetText());
      node->AppendChild(element);
      AddChildren(element, depth + 1);
      lastWasText = false;
    }
  }

  std::mt19937 random_;
  bool anyUnit_;
};

TEST(WriterTest, RandomTreesReadBackUnchanged) {
  for (int encoding = 0; encoding < 3; ++encoding) {
    for (uint32_t seed = 1; seed <= 150; ++seed) {
      SCOPED_TRACE(testing::Message() << "encoding " << encoding << " seed " << seed);
      // Only UTF-8 gets the full range of code units; the other two encodings cannot represent all
      // of them and draw from the fixed pool.
      EDescription* original = TreeMaker(seed, encoding == encodingUtf8).Make();
      std::string text = Write(*original, 0, encoding);
      EDescription reread;
      ASSERT_EQ(0, testutil::Read(reread, text, encoding));
      EXPECT_EQ(Dump(*original), Dump(reread));
      delete original;
    }
  }
}

}  // namespace
