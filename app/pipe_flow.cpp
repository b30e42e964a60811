/*
 * Runs an archiver job whose source or destination is a standard stream. An archive read from
 * standard input is first copied whole to a temporary file, and the listing, testing or extracting
 * flow then works on that file as on any other. An archive packed to standard output is likewise
 * built in a temporary file and copied out afterwards. Only extracted files go to the output
 * directly, through a sink that the decoder writes to in plan order. Run picks the path, and the
 * temporary file lives until the flow using it has returned.
 */
#include "app/pipe_flow.h"

#include <cstring>
#include <memory>
#include <vector>

#include "app/archive_reading.h"
#include "app/console.h"
#include "app/examine.h"
#include "app/extract_flow.h"
#include "app/extract_plan.h"
#include "app/messages.h"
#include "app/pack_flow.h"
#include "app/temporary_output.h"
#include "archive/file_list.h"
#include "file/file_object.h"
#include "file/raw_file.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

// 1,048,576 bytes, the most that one read of either copy loop asks for.
constexpr unsigned kPipeChunk = 1u << 20;

bool IsStandardStream(const EString& name) {
  return std::strcmp(name.GetText(), kStandardStreamName) == 0;
}

// Standard output as a file the decoders write to.
class OutputSink : public VRBFileObject {
 public:
  // The output can only be appended to, so duplicating, reading, measuring and seeking answer with
  // null, 0 or kInvalidPosition.
  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Read(void*, unsigned) override { return 0; }
  unsigned Write(const void* buffer, unsigned count) override {
    return platform::FileWrite(platform::StandardFile(platform::standardOutput), buffer, count);
  }
  uint64_t GetLength() override { return kInvalidPosition; }
  uint64_t Seek(int64_t, int) override { return kInvalidPosition; }
  uint64_t GetPosition() override { return kInvalidPosition; }
};

// A file in the system's temporary folder, removed when this goes: the
// name is kept by an empty temporary file of its own until then, so that
// nothing else takes it.
class TemporaryPath {
 public:
  ~TemporaryPath() {
    if (!path_.empty()) (void)platform::RemoveFile(path_.c_str());  // gone already or never made
  }
  // Reserves a name; false, having printed why, when the folder cannot hold one.
  bool Make() {
    // On success path_ is the reserved name with "a" added, in the same folder: a reservation "t1"
    // in "/tmp" gives "/tmp/t1a". Nothing is created at path_ here; that is left to the caller.
    std::string folder;
    if (!platform::TemporaryFolder(&folder)) {
      Say(msgPackCannotOpen, "TMPDIR");
      return false;
    }
    folder_ = folder;
    held_ = std::make_unique<HeldDirectory>(platform::DirectoryOpen(folder.c_str()));
    if (!reservation_.Create(held_->Get(), true)) {
      Report(FailBecause(msgPackCannotOpenBecause, folder));
      return false;
    }
    EString joined(folder.c_str());
    // A folder that already ends in a separator has an empty last component and gets no second
    // one.
    if (*joined.GetFileName() != 0) folder += platform::kPathSeparator;
    // Set last, so that after a failed Make the destructor finds it empty and removes nothing.
    path_ = folder + reservation_.Name() + "a";
    return true;
  }
  const std::string& Folder() const { return folder_; }
  const std::string& Path() const { return path_; }

 private:
  std::string folder_;
  // Declared before reservation_ and so destroyed after it: the folder stays held while the
  // reservation made in it goes.
  std::unique_ptr<HeldDirectory> held_;
  TemporaryOutput reservation_;
  std::string path_;
};

// Copies the file at path to standard output; false, having printed why,
// when it cannot (or at a request to stop).
bool CopyToOutput(const std::string& path) {
  ERawFile file;
  if (file.Open(path.c_str(), fileRead | fileShareRead) != resultSuccess) {
    Report(FailBecause(msgPackCannotOpenBecause, path));
    return false;
  }
  std::vector<uint8_t> buffer(kPipeChunk);
  const platform::FileHandle out = platform::StandardFile(platform::standardOutput);
  for (;;) {
    if (platform::InterruptExitCode() != 0) return false;
    const unsigned n = file.Read(buffer.data(), kPipeChunk);
    if (n == 0) return true;
    if (platform::FileWrite(out, buffer.data(), n) != n) {
      Say(msgStandardOutputFailed, platform::DescribeLastError().c_str());
      return false;
    }
  }
}

}  // namespace

