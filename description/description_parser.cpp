// The lenient document parser: it never rejects a document; each syntax
// problem goes to DebugTrace and parsing goes on with a fixed recovery step.
#include <utility>

#include "base/debug_trace.h"
#include "base/stream_buffer.h"
#include "description/description.h"
#include "description/document_stream.h"
#include "description/text_encoding.h"

namespace {

const char kNoMatchingTagMessage[] = "XML 構文エラー : </%s> に対応するタグがありません。\n";
const char kNoCloseBracketMessage[] = "XML 構文エラー : </%s> の閉じ括弧がありません。\n";
const char kStraySlashMessage[] = "XML 構文エラー : 書式中に不正な / 記号を見つけました。\n";
const char kBadAttributeMessage[] = "XML 構文エラー : <%s> タグの属性の書式が不正です。\n";
const char kBadCharCodeMessage[] = "XML 構文エラー : &#xxx; 構文で文字コードの指定が不正です。\n";
const char kCharRefSemicolonMessage[] =
    "XML 構文エラー : &#xxx; 構文がセミコロンで閉じられていません。\n";
const char kEntitySemicolonMessage[] =
    "XML 構文エラー : 特殊文字の終端はセミコロンで終わらなければなりません。\n";
const char kBareAmpersandMessage[] =
    "XML 構文エラー : & 記号は &amp; と記述しなければなりません。\n";
const char kTooLargeMessage[] = "文書が大きすぎるため読み込めません。\n";

// A message about a name, in the narrow code page. DebugTrace keeps 1 KiB of
// a message, so only the start of a long name is converted.
void TraceName(const char* format, const EWideString& name) {
  constexpr unsigned kShown = 256;
  unsigned n = name.GetLength() < kShown ? name.GetLength() : kShown;
  EString narrow(name.GetText(), static_cast<int>(n));
  DebugTrace(format, narrow.GetText());
}

// The character of a named entity (case significant), or 0.
char16_t NamedEntity(const EWideString& name) {
  static const struct {
    const char16_t* name;
    char16_t character;
  } kEntities[] = {{u"lt", '<'}, {u"gt", '>'}, {u"quot", '"'}, {u"amp", '&'}, {u"nbsp", ' '}};
  for (const auto& entity : kEntities) {
    if (name.Compare(entity.name) == 0) return entity.character;
  }
  return 0;
}

// Moves past the next '>', or to the end.
void SkipPast(EStreamWideString& text, char16_t c) {
  text.SkipToChar(c);
  if (!text.IsAtEnd()) text.SetPosition(text.GetPosition() + 1);
}

}  // namespace

// One run of ParseNodes. The nesting of elements is kept in an explicit
// stack rather than in nested calls, so no document is too deep for it.
class DescriptionParser {
 public:
  DescriptionParser(EDescription* top, EStreamWideString& text)
      : level_(top), stream_(text), text_(text.GetText()), length_(text.GetLength()) {}

  void Run();

 private:
  // '<' has been read.
  void ReadMarkup();
  // "<!" has been read: a comment, or a construct skipped like a declaration.
  void SkipComment();
  // The start tag after the tag name; true when it ended as an empty element.
  bool ReadStartTag(EDescription* node);
  // The raw value of an attribute after its '='.
  EWideString ReadAttrValue();
  // '&' has been read.
  void ReadReference();
  // Appends the text gathered so far as a text node of the current level.
  void FlushText();
  // Enters node's content, or leaves the current level.
  void Enter(EDescription* node);
  void Leave();

  EDescription* level_;    // the node whose content is being read
  EString outerInText_;    // '1' or '0', the in-text flag of each enclosing level
  bool inText_ = false;    // a visible character was met on this line
  bool done_ = false;      // the top level's closing tag was read
  EWideString pending_;    // text not yet stored; only the innermost level has any
  EPtrArray parsedAttrs_;  // the attributes of the start tag being read, in order
  EStreamWideString& stream_;
  const char16_t* text_;
  unsigned length_;
};

void DescriptionParser::Run() {
  while (!done_ && !stream_.IsAtEnd()) {
    unsigned pos = stream_.GetPosition();
    char16_t c = text_[pos];
    if (c == '<' || c == '&') {
      stream_.SetPosition(pos + 1);
      if (c == '<') {
        ReadMarkup();
      } else {
        ReadReference();
      }
    } else if (c > 0x20 || (inText_ && (c == ' ' || c == '\t'))) {
      // A run of text: up to markup or a line break; spaces and tabs after
      // the first visible character of a line belong to it.
      unsigned end = pos + 1;
      while (end < length_) {
        char16_t u = text_[end];
        if (u == '<' || u == '&' || (u <= 0x20 && u != ' ' && u != '\t')) break;
        ++end;
      }
      pending_.Append(text_ + pos, static_cast<int>(end - pos));
      inText_ = true;
      stream_.SetPosition(end);
    } else {
      // Leading spaces and tabs are dropped; a line break or another
      // control character is dropped and starts a new line.
      if (c != ' ' && c != '\t') inText_ = false;
      stream_.SetPosition(pos + 1);
    }
  }
  FlushText();
}

void DescriptionParser::FlushText() {
  if (pending_.IsEmpty()) return;
  auto* node = new EDescription;
  node->contents_ = std::move(pending_);
  level_->AppendChild(node);
}

void DescriptionParser::Enter(EDescription* node) {
  outerInText_.Append(inText_ ? "1" : "0", 1);
  level_ = node;
  inText_ = false;
}

