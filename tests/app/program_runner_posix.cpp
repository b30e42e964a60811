/*
 * Forks and executes a program with its standard streams redirected, collects what it writes, and
 * reports its exit code under one deadline. The child applies the redirections, directory and
 * limits to itself before exec, while the parent drains the streams until they end and then polls
 * for the exit. A timeout in either phase leads to the same kill and reap, and the output gathered
 * so far stays in the result.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "program_runner.h"

extern char** environ;

namespace {

// The monotonic clock keeps a change of the system time from shortening or stretching a deadline.
long long NowMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// The caller's environment with the given entries set over it.
std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* equals = strchr(*e, '=');
    const size_t nameLength = equals != nullptr ? static_cast<size_t>(equals - *e) : strlen(*e);
    bool replaced = false;
    for (const std::string& o : overrides) {
      // The '=' check makes the whole name match: for TMPDIR=/tmp the length is 6, so an override
      // TMPDIR=/x replaces it, while TMPDIR2=/x has '2' at index 6 and leaves it alone.
      replaced =
          replaced || (o.size() > nameLength && o.compare(0, nameLength, *e, nameLength) == 0 &&
                       o[nameLength] == '=');
    }
    if (!replaced) out.emplace_back(*e);
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

}  // namespace

bool RunProgram(const std::string& program, const std::vector<std::string>& args,
                int timeoutSeconds, ProgramResult* result, const RunOptions& options) {
  *result = ProgramResult();
  // Everything the child needs is prepared before the fork: between fork and
  // exec it only makes system calls.
  std::vector<char*> argv;
  // These pointers borrow from program and args, which must stay alive and unchanged until the
  // exec.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> environment = Environment(options.environment);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* directory =
      options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
  const char* input = options.inputPath.empty() ? "/dev/null" : options.inputPath.c_str();
  const char* outputPath = options.outputPath.empty() ? nullptr : options.outputPath.c_str();

  int out[2];
  int err[2] = {-1, -1};
  if (options.terminalOutput) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = options.terminalColumns;
    termios mode{};
    if (openpty(&out[0], &out[1], nullptr, nullptr, &size) != 0) return false;
    // The bytes as written: no "\n" to "\r\n".
    if (tcgetattr(out[1], &mode) == 0) {
      mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      (void)tcsetattr(out[1], TCSANOW, &mode);
    }
    (void)fcntl(out[0], F_SETFD, FD_CLOEXEC);
    (void)fcntl(out[1], F_SETFD, FD_CLOEXEC);
  } else if (pipe2(out, O_CLOEXEC) != 0) {
    return false;
  }
  if (options.separateErrors && pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  // Sharing one descriptor for both streams is what keeps output and errors in the order written.
  const int errorWriter = options.separateErrors ? err[1] : out[1];
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    if (err[0] >= 0) close(err[0]);
    if (err[1] >= 0) close(err[1]);
    return false;
  }
  if (pid == 0) {
    // Opened before the chdir below, so relative input and output paths start from the caller's
    // directory. The dup2 copies lose the close-on-exec flag, so of the descriptors opened here
    // just 0, 1 and 2 reach the program.
    int in = open(input, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    // discardOutput wins over outputPath, and without O_CREAT the output file must already exist.
    const int output = options.discardOutput   ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                       : outputPath != nullptr ? open(outputPath, O_WRONLY | O_CLOEXEC | O_NOCTTY)
                                               : out[1];
    if (in < 0 || output < 0 || dup2(in, 0) < 0 || dup2(output, 1) < 0 ||
        dup2(errorWriter, 2) < 0) {
      // A failed setup step or exec shows up in the parent as an ordinary exit code of 127.
      _exit(127);
    }
    if (directory != nullptr && chdir(directory) != 0) _exit(127);
    if (options.fileSizeLimit != 0) {
      rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    }
    if (options.memoryLimit != 0) {
      rlimit limit{options.memoryLimit, options.memoryLimit};
      if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(127);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never see the end of the stream.
  close(out[1]);
  if (err[1] >= 0) close(err[1]);

  const long long deadline = NowMilliseconds() + timeoutSeconds * 1000LL;
  bool timedOut = false;
  char buffer[4096];
  // Both pipes are drained together, so that neither fills while the other
  // is waited on.
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result->output, &result->errors};
  int openStreams = err[0] >= 0 ? 2 : 1;
  while (openStreams > 0) {
    long long left = deadline - NowMilliseconds();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    // A timeout or an interrupting signal goes back to the deadline check. poll skips entries with
    // a negative descriptor, which covers an uncaptured error stream and those already closed.
    if (poll(streams, 2, static_cast<int>(left)) <= 0) continue;
    for (int s = 0; s < 2; ++s) {
      if (streams[s].fd < 0 || streams[s].revents == 0) continue;
      ssize_t n = read(streams[s].fd, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {  // end of this stream (a terminal's: EIO)
        close(streams[s].fd);
        streams[s].fd = -1;
        --openStreams;
        continue;
      }
      sinks[s]->append(buffer, static_cast<size_t>(n));
    }
  }
  for (const pollfd& s : streams) {
    if (s.fd >= 0) close(s.fd);
  }
  // The program may close its output and still run: wait for it no longer
  // than the deadline either.
  int status = 0;
  pid_t done = 0;
  while (!timedOut && (done = waitpid(pid, &status, WNOHANG)) == 0) {
    if (NowMilliseconds() >= deadline) {
      timedOut = true;
    } else {
      usleep(1000);
    }
  }
  if (timedOut) {
    kill(pid, SIGKILL);
    // Reaps the killed child so that no zombie is left.
    waitpid(pid, &status, 0);
    return false;
  }
  // Death by a signal leaves exitCode at -1.
  if (done != pid || !WIFEXITED(status)) return false;
  result->exitCode = WEXITSTATUS(status);
  return true;
}
