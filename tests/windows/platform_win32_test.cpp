// What the platform layer does on Windows only: names that would not land as
// plain files, matching without regard to case, and files for the owner
// alone.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include <aclapi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/file.h"

namespace {

std::string ToCodePage(const std::wstring& text) {
  int n = ::WideCharToMultiByte(932, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  ::WideCharToMultiByte(932, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(n - 1);
  return out;
}

// A fresh folder per test, removed with everything in it.
class WindowsPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
    const std::wstring name = std::wstring(temp) + L"tessarc-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount64());
    ASSERT_TRUE(::CreateDirectoryW(name.c_str(), nullptr));
    dir_ = name;
  }
  void TearDown() override {
    std::wstring pattern = dir_ + L"\\*";
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW(pattern.c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring path = dir_ + L"\\" + entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          ::RemoveDirectoryW(path.c_str());
        } else {
          ::DeleteFileW(path.c_str());
        }
      } while (::FindNextFileW(find, &entry));
      ::FindClose(find);
    }
    ::RemoveDirectoryW(dir_.c_str());
  }

  // Code page 932 path of name inside the folder.
  std::string Path(const std::string& name) const { return ToCodePage(dir_) + "\\" + name; }

  int CountEntries() const {
    std::vector<platform::DirectoryMatch> matches;
    std::vector<std::string> unrepresentable;
    EXPECT_TRUE(platform::FindMatches(Path("*").c_str(), &matches, &unrepresentable));
    return static_cast<int>(matches.size() + unrepresentable.size());
  }

  void MakeFile(const std::string& name) {
    platform::FileHandle f =
        platform::FileOpen(Path(name).c_str(), platform::kFileCreate | platform::kFileWrite);
    ASSERT_NE(platform::kInvalidFile, f) << name;
    platform::FileClose(f);
  }

  std::wstring dir_;
};

TEST_F(WindowsPlatformTest, NamesThatWouldNotLandAsPlainFilesAreRefused) {
  // Devices in every folder, and names the system would change (a trailing
  // dot or space is dropped; a colon opens a stream of another file).
  const char* const kRefused[] = {"CON",     "con.txt", "NUL",      "nul.tar.gz", "AUX ",
                                  "PRN",     "COM1",    "com9.log", "LPT1",       "CONIN$",
                                  "conout$", "a.",      "b ",       "c:stream",   "sub\\NUL\\x"};
  for (const char* name : kRefused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::kInvalidFile,
              platform::FileOpen(Path(name).c_str(), platform::kFileCreate | platform::kFileWrite));
    EXPECT_FALSE(platform::MakeDirectory(Path(name).c_str()));
    EXPECT_EQ(platform::pathOther, platform::GetPathKind(Path(name).c_str()));
  }
  EXPECT_EQ(0, CountEntries());

  // Names that only resemble them are ordinary.
  const char* const kAccepted[] = {"CONSOLE.txt", "com10", "nulx", "LPT", "a.b", "..x"};
  for (const char* name : kAccepted) {
    SCOPED_TRACE(name);
    MakeFile(name);
    EXPECT_EQ(platform::pathFile, platform::GetPathKind(Path(name).c_str()));
  }
  EXPECT_EQ(6, CountEntries());
}

TEST_F(WindowsPlatformTest, DeviceReachedThroughTheSystemsNamespaceIsRefused) {
  // Such a path is taken as written, so only the kind of the opened file
  // tells: anything but a file on a disk is refused.
  EXPECT_EQ(platform::kInvalidFile, platform::FileOpen("\\\\.\\NUL", platform::kFileWrite));
  MakeFile("plain");
  const std::string raw = "\\\\?\\" + Path("plain");
  platform::FileHandle f = platform::FileOpen(raw.c_str(), platform::kFileRead);
  EXPECT_NE(platform::kInvalidFile, f);
  platform::FileClose(f);
}

TEST(WindowsWildcardTest, MatchingIgnoresCaseInEveryScript) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } kCases[] = {
      {"*.TXT", "read.me.txt", true},
      {"a?c", "ABC", true},
      {"\x82\x60\x82\x61.txt", "\x82\x81\x82\x82.TXT", true},  // ＡＢ / ａｂ (full width)
      {"\x83\x9F*", "\x83\xBF\x83\xC0", true},                 // Α / αβ (Greek)
      {"\x84\x40", "\x84\x70", true},                          // А / а (Cyrillic)
      {"\x83\x5C.txt", "\x83\x5D.txt", false},                 // ソ is not ゾ
      {"\x83\x5C*", "\x83\x5C\\x", true},                      // ソ's trail byte is no separator
      {"*.txt", "a.txt.bak", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(c.matches, platform::MatchesWildcard(c.pattern, c.name));
  }
}

