// What the read flows (extraction and the test; the listing for opening)
// share: opening the archive with its fault messages, loading the password
// list, and decoding one file step to a sink, inline or from the workers.
#ifndef TESSARC_APP_ARCHIVE_READING_H_
#define TESSARC_APP_ARCHIVE_READING_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/extract_pipeline.h"
#include "app/extract_plan.h"
#include "app/messages.h"
#include "archive/zelka_archive.h"
#include "base/strings.h"
#include "file/raw_file.h"
#include "file/read_ahead_file.h"
#include "platform/directory_handle.h"
#include "platform/file.h"

struct ArchiverOptions;
class EFileList;
class VRBFileObject;

// The archive a read flow reads, over its file read a block at a time;
// all owned, the archive closed before the file.
class OpenedArchive {
 public:
  OpenedArchive() = default;
  OpenedArchive(const OpenedArchive&) = delete;
  OpenedArchive& operator=(const OpenedArchive&) = delete;

  // Opens the archive at source (code page 932) for reading. False, having
  // printed why (the file, or the archive's fault, naming shown, or source
  // when shown is empty), when it cannot be.
  bool Open(const EString& source, const EString& shown = EString());
  ZELKAArchive& Archive() { return archive_; }
  // Closes the archive and its file.
  void Close() {
    (void)archive_.Close();  // reading: nothing is written
    reader_.reset();
    file_.Close();
  }
  // The identity of the archive file; false when it is not known.
  bool GetIdentity(platform::FileIdentity* identity) const;

 private:
  ERawFile file_;
  std::unique_ptr<EReadAheadFile> reader_;  // over file_
  bool identityKnown_ = false;
  platform::FileIdentity identity_;
  ZELKAArchive archive_;  // borrows reader_: declared after it
};

// The number of entries, at every level, of the archive at path; -1 when
// there is none or it cannot be read. Prints nothing.
long long CountArchiveEntries(const EString& path);

// The passwords of a read flow: with a list file ("/l"), loads it into list
// and sets *passwords to &list, else sets it to null (the "/pass" password
// serves). False, having printed why, when the list cannot be loaded.
bool LoadPasswords(const ArchiverOptions& options, EFileList& list, EFileList** passwords);

// How reading one file entry's data ended.
enum DecodeVerdict {
  decodeSound,        // every byte arrived and the checksum held
  decodeCannotOpen,   // its record could not be opened
  decodeDamaged,      // short, or the checksum did not hold
  decodeShortWrite,   // the sink took less than it was given
  decodeInterrupted,  // the user asked the run to stop
};
struct Decoding {
  DecodeVerdict verdict = decodeCannotOpen;
  bool complete = false;  // every byte arrived (the completion line is due)
  uint64_t done = 0;
  uint64_t total = 0;
  double milliseconds = 0;
  // decodeShortWrite: the system's reason, read when the write failed.
  std::string writeReason;
  // A sealed file refused (decodeCannotOpen, decodeDamaged): why. Its
  // messages tell a wrong password, damage and a change apart.
  SealFault sealFault = sealSound;
};

// The message that names why a sealed file was refused, for an extraction
// (its lines begin on a line of their own) or a test.
MessageId SealFaultMessage(SealFault fault, bool test);

// The decodings of a plan's file steps. With two threads or more the
// workers decode the plan's decodable steps ahead of the flow; the flow
// takes each file step's result by its index, in plan order, and reads the
// other steps (all of them on one thread) from the archive itself.
class StepDecoder {
 public:
  // plan (borrowed, outlives this) of the archive at archivePath, which
  // archive reads; threads as ArchiverOptions::ThreadCount gives them.
  // With a target (an extraction's directory, held open until Stop), the
  // workers also write plain files into the directories the flow has
  // entered (Entered), for the flow to take (TakeWritten) and name.
  StepDecoder(ZELKAArchive& archive, const ExtractPlan& plan, const char* archivePath,
              unsigned threads, platform::DirectoryHandle target = nullptr);
  ~StepDecoder();
  StepDecoder(const StepDecoder&) = delete;
  StepDecoder& operator=(const StepDecoder&) = delete;

  // Step index's worker result, taken now, before anything can turn the
  // file away; null when the flow reads it itself. Steps a flow reaches
  // are taken in plan order (an internal error otherwise).
  const ExtractPipeline::Result* Take(size_t index);
  // Takes (and drops) the results of steps first to end - 1: a level the
  // flow passes over after its plan was made.
  void Pass(size_t first, size_t end);
  // The file the workers wrote for step index, just taken: complete, with
  // its mode, owner and time, without a name. Null when they did not.
  std::unique_ptr<TemporaryOutput> TakeWritten(size_t index);
  // The flow entered the directory of enter step index, held open as
  // directory until it calls Leaving(index) at the level's end, after the
  // level's last file.
  void Entered(size_t index, platform::DirectoryHandle directory);
  void Leaving(size_t index);
  // Reads file step index (REQUIRES: the archive at its level) into sink in
  // chunks, with progress lines naming shown unless progress is kNoMessage,
  // from taken (Take's result) when not null, else from the archive, and
  // verifies its checksum.
  Decoding Decode(size_t index, const ExtractPipeline::Result* taken, VRBFileObject& sink,
                  const char* shown, MessageId progress);
  // Stops the workers; results not taken are dropped.
  void Stop() { pipeline_.reset(); }

 private:
  ZELKAArchive& archive_;
  const ExtractPlan& plan_;
  // The level of each enter step whose files the workers may write.
  std::unordered_map<size_t, size_t> levels_;
  std::unique_ptr<ExtractPipeline> pipeline_;
};

#endif  // TESSARC_APP_ARCHIVE_READING_H_
