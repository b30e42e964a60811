#include "program_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

long long NowMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

}  // namespace

bool RunProgram(const std::string& program, const std::vector<std::string>& args,
                int timeoutSeconds, ProgramResult* result) {
  *result = ProgramResult();
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return false;
  }

  const long long deadline = NowMilliseconds() + timeoutSeconds * 1000LL;
  bool timedOut = false;
  char buffer[4096];
  for (;;) {
    long long left = deadline - NowMilliseconds();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = read(out[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of output
    result->output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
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
    waitpid(pid, &status, 0);
    return false;
  }
  if (done != pid || !WIFEXITED(status)) return false;
  result->exitCode = WEXITSTATUS(status);
  return true;
}