void DescriptionParser::Leave() {
  unsigned depth = outerInText_.GetLength();
  if (depth == 0) {
    done_ = true;
    return;
  }
  inText_ = outerInText_[depth - 1] == '1';
  outerInText_.SetLength(depth - 1);
  level_ = level_->parent_;
}

void DescriptionParser::ReadMarkup() {
  FlushText();
  switch (stream_.MatchChar(u"/?!")) {
    case '/': {
      EWideString name = stream_.GetToken();
      if (name.CompareNoCase(level_->tag_.GetText()) == 0) {
        if (stream_.MatchChar(u">") == 0) TraceName(kNoCloseBracketMessage, name);
        Leave();
      } else {
        TraceName(kNoMatchingTagMessage, name);
        stream_.SkipToChar('>');  // that '>' is then read as text
      }
      return;
    }
    case '?':
      SkipPast(stream_, '>');
      return;
    case '!':
      SkipComment();
      return;
    default:
      break;
  }
  EWideString name = stream_.GetToken();
  if (name.Compare(u">") == 0) return;  // "<>" makes nothing
  auto* node = new EDescription;
  node->tag_ = std::move(name);
  level_->AppendChild(node);
  if (!ReadStartTag(node)) Enter(node);
}

void DescriptionParser::SkipComment() {
  unsigned pos = stream_.GetPosition();
  if (pos + 1 < length_ && text_[pos] == '-' && text_[pos + 1] == '-') {
    // Ends at a '>' right after two or more '-'; the opening pair does not
    // count. An unclosed comment runs to the end.
    unsigned dashes = 0;
    for (pos += 2; pos < length_; ++pos) {
      char16_t c = text_[pos];
      if (c == '>' && dashes >= 2) break;
      dashes = c == '-' ? dashes + 1 : 0;
    }
    stream_.SetPosition(pos < length_ ? pos + 1 : length_);
    return;
  }
  SkipPast(stream_, '>');  // a DOCTYPE line, or a CDATA section up to its first '>'
}

bool DescriptionParser::ReadStartTag(EDescription* node) {
  bool empty = false;
  for (;;) {
    if (stream_.SkipSpace()) break;
    char16_t c = stream_.MatchChar(u"/>");
    if (c == '>') break;
    if (c == '/') {
      if (stream_.MatchChar(u">") == 0) DebugTrace(kStraySlashMessage);
      empty = true;
      break;
    }
    EWideString name = stream_.GetToken();
    if (stream_.MatchChar(u"=") == 0) {
      TraceName(kBadAttributeMessage, node->tag_);
      stream_.SkipToChar('>');  // the content starts at that '>'
      break;
    }
    auto* value = new EWideString(ReadAttrValue());
    DecodeBackslashEscapes(*value);
    parsedAttrs_.Add(new EDescription::Attribute(std::move(name), value));
  }
  if (parsedAttrs_.GetSize() > 0) node->AdoptParsedAttrs(parsedAttrs_);
  return empty;
}

EWideString DescriptionParser::ReadAttrValue() {
  if (stream_.MatchChar(u"\"") == 0) return stream_.GetWord();  // up to white space
  // Up to a '"' not escaped by a backslash; the escapes stay in the raw
  // value. Without a closing quote the value runs to the end.
  unsigned start = stream_.GetPosition();
  unsigned pos = start;
  while (pos < length_ && text_[pos] != '"')
    pos += (text_[pos] == '\\' && pos + 1 < length_) ? 2 : 1;
  EWideString value(text_ + start, static_cast<int>(pos - start));
  stream_.SetPosition(pos < length_ ? pos + 1 : length_);
  return value;
}

void DescriptionParser::ReadReference() {
  inText_ = true;
  if (stream_.MatchChar(u"#") == '#') {
    int radix = stream_.ProbeRadix();
    if (radix < 0) {
      DebugTrace(kBadCharCodeMessage);
      pending_.Append(u"&#");  // what follows is read as text
      return;
    }
    auto c = static_cast<char16_t>(stream_.GetInteger64(radix == 0 ? 10 : radix));
    pending_.Append(&c, 1);
    if (stream_.MatchChar(u";") == 0) DebugTrace(kCharRefSemicolonMessage);
    return;
  }
  EWideString name = stream_.GetToken();
  char16_t c = NamedEntity(name);
  if (c != 0) {
    pending_.Append(&c, 1);
    if (stream_.MatchChar(u";") == 0) DebugTrace(kEntitySemicolonMessage);
    return;
  }
  DebugTrace(kBareAmpersandMessage);
  pending_.Append(u"&");
  pending_ += name;  // a ';' after it stays and is read as text
}

// ------------------------------------------------------------ EDescription

void EDescription::ParseNodes(EStreamWideString& text, unsigned options) {
  (void)options;  // reserved
  DescriptionParser(this, text).Run();
}

ResultCode EDescription::ReadDocument(EStreamBuffer& input, unsigned options, int encoding) {
  unsigned count = input.GetLength();
  if (count > kMaxDocumentSize) {
    input.Clear();
    DebugTrace(kTooLargeMessage);
    return resultGeneralError;
  }
  EString bytes;
  bytes.Reserve(count + 1);
  bytes.SetLength(input.Read(bytes.GetBuffer(), count));
  EDocumentStream text;
  ResultCode result = DecodeText(text, bytes, encoding);
  if (result != resultSuccess) return result;
  bytes.FreeBuffer();
  DeleteAllAttrs();
  RemoveAllChildren();
  ParseNodes(text, options);
  return resultSuccess;
}
