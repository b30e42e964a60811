// Helpers shared by the document tests: readable dumps of wide text and of
// trees, documents parsed from text, and a sink that collects diagnostics.
#ifndef TESSARC_TESTS_DESCRIPTION_TEST_UTIL_H_
#define TESSARC_TESTS_DESCRIPTION_TEST_UTIL_H_

#include <cstdio>
#include <string>

#include "base/debug_trace.h"
#include "base/stream_buffer.h"
#include "base/strings.h"
#include "description/description.h"
#include "tests/support/trace_capture.h"

namespace testutil {

// ASCII as it is; every other code unit as \u{XXXX}.
inline std::string Show(const char16_t* text, unsigned length) {
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    char16_t c = text[i];
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[16];
      std::snprintf(hex, sizeof(hex), "\\u{%X}", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}
inline std::string Show(const EWideString& text) { return Show(text.GetText(), text.GetLength()); }

// A compact form of a subtree: an element is its tag, then [name=value ...]
// when it has attributes, then (children...) when it has children; a text
// node is its contents in single quotes. The document shows only its
// children, separated by spaces.
inline std::string Dump(const EDescription& node) {
  if (node.IsTextNode() && node.GetParent() != nullptr) return "'" + Show(node.GetContents()) + "'";
  std::string out = Show(node.GetTag());
  if (node.GetAttrCount() > 0) {
    out += "[";
    for (unsigned i = 0; i < node.GetAttrCount(); ++i) {
      if (i > 0) out += " ";
      out += Show(node.GetAttrNameAt(i)) + "=" + Show(node.GetAttrValueAt(i));
    }
    out += "]";
  }
  std::string children;
  for (unsigned i = 0; i < node.GetChildCount(); ++i) {
    if (i > 0) children += " ";
    children += Dump(*node.GetChildAt(i));
  }
  if (node.GetParent() == nullptr && node.GetTag().IsEmpty()) return children;
  if (node.GetChildCount() > 0) out += "(" + children + ")";
  return out;
}

// New nodes for building trees by hand.
inline EDescription* Element(const char16_t* tag) {
  auto* node = new EDescription;
  node->SetTag(tag);
  return node;
}
inline EDescription* Text(const char16_t* text) {
  auto* node = new EDescription;
  node->SetContents(text);
  return node;
}

// Reads bytes as a document in encoding into doc.
inline ResultCode Read(EDescription& doc, const std::string& bytes, int encoding = 0) {
  EStreamBuffer buffer;
  buffer.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
  return doc.ReadDocument(buffer, 0, encoding);
}

}  // namespace testutil

#endif  // TESSARC_TESTS_DESCRIPTION_TEST_UTIL_H_
