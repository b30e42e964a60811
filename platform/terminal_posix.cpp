#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  // The controlling terminal, also when standard input is redirected.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string shown;
  if (!CodePageToSystem(prompt, std::strlen(prompt), &shown)) shown = "Password: ";
  (void)!::write(fd, shown.data(), shown.size());  // a prompt not shown still reads
  termios saved;
  const bool isTerminal = ::tcgetattr(fd, &saved) == 0;
  if (isTerminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    quiet.c_lflag |= ICANON;
    (void)::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  bool ended = false;
  char c;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) break;  // Ctrl-C: the flows see the request
    if (n <= 0) break;
    if (c == '\n' || c == '\r') {
      ended = true;
      break;
    }
    line->push_back(c);
  }
  if (isTerminal) (void)::tcsetattr(fd, TCSAFLUSH, &saved);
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
