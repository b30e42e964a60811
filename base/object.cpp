#include "base/object.h"

#include "platform/text.h"

VRB_IMPLEMENT_CLASS(VRBObject);

int CompareStrings(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
  while (*p != 0 && *p == *q) {
    ++p;
    ++q;
  }
  return static_cast<int>(*p) - static_cast<int>(*q);
}

static unsigned FoldAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Both bytes of a double-byte character compare unchanged: a trail byte in
// 'a' to 'z' is not a letter.
int CompareStringsNoCase(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
  bool trail = false;
  for (;; ++p, ++q) {
    unsigned x = trail ? *p : FoldAscii(*p);
    unsigned y = trail ? *q : FoldAscii(*q);
    if (x != y || x == 0) return static_cast<int>(x) - static_cast<int>(y);
    trail = !trail && platform::IsLeadByte(*p);
  }
}
