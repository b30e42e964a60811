// Writes the whole-program benchmark's tree: a deterministic mix of prose,
// source code, structured binaries, random and zero data in nested
// directories, so that every run and every machine measures the same bytes.
//
//   make_tree <directory> [megabytes = 40] [seed = 1]
//
// Most files are small (as in a source tree), a few are large; the same
// arguments always give the same names and contents.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// xorshift64*: small, fast and the same everywhere.
struct Random {
  // The steps in Next would keep an all-zero state at zero for good; the added 1 makes seed 0
  // start from state 1.
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // The program's choices all draw from this one sequence, so one draw more or fewer, or a changed
  // word list, alters what follows it for the same seed.
  uint64_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
  // Keeps the upper 31 bits of the draw, so the result is 0 to n - 1. n must not be 0.
  unsigned Below(unsigned n) { return static_cast<unsigned>((Next() >> 33) % n); }
};

// Every word begins with a lower-case ASCII letter, which Prose relies on to capitalise it. Order
// matters too: Pick favours the front.
const char* const kWords[] = {
    "the",        "of",         "and",    "to",        "in",       "a",         "is",
    "that",       "for",        "it",     "as",        "was",      "with",      "be",
    "by",         "on",         "not",    "he",        "this",     "are",       "or",
    "his",        "from",       "at",     "which",     "but",      "have",      "an",
    "had",        "they",       "you",    "were",      "their",    "one",       "all",
    "we",         "can",        "her",    "has",       "there",    "been",      "if",
    "more",       "when",       "will",   "would",     "who",      "so",        "no",
    "archive",    "river",      "window", "morning",   "letter",   "garden",    "question",
    "history",    "number",     "system", "between",   "through",  "another",   "together",
    "evening",    "mountain",   "little", "important", "remember", "different", "children",
    "everything", "government", "quietly"};
const char* const kIdents[] = {"count", "buffer", "length", "index", "result", "node", "entry",
                               "value", "offset", "size",   "first", "last",   "next", "table",
                               "state", "flags",  "name",   "path",  "level",  "item"};
const char* const kTypes[] = {"int", "unsigned", "uint32_t", "size_t", "bool", "char*", "double"};

template <size_t N>
const char* Pick(Random& r, const char* const (&list)[N]) {
  // Skewed towards the front, as word frequencies are.
  unsigned a = r.Below(N), b = r.Below(N);
  // The smaller of two even draws: of the 7 names in kTypes the first comes up in 13 of 49 pairs,
  // the last in 1 of 49.
  return list[a < b ? a : b];
}

