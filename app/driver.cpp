#include "app/driver.h"

#include <string>

#include "app/archiver_app.h"
#include "app/console.h"
#include "base/array.h"
#include "base/cpu.h"
#include "base/memory.h"
#include "base/strings.h"
#include "platform/args.h"

namespace {

constexpr char16_t kBanner[] =
    u"テッサアーカイバ version 1.0b\n"
    u"Copyright (C) 2026 tessarc developers\n"
    u"\n";

constexpr char16_t kUsage[] =
    u"書式 : tessarc [options] [<source-file>] <destination>\n"
    u"\n"
    u"options;\n"
    u"\t/p               : アーカイブ化します\n"
    u"\t/x               : アーカイブを展開します\n"
    u"\t/r               : 自動的に圧縮を無効化しない\n"
    u"\t/pass <password> : パスワードを設定します\n"
    u"\t/gp              : アーカイブ化の際、自動的にパスワードを生成します\n"
    u"\t/l <list-file>   : リストファイルを指定します\n"
    u"\t/d               : サブディレクトリもアーカイブ化します\n"
    u"\t/raw             : 生データのままアーカイブ化します\n"
    u"\t/zelka           : 圧縮してアーカイブ化します\n"
    u"\t/bshf            : 暗号化してアーカイブ化します\n"
    u"\t/zelka_bshf      : 圧縮＆暗号化してアーカイブ化します\n"
    u"\t/time            : 圧縮・展開に要した時間を計測します。\n"
    u"\n"
    u"source-file;\n"
    u"　アーカイブファイル名、又はアーカイブ化するファイル名を指定します。\n"
    u"　アーカイブ化の際には、ワールドカードを使用できます。\n"
    u"　アーカイブ化の際に /l を指定していると、リストファイルを使ってアーカイブ化します。\n"
    u"\n"
    u"destination;\n"
    u"　ファイルの展開先ディレクトリ、又はアーカイブファイル名を指定します。\n"
    u"\n";

constexpr char16_t kUnrepresentableArgument[] =
    u"%d 番目の引数に、シフトJISで表せない文字が含まれています。\n";
constexpr char16_t kOutOfMemory[] = u"メモリが不足しています。\n";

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

}  // namespace

int RunArchiver(int argc, char** argv) {
  DetectProcessorFeatures(0);
  InitializeFloatingPoint();

  EArchiverApp app;
  CodePageArguments arguments;
  const int bad = arguments.Load(argc, argv);
  const char16_t* message = nullptr;
  if (bad == 0) message = app.ParseCommandLine(argc, arguments.Vector());

  ConsolePrint(kBanner);
  if (bad > 0) {
    ConsolePrint(kUnrepresentableArgument, bad);
    return 1;
  }
  if (bad < 0) {
    ConsolePrint(kOutOfMemory);
    return 1;
  }
  if (message != nullptr) {
    ConsolePrint(message);
    return 1;
  }
  if (app.showUsage) {
    ConsolePrint(kUsage);
    return 0;
  }
  return app.isPack ? app.Pack() : app.Extract();
}
