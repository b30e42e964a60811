// Runs a built program for the end-to-end tests.
#ifndef TESSARC_TESTS_APP_PROGRAM_RUNNER_H_
#define TESSARC_TESTS_APP_PROGRAM_RUNNER_H_

#include <string>
#include <vector>

struct ProgramResult {
  int exitCode = -1;  // -1 when the program did not exit normally in time
  // Everything it wrote to standard output, and to standard error in the
  // order written unless the errors are captured apart.
  std::string output;
  std::string errors;  // standard error, when captured apart
};

struct RunOptions {
  // The program's current directory; empty: the caller's.
  std::string workingDirectory;
  // "NAME=value" entries set on top of the caller's environment.
  std::vector<std::string> environment;
  // Largest size in bytes that a file of the program may grow to; 0 for no
  // limit. A write beyond it fails as on a full disk (the signal the system
  // would send is ignored), so a test can run out of space on purpose.
  unsigned long long fileSizeLimit = 0;
  // Captures standard error in ProgramResult::errors instead of with the
  // output.
  bool separateErrors = false;
  // For RunTessarcWith: a command the program runs under, given the
  // program's path and arguments after its own (setpriv, to run it as
  // another user); empty: the program itself.
  std::vector<std::string> launcher = {};
  // Largest data in bytes the program may allocate (its heap and private
  // mappings, not its stack, so that running out is always the heap's);
  // 0 for no limit.
  unsigned long long memoryLimit = 0;
  // Sends standard output to nowhere (a listing too long to keep).
  bool discardOutput = false;
  // Standard output (and error, unless captured apart) on a pseudo-terminal
  // of terminalColumns columns, its output as the program wrote it (no line
  // end translation), instead of a pipe.
  bool terminalOutput = false;
  unsigned short terminalColumns = 80;
  // Files (or devices, a terminal's say) opened as standard input and as
  // standard output instead of nothing and the captured pipe; empty: those.
  std::string inputPath = {};
  std::string outputPath = {};
  // For RunTessarcWith: how long the program may run (runs over files of
  // several GiB take longer).
  int timeoutSeconds = 120;
};

// Runs program with args (argument 0 is added), standard input empty (or
// options.inputPath) and
// standard output and error captured, and kills it after timeoutSeconds. Returns false
// when it could not be started, did not exit in time or died of a signal.
bool RunProgram(const std::string& program, const std::vector<std::string>& args,
                int timeoutSeconds, ProgramResult* result,
                const RunOptions& options = RunOptions());

#endif  // TESSARC_TESTS_APP_PROGRAM_RUNNER_H_
