// Deterministic sample data for the codec tests and benchmarks: English-like
// text, random bytes and a mix with long repeats, made from a seed so that the
// same call always gives the same bytes.
#ifndef TESSARC_TESTS_CODEC_SAMPLE_DATA_H_
#define TESSARC_TESTS_CODEC_SAMPLE_DATA_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sample {

// xorshift64*: fixed here so that golden streams never depend on a library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 2654435761u + 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // Uniform enough in [0, n).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) % n); }

 private:
  uint64_t state_;
};

inline std::vector<uint8_t> RandomBytes(size_t size, uint64_t seed) {
  Random r(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(r.Next() >> 56);
  return out;
}

// Words drawn with falling frequencies, in sentences of 4 to 18 words with
// commas, full stops and paragraph breaks.
inline std::vector<uint8_t> EnglishLikeText(size_t size, uint64_t seed) {
  static const char* const kWords[] = {
      "the",     "of",       "and",         "to",        "a",       "in",       "is",
      "that",    "for",      "it",          "as",        "was",     "with",     "be",
      "by",      "on",       "not",         "he",        "this",    "are",      "or",
      "his",     "from",     "at",          "which",     "but",     "have",     "an",
      "had",     "they",     "you",         "were",      "their",   "one",      "all",
      "we",      "can",      "her",         "has",       "there",   "been",     "if",
      "more",    "when",     "will",        "would",     "who",     "so",       "no",
      "time",    "people",   "year",        "way",       "day",     "man",      "thing",
      "woman",   "life",     "child",       "world",     "school",  "state",    "family",
      "student", "group",    "country",     "problem",   "hand",    "part",     "place",
      "case",    "week",     "company",     "system",    "program", "question", "work",
      "number",  "night",    "point",       "home",      "water",   "room",     "mother",
      "area",    "money",    "story",       "fact",      "month",   "lot",      "right",
      "study",   "book",     "eye",         "job",       "word",    "business", "issue",
      "side",    "kind",     "head",        "house",     "service", "friend",   "father",
      "power",   "hour",     "game",        "line",      "end",     "member",   "law",
      "car",     "city",     "name",        "president", "team",    "minute",   "idea",
      "kid",     "body",     "information", "back",      "parent",  "face",     "others",
      "level",   "office",   "door",        "health",    "person",  "art",      "war",
      "history", "party",    "result",      "change",    "morning", "reason",   "research",
      "girl",    "guy",      "moment",      "air",       "teacher", "force",    "education",
      "archive", "compress", "window",      "garden",    "river",   "quietly",  "between",
      "under",   "always",   "never",       "often",     "because", "through"};
  constexpr uint32_t kCount = sizeof(kWords) / sizeof(kWords[0]);
  Random r(seed);
  std::vector<uint8_t> out;
  out.reserve(size + 32);
  uint32_t inSentence = 0;
  uint32_t sentenceLength = 4 + r.Below(15);
  bool capital = true;
  while (out.size() < size) {
    // Product of two uniforms: small indexes are much more frequent.
    uint32_t w = r.Below(kCount) * r.Below(kCount) / kCount;
    for (const char* c = kWords[w]; *c; ++c) {
      char ch = *c;
      if (capital && c == kWords[w] && ch >= 'a' && ch <= 'z')
        ch = static_cast<char>(ch - 'a' + 'A');
      out.push_back(static_cast<uint8_t>(ch));
    }
    capital = false;
    if (++inSentence == sentenceLength) {
      out.push_back('.');
      out.push_back(r.Below(6) == 0 ? '\n' : ' ');
      inSentence = 0;
      sentenceLength = 4 + r.Below(15);
      capital = true;
    } else {
      if (r.Below(9) == 0) out.push_back(',');
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

// Random stretches, runs, copies of earlier stretches (near and far) and
// text: every decision kind of the coder, with matches across 64 KiB.
inline std::vector<uint8_t> MixedBytes(size_t size, uint64_t seed) {
  Random r(seed);
  std::vector<uint8_t> text = EnglishLikeText(4096, seed + 1);
  std::vector<uint8_t> out;
  out.reserve(size + 600);
  while (out.size() < size) {
    uint32_t length = 1 + r.Below(300);
    switch (r.Below(5)) {
      case 0:
        for (uint32_t i = 0; i < length; ++i) out.push_back(static_cast<uint8_t>(r.Next() >> 56));
        break;
      case 1: {
        uint8_t b = static_cast<uint8_t>(r.Below(4) == 0 ? 0 : r.Next() >> 56);
        out.insert(out.end(), length, b);
        break;
      }
      case 2:
        if (!out.empty()) {
          size_t window = out.size() < 100000 ? out.size() : 100000;
          size_t from = out.size() - 1 - r.Below(static_cast<uint32_t>(window));
          for (uint32_t i = 0; i < length; ++i) {
            uint8_t b = out[from + i];  // may overlap what this copy appends
            out.push_back(b);
          }
        }
        break;
      default: {
        size_t from = r.Below(static_cast<uint32_t>(text.size() - length));
        out.insert(out.end(), text.begin() + from, text.begin() + from + length);
        break;
      }
    }
  }
  out.resize(size);
  return out;
}

}  // namespace sample

#endif  // TESSARC_TESTS_CODEC_SAMPLE_DATA_H_
