/*
 * Feeds short documents to EDescription's parser and compares the resulting tree, as Dump prints
 * it, and the diagnostics captured during the parse. Most tests are tables of Case rows run
 * through ExpectParses, which reads every input into a fresh document with encoding 0. Malformed
 * markup still gives result 0, so a syntax error shows only in the messages and in the shape of
 * the recovered tree. The remaining tests call the parser directly to pin what a second read
 * replaces, how an unknown encoding is refused and where ParseNodes leaves the stream.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/stream_buffer.h"
#include "description/description.h"
#include "description/document_stream.h"
#include "tests/description/test_util.h"

namespace {

using testutil::Dump;

// The messages, exactly as the parser reports them (%s filled in).
const std::string kNoMatch(const std::string& name) {
  return "XML 構文エラー : </" + name + "> に対応するタグがありません。\n";
}
const std::string kNoBracket(const std::string& name) {
  return "XML 構文エラー : </" + name + "> の閉じ括弧がありません。\n";
}
// The tag named is that of the element being opened, not the offending attribute: <a b c=1>
// reports a.
const std::string kBadAttr(const std::string& tag) {
  return "XML 構文エラー : <" + tag + "> タグの属性の書式が不正です。\n";
}
const char kSlash[] = "XML 構文エラー : 書式中に不正な / 記号を見つけました。\n";
const char kCharCode[] = "XML 構文エラー : &#xxx; 構文で文字コードの指定が不正です。\n";
const char kCharSemicolon[] = "XML 構文エラー : &#xxx; 構文がセミコロンで閉じられていません。\n";
const char kEntitySemicolon[] =
    "XML 構文エラー : 特殊文字の終端はセミコロンで終わらなければなりません。\n";
const char kAmpersand[] = "XML 構文エラー : & 記号は &amp; と記述しなければなりません。\n";

// An empty messages field is a check too: it demands that the parse reported nothing.
struct Case {
  const char* input;
  const char* tree;
  std::string messages;
};

// The sink must exist before the read to catch its messages. A failed ASSERT_EQ leaves only this
// function, so the caller's loop goes on to the next row.
void ExpectParses(const Case& c) {
  SCOPED_TRACE(c.input);
  TraceCapture trace;
  EDescription doc;
  ASSERT_EQ(0, testutil::Read(doc, c.input));
  EXPECT_EQ(c.tree, Dump(doc));
  EXPECT_EQ(c.messages, trace.Text());
}

TEST(ParserTest, ElementsAndText) {
  const Case kCases[] = {
      {"<list>\r\n\t<file name=\"a.txt\"/>\r\n</list>\r\n", "list(file[name=a.txt])", ""},
      {"<a>x<b/>y</a>", "a('x' b 'y')", ""},
      {"<A>t</a>", "A('t')", ""},
      {"<a><a></a>x</a>y", "a(a 'x') 'y'", ""},
      {"<x.y-z:w _q?@=\"1\"/>", "x.y-z:w[_q?@=1]", ""},
      {"<\x82\xA0>\x82\xA0</\x82\xA0>", "\\u{3042}('\\u{3042}')", ""},
      // Unclosed elements end with the input, silently.
      {"<a><b>text", "a(b('text'))", ""},
      {"<a><", "a('')", ""},  // '<' at the very end: an empty-tag child
      {"<>x< >y", "'x' 'y'", ""},
      {"<a\t\r\n>z</a >", "a('z')", ""},
  };
  for (const auto& c : kCases) ExpectParses(c);
}

TEST(ParserTest, WhiteSpaceRules) {
  // Blanks are dropped until a line has text and kept from then on, while the line breaks
  // themselves vanish. In the first row the two blanks before "two" follow a break and go; the two
  // after it stay. Characters from references escape this rule, so &#10; yields a real line feed.
  const Case kCases[] = {
      {"<a>one\r\n  two  \r\nthree</a>", "a('onetwo  three')", ""},
      {"<a> x</a>", "a('x')", ""},
      {"<a>x&nbsp;</a>", "a('x ')", ""},
      {"<a>\t x \t</a>", "a('x \\u{9}')", ""},
      // The in-text flag runs on across a tag; a line break clears it.
      {"<a>x <b/> y</a>", "a('x ' b ' y')", ""},
      {"<a>\n <b/> y</a>", "a(b 'y')", ""},
      {"<a>&#10;&#13;</a>", "a('\\u{A}\\u{D}')", ""},
      {"<a>\x01x\x02 y</a>", "a('xy')", ""},  // a control character ends a line too
  };
  for (const auto& c : kCases) ExpectParses(c);
}

TEST(ParserTest, Attributes) {
  // Dump shows attributes in name order, so b precedes x whatever the input order. Names are
  // case-sensitive here: Name and name are two attributes. In x=1> the unquoted value swallows the
  // bracket, and the tag then ends with the input.
  const Case kCases[] = {
      {"<a Name=\"1\" name=\"2\"/>", "a[Name=1 name=2]", ""},
      {"<a x=1 y=2 >", "a[x=1 y=2]", ""},
      {"<a x=1>", "a[x=1>]", ""},
      {"<a x=\"1\" x=\"2\" b = \"3\"/>", "a[b=3 x=2]", ""},  // the later value wins
      {"<a v=\"x\\\"y\"/>", "a[v=x\"y]", ""},
      {"<a v=\"x\\\\\"/>", "a[v=x\\]", ""},
      {"<a v=\"a\\tb<&>\"/>", "a[v=a\\u{9}b<&>]", ""},
      {"<a v=\"abc", "a[v=abc]", ""},  // an unclosed quote runs to the end
      {"<a v=", "a[v=]", ""},
      {"<a v='x y'/>", "a[v='x]('>')", kBadAttr("a")},  // single quotes mean nothing
      {"<a b c=1>t</a>", "a('>t')", kBadAttr("a")},
  };
  for (const auto& c : kCases) ExpectParses(c);
}

TEST(ParserTest, References) {
  // A suffix gives the radix: 65, 41h, 101o and 1000001b are all 65, the letter A. A missing
  // semicolon is reported but the character still counts, and the blank after it is dropped.
  const Case kCases[] = {
      {"<a>&lt;&gt;&quot;&amp;</a>", "a('<>\"&')", ""},
      {"&#65;&#41h;&#101o;&#1000001b;", "'AAAA'", ""},
      {"&# 65 ;", "'A'", ""},
      {"&#x41;", "'&#x41;'", kCharCode},
      {"&#", "'&#'", kCharCode},
      {"&#65 x", "'Ax'", kCharSemicolon},
      {"&amp x", "'&x'", kEntitySemicolon},
      {"<a>&LT;</a>", "a('&LT;')", kAmpersand},
      {"a & b", "'a &b'", kAmpersand},  // white space after '&' is skipped
      {"&", "'&'", kAmpersand},
      {"&#12354;", "'\\u{3042}'", ""},
      {"&#65536;", "'\\u{0}'", ""},  // the low 16 bits
  };
  for (const auto& c : kCases) ExpectParses(c);
}

TEST(ParserTest, MarkupAndRecovery) {
  // CDATA gets no special treatment: the markup ends at the first '>', so b]]> becomes text. A
  // closing tag without its bracket still closes the element, which puts "x>y" in the last row
  // beside a, not inside it.
  const Case kCases[] = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", "a", ""},
      {"<!-- c -- d --><a/>", "a", ""},
      {"<!---><a/>", "", ""},  // "--->" does not end the comment: it runs to the end
      {"<!----><a/>", "a", ""},
      {"<!DOCTYPE x><a/>", "a", ""},
      {"<![CDATA[a>b]]><c/>", "'b]]>' c", ""},
      {"<!-x>y", "'y'", ""},
      {"<a/ b>", "a 'b>'", kSlash},
      {"</x>", "'>'", kNoMatch("x")},
      {"<a></b>t</a>", "a('>t')", kNoMatch("b")},
      {"<a>t</a", "a('t')", kNoBracket("a")},
      {"<a>t</a x>y", "a('t') 'x>y'", kNoBracket("a")},
  };
  for (const auto& c : kCases) ExpectParses(c);
}

TEST(ParserTest, DeclarationDoesNotChangeTheEncoding) {
  EDescription doc;
  // All three inputs spell U+3042 in different bytes, and only the encoding argument selects the
  // decoder. The first one declares utf-8 yet is read as code page text because the argument is 0.
  ASSERT_EQ(0, testutil::Read(doc, "<?xml encoding=\"utf-8\"?><a>\x82\xA0</a>", 0));
  EXPECT_EQ("a('\\u{3042}')", Dump(doc));
  ASSERT_EQ(0, testutil::Read(doc, "<a>\xE3\x81\x82</a>", 1));
  EXPECT_EQ("a('\\u{3042}')", Dump(doc));
  ASSERT_EQ(0, testutil::Read(doc, "<a>\x1B$B$\"\x1B(B</a>", 2));
  EXPECT_EQ("a('\\u{3042}')", Dump(doc));
}

TEST(ParserTest, ReadingReplacesAttributesAndChildrenOnly) {
  EDescription node;
  node.SetTag(u"root");
  node.SetContents(u"kept");
  node.SetAttrString(u"old", u"1");
  node.AppendChild(new EDescription);
  ASSERT_EQ(0, testutil::Read(node, "<a/>"));
  EXPECT_EQ("root(a)", Dump(node));
  // Dump leaves out an element's contents, so they need a check of their own.
  EXPECT_EQ("kept", testutil::Show(node.GetContents()));
  // The receiving node's own closing tag ends the document.
  ASSERT_EQ(0, testutil::Read(node, "<b/></ROOT><c/>"));
  // </ROOT> matches the tag root despite the case, so <c/> behind it never enters the tree.
  EXPECT_EQ("root(b)", Dump(node));
}

TEST(ParserTest, UnknownEncodingKeepsTheTreeAndConsumesTheInput) {
  EDescription doc;
  ASSERT_EQ(0, testutil::Read(doc, "<a/>"));
  EStreamBuffer input;
  input.Write("<b/>", 4);
  // Known encodings are 0 to 2. The refusal still empties the buffer, so a caller cannot retry
  // with the same input.
  ResultCode r = doc.ReadDocument(input, 0, 3);
  EXPECT_STREQ("不正な文字エンコーディングが指定されました。", GetResultMessage(r));
  EXPECT_EQ("a", Dump(doc));
  EXPECT_EQ(0u, input.GetLength());
}

TEST(ParserTest, ParseNodesAppendsFromTheStreamPosition) {
  EDocumentStream text(u"skip<a/>x</top>rest");
  text.SetPosition(4);
  EDescription top;
  top.SetTag(u"top");
  // Starting at 4, the parser takes 4 units for <a/>, 1 for x and 6 for </top>, which makes 15 and
  // leaves "rest" unread.
  top.ParseNodes(text, 0);
  EXPECT_EQ("top(a 'x')", Dump(top));
  EXPECT_EQ(15u, text.GetPosition());  // just after the closing tag
}

}  // namespace