// Adds words until out has at least size bytes, then cuts the surplus, perhaps inside a word. The
// test looks at the whole of out, so the caller passes it in empty; size 0 leaves it so.
void Prose(Random& r, size_t size, std::string& out) {
  size_t sentence = 0;
  while (out.size() < size) {
    std::string word = Pick(r, kWords);
    if (sentence == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    out += word;
    // The limit is drawn again after each word: at the 7th word the sentence ends with 1 chance in
    // 12, at the 8th with 2 in 12, and at the 18th for certain, as 18 > 6 + 11.
    if (++sentence > 6 + r.Below(12)) {
      out += r.Below(5) == 0 ? ".\n\n" : ". ";
      sentence = 0;
    } else {
      out += r.Below(12) == 0 ? ", " : " ";
    }
  }
  out.resize(size);
}

// depth is the number of open blocks, 0 to 4, at two spaces of indent each. An opening drawn at
// depth 4 or a closing at depth 0 leaves a line with just its indent. The final cut may leave
// blocks open.
void Source(Random& r, size_t size, std::string& out) {
  int depth = 0;
  while (out.size() < size) {
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    switch (r.Below(7)) {
      case 0:
        line += std::string(Pick(r, kTypes)) + " " + Pick(r, kIdents) + "_" +
                std::to_string(r.Below(40)) + " = " + std::to_string(r.Below(1000)) + ";";
        break;
      case 1:
        if (depth < 4) {
          line += std::string("if (") + Pick(r, kIdents) + " < " + Pick(r, kIdents) + ") {";
          ++depth;
        }
        break;
      case 2:
        if (depth > 0) {
          --depth;
          line = std::string(static_cast<size_t>(depth) * 2, ' ') + "}";
        }
        break;
      case 3:
        line +=
            std::string("// ") + Pick(r, kWords) + " " + Pick(r, kWords) + " " + Pick(r, kWords);
        break;
      case 4:
        line += std::string(Pick(r, kIdents)) + " = Get" + Pick(r, kIdents) + "(" +
                Pick(r, kIdents) + ", " + std::to_string(r.Below(64)) + ");";
        break;
      default:
        line += std::string("return ") + Pick(r, kIdents) + " + " + Pick(r, kIdents) + ";";
        break;
    }
    out += line + "\n";
  }
  out.resize(size);
}

// Tables of little-endian records with slowly changing fields, short
// repeated byte patterns and runs: what executables and data files hold.
void Binary(Random& r, size_t size, std::string& out) {
  uint32_t address = 0x401000 + r.Below(0x10000);
  while (out.size() < size) {
    switch (r.Below(4)) {
      case 0:
        for (int i = 0; i < 16; ++i) {
          address += 4 * (1 + r.Below(8));
          // Shifting puts the low byte first on any machine: 0x00401234 becomes 34 12 40 00.
          for (int k = 0; k < 4; ++k) out += static_cast<char>(address >> (8 * k));
        }
        break;
      case 1: {
        static const unsigned char kOps[][3] = {
            {0x8B, 0x45, 0xFC}, {0x89, 0xE5, 0x90}, {0xE8, 0x00, 0x00}, {0x48, 0x8D, 0x05}};
        for (int i = 0; i < 12; ++i) {
          const unsigned char* op = kOps[r.Below(4)];
          out.append(reinterpret_cast<const char*>(op), 3);
          out += static_cast<char>(r.Below(256));
        }
        break;
      }
      case 2:
        out.append(8 + r.Below(56), '\0');
        break;
      default:
        for (int i = 0; i < 24; ++i) out += static_cast<char>(r.Below(256));
        break;
    }
  }
  out.resize(size);
}

void Noise(Random& r, size_t size, std::string& out) {
  while (out.size() < size) out += static_cast<char>(r.Next() >> 56);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // because buffered bytes may not be written until then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_tree <directory> [megabytes = 40] [seed = 1]\n");
    return 2;
  }
  const std::string root = argv[1];
  const double megabytes = argc > 2 ? std::atof(argv[2]) : 40;
  Random r(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  // A megabyte is 1,000,000 bytes here, and fractions work: 0.5 gives 500,000. Text that is not a
  // number reads as 0, which makes the directories but no files.
  const uint64_t budget = static_cast<uint64_t>(megabytes * 1e6);

  // Directories: a few top-level ones with nested subdirectories.
  std::vector<std::string> dirs = {root};
  // The results of mkdir are not looked at: a directory may exist already, and one that could not
  // be made shows up when a file in it cannot be opened.
  mkdir(root.c_str(), 0755);
  for (int top = 0; top < 8; ++top) {
    const std::string dir = root + "/" + Pick(r, kIdents) + "_" + std::to_string(top);
    mkdir(dir.c_str(), 0755);
    dirs.push_back(dir);
    // n is drawn once, giving 2 to 6 subdirectories. The number ending each name keeps equal picks
    // apart.
    for (unsigned sub = 0, n = 2 + r.Below(5); sub < n; ++sub) {
      const std::string inner = dir + "/" + Pick(r, kWords) + std::to_string(sub);
      mkdir(inner.c_str(), 0755);
      dirs.push_back(inner);
    }
  }

  uint64_t written = 0;
  unsigned files = 0;
  std::string bytes;
  // The test comes before each file, so the total may pass the budget by part of the last file.
  // Empty files count in files but add nothing to written.
  while (written < budget) {
    // Kind by share of files: prose 30%, source 35%, binary 20%, random
    // 10%, zero 5%. Size: mostly 200 B to 16 KB; 1 in 70 up to 600 KB;
    // 1 in 800 up to 3 MB.
    const unsigned kind = r.Below(100);
    size_t size;
    const unsigned band = r.Below(800);
    if (band == 0) {
      size = 1000000 + r.Below(2000000);
    } else if (band < 12) {
      size = 20000 + r.Below(580000);
    } else {
      size = 200 + r.Below(16000);
    }
    if (r.Below(150) == 0) size = 0;  // empty files exist too
    bytes.clear();
    const char* extension;
    if (kind < 30) {
      Prose(r, size, bytes);
      extension = ".txt";
    } else if (kind < 65) {
      Source(r, size, bytes);
      extension = ".cpp";
    } else if (kind < 85) {
      Binary(r, size, bytes);
      extension = ".bin";
    } else if (kind < 95) {
      Noise(r, size, bytes);
      extension = ".dat";
    } else {
      bytes.assign(size, '\0');
      extension = ".img";
    }
    // The running file number makes each name differ, so no file of a run overwrites another. dirs
    // includes the root itself.
    const std::string path = dirs[r.Below(static_cast<unsigned>(dirs.size()))] + "/" +
                             Pick(r, kIdents) + "_" + std::to_string(files) + extension;
    if (!WriteFile(path, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    written += bytes.size();
    ++files;
  }
  std::printf("%u files, %llu bytes, %zu directories\n", files,
              static_cast<unsigned long long>(written), dirs.size());
  return 0;
}
