#include "base/crash_filter.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/text.h"

VRB_IMPLEMENT_CLASS(ECrashDialogs);
VRB_IMPLEMENT_CLASS(ECrashFilter);

using platform::CrashAnswer;
using platform::CrashException;

namespace {

// Registers and addresses are shown at the processor's full width: eight
// hex digits on a 32-bit processor, sixteen on a 64-bit one.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define CRASH_REGISTER "%016" PRIXPTR
#else
#define CRASH_REGISTER "%08" PRIXPTR
#endif
// Two hex digits per byte: 8 for a 4-byte address, 16 for an 8-byte one. It must agree with
// CRASH_REGISTER, or the label row of a dump loses its alignment.
constexpr int kAddressWidth = static_cast<int>(2 * sizeof(uintptr_t));

constexpr unsigned kMessageCapacity = 1025;
constexpr unsigned kPathCapacity = 1024;
// Leaves 1024 bytes for the fixed text and the registers on top of a module path of full length.
constexpr unsigned kHeaderCapacity = kPathCapacity + 1024;
constexpr unsigned kRowBytes = 16;

// The texts as written here; the filter holds them in code page 932.
// Indexed by ECrashFilter::TextId.
const char* const kTexts[] = {
    "◆　例外エラー情報　◆",
    "ブレークポイント例外が " CRASH_REGISTER "H で発生しました。\n処理を続行しますか？",
    "▼ プログラム実行中に以下の例外エラーが発生しました。\n"
    "    %s\n"
    "    CS:EIP = %04X:" CRASH_REGISTER
    "\n"
    "\n"
    "詳細をログファイルに保存しますか？\n"
    "\n"
    "※このログファイルをプログラム開発者に送ると何らかの修正情報が得られるかもしれません。\n"
    "\n"
    "≫ログを保存して実行を継続する場合には「はい」を、\n"
    "≫ログを保存せずに実行を継続する場合には「いいえ」を、\n"
    "≫ログを保存せずに終了する場合には「キャンセル」を選択してください。",
    "ログファイル保存",
    "ログファイルを保存しました。\n処理を続行しますか？",
    "モジュール：%s\r\n"
    "例外エラーがスレッド %08XH で発生しました。\r\n"
    "例外エラーコード：%08XH\r\n"
    "例外エラーの種類：%s\r\n"
    "\r\n\r\n"
    "レジスタダンプ；\r\n"
    "CS:EIP  = %04X:" CRASH_REGISTER
    "\r\n"
    "EAX = " CRASH_REGISTER ", EBX = " CRASH_REGISTER ", ECX = " CRASH_REGISTER
    ", EDX = " CRASH_REGISTER
    "\r\n"
    "ESI = " CRASH_REGISTER ", EDI = " CRASH_REGISTER ", EBP = " CRASH_REGISTER
    ", ESP = " CRASH_REGISTER
    "\r\n"
    "DS = %04X, ES = %04X, FS = %04X, GS = %04X, SS = %04X\r\n"
    "\r\n\r\n",
    "コードダンプ；\r\n",
    "スタックダンプ；\r\n",
    "データダンプ；\r\n",
};
// Catches a missing or extra text, but not two in the wrong order. The formats reach Format as
// run-time strings, so their conversions must be matched by hand with the arguments at each call.
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == 9, "one text per TextId");

// Looked up in this order; the last row stands for every other code.
const struct {
  uint32_t code;
  const char* kind;
} kKinds[] = {
    {platform::exceptionAccessViolation, "ページアクセス例外"},
    {platform::exceptionAlignment, "アライメント例外"},
    {platform::exceptionArrayBounds, "配列境界例外"},
    {platform::exceptionFloatDenormal, "FPU デノーマルオペランド例外"},
    {platform::exceptionFloatDivideByZero, "FPU ゼロ除算例外"},
    {platform::exceptionFloatInexact, "FPU 精度例外"},
    {platform::exceptionFloatInvalid, "FPU 不正オペランド例外"},
    {platform::exceptionFloatOverflow, "FPU オーバーフロー例外"},
    {platform::exceptionFloatStackCheck, "FPU スタックチェック例外"},
    {platform::exceptionFloatUnderflow, "FPU アンダーフロー例外"},
    {platform::exceptionIntDivideByZero, "ゼロ除算例外"},
    {platform::exceptionIntOverflow, "オーバーフロー例外"},
    {platform::exceptionPrivileged, "特権命令例外"},
    {platform::exceptionInPageError, "ページ例外"},
    {platform::exceptionIllegalInstruction, "無効命令例外"},
    {platform::exceptionStackOverflow, "スタックオーバーフロー例外"},
    {platform::exceptionInvalidDisposition, "不正ディスポジション例外"},
    {platform::exceptionGuardPage, "保護ページ例外"},
    {0, "無効例外"},
};

