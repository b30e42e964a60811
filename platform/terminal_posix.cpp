#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace platform {

bool HasTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool ReadSecretLine(const char* prompt, std::string* line) {
  line->clear();
  FlushConsole();  // what was said before the question, on a piped standard output
  // The controlling terminal, also when standard input is redirected.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // Echo goes off (and what was typed before the prompt is dropped) before
  // the prompt shows, so that an answer typed once it shows is kept.
  termios saved;
  const bool isTerminal = ::tcgetattr(fd, &saved) == 0;
  if (isTerminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    quiet.c_lflag |= ICANON;
    (void)::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string shown;
  if (!CodePageToSystem(prompt, std::strlen(prompt), &shown)) shown = "Password: ";
  (void)!::write(fd, shown.data(), shown.size());  // a prompt not shown still reads
  bool ended = false;
  char c;
  for (;;) {
    // Interrupts restart reads: a request to stop (Ctrl-C) is seen here,
    // and the echo is restored before the run ends.
    pollfd ready = {fd, POLLIN, 0};
    if (InterruptExitCode() != 0) break;
    const int polled = ::poll(&ready, 1, 100);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n' || c == '\r') {
      ended = true;
      break;
    }
    line->push_back(c);
  }
  if (isTerminal) (void)::tcsetattr(fd, TCSANOW, &saved);
  (void)!::write(fd, "\n", 1);
  ::close(fd);
  if (!isTerminal || !ended) {
    line->assign(line->size(), '\0');
    line->clear();
    return false;
  }
  return true;
}

}  // namespace platform
