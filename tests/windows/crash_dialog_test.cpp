// The crash filter's real dialogs: crash_demo faults in a child process with
// no scripted answers, and the test works the system's message boxes and
// save dialog as a user would, then checks the verdict and the log. Needs a
// desktop (under Wine: a display, see run_with_display.sh).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr DWORD kWaitMilliseconds = 30000;
constexpr wchar_t kFilterTitle[] = L"◆　例外エラー情報　◆";
constexpr wchar_t kSaveTitle[] = L"ログファイル保存";
constexpr int kMessageTextId = 0xFFFF;  // the static text of a message box
constexpr int kFileNameCombo = 0x47C;   // the save dialog's file name (cmb13)
constexpr int kFileNameEdit = 0x480;    // the same in the older layout (edt1)

struct Search {
  DWORD process;
  const wchar_t* title;
  HWND found;
};

BOOL CALLBACK Consider(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  wchar_t title[256];
  ::GetWindowTextW(window, title, 256);
  if (process == search->process && ::IsWindowVisible(window) &&
      std::wstring(title) == search->title) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

std::string Utf8(const std::wstring& text) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(n - 1);
  return out;
}

std::string CodePage(const std::wstring& text) {
  int n = ::WideCharToMultiByte(932, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  ::WideCharToMultiByte(932, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(n - 1);
  return out;
}

class CrashDialogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (process_.hProcess != nullptr) {
      if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.hProcess, 99);
      }
      ::CloseHandle(process_.hProcess);
      ::CloseHandle(process_.hThread);
    }
    if (!log_.empty()) ::DeleteFileW(log_.c_str());
  }

  void Start(const std::wstring& fault) {
    std::wstring command = L"\"" TESSARC_CRASH_DEMO_W L"\" " + fault;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &process_));
  }

  // The child's visible window with title; null after the time limit.
  HWND WaitForWindow(const wchar_t* title) {
    const ULONGLONG deadline = ::GetTickCount64() + kWaitMilliseconds;
    while (::GetTickCount64() < deadline) {
      Search search = {process_.dwProcessId, title, nullptr};
      ::EnumWindows(Consider, reinterpret_cast<LPARAM>(&search));
      if (search.found != nullptr) return search.found;
      if (::WaitForSingleObject(process_.hProcess, 100) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
  }

  // Presses button on window and waits until the window has gone, so that
  // the next search cannot find it again.
  void Press(HWND window, int button) {
    ::PostMessageW(window, WM_COMMAND, button, 0);
    const ULONGLONG deadline = ::GetTickCount64() + kWaitMilliseconds;
    while (::IsWindow(window) && ::IsWindowVisible(window) && ::GetTickCount64() < deadline) {
      ::Sleep(50);
    }
  }

  // The text of the filter's next message box (UTF-8); empty if none came.
  std::string NextMessage(HWND* box) {
    *box = WaitForWindow(kFilterTitle);
    if (*box == nullptr) return "";
    wchar_t text[2048] = L"";
    ::GetDlgItemTextW(*box, kMessageTextId, text, 2048);
    return Utf8(text);
  }

  DWORD ExitCode() {
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process_.hProcess, kWaitMilliseconds));
    DWORD code = 0;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  std::wstring TempLogPath() {
    wchar_t folder[MAX_PATH];
    ::GetTempPathW(MAX_PATH, folder);
    log_ = std::wstring(folder) + L"crash-dialog-" + std::to_wstring(::GetCurrentProcessId());
    ::DeleteFileW((log_ + L".log").c_str());
    return log_;
  }

  PROCESS_INFORMATION process_ = {};
  std::wstring log_;
};

TEST_F(CrashDialogTest, AccessViolationSavesTheLogThroughTheSaveDialog) {
  Start(L"null-write");
  HWND box = nullptr;
  const std::string text = NextMessage(&box);
  ASSERT_NE(nullptr, box) << "no message box";
  EXPECT_EQ(
      0u, text.find("▼ プログラム実行中に以下の例外エラーが発生しました。\n    ページアクセス例外\n"
                    "    CS:EIP = "))
      << text;
  Press(box, IDYES);

  HWND save = WaitForWindow(kSaveTitle);
  ASSERT_NE(nullptr, save) << "no save dialog";
  const std::wstring base = TempLogPath();
  const int field = ::GetDlgItem(save, kFileNameCombo) != nullptr ? kFileNameCombo : kFileNameEdit;
  ASSERT_TRUE(::SetDlgItemTextW(save, field, base.c_str()));
  Press(save, IDOK);
  log_ = base + L".log";  // the default extension

  EXPECT_EQ("ログファイルを保存しました。\n処理を続行しますか？", NextMessage(&box));
  ASSERT_NE(nullptr, box);
  Press(box, IDNO);  // the system's default course: the process ends
  EXPECT_EQ(0xC0000005u, ExitCode());

  std::ifstream in(std::filesystem::path(log_), std::ios::binary);
  ASSERT_TRUE(in.good()) << "no log";
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string log = bytes.str();
  EXPECT_EQ(0u, log.find(CodePage(L"モジュール：")));
  EXPECT_NE(std::string::npos, log.find("crash_demo.exe\r\n"));
  EXPECT_NE(std::string::npos, log.find(CodePage(L"例外エラーコード：C0000005H\r\n")));
  EXPECT_NE(std::string::npos, log.find(CodePage(L"コードダンプ；\r\n")));
}

TEST_F(CrashDialogTest, CancelEndsTheProcessWithMinusOne) {
  Start(L"divide-by-zero");
  HWND box = nullptr;
  EXPECT_NE(std::string::npos, NextMessage(&box).find("ゼロ除算例外"));
  ASSERT_NE(nullptr, box);
  Press(box, IDCANCEL);
  EXPECT_EQ(0xFFFFFFFFu, ExitCode());
}

TEST_F(CrashDialogTest, CancelledSaveDialogHandsTheExceptionOn) {
  Start(L"null-write");
  HWND box = nullptr;
  NextMessage(&box);
  ASSERT_NE(nullptr, box);
  Press(box, IDYES);
  HWND save = WaitForWindow(kSaveTitle);
  ASSERT_NE(nullptr, save);
  Press(save, IDCANCEL);
  EXPECT_EQ(0xC0000005u, ExitCode());
}

TEST_F(CrashDialogTest, BreakpointAnsweredYesContinuesPastIt) {
  Start(L"breakpoint");
  HWND box = nullptr;
  const std::string text = NextMessage(&box);
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(0u, text.find("ブレークポイント例外が ")) << text;
  Press(box, IDYES);
  EXPECT_EQ(0u, ExitCode());  // "continued after breakpoint"
}

}  // namespace
