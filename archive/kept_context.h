// The coder chains' one rule for their contexts: made on first use, reset
// for every later file. A ZELKA context's tables take megabytes, which are
// not worth making and clearing again for each of many small files.
#ifndef TESSARC_ARCHIVE_KEPT_CONTEXT_H_
#define TESSARC_ARCHIVE_KEPT_CONTEXT_H_

#include <cstdint>

// The kept context, reset, or a new one of bufferSize made into it. Null
// when memory runs out.
template <class Context>
Context* ReuseContext(Context*& kept, uint32_t bufferSize) {
  if (kept == nullptr) {
    kept = new Context(bufferSize);
  } else {
    kept->Reset();
  }
  return kept;
}

#endif  // TESSARC_ARCHIVE_KEPT_CONTEXT_H_