// Code page 932 form of UTF-8 text; text the code page cannot hold stays as
// it is.
EString ToCodePage(const char* text) {
  std::string converted;
  if (!platform::SystemToCodePage(text, std::strlen(text), &converted)) return EString(text);
  return EString(converted.data(), static_cast<int>(converted.size()));
}

// vsnprintf that returns the length actually stored.
unsigned Format(char* buffer, unsigned capacity, const char* format, ...) {
  // vsnprintf reports the length the whole text would need, so a cut text needs correcting: 200
  // characters into 128 bytes gives 127. An error gives 0, which lets callers add the result to a
  // write position unconditionally.
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, capacity, format, args);
  va_end(args);
  if (n < 0) return 0;
  return static_cast<unsigned>(n) < capacity ? static_cast<unsigned>(n) : capacity - 1;
}

}  // namespace

ECrashFilter::ECrashFilter(ECrashDialogs* dialogs)
    : dialogs_(dialogs != nullptr ? dialogs : &systemDialogs_) {
  // kinds_ is filled and read by the row numbers of kKinds, so both need the same length.
  static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == kKindCount, "one string per kind");
  // Converting a format before it is used keeps its conversions intact: the second byte of a
  // double-byte character in code page 932 is 0x40 or higher, so it cannot be mistaken for a
  // percent sign (0x25).
  for (unsigned i = 0; i < textCount; ++i) texts_[i] = ToCodePage(kTexts[i]);
  for (unsigned i = 0; i < kKindCount; ++i) kinds_[i] = ToCodePage(kKinds[i].kind);
  char path[kPathCapacity];
  platform::GetExecutablePath(path, sizeof(path));
  modulePath_ = ToCodePage(path);
}

const char* ECrashFilter::GetKindText(uint32_t code) const {
  // Stops at the last row without comparing its code, so an unknown code ends there and the index
  // stays in range.
  unsigned i = 0;
  while (i + 1 < kKindCount && kKinds[i].code != code) ++i;
  return kinds_[i].GetText();
}

int ECrashFilter::HandleException(CrashException* exception) {
  platform::CrashContext& context = exception->context;
  const char* title = texts_[textTitle].GetText();
  char text[kMessageCapacity];
  if (exception->code != platform::exceptionInPageError) inPageCount_ = 0;

  switch (exception->code) {
    case platform::exceptionSingleStep:
      context.flags &= ~platform::kTrapFlag;
      return platform::crashContinueExecution;
    case platform::exceptionBreakpoint: {
      Format(text, sizeof(text), texts_[textBreakpoint].GetText(), exception->address);
      if (dialogs_->Ask(title, text, platform::crashButtonsYesNo) != platform::crashAnswerYes) {
        return platform::crashContinueSearch;
      }
      unsigned char instruction = 0;
      if (platform::ReadMemorySafely(context.eip, &instruction, 1) == 1 && instruction == 0xCC) {
        context.eip += 1;
      }
      return platform::crashContinueExecution;
    }
    case platform::exceptionInPageError:
      // The page may come in on a second try; a page that never does is
      // reported below rather than retried for ever.
      if (inPageCount_ == 0 || exception->address != inPageAddress_) {
        inPageAddress_ = exception->address;
        inPageCount_ = 0;
      }
      if (inPageCount_ < kInPageRetries) {
        ++inPageCount_;
        return platform::crashContinueExecution;
      }
      break;
    default:
      break;
  }

  const char* kind = GetKindText(exception->code);
  Format(text, sizeof(text), texts_[textException].GetText(), kind, unsigned{context.cs},
         context.eip);
  switch (dialogs_->Ask(title, text, platform::crashButtonsYesNoCancel)) {
    case platform::crashAnswerCancel:
      return crashEndProcess;
    case platform::crashAnswerNo:
      return platform::crashContinueExecution;
    case platform::crashAnswerYes:
      return WriteLog(*exception, kind);
    default:
      return platform::crashContinueSearch;
  }
}

