// Fuzz target for the document parser and writer: any bytes are parsed in
// each encoding, the tree is queried and written back, and the output is
// parsed again. The parser never rejects a document, so every input must
// come through without a crash, a hang or a read outside its buffers.
#include <cstddef>
#include <cstdint>

#include "base/stream_buffer.h"
#include "description/description.h"
#include "description/text_encoding.h"
#include "file/memory_file.h"

namespace {

// Reads the numeric accessors and child lookups of every top-level node.
void Query(const EDescription& doc) {
  for (unsigned i = 0; i < doc.GetChildCount(); ++i) {
    const EDescription* node = doc.GetChildAt(i);
    for (unsigned a = 0; a < node->GetAttrCount(); ++a) {
      EWideString name = node->GetAttrNameAt(a);
      (void)node->GetAttrInteger(name.GetText(), 0);
      (void)node->GetAttrReal(name.GetText(), 0.0);
    }
    (void)node->GetChildText(nullptr, nullptr);
    (void)doc.FindChildWithAttr(0, u"name", u"x", node->GetTag().GetText());
  }
}

void ParseAndWrite(const uint8_t* data, size_t size, int encoding) {
  EStreamBuffer input;
  input.Write(data, static_cast<unsigned>(size));
  EDescription doc;
  if (doc.ReadDocument(input, 0, encoding) != resultSuccess) return;
  Query(doc);
  EDescription copy(doc);
  EMemoryFile output;
  if (output.Create(4096) != resultSuccess) return;
  if (copy.WriteDocument(output, 0, 0, encoding) != resultSuccess) return;  // out of memory
  EStreamBuffer again;
  again.Write(output.GetBuffer(), static_cast<unsigned>(output.GetLength()));
  EDescription reread;
  (void)reread.ReadDocument(again, 0, encoding);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The written form indents each line by its depth, so its size grows with
  // the square of the nesting; larger inputs would only measure that.
  if (size > 16384) return 0;
  for (int encoding = 0; encoding < 3; ++encoding) ParseAndWrite(data, size, encoding);
  return 0;
}