// A marked character (platform/shown_text.h) is one character, also a byte
// that is no UTF-8 (which has no case to fold), and matches only itself.
TEST(WindowsWildcardTest, MarkedCharacterIsOneCharacter) {
  const auto marked = [](const char* hex) { return "\xFF" + std::string(hex) + "\xFF"; };
  const std::string e = marked("C3A9");
  const struct {
    std::string pattern;
    std::string name;
    bool matches;
  } kCases[] = {
      {"?T?.TXT", e + "t" + e + ".txt", true},
      {"x?y", "x" + marked("F09F9880") + "y", true},
      {"x?y", "x" + marked("FF") + "y", true},
      {e, marked("C3A8"), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern + " / " + c.name);
    EXPECT_EQ(c.matches, platform::MatchesWildcard(c.pattern.c_str(), c.name.c_str()));
  }
}

TEST_F(WindowsPlatformTest, SearchFindsEveryCaseInCodePageByteOrder) {
  for (const char* name : {"b.TXT", "A.txt", "c.dat", "\x83\x5C.txt", "\x82\x79.Txt"})
    MakeFile(name);
  ASSERT_TRUE(platform::MakeDirectory(Path("D.TXT").c_str()));
  std::vector<platform::DirectoryMatch> matches;
  std::vector<std::string> unrepresentable;
  ASSERT_TRUE(platform::FindMatches(Path("*.txt").c_str(), &matches, &unrepresentable));
  const std::vector<std::pair<std::string, bool>> expected = {{"A.txt", false},
                                                              {"D.TXT", true},
                                                              {"b.TXT", false},
                                                              {"\x82\x79.Txt", false},
                                                              {"\x83\x5C.txt", false}};
  ASSERT_EQ(expected.size(), matches.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].first, matches[i].name);
    EXPECT_EQ(expected[i].second, matches[i].isDirectory) << matches[i].name;
  }
  EXPECT_TRUE(unrepresentable.empty());
}

// The access list of the file at path allows something to the process's
// user and nothing to anyone else but the system itself. (The file's own
// list has the user alone; Wine reports its Unix mode as a list, with the
// system added.)
void ExpectOwnerOnly(const std::string& path) {
  std::wstring wide(path.size() + 1, L'\0');
  wide.resize(
      ::MultiByteToWideChar(932, 0, path.c_str(), -1, &wide[0], static_cast<int>(wide.size())) - 1);
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            ::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &list, nullptr, &descriptor));
  ASSERT_NE(nullptr, list) << "no list: open to everyone";

  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  alignas(8) unsigned char user[256];
  DWORD size = 0;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user, sizeof(user), &size));
  ::CloseHandle(token);
  alignas(8) unsigned char system[SECURITY_MAX_SID_SIZE];
  size = sizeof(system);
  ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));

  bool userAllowed = false;
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(list, i, &entry));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const bool isUser =
        ::EqualSid(&allowed->SidStart, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
    EXPECT_TRUE(isUser || ::EqualSid(&allowed->SidStart, system))
        << "entry " << i << " allows another";
    userAllowed = userAllowed || isUser;
  }
  EXPECT_TRUE(userAllowed);
  ::LocalFree(descriptor);
}

TEST_F(WindowsPlatformTest, SecretFilesAreOpenToTheirOwnerOnlyNewOrReplaced) {
  const unsigned kSecret = platform::kFileCreate | platform::kFileWrite | platform::kFileOwnerOnly;
  platform::FileHandle f = platform::FileOpen(Path("new.xml").c_str(), kSecret);
  ASSERT_NE(platform::kInvalidFile, f);
  EXPECT_EQ(3u, platform::FileWrite(f, "abc", 3));
  platform::FileClose(f);
  ExpectOwnerOnly(Path("new.xml"));

  MakeFile("old.xml");  // with the folder's usual entries
  f = platform::FileOpen(Path("old.xml").c_str(), kSecret);
  ASSERT_NE(platform::kInvalidFile, f);
  platform::FileClose(f);
  ExpectOwnerOnly(Path("old.xml"));
}

}  // namespace
