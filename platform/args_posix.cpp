#include <string.h>

#include "platform/args.h"
#include "platform/shown_text.h"
#include "platform/text.h"

namespace platform {

bool GetArgument(int argc, char** argv, int index, std::string* out) {
  if (index < 0 || index >= argc || argv[index] == nullptr) return false;
  // What the code page lacks is marked: any name the system can hold comes
  // through (platform/shown_text.h).
  if (SystemToCodePage(argv[index], strlen(argv[index]), out)) return true;
  *out = SystemToShownText(argv[index], strlen(argv[index]));
  return true;
}

}  // namespace platform