bool UsesStandardStreams(const ArchiverOptions& options) {
  return IsStandardStream(options.source) || IsStandardStream(options.destination);
}

// A listing, a test or a deletion sends no archive or file data to its destination, so the stream
// name there does not count for them.
bool OutputCarriesData(const ArchiverOptions& options) {
  return !options.listArchive && !options.testArchive && !options.deleteEntries &&
         IsStandardStream(options.destination);
}

int PipeFlow::Run() {
  // isPack alone does not decide: listing, testing and deleting take precedence over it.
  const bool packing =
      options_.isPack && !options_.listArchive && !options_.testArchive && !options_.deleteEntries;
  if (options_.update || options_.deleteEntries || (packing && IsStandardStream(options_.source))) {
    Say(msgSyntaxError);
    return exitFatal;
  }
  if (packing) return PackToOutput();
  ArchiverOptions reading = options_;
  // Declared outside the block below, so that the spooled file outlasts the flow that reads it.
  TemporaryPath spool;
  if (IsStandardStream(options_.source)) {
    if (platform::IsTerminal(platform::standardInput)) {
      Say(msgTerminalInput);
      return exitFatal;
    }
    if (!spool.Make() || !SpoolInput(spool.Path())) {
      // SpoolInput returns false without a message at a request to stop, so that case is told
      // apart here; the other failures have printed their reason.
      if (const int interrupted = ReportInterruption()) return interrupted;
      return exitFatal;
    }
    // The flows open the temporary file but are given the stream's name to show.
    reading.source = spool.Path().c_str();
    reading.shownSource = kStandardStreamName;
  }
  // Listing and testing come before the look at the destination, so a stream named there does not
  // turn them into an extraction.
  if (options_.listArchive) return ExamineFlow(reading).List();
  if (options_.testArchive) return ExamineFlow(reading).Test();
  if (IsStandardStream(options_.destination)) return FilesToOutput(reading);
  return ExtractFlow(reading).Run();
}

int PipeFlow::PackToOutput() {
  if (platform::IsTerminal(platform::standardOutput)) {
    Say(msgTerminalOutput);
    return exitFatal;
  }
  KeepOutputForData();
  TemporaryPath built;
  if (!built.Make()) return exitFatal;
  Say(msgBuiltIn, built.Folder().c_str());
  ArchiverOptions packing = options_;
  packing.destination = built.Path().c_str();
  const int code = PackFlow(packing).Run();
  // With no file at the path there is nothing to copy, and the pack's own code tells why. When a
  // file is there it is copied out whatever the code, which is still returned, so a pack that
  // reports a problem but leaves an archive delivers both.
  if (platform::GetPathKind(built.Path().c_str()) != platform::pathFile) return code;
  if (!CopyToOutput(built.Path())) {
    if (const int interrupted = ReportInterruption()) return interrupted;
    return exitFatal;
  }
  return code;
}

bool PipeFlow::SpoolInput(const std::string& path) {
  ERawFile file;
  // Input may hold private data and lies in the system's temporary folder, hence fileOwnerOnly.
  if (file.Open(path.c_str(), fileCreate | fileWrite | fileOwnerOnly) != resultSuccess) {
    Report(FailBecause(msgPackCannotOpenBecause, path));
    return false;
  }
  std::vector<uint8_t> buffer(kPipeChunk);
  const platform::FileHandle in = platform::StandardFile(platform::standardInput);
  for (;;) {
    if (platform::InterruptExitCode() != 0) return false;
    const unsigned n = platform::FileRead(in, buffer.data(), kPipeChunk);
    if (n == 0) return true;
    if (file.Write(buffer.data(), n) != n) {
      Report(FailBecause(msgWriteFailedBecause, path));
      return false;
    }
  }
}

