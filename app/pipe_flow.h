// Archives through pipes: "-" as the archive is standard output when
// packing and standard input when listing, testing or extracting; "-" as
// extraction's target writes the selected files' bytes to standard output.
// Whenever standard output carries data, every message goes to standard
// error.
#ifndef TESSARC_APP_PIPE_FLOW_H_
#define TESSARC_APP_PIPE_FLOW_H_

#include <string>

#include "app/options.h"

// The name that stands for a standard stream.
constexpr char kStandardStreamName[] = "-";

// True when options name a standard stream as the archive or the target;
// and when standard output then carries data (packing to it, extracting
// to it), so that nothing else may be printed there.
bool UsesStandardStreams(const ArchiverOptions& options);
bool OutputCarriesData(const ArchiverOptions& options);

class PipeFlow {
 public:
  explicit PipeFlow(const ArchiverOptions& options) : options_(options) {}

  // Runs the flow the options ask for over the standard streams and returns
  // its exit code. A terminal is refused where it would carry an archive.
  // Packing builds the archive in the system's temporary folder (saying
  // so), then copies it to standard output and removes it. Reading spools
  // standard input to a temporary file there first (an archive's directory
  // points at the records after it), removed at the end. Extraction to "-"
  // writes each selected file's bytes in archive order (links and
  // directories give none), verified as extraction verifies them: a file
  // found damaged is named and fails the run, but its bytes have gone out.
  // Changing an archive ("/u", "/delete") through a pipe is refused.
  int Run();

 private:
  int PackToOutput();
  int FilesToOutput(const ArchiverOptions& options);
  // Copies standard input into a new file at path; false, having printed
  // why, when it cannot (or at a request to stop).
  bool SpoolInput(const std::string& path);

  const ArchiverOptions& options_;
};

#endif  // TESSARC_APP_PIPE_FLOW_H_
