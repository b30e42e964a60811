#include "app/passwords.h"

#include <memory>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/messages.h"
#include "archive/entry.h"
#include "archive/zelka_archive.h"
#include "file/raw_file.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace {

// Overwrites a secret before its memory is given back.
void Forget(std::string* text) {
  for (char& c : *text) c = 0;
  text->clear();
}

// The prompt of message id in the run's language, as code page 932 text.
std::string PromptText(MessageId id) {
  const char16_t* text = GetMessageText(id, GetMessageLanguage());
  std::u16string wide(text);
  std::string out(wide.size() * 2 + 1, '\0');
  const int n = platform::WideToCodePage(wide.data(), static_cast<int>(wide.size()), &out[0],
                                         static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// System text to the code page, strictly: a password is never altered.
bool TakePassword(std::string* system, ArchiverOptions* options) {
  std::string converted;
  const bool ok = platform::SystemToCodePage(system->data(), system->size(), &converted);
  Forget(system);
  if (!ok) {
    Say(msgPasswordNotText);
    return false;
  }
  options->password = EString(converted.data(), static_cast<int>(converted.size()));
  Forget(&converted);
  return true;
}

bool ReadPassFile(ArchiverOptions* options) {
  ERawFile file;
  std::string line;
  bool read = file.Open(options->passFile.GetText(), fileRead | fileShareRead) == resultSuccess;
  // The first line, in pieces up to its end; a password file is small.
  char piece[256];
  bool ended = false;
  while (read && !ended) {
    const unsigned n = file.Read(piece, sizeof piece);
    if (n == 0) break;
    for (unsigned i = 0; i < n && !ended; ++i) {
      if (piece[i] == '\n') {
        ended = true;
      } else {
        line.push_back(piece[i]);
      }
    }
    if (line.size() > 65536) read = false;
  }
  for (char& c : piece) c = 0;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!read) {
    Forget(&line);
    Say(msgPassFileUnreadable, options->passFile.GetText());
    return false;
  }
  return TakePassword(&line, options);
}

// Whether any file of the archive at source is enciphered. Quiet: the
// flow opens the archive again and says what fails.
bool HoldsEncipheredFile(const EString& source) {
  ERawFile file;
  ZELKAArchive archive;  // borrows file: declared after it
  if (file.Open(source.GetText(), fileRead | fileShareRead) != resultSuccess ||
      archive.Open(&file, nullptr) != resultSuccess) {
    return false;
  }
  // One walk, without recursion: levels to look at, by the path of names.
  struct Level {
    EEntryList entries;
    unsigned next = 0;
  };
  std::vector<std::unique_ptr<Level>> stack;
  stack.push_back(std::make_unique<Level>());
  if (archive.GetEntries(stack.back()->entries) != resultSuccess) return false;
  while (!stack.empty()) {
    Level& level = *stack.back();
    if (level.next == level.entries.GetSize()) {
      stack.pop_back();
      if (!stack.empty()) (void)archive.AscendFile();
      continue;
    }
    const EArchiveEntry& entry = *level.entries[level.next++];
    if (!entry.IsDirectory()) {
      if (IsEnciphered(entry.encodeType)) return true;
      continue;
    }
    if (archive.DescendFile(entry.GetName(), nullptr) != resultSuccess) continue;
    stack.push_back(std::make_unique<Level>());
    Level& below = *stack.back();
    if (archive.GetEntries(below.entries) != resultSuccess) below.next = below.entries.GetSize();
  }
  return false;
}

}  // namespace

bool ResolvePassword(ArchiverOptions* options) {
  if (!options->passFile.IsEmpty()) return ReadPassFile(options);
  // Without a terminal nothing is asked, and the archive is not looked at.
  if (!options->password.IsEmpty() || options->listArchive || !platform::HasTerminal()) return true;
  const bool packing = options->isPack && !options->testArchive;
  if (packing) {
    // Packing from a list file takes each file's password from the list.
    if (!IsEnciphered(options->encodeType) || options->generatePasswords ||
        options->source.IsEmpty()) {
      return true;
    }
  } else if (options->hasListFile || !HoldsEncipheredFile(options->source)) {
    return true;
  }
  // A request to stop while asked ends the run (the driver says so).
  std::string first;
  if (!platform::ReadSecretLine(PromptText(msgPasswordPrompt).c_str(), &first)) {
    return platform::InterruptExitCode() == 0;
  }
  if (packing) {
    std::string second;
    if (!platform::ReadSecretLine(PromptText(msgPasswordPromptAgain).c_str(), &second)) {
      Forget(&first);
      return platform::InterruptExitCode() == 0;
    }
    const bool same = first == second;
    Forget(&second);
    if (!same) {
      Forget(&first);
      Say(msgPasswordMismatch);
      return false;
    }
  }
  return TakePassword(&first, options);
}