// Walks the plan's steps in order, keeping the archive's current level, path and lengths in step
// with each other. Refusals and damaged files are noted and the walk goes on, unless a refusal
// says stop or the output fails.
int PipeFlow::FilesToOutput(const ArchiverOptions& options) {
  if (platform::IsTerminal(platform::standardOutput)) {
    Say(msgTerminalOutput);
    return exitFatal;
  }
  KeepOutputForData();
  EFileList list;
  EFileList* passwords;
  if (!LoadPasswords(options, list, &passwords)) return exitFatal;
  OpenedArchive reading;
  if (!reading.Open(options.source, options.shownSource)) return exitFatal;
  ZELKAArchive& archive = reading.Archive();
  const unsigned threads = options.ThreadCount();
  const ExtractPlan plan = PlanExtraction(archive, options, passwords, planExtraction, threads > 1);
  StepDecoder decoder(archive, plan, options.source.GetText(), threads);
  OutputSink sink;
  std::string path;
  std::vector<size_t> lengths;
  bool failed = false;
  bool stopped = false;  // damage that ends the run
  const std::vector<ExtractStep>& steps = plan.Steps();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (platform::InterruptExitCode() != 0) break;
    const ExtractStep& step = steps[i];
    const char* shown = plan.Text(step.shown);
    if (step.kind == stepRefusal) {
      if (step.message != kNoMessage) Say(step.message, plan.Subject(step, path).c_str());
      if (step.failure == failStop) {
        stopped = true;
        break;
      }
      failed = failed || step.failure != failNone;
      continue;
    }
    if (step.kind == stepEnter) {
      if (archive.DescendFile(plan.Text(step.name), nullptr) != resultSuccess) {
        Say(msgCannotEnter, (path + shown).c_str());
        failed = true;
        // The whole subtree is skipped, in the decoder as well as here. With the enter step at 4
        // and its partner at 9, Pass gets 5 and 9, and the loop's increment resumes at 10. The
        // level was never entered, so its leave step must not run AscendFile or pop lengths.
        decoder.Pass(i + 1, step.partner);
        i = step.partner;
        continue;
      }
      // The length to cut back to on leaving: entering "docs" and then "a" saves 0 and 5, and
      // leaving "a" resizes "docs/a/" to "docs/".
      lengths.push_back(path.size());
      path = path + shown + platform::kPathSeparator;
      continue;
    }
    if (step.kind == stepLeave) {
      (void)archive.AscendFile();  // reading: nothing is written
      path.resize(lengths.back());
      lengths.pop_back();
      continue;
    }
    // Taken before the link check, so that a link's step is taken from the decoder too.
    const ExtractPipeline::Result* taken = decoder.Take(i);
    if (step.asLink) continue;  // a link has no bytes of its own
    const Decoding d = decoder.Decode(i, taken, sink, shown, kNoMessage);
    if (d.verdict == decodeInterrupted) break;
    // Once the output refuses bytes, later files could not be delivered either, so this ends the
    // run, while a damaged record only marks it failed.
    if (d.verdict == decodeShortWrite) {
      Say(msgStandardOutputFailed, d.writeReason.c_str());
      stopped = true;
      break;
    }
    if (d.verdict == decodeCannotOpen) {
      Say(msgCannotOpenRecord, (path + shown).c_str());
      failed = true;
    } else if (d.verdict == decodeDamaged) {
      Say(msgDamaged, (path + shown).c_str());
      if (IsEnciphered(step.encodeType)) Say(msgWrongPassword);
      failed = true;
    }
  }
  // Each break above leads here, so the decoder is stopped before the outcome is reported.
  decoder.Stop();
  // A request to stop outranks the other results; after it, stopped outranks failed.
  if (const int interrupted = ReportInterruption()) return interrupted;
  for (size_t s = 0; s < plan.Matched().size(); ++s) {
    if (plan.SelectsAll() || plan.Matched()[s]) continue;
    Say(msgNothingSelected, options.selectors[s].c_str());
    failed = true;
  }
  if (stopped) return exitFatal;
  return failed ? exitSomeFailed : exitSuccess;
}
