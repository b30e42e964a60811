// crash_demo: installs the library's crash filter and then faults on
// request, so the filter's dialogs and its error log can be seen working.
//
//   crash_demo FAULT [--answers=LIST] [--log=PATH]
//
// FAULT is null-write, divide-by-zero, breakpoint, illegal-instruction or
// stack-overflow. Without --answers the filter asks on the terminal. With it
// the filter's questions are answered from LIST (yes, no and cancel, comma
// separated; when it runs out nobody answers), each question is printed on
// standard error, and the save dialog returns PATH (cancelled without
// --log). When the program is let go on past the fault it prints
// "continued after FAULT" and exits with 0.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/crash_filter.h"
#include "platform/crash.h"
#include "platform/text.h"

namespace {

using platform::CrashAnswer;

void PrintCodePage(const char* text) {
  std::string utf8;
  if (!platform::CodePageToSystem(text, std::strlen(text), &utf8)) utf8 = text;
  std::fprintf(stderr, "%s", utf8.c_str());
}

// Answers from the command line: for demonstrations and tests.
class ScriptedDialogs : public ECrashDialogs {
 public:
  ScriptedDialogs(std::vector<CrashAnswer> answers, std::string logPath)
      : answers_(std::move(answers)), logPath_(std::move(logPath)) {}

  CrashAnswer Ask(const char* title, const char* text, platform::CrashButtons) override {
    CrashAnswer answer = next_ < answers_.size() ? answers_[next_++] : platform::crashAnswerNone;
    static const char* const kNames[] = {"yes", "no", "cancel", "none"};
    std::fprintf(stderr, "[ask] ");
    PrintCodePage(title);
    std::fprintf(stderr, "\n");
    PrintCodePage(text);
    std::fprintf(stderr, "\n[answer] %s\n", kNames[answer]);
    std::fflush(stderr);
    return answer;
  }

  bool ChooseLogFile(const platform::CrashSaveRequest&, char* path, unsigned capacity) override {
    std::fprintf(stderr, "[save] %s\n", logPath_.empty() ? "(cancelled)" : logPath_.c_str());
    std::fflush(stderr);
    if (logPath_.empty() || logPath_.size() >= capacity) return false;
    std::memcpy(path, logPath_.c_str(), logPath_.size() + 1);
    return true;
  }

 private:
  std::vector<CrashAnswer> answers_;
  size_t next_ = 0;
  std::string logPath_;
};

bool ParseAnswers(const std::string& list, std::vector<CrashAnswer>* answers) {
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string word = list.substr(start, end - start);
    if (word == "yes") {
      answers->push_back(platform::crashAnswerYes);
    } else if (word == "no") {
      answers->push_back(platform::crashAnswerNo);
    } else if (word == "cancel") {
      answers->push_back(platform::crashAnswerCancel);
    } else {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Volatile both, so the compiler emits a real division.
volatile int g_one = 1;
volatile int g_zero = 0;

// Called through a volatile pointer, so that the compiler neither sees nor
// removes the endless recursion that overflows the stack on purpose.
int Recurse(int depth);
int (*volatile g_recurse)(int) = Recurse;

int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return g_recurse(depth + 1) + frame[0];  // not a tail call: every frame stays
}

bool Fault(const std::string& fault) {
  if (fault == "null-write") {
    volatile int* volatile target = nullptr;
    *target = 1;
  } else if (fault == "divide-by-zero") {
    volatile int quotient = g_one / g_zero;
    (void)quotient;
  } else if (fault == "breakpoint") {
    platform::BreakIntoDebugger();
  } else if (fault == "illegal-instruction") {
    __builtin_trap();
  } else if (fault == "stack-overflow") {
    return Recurse(0) != 0;
  } else {
    return false;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: crash_demo null-write|divide-by-zero|breakpoint|illegal-instruction|"
               "stack-overflow [--answers=yes,no,cancel...] [--log=PATH]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string fault = argv[1];
  bool scripted = false;
  std::vector<CrashAnswer> answers;
  std::string logPath;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.compare(0, 10, "--answers=") == 0) {
      scripted = true;
      if (!ParseAnswers(arg.substr(10), &answers)) return Usage();
    } else if (arg.compare(0, 6, "--log=") == 0) {
      logPath = arg.substr(6);
    } else {
      return Usage();
    }
  }

  // Both live until the process ends, as the filter may run at any moment.
  static ScriptedDialogs scriptedDialogs(answers, logPath);
  static ECrashFilter filter(scripted ? &scriptedDialogs : nullptr);
  if (InstallCrashFilter(&filter) != resultSuccess) {
    std::fprintf(stderr, "crash_demo: the crash filter could not be installed\n");
    return 1;
  }
  if (!Fault(fault)) return Usage();
  std::printf("continued after %s\n", fault.c_str());
  return 0;
}
