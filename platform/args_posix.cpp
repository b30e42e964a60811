#include <string.h>

#include "platform/args.h"
#include "platform/text.h"

namespace platform {

bool GetArgument(int argc, char** argv, int index, std::string* out) {
  if (index < 0 || index >= argc || argv[index] == nullptr) return false;
  return SystemToCodePage(argv[index], strlen(argv[index]), out);
}

}  // namespace platform
