// EDocumentStream: the text stream of the document parser. It scans as
// EStreamWideString does, except that '.', '-' and ':' continue a word, so
// names such as "xml:lang" or "a.b-c" are one token. It declares no class
// name of its own.
#ifndef TESSARC_DESCRIPTION_DOCUMENT_STREAM_H_
#define TESSARC_DESCRIPTION_DOCUMENT_STREAM_H_

#include "description/stream_wide_string.h"

class EDocumentStream : public EStreamWideString {
 public:
  using EStreamWideString::EStreamWideString;
  using EStreamWideString::operator=;

  void ScanToken(int* kind) override;
};

#endif  // TESSARC_DESCRIPTION_DOCUMENT_STREAM_H_
