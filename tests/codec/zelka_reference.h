// A plain second writing of the ZELKA encoder, kept as the tests' oracle: it
// follows the coder's rules step by step, without any of the shortcuts of the
// real encoder, records every decision and drives the arithmetic coder of an
// encode context. The real encoder must produce the same stream to the bit.
#ifndef TESSARC_TESTS_CODEC_ZELKA_REFERENCE_H_
#define TESSARC_TESTS_CODEC_ZELKA_REFERENCE_H_

#include <memory>
#include <vector>

#include "tests/codec/codec_test_util.h"

namespace codec_test {

// One coded decision: a literal byte, or a match (rank 1..255) or a run
// (rank 0) of `length` bytes.
struct Decision {
  bool literal;
  int value;   // the byte, or the rank
  int length;  // 1 for a literal
  bool operator==(const Decision& o) const {
    return literal == o.literal && value == o.value && length == o.length;
  }
};
Decision Literal(int byte);
Decision Match(int rank, int length);
Decision RunOf(int length);

class ReferenceZelkaEncoder {
 public:
  explicit ReferenceZelkaEncoder(uint32_t flags);
  ~ReferenceZelkaEncoder();
  // Codes one piece, as one EncodeBytes call would.
  void Encode(const Bytes& piece);
  Bytes Finish();
  const std::vector<Decision>& decisions() const { return decisions_; }
  uint32_t NodeCount() const;

 private:
  struct State;
  int KthRecent(const uint8_t ring[4], int writeIndex, int k) const;
  FrequencyModel* FindNode(const uint8_t ring[4], int writeIndex, int* depth);
  void Append(uint8_t v);
  void Grow(FrequencyModel* q, int d, uint8_t s);
  uint32_t Cost(const FrequencyModel& m, int s) const { return CostInBits(m, s); }

  std::unique_ptr<State> s_;
  CollectingEncoder out_;
  std::vector<Decision> decisions_;
};

}  // namespace codec_test

#endif  // TESSARC_TESTS_CODEC_ZELKA_REFERENCE_H_
