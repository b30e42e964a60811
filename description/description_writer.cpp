// The document writer: one element or text node a line, indented by tabs,
// CR LF line ends, attribute values with backslash escapes and text with
// entities, so that the parser reads the output back into the same tree.
#include <cstdint>

#include "description/description.h"
#include "description/text_encoding.h"
#include "file/file_object.h"

class DescriptionWriter {
 public:
  DescriptionWriter(VRBFileObject& file, int encoding) : file_(file), encoding_(encoding) {}

  // Writes node and its subtree with node's lines at depth. False when a
  // write came back short.
  bool Write(const EDescription* node, int depth);

 private:
  // Writes node's own line: a text node whole, an element's start line; an
  // untagged node with children has none.
  bool WriteOpening(const EDescription* node, int depth);
  bool WriteEndLine(const EDescription* node, int depth);
  bool WriteLine(const EWideString& line);
  bool WriteBytes(const void* bytes, unsigned count) {
    return count == 0 || file_.Write(bytes, count) == count;
  }
  static void Indent(EWideString& line, int depth) {
    static const char16_t kTabs[] = u"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    constexpr int kRun = sizeof(kTabs) / sizeof(kTabs[0]) - 1;
    for (; depth > 0; depth -= kRun) line.Append(kTabs, depth < kRun ? depth : kRun);
  }

  VRBFileObject& file_;
  int encoding_;
};

bool DescriptionWriter::Write(const EDescription* top, int depth) {
  if (!WriteOpening(top, depth)) return false;
  // The children are walked with an explicit stack of (node, next child)
  // pairs rather than nested calls, so no tree is too deep to write.
  EPtrArray stack;
  auto push = [&](const EDescription* node) {
    if (node->GetChildCount() == 0) return;
    stack.Add(const_cast<EDescription*>(node));
    stack.Add(nullptr);  // index of the next child, as a pointer-sized count
    if (!node->GetTag().IsEmpty()) ++depth;
  };
  push(top);
  while (stack.GetSize() > 0) {
    unsigned n = stack.GetSize();
    auto* node = static_cast<const EDescription*>(stack[n - 2]);
    auto next = reinterpret_cast<uintptr_t>(stack[n - 1]);
    if (next < node->GetChildCount()) {
      stack[n - 1] = reinterpret_cast<void*>(next + 1);
      const EDescription* child = node->GetChildAt(static_cast<unsigned>(next));
      if (!WriteOpening(child, depth)) return false;
      push(child);
      continue;
    }
    stack.SetSize(n - 2);
    if (!node->GetTag().IsEmpty()) {
      --depth;
      if (!WriteEndLine(node, depth)) return false;
    }
  }
  return true;
}

bool DescriptionWriter::WriteOpening(const EDescription* node, int depth) {
  EWideString line;
  if (node->IsTextNode()) {
    Indent(line, depth);
    EWideString text;
    EncodeEntities(text, node->GetContents(), depth);
    line += text;
    // The line end goes unconverted, in a write of its own.
    return WriteLine(line) && WriteBytes("\r\n", 2);
  }
  if (node->GetTag().IsEmpty()) return true;
  Indent(line, depth);
  line += u"<";
  line += node->GetTag();
  for (unsigned i = 0; i < node->attributes_.GetSize(); ++i) {
    const EDescription::Attribute* attr = node->attributes_[i];
    EWideString value(*attr->value);
    EncodeBackslashEscapes(value);
    line += u" ";
    line += attr->name;
    line += u"=\"";
    line += value;
    line += u"\"";
  }
  line += node->GetChildCount() == 0 ? u"/>\r\n" : u">\r\n";
  return WriteLine(line);
}

bool DescriptionWriter::WriteEndLine(const EDescription* node, int depth) {
  EWideString line;
  Indent(line, depth);
  line += u"</";
  line += node->GetTag();
  line += u">\r\n";
  return WriteLine(line);
}

bool DescriptionWriter::WriteLine(const EWideString& line) {
  EString bytes;
  (void)EncodeText(bytes, line, encoding_);  // the encoding was checked up front
  return WriteBytes(bytes.GetText(), bytes.GetLength());
}

ResultCode EDescription::WriteDocument(VRBFileObject& file, int depth, unsigned options,
                                       int encoding) const {
  (void)options;  // reserved
  if (GetEncodingName(encoding)[0] == 0) return InvalidEncodingResult();
  return DescriptionWriter(file, encoding).Write(this, depth) ? resultSuccess : resultGeneralError;
}
