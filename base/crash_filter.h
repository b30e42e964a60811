// The library's unhandled-exception filter: tells the user which processor
// exception stopped the program, offers an error log with the registers and
// the memory around them, and then lets the program go on, hands the
// exception to the system, or ends the process. A program that wants it
// installs it at start-up; the archiver does not.
#ifndef TESSARC_BASE_CRASH_FILTER_H_
#define TESSARC_BASE_CRASH_FILTER_H_

#include <cstdint>

#include "base/object.h"
#include "base/strings.h"
#include "platform/crash.h"

// The filter's dialogs. This class shows the system's own; a subclass may
// answer from a script instead. (Defined here, so that subclasses built with
// the language's type information link against it.)
class ECrashDialogs : public VRBObject {
  VRB_DECLARE_CLASS(ECrashDialogs, VRBObject)

 public:
  // Shows text under title (code page 932) and returns the button chosen,
  // or crashAnswerNone when nobody can answer.
  virtual platform::CrashAnswer Ask(const char* title, const char* text,
                                    platform::CrashButtons buttons) {
    return platform::ShowCrashMessage(title, text, buttons);
  }
  // Asks where to save the log: fills path (system text, terminated, at most
  // capacity bytes) and returns true, or returns false when cancelled.
  virtual bool ChooseLogFile(const platform::CrashSaveRequest& request, char* path,
                             unsigned capacity) {
    return platform::ShowCrashSaveDialog(request, path, capacity);
  }
};

// A verdict of ECrashFilter::HandleException besides the two of the
// platform: end the process at once with kCrashExitCode.
enum : int { crashEndProcess = 1 };
constexpr int kCrashExitCode = -1;

class ECrashFilter : public VRBObject {
  VRB_DECLARE_CLASS(ECrashFilter, VRBObject)

 public:
  // Borrows dialogs (null: the system's). Prepares every text and the
  // program's path here, so that handling an exception allocates nothing.
  explicit ECrashFilter(ECrashDialogs* dialogs = nullptr);
  ECrashFilter(const ECrashFilter&) = delete;
  ECrashFilter& operator=(const ECrashFilter&) = delete;

  // Decides what becomes of exception, asking the user where the kind of
  // exception calls for it, and writes the log when asked to. Returns
  // crashContinueExecution (after changing eip or flags of the context where
  // needed), crashContinueSearch, or crashEndProcess. Never faults on the
  // memory it dumps.
  int HandleException(platform::CrashException* exception);

  // The kind text of an exception code (code page 932).
  const char* GetKindText(uint32_t code) const;

  // How often an in-page error at one address is retried silently before
  // it is reported like any other exception.
  static constexpr unsigned kInPageRetries = 3;

 private:
  int WriteLog(const platform::CrashException& exception, const char* kind);
  void WriteText(intptr_t file, const char* text);
  void DumpMemory(intptr_t file, uintptr_t base, const char* label, int from, int to);

  enum TextId {
    textTitle,
    textBreakpoint,
    textException,
    textSaveTitle,
    textSaved,
    textLogHeader,
    textCodeDump,
    textStackDump,
    textDataDump,
    textCount
  };
  static constexpr unsigned kKindCount = 19;

  ECrashDialogs systemDialogs_;
  ECrashDialogs* dialogs_;
  EString texts_[textCount];
  EString kinds_[kKindCount];
  EString modulePath_;
  uintptr_t inPageAddress_ = 0;
  unsigned inPageCount_ = 0;
};

// Installs filter as the process's unhandled-exception filter; it must live
// until the process ends. When the filter says so the process ends with
// kCrashExitCode. Returns resultGeneralError when the system refused.
[[nodiscard]] ResultCode InstallCrashFilter(ECrashFilter* filter);

#endif  // TESSARC_BASE_CRASH_FILTER_H_
