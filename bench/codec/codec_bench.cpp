// Prints ZELKA coding throughput and compressed size for text, source code,
// binaries, random and zero data, next to gzip -6, bzip2 -9 and xz -6 run on
// the same samples in the same run.
//
//   codec_bench [megabytes per sample = 4] [runs = 3] [--no-tools] [--only NAME]
//
// Times are processor time (user + system, of the tool's process for the
// Debian tools), so that other load on a shared machine distorts them less;
// each is the median of the runs. MB/s counts plain bytes (1 MB = 10^6 bytes)
// for both directions. The source sample is this project's tree,
// topped up with the C++ library headers; the binary sample is /usr/bin.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codec/code_context.h"
#include "tests/codec/sample_data.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Coded bytes go to and come from memory through the overridable slots.
class MemorySinkEncoder : public ZELKAEncodeContext {
 public:
  // out is borrowed and must outlive the encoder; coded bytes are appended to what it already
  // holds.
  explicit MemorySinkEncoder(Bytes* out) : ZELKAEncodeContext(kEncodeBufferSize), out_(out) {}
  uint32_t WriteNextData(const uint8_t* buffer, uint32_t size) override {
    out_->insert(out_->end(), buffer, buffer + size);
    return size;
  }

 private:
  Bytes* out_;
};

class MemorySourceDecoder : public ZELKADecodeContext {
 public:
  explicit MemorySourceDecoder(const Bytes& in) : ZELKADecodeContext(kDecodeBufferSize), in_(in) {}
  uint32_t ReadNextData(uint8_t* buffer, uint32_t size) override {
    // Clipped to what is left, so a read at the end of the input copies nothing and returns 0.
    size_t n = std::min<size_t>(size, in_.size() - offset_);
    std::memcpy(buffer, in_.data() + offset_, n);
    offset_ += n;
    return static_cast<uint32_t>(n);
  }

 private:
  // A reference, not a copy: the coded bytes must stay alive and unchanged while the decoder runs.
  const Bytes& in_;
  size_t offset_ = 0;
};

// Processor time of this process spent in work.
double Seconds(const std::function<void()>& work) {
  // std::clock does not count child processes, which is why the external tools are timed through
  // CommandSeconds instead.
  std::clock_t start = std::clock();
  work();
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// Processor time of a shell command, as bash's time reports it.
double CommandSeconds(const std::string& command, const std::string& timeFile) {
  // bash is named because std::system starts the default shell, which may lack the time keyword
  // and TIMEFORMAT. The braces let 2> catch the report of time itself, written as user and system
  // seconds. The command sits inside single quotes, so it must not contain one; its paths are in
  // double quotes.
  const std::string line =
      "bash -c 'TIMEFORMAT=\"%3U %3S\"; { time " + command + " ; } 2> \"" + timeFile + "\"'";
  if (std::system(line.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  double user = 0, system = 0;
  std::ifstream in(timeFile);
  in >> user >> system;
  return user + system;
}

// Takes a copy so that sorting leaves the caller's samples in order. v must not be empty; an even
// count gives the upper of the two middle values, so 4 runs yield the third smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Appends regular files below the roots (sorted, skipping build output and
// version control) until size bytes are gathered.
Bytes Gather(const std::vector<std::string>& roots, const std::vector<std::string>& extensions,
             size_t size) {
  // Roots are used in the order given and sorting is done within each root, so a later root is
  // read when the earlier ones fall short. The result is shorter than size when all of them
  // together do.
  Bytes out;
  for (const std::string& root : roots) {
    std::error_code ec;
    if (!fs::exists(root, ec)) continue;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      // Cancels the descent that the next increment would make into this directory; the continue
      // alone would skip just the entry itself.
      if (it->is_directory(ec) && (name == "build" || name == ".git" || name == "testdata")) {
        it.disable_recursion_pending();
        continue;
      }
      // is_regular_file follows links, so the separate symlink test is what keeps linked files
      // out.
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      std::string ext = it->path().extension().string();
      // An empty list accepts any file, while an empty string in the list matches names without an
      // extension, as the standard C++ headers have.
      if (extensions.empty() ||
          std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) {
        files.push_back(it->path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      std::ifstream in(f, std::ios::binary);
      Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      out.insert(out.end(), data.begin(), data.end());
      // Cuts the last file where needed, so that the sample has exactly size bytes.
      if (out.size() >= size) {
        out.resize(size);
        return out;
      }
    }
  }
  return out;
}

struct Row {
  std::string sample, coder;
  size_t plain = 0, coded = 0;
  double encodeSeconds = 0, decodeSeconds = 0;
};

// Each run encodes the sample in pieces of 16384 bytes, then decodes that run's output in pieces
// of the same size. The coder objects are built and destroyed inside the timed work, so their
// setup counts.
Row MeasureZelka(const std::string& name, const Bytes& data, int runs) {
  Row row{name, "ZELKA", data.size()};
  std::vector<double> enc, dec;
  Bytes coded;
  for (int r = 0; r < runs; ++r) {
    coded.clear();
    // Reserved outside the timed work, so that growing the vector is not charged to the encoder
    // unless the output passes this size: 4,500,064 bytes for a sample of 4,000,000. clear keeps
    // the capacity for later runs.
    coded.reserve(data.size() + data.size() / 8 + 64);
    enc.push_back(Seconds([&] {
      MemorySinkEncoder encoder(&coded);
      (void)encoder.PrepareZelkaEncoding(zelkaSearchMatches);
      for (size_t done = 0; done < data.size(); done += 16384) {
        // The last piece may be short: 4,000,000 bytes make 244 full pieces and one of 2,304.
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(16384, data.size() - done));
        encoder.EncodeBytes(data.data() + done, n);
      }
      (void)encoder.FinishEncoding();
    }));
    Bytes plain(data.size());
    dec.push_back(Seconds([&] {
      MemorySourceDecoder decoder(coded);
      (void)decoder.PrepareZelkaDecoding();
      for (size_t done = 0; done < plain.size(); done += 16384) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(16384, plain.size() - done));
        decoder.DecodeBytes(plain.data() + done, n);
      }
    }));
    // Compared after each run and outside the timing; a mismatch ends the program before a row is
    // printed for this sample.
    if (plain != data) {
      std::fprintf(stderr, "%s: ZELKA round trip FAILED\n", name.c_str());
      std::exit(1);
    }
  }
  row.coded = coded.size();
  row.encodeSeconds = Median(enc);
  row.decodeSeconds = Median(dec);
  return row;
}

// input must already be on disk. The packed file is deleted here, but the time file stays beside
// the input until main removes the directory.
Row MeasureTool(const std::string& name, const fs::path& input, size_t plain, const char* tool,
                const char* level, int runs) {
  Row row{name, std::string(tool) + " " + level, plain};
  const std::string in = input.string();
  const std::string packed = in + "." + tool;
  const std::string timeFile = in + ".time";
  const std::string pack =
      std::string(tool) + " " + level + " -c \"" + in + "\" > \"" + packed + "\"";
  const std::string unpack = std::string(tool) + " -d -c \"" + packed + "\" > /dev/null";
  std::vector<double> enc, dec;
  for (int r = 0; r < runs; ++r) {
    enc.push_back(CommandSeconds(pack, timeFile));
    dec.push_back(CommandSeconds(unpack, timeFile));
  }
  std::error_code ec;
  // Each run overwrites the packed file, so this is the size from the last one.
  row.coded = static_cast<size_t>(fs::file_size(packed, ec));
  fs::remove(packed, ec);
  row.encodeSeconds = Median(enc);
  row.decodeSeconds = Median(dec);
  return row;
}

// The ratio is coded over plain, so smaller is better: 1,000,000 bytes from 4,000,000 print as
// 0.250. Flushing shows each row while the next coder is still running.
void Print(const Row& r) {
  std::printf("%-8s %-10s %10zu %10zu %7.3f %9.2f %9.2f\n", r.sample.c_str(), r.coder.c_str(),
              r.plain, r.coded, static_cast<double>(r.coded) / static_cast<double>(r.plain),
              r.plain / r.encodeSeconds / 1e6, r.plain / r.decodeSeconds / 1e6);
  std::fflush(stdout);
}

}  // namespace

