/*
 * Lets '.', '-' and ':' continue a word, though none can begin one.
 */
#include "description/document_stream.h"

void EDocumentStream::ScanToken(int* kind) {
  static const CharSet kWordPunctuation = {
      {(uint64_t{1} << '.') | (uint64_t{1} << '-') | (uint64_t{1} << ':'), 0}};
  ScanTokenWith(kind, kWordPunctuation);
}
