#include "app/driver.h"

#include <new>
#include <string>

#include "app/console.h"
#include "app/delete_flow.h"
#include "app/examine.h"
#include "app/extract_flow.h"
#include "app/messages.h"
#include "app/options.h"
#include "app/pack_flow.h"
#include "app/pipe_flow.h"
#include "app/update_flow.h"
#include "base/array.h"
#include "base/cpu.h"
#include "base/memory.h"
#include "base/strings.h"
#include "platform/args.h"
#include "platform/crash.h"
#include "platform/interrupt.h"
#include "platform/thread.h"

namespace {

// The arguments in code page 932, owned for the length of the run.
class CodePageArguments {
 public:
  ~CodePageArguments() {
    if (vector_ != nullptr) MemFree(nullptr, vector_);
  }

  // Converts argv[1] onwards; the program's own path is not needed and may
  // hold anything. Returns 0 when all are converted, otherwise the index of
  // the first argument that cannot be represented, or -1 when memory ran out.
  int Load(int argc, char** argv) {
    vector_ = static_cast<const char**>(MemAlloc(nullptr, sizeof(char*) * (argc + 1), 0));
    if (vector_ == nullptr) return -1;
    vector_[0] = "";
    std::string text;
    for (int i = 1; i < argc; ++i) {
      if (!platform::GetArgument(argc, argv, i, &text)) return i;
      EString* s = new EString(text.data(), static_cast<int>(text.size()));
      if (s == nullptr) return -1;
      strings_.Add(s);
      vector_[i] = s->GetText();
    }
    vector_[argc] = nullptr;
    return 0;
  }

  const char* const* Vector() const { return vector_; }

 private:
  EObjectArray<EString> strings_;
  const char** vector_ = nullptr;
};

// Kept for saying that memory ran out: released before the message.
constexpr unsigned kOutOfMemoryReserve = 256 * 1024;
void* outOfMemoryReserve = nullptr;
// Held by the thread that says it, for good: any other that runs out
// meanwhile waits there for the exit.
platform::Mutex outOfMemoryLock;
thread_local bool sayingOutOfMemory = false;

// The new-handler: the program is built without exceptions, so memory that
// runs out anywhere (a container growing, say) ends the run here with the
// message and exit code 2, never an abort.
[[noreturn]] void EndOutOfMemory() {
  if (sayingOutOfMemory) platform::ExitProcessNow(exitFatal);  // the message itself ran out
  sayingOutOfMemory = true;
  outOfMemoryLock.Enter();
  if (outOfMemoryReserve != nullptr) MemFree(nullptr, outOfMemoryReserve);
  outOfMemoryReserve = nullptr;
  Say(msgOutOfMemory);
  platform::ExitProcessNow(exitFatal);
}

}  // namespace

int RunArchiver(int argc, char** argv) {
  // A request to stop is the flows' to handle: they remove what they had
  // not finished. One that comes before they start stops them at once.
  platform::WatchInterrupts();
  outOfMemoryReserve = MemAlloc(nullptr, kOutOfMemoryReserve, 0);
  std::set_new_handler(EndOutOfMemory);
  DetectProcessorFeatures(0);
  InitializeFloatingPoint();

  ArchiverOptions options;
  CodePageArguments arguments;
  const int bad = arguments.Load(argc, argv);
  MessageId message = kNoMessage;
  std::string subject;
  if (bad == 0) message = ParseCommandLine(argc, arguments.Vector(), &options, &subject);
  ReadSettings(&options);
  SetVerbosity(options.verbosity);

  if (bad == 0 && message == kNoMessage && OutputCarriesData(options)) KeepOutputForData();
  // A JSON listing keeps standard output to its objects, for scripts.
  SayOn(options.listJson && options.listArchive ? platform::consoleErrors : platform::consoleOutput,
        msgBanner);
  if (bad > 0) {
    Say(msgUnrepresentableArgument, bad);
    return exitFatal;
  }
  if (bad < 0) {
    Say(msgOutOfMemory);
    return exitFatal;
  }
  if (message != kNoMessage) {
    if (subject.empty()) {
      Say(message);
    } else {
      Say(message, subject.c_str());
    }
    return exitFatal;
  }
  if (options.showUsage) {
    Say(msgUsage);
    return exitSuccess;
  }
  if (options.showVersion) return exitSuccess;
  if (UsesStandardStreams(options)) return PipeFlow(options).Run();
  if (options.listArchive) return ExamineFlow(options).List();
  if (options.testArchive) return ExamineFlow(options).Test();
  if (options.deleteEntries) return DeleteFlow(options).Run();
  if (!options.isPack) return ExtractFlow(options).Run();
  return options.update ? UpdateFlow(options).Run() : PackFlow(options).Run();
}