int ECrashFilter::WriteLog(const CrashException& exception, const char* kind) {
  const platform::CrashSaveRequest request = {texts_[textSaveTitle].GetText(),
                                              "error log file (*.log)", "*.log", "log"};
  char path[kPathCapacity] = "";
  if (!dialogs_->ChooseLogFile(request, path, sizeof(path))) return platform::crashContinueSearch;
  intptr_t file = platform::CrashFileCreate(path);
  if (file < 0) return platform::crashContinueSearch;

  const platform::CrashContext& c = exception.context;
  char header[kHeaderCapacity];
  unsigned n =
      Format(header, sizeof(header), texts_[textLogHeader].GetText(), modulePath_.GetText(),
             platform::GetCurrentThreadId(), exception.code, kind, unsigned{c.cs}, c.eip, c.eax,
             c.ebx, c.ecx, c.edx, c.esi, c.edi, c.ebp, c.esp, unsigned{c.ds}, unsigned{c.es},
             unsigned{c.fs}, unsigned{c.gs}, unsigned{c.ss});
  platform::CrashFileWrite(file, header, n);

  WriteText(file, texts_[textCodeDump].GetText());
  DumpMemory(file, c.eip, "EIP+0000H", -256, 256);
  WriteText(file, texts_[textStackDump].GetText());
  DumpMemory(file, c.esp, "ESP+0000H", 0, 512);
  WriteText(file, texts_[textDataDump].GetText());
  const struct {
    uintptr_t value;
    const char* label;
  } registers[] = {{c.eax, "EAX+0000H"}, {c.ebx, "EBX+0000H"}, {c.ecx, "ECX+0000H"},
                   {c.edx, "EDX+0000H"}, {c.esi, "ESI+0000H"}, {c.edi, "EDI+0000H"},
                   {c.ebp, "EBP+0000H"}};
  for (const auto& r : registers) {
    // Small values are counts and flags, not addresses.
    if (r.value > 0xFFFF) DumpMemory(file, r.value, r.label, 0, 128);
  }
  platform::CrashFileClose(file);

  CrashAnswer answer = dialogs_->Ask(texts_[textTitle].GetText(), texts_[textSaved].GetText(),
                                     platform::crashButtonsYesNo);
  return answer == platform::crashAnswerYes ? platform::crashContinueExecution
                                            : platform::crashContinueSearch;
}

void ECrashFilter::WriteText(intptr_t file, const char* text) {
  platform::CrashFileWrite(file, text, std::strlen(text));
}

// One line per 16 bytes: the address (the label at offset 0), the bytes in
// hex, then as characters. Bytes that cannot be read show as "??" and '?'.
void ECrashFilter::DumpMemory(intptr_t file, uintptr_t base, const char* label, int from, int to) {
  // from must be a multiple of 16 at or below 0 for a row to fall on offset 0 and carry the label:
  // from -256 that is the 17th row.
  for (int offset = from; offset < to; offset += kRowBytes) {
    // Going through intptr_t extends the sign, so a negative offset lowers the address on a 64-bit
    // processor as well.
    uintptr_t address = base + static_cast<uintptr_t>(static_cast<intptr_t>(offset));
    unsigned char bytes[kRowBytes];
    bool readable[kRowBytes];
    unsigned done = 0;
    while (done < kRowBytes) {
      // A short read marks the byte after it unreadable and resumes behind that one. If 5 bytes
      // arrive, byte 5 is marked and the next read asks for 10 bytes from byte 6. Each round
      // advances by at least one byte, so the loop ends.
      size_t got = platform::ReadMemorySafely(address + done, bytes + done, kRowBytes - done);
      for (size_t i = 0; i < got; ++i) readable[done + i] = true;
      done += static_cast<unsigned>(got);
      if (done < kRowBytes) readable[done++] = false;
    }

    char line[128];
    // One column wider than the address, for the H that follows it in the other rows.
    unsigned n = offset == 0 ? Format(line, sizeof(line), "%*s : ", kAddressWidth + 1, label)
                             : Format(line, sizeof(line), CRASH_REGISTER "H : ", address);
    for (unsigned i = 0; i < kRowBytes; ++i) {
      n += readable[i] ? Format(line + n, sizeof(line) - n, "%02X ", unsigned{bytes[i]})
                       : Format(line + n, sizeof(line) - n, "?? ");
    }
    n += Format(line + n, sizeof(line) - n, "    ");
    for (unsigned i = 0; i < kRowBytes; ++i) {
      // Control characters become dots, since a line break or tab among the bytes would upset the
      // rows.
      line[n++] = !readable[i] ? '?' : bytes[i] < 0x20 ? '.' : static_cast<char>(bytes[i]);
    }
    n += Format(line + n, sizeof(line) - n, " \r\n");
    platform::CrashFileWrite(file, line, n);
  }
  WriteText(file, "\r\n\r\n");
}

namespace {

ECrashFilter* g_filter = nullptr;

int FilterException(CrashException* exception) {
  int verdict = g_filter->HandleException(exception);
  if (verdict == crashEndProcess) platform::ExitProcessNow(kCrashExitCode);
  return verdict;
}

}  // namespace

ResultCode InstallCrashFilter(ECrashFilter* filter) {
  // Stored before the handler is registered, because FilterException uses the pointer unchecked
  // and may be called as soon as registration succeeds.
  g_filter = filter;
  return platform::InstallCrashHandler(FilterException) ? resultSuccess : resultGeneralError;
}
