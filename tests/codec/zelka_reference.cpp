/*
 * Codes bytes as literals through a tree of context models or, where the flags allow, as matches
 * and runs. At each position Encode takes the deepest node for the latest bytes, prices the best
 * match or run against the same bytes as literals, and codes the cheaper choice. All coded bytes
 * pass through Append, which keeps ring, history and occurrence lists in step, but only literals
 * can grow the tree. State carries over between Encode calls, and Finish comes last.
 */
#include "tests/codec/zelka_reference.h"

#include <algorithm>
#include <map>

namespace codec_test {

Decision Literal(int byte) { return {true, byte, 1}; }
Decision Match(int rank, int length) { return {false, rank, length}; }
Decision RunOf(int length) { return {false, 0, length}; }

namespace {
// Older bytes are told apart more coarsely: the shifts leave 128, 32, 16 and 8 classes, all within
// a node's 128 slots.
const int kShift[4] = {1, 3, 4, 5};
const int kThreshold[4] = {1, 8, 16, 32};
constexpr uint32_t kNone = 0x7FFFFFFF;
}  // namespace

struct ReferenceZelkaEncoder::State {
  uint32_t flags;
  FrequencyModel root;
  std::vector<FrequencyModel> pool;  // grows up to 2048 nodes
  // Child node numbers (-1: none) of each node's 128 slots, by model address.
  std::map<const FrequencyModel*, std::vector<int>> children;
  std::vector<int>& ChildrenOf(const FrequencyModel* m) {
    auto it = children.find(m);
    if (it == children.end()) it = children.emplace(m, std::vector<int>(128, -1)).first;
    return it->second;
  }
  uint8_t ring[4] = {0, 0, 0, 0};
  int writeIndex = 0;
  std::vector<uint8_t> history = std::vector<uint8_t>(65536, 0);
  uint32_t historyPosition = 0;
  std::vector<std::vector<uint32_t>> positions =
      std::vector<std::vector<uint32_t>>(256, std::vector<uint32_t>(256, 0));
  int next[256] = {};
  FrequencyModel matchIndex, matchLength, runLength;
};

ReferenceZelkaEncoder::ReferenceZelkaEncoder(uint32_t flags)
    : s_(new State), out_(kEncodeBufferSize) {
  s_->flags = flags;
  s_->pool.reserve(2048);  // node addresses stay valid
  InitModel(s_->root);
  InitModel(s_->matchIndex);
  InitModel(s_->matchLength);
  InitModel(s_->runLength);
  // The preparation only resets the arithmetic coder here; the reference
  // keeps its own model.
  (void)out_.PrepareZelkaEncoding(flags);
}

ReferenceZelkaEncoder::~ReferenceZelkaEncoder() = default;

// writeIndex is the slot to be written next, so k = 0 gives the newest byte. Adding 4 mends the
// negative remainder: writeIndex 0 and k 0 give -1, then 3.
int ReferenceZelkaEncoder::KthRecent(const uint8_t ring[4], int writeIndex, int k) const {
  return ring[((writeIndex - 1 - k) % 4 + 4) % 4];
}

FrequencyModel* ReferenceZelkaEncoder::FindNode(const uint8_t ring[4], int writeIndex, int* depth) {
  FrequencyModel* node = &s_->root;
  *depth = 0;
  for (int k = 0; k <= 3; ++k) {
    int b = KthRecent(ring, writeIndex, k) >> kShift[k];
    int child = s_->ChildrenOf(node)[b];
    if (child == -1) break;
    node = &s_->pool[child];
    *depth = k + 1;
  }
  return node;
}

void ReferenceZelkaEncoder::Append(uint8_t v) {
  State& s = *s_;
  s.ring[s.writeIndex] = v;
  s.writeIndex = (s.writeIndex + 1) % 4;
  s.positions[v][s.next[v]] = s.historyPosition;
  s.next[v] = (s.next[v] + 1) % 256;
  s.history[s.historyPosition] = v;
  s.historyPosition = (s.historyPosition + 1) % 65536;
}

// Runs after Append, so the walk below starts from sym itself, while q and d are the context sym
// was coded in. Depth 4 has no entry in the tables, and stopping at 2048 nodes keeps the pool
// within its reserve, so the addresses used as map keys hold.
void ReferenceZelkaEncoder::Grow(FrequencyModel* q, int d, uint8_t sym) {
  State& s = *s_;
  if (s.pool.size() == 2048 || d == 4) return;
  q->hits[sym >> kShift[d]] += 1;
  if (q->hits[sym >> kShift[d]] < kThreshold[d]) return;
  FrequencyModel* p = &s.root;
  int b = 0;
  for (int j = 0;; ++j) {
    b = KthRecent(s.ring, s.writeIndex, j) >> kShift[j];
    int child = s.ChildrenOf(p)[b];
    if (child == -1) break;
    p = &s.pool[child];
    // The path already reaches depth d + 1, the deepest a new node may go.
    if (j + 1 > d) return;
  }
  const FrequencyModel& from = *q;
  FrequencyModel n;
  ClearModel(n);
  for (uint32_t i = 0; i < from.symbolCount; ++i) {
    // The new node starts with a sixteenth of q's counts: 40 becomes 2, and 15 drops out. The
    // escape is added after the loop with count 1, so it is there even if nothing else remains.
    if (from.symbol[i] != kEscapeSymbol && from.count[i] / 16 >= 1) {
      n.count[n.symbolCount] = static_cast<uint16_t>(from.count[i] / 16);
      n.symbol[n.symbolCount] = from.symbol[i];
      n.total += n.count[n.symbolCount];
      ++n.symbolCount;
    }
  }
  n.count[n.symbolCount] = 1;
  n.symbol[n.symbolCount] = kEscapeSymbol;
  ++n.symbolCount;
  n.total += 1;
  s.ChildrenOf(p)[b] = static_cast<int>(s.pool.size());
  s.pool.push_back(n);
}

void ReferenceZelkaEncoder::Encode(const Bytes& data) {
  State& s = *s_;
  const uint32_t count = static_cast<uint32_t>(data.size());
  uint32_t p = 0;
  while (p < count) {
    int d;
    FrequencyModel* q = FindNode(s.ring, s.writeIndex, &d);
    uint8_t v = static_cast<uint8_t>(KthRecent(s.ring, s.writeIndex, 0));
    uint32_t limit = std::min<uint32_t>(count - p, 255);
    uint32_t run = 0;
    if (s.flags & 2) {
      while (run < limit && data[p + run] == v) ++run;
    }
    uint32_t best = 0, rank = 0;
    if (s.flags & 1) {
      for (uint32_t j = 1; j <= 255; ++j) {
        uint32_t position = s.positions[v][(s.next[v] - j + 256) % 256];
        // An unused slot points at position 0, and an old position may have been overwritten, so
        // the byte there can differ from v; the search ends at the first such rank.
        if (s.history[position] != v) break;
        // A match copies only bytes already in the history. Across the wrap, historyPosition 5 and
        // position 65530 allow 10.
        uint32_t n = std::min<uint32_t>(limit, (s.historyPosition - position - 1 + 65536) % 65536);
        uint32_t k = 0;
        while (k < n && data[p + k] == s.history[(position + 1 + k) % 65536]) ++k;
        if (k > best) {
          best = k;
          rank = j;
        }
      }
    }
    if (best >= 2 || run >= 2) {
      uint32_t escape = Cost(*q, kEscapeSymbol) + (q != &s.root ? Cost(s.root, kEscapeSymbol) : 0);
      uint32_t matchCost =
          best >= 2 ? Cost(s.matchIndex, rank) + Cost(s.matchLength, best) + escape : kNone;
      uint32_t runCost = run >= 2 ? Cost(s.matchIndex, 0) + Cost(s.runLength, run) + escape : kNone;
      uint32_t cRank = runCost <= matchCost ? 0 : rank;
      uint32_t cLength = runCost <= matchCost ? run : best;
      uint32_t cCost = runCost <= matchCost ? runCost : matchCost;
      uint8_t ring[4] = {s.ring[0], s.ring[1], s.ring[2], s.ring[3]};
      int writeIndex = s.writeIndex;
      // The literal price is an estimate: it walks a copy of the ring and leaves the models
      // unchanged from byte to byte.
      uint32_t literal = 0;
      for (uint32_t k = 0; k < cLength; ++k) {
        int dd;
        FrequencyModel* node = FindNode(ring, writeIndex, &dd);
        uint8_t b = data[p + k];
        ring[writeIndex] = b;
        writeIndex = (writeIndex + 1) % 4;
        if (FindSymbol(*node, b) >= 0) {
          literal += Cost(*node, b);
        } else {
          literal += Cost(*node, kEscapeSymbol) + Cost(s.root, b);
        }
      }
      // On equal cost the match or run wins.
      if (literal >= cCost) {
        out_.EncodeSymbol(*q, kEscapeSymbol);
        // An escape in a deeper node leads to the root, and one in the root announces a match or
        // run.
        if (q != &s.root) out_.EncodeSymbol(s.root, kEscapeSymbol);
        out_.EncodeSymbol(s.matchIndex, static_cast<int>(cRank));
        out_.EncodeSymbol(cRank == 0 ? s.runLength : s.matchLength, static_cast<int>(cLength));
        for (uint32_t k = 0; k < cLength; ++k) Append(data[p + k]);
        p += cLength;
        decisions_.push_back(cRank == 0
                                 ? RunOf(static_cast<int>(cLength))
                                 : Match(static_cast<int>(cRank), static_cast<int>(cLength)));
        continue;
      }
    }
    uint8_t sym = data[p];
    Append(sym);
    p += 1;
    if (FindSymbol(*q, sym) >= 0) {
      out_.EncodeSymbol(*q, sym);
    } else {
      out_.EncodeSymbol(*q, kEscapeSymbol);
      out_.EncodeSymbol(s.root, sym);
      AddSymbol(*q, sym);
    }
    // Grow needs sym in the ring already, and copies q's counts after AddSymbol has entered a new
    // symbol.
    Grow(q, d, sym);
    decisions_.push_back(Literal(sym));
  }
}

// The root lies outside the pool and is not counted.
uint32_t ReferenceZelkaEncoder::NodeCount() const { return static_cast<uint32_t>(s_->pool.size()); }

Bytes ReferenceZelkaEncoder::Finish() {
  (void)out_.FinishEncoding();
  return out_.written;
}

}  // namespace codec_test