// Parses the options, builds the samples in memory, then measures ZELKA on each chosen sample and,
// unless told not to, writes the sample to a temporary directory for the tools.
int main(int argc, char** argv) {
  double megabytes = 4;
  int runs = 3;
  bool tools = true;
  std::string only;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-tools") == 0) {
      tools = false;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (positional++ == 0) {
      megabytes = std::atof(argv[i]);
    } else {
      // At least one run, since atoi gives 0 for text that is not a number and Median needs an
      // element.
      runs = std::max(1, std::atoi(argv[i]));
    }
  }
  const size_t size = static_cast<size_t>(megabytes * 1e6);

  // All samples are built before --only is looked at, so that option saves measuring time but not
  // gathering time.
  const struct {
    const char* name;
    Bytes data;
  } samples[] = {
      {"text", sample::EnglishLikeText(size, 1)},
      {"source",
       Gather({TESSARC_SOURCE_DIR, "/usr/include/c++"}, {".h", ".cpp", ".txt", ".tcc", ""}, size)},
      {"binary", Gather({"/usr/bin"}, {}, size)},
      {"random", sample::RandomBytes(size, 2)},
      {"zero", Bytes(size, 0)},
  };

  std::error_code ec;
  // The clock count in the name keeps runs of the benchmark from sharing a directory.
  const fs::path dir =
      fs::temp_directory_path() /
      ("tessarc-codec-bench-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir, ec);
  std::printf("%-8s %-10s %10s %10s %7s %9s %9s\n", "sample", "coder", "bytes", "coded", "ratio",
              "enc MB/s", "dec MB/s");
  for (const auto& s : samples) {
    if (!only.empty() && only != s.name) continue;
    Print(MeasureZelka(s.name, s.data, runs));
    if (!tools) continue;
    const fs::path input = dir / s.name;
    {
      // The enclosing block closes the stream, so the whole sample has been handed to the file
      // before a tool opens it.
      std::ofstream out(input, std::ios::binary);
      out.write(reinterpret_cast<const char*>(s.data.data()),
                static_cast<std::streamsize>(s.data.size()));
    }
    Print(MeasureTool(s.name, input, s.data.size(), "gzip", "-6", runs));
    Print(MeasureTool(s.name, input, s.data.size(), "bzip2", "-9", runs));
    Print(MeasureTool(s.name, input, s.data.size(), "xz", "-6", runs));
    fs::remove(input, ec);
  }
  // Also takes the time files that MeasureTool leaves behind.
  fs::remove_all(dir, ec);
  return 0;
}
