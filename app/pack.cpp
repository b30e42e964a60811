// The packing flow: gather the files, build each level's entries, write
// the archive, then the list file.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/archiver_app.h"
#include "app/console.h"
#include "app/flow_support.h"
#include "archive/entry.h"
#include "archive/file_list.h"
#include "archive/zelka_archive.h"
#include "file/raw_file.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/path.h"
#include "platform/random.h"

namespace {

constexpr char16_t kCannotOpen[] = u"%s を開けませんでした。\n";
constexpr char16_t kCannotLoadList[] = u"%s を読み込めませんでした。\n";
constexpr char16_t kHeaderFailed[] = u"アーカイブファイルのヘッダの書き出しに失敗しました。\n";
constexpr char16_t kCannotAddEntry[] = u"%s をファイルエントリに追加できませんでした。\n";
constexpr char16_t kDirectoryFailed[] = u"%s ディレクトリの作成に失敗しました。\n";
constexpr char16_t kInterrupted[] = u"\nファイル操作が中断されました。\n";
constexpr char16_t kListWriteFailed[] = u"ファイルリストの書き出しに失敗しました。\n";
// Sizes go out as unsigned: a file may hold up to 4 GiB - 2 bytes.
constexpr char16_t kProgress[] = u"%s : 書き出し中です… %u/%u [bytes]\r";
constexpr char16_t kDoneBytes[] = u"%s : 書き出し完了しました %u/%u [bytes]\n";
constexpr char16_t kDoneTime[] = u"%s : 書き出し完了しました : %.2f [msec]\n";

constexpr char16_t kNotAnArchive[] = u"%s は tessarc のアーカイブではないため、上書きしません。\n";
constexpr char16_t kPasswordsWouldBeLost[] =
    u"/gp で生成したパスワードはリストファイルにしか残らないため、暗号化するときは /l でリストファイルを指定してください。\n";
constexpr char16_t kNoCurrentDirectory[] = u"カレントディレクトリを取得できませんでした。\n";
constexpr char16_t kNoPassword[] = u"パスワードを生成できませんでした。\n";
constexpr char16_t kUnrepresentableNames[] =
    u"%s にシフトJISで表せない名前が %u 個あるため、それらはアーカイブ化しませんでした。\n";
constexpr char16_t kFileTooLarge[] = u"%s は 4GB 以上あるため、アーカイブ化できません。\n";
constexpr char16_t kArchiveTooLarge[] =
    u"%s を加えるとアーカイブが 4GB を超えるため、アーカイブ化できません。\n";
constexpr char16_t kNameTaken[] =
    u"%s は、同じ階層に同じ名前（英字の大文字と小文字は区別されません）があるため、格納できませんでした。\n";
constexpr char16_t kTooDeep[] =
    u"%s はディレクトリの階層が %u を超えるため、アーカイブ化できません。\n";
constexpr char16_t kCannotReadDirectory[] = u"%s ディレクトリを読み込めませんでした。\n";
constexpr char16_t kArchiveWriteFailed[] =
    u"%s の書き出しに失敗しました。アーカイブは正常ではありません。\n";

// Positions and plain sizes are 32-bit, and the all-ones value means
// failure: neither a file nor the archive may pass 4 GiB - 2 bytes.
constexpr uint64_t kMaxSize = 0xFFFFFFFEu;

// Password characters: every printable ASCII character once and the
// backslash a second time.
constexpr unsigned kPasswordAlphabetSize = 96;
char PasswordCharacter(unsigned index) {
  return index < 95 ? static_cast<char>(0x20 + index) : '\\';
}

// A value below range (at most 256), every one equally likely: random bytes
// at or above the largest multiple of range are drawn again.
bool DrawUniform(unsigned range, unsigned* value) {
  const unsigned limit = 256 - 256 % range;
  for (;;) {
    unsigned char byte;
    if (!platform::FillSecureRandom(&byte, 1)) return false;
    if (byte < limit) {
      *value = byte % range;
      return true;
    }
  }
}

// An existing file is replaced only when it is an archive of this format;
// a missing one is created. Anything else (a file of other data, perhaps a
// second match of the user's pattern that the shell passed on, a device or
// a FIFO) is left alone. A directory, or a path the system cannot examine,
// is left to the open, which reports it.
bool MayReplace(const char* path) {
  switch (platform::GetPathKind(path)) {
    case platform::pathMissing:
    case platform::pathDirectory:
    case platform::pathUnknown:
      return true;
    case platform::pathOther:
      return false;
    case platform::pathFile:
      break;
  }
  ERawFile file;
  uint8_t signature[kOVCSignatureSize];
  return file.Open(path, fileRead | fileShareRead) == resultSuccess &&
         file.Read(signature, sizeof(signature)) == sizeof(signature) &&
         std::memcmp(signature, kOVCSignature, sizeof(signature)) == 0;
}

void ToFileTime(const CalendarTime& t, uint8_t out[kFileTimeSize]) {
  out[0] = static_cast<uint8_t>(t.second);
  out[1] = static_cast<uint8_t>(t.minute);
  out[2] = static_cast<uint8_t>(t.hour);
  out[3] = static_cast<uint8_t>(t.dayOfWeek);
  out[4] = static_cast<uint8_t>(t.day);
  out[5] = static_cast<uint8_t>(t.month);
  out[6] = static_cast<uint8_t>(t.year);
  out[7] = static_cast<uint8_t>(t.year >> 8);
}

// Names as the archive tells them apart: its look-ups fold the letters a
// to z (never a trail byte). A set of them finds a taken name in
// logarithmic time, so that a level of many files is not walked quadratically.
struct ArchiveNameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return CompareStringsNoCase(a.c_str(), b.c_str()) < 0;
  }
};
using ArchiveNameSet = std::set<std::string, ArchiveNameLess>;

bool IsCompressed(uint32_t encodeType) {
  return encodeType == encodeZelkaCode || encodeType == encodeZelkaCrypt;
}

// Where an archive write was cut short by the 32-bit limit rather than by
// the disk: the underlying file stands within the coders' buffers of it.
bool NearSizeLimit(ZELKAArchive& archive) {
  const unsigned at = archive.GetFile()->GetPosition();
  return at == kInvalidPosition || kMaxSize - at <= 2 * uint64_t{kEncodeBufferSize};
}

}  // namespace

int EArchiverApp::Pack() {
  packIncomplete_ = false;
  archiveFailureReported_ = false;
  const bool fromPattern = !source.IsEmpty();
  if (fromPattern && generatePasswords && IsEnciphered(encodeType) && listFile.IsEmpty()) {
    ConsolePrint(kPasswordsWouldBeLost);
    return 1;
  }
  if (!MayReplace(destination.GetText())) {
    ConsolePrint(kNotAnArchive, destination.GetText());
    return 1;
  }

  EFileList list;
  if (fromPattern) {
    std::string pattern;
    if (!platform::MakeAbsolutePath(source.GetText(), &pattern)) {
      ConsolePrint(kNoCurrentDirectory);
      return 1;
    }
    if (WalkPattern(list, pattern.c_str()) != resultSuccess) return 1;
  } else {
    // Each item carries its own encode type and password.
    ERawFile file;
    if (file.Open(listFile.GetText(), fileRead | fileShareRead) != resultSuccess) {
      ConsolePrint(kCannotOpen, listFile.GetText());
      return 1;
    }
    if (list.LoadListFile(file) != resultSuccess) {
      ConsolePrint(kCannotLoadList, listFile.GetText());
      return 1;
    }
  }
  EEntryList entries;
  BuildEntryList(list.GetRoot(), entries);

  // The list file is created before the archive: passwords made by "/gp"
  // must never end up in an archive without a list that holds them.
  const bool writesList = fromPattern && !listFile.IsEmpty();
  ERawFile listOut;
  if (writesList &&
      listOut.Open(listFile.GetText(), fileCreate | fileWrite | fileOwnerOnly) != resultSuccess) {
    ConsolePrint(kCannotOpen, listFile.GetText());
    return 1;
  }
  ERawFile archiveFile;
  if (archiveFile.Open(destination.GetText(), fileCreate | fileWrite) != resultSuccess) {
    ConsolePrint(kCannotOpen, destination.GetText());
    return 1;
  }
  ResultCode result;
  {
    ZELKAArchive archive;
    if (archive.Open(&archiveFile, &entries) != resultSuccess) {
      ConsolePrint(kHeaderFailed);
      return 1;
    }
    result = PackLevel(archive, list);
    // Closed properly after a failure too: the files before it stay usable.
    if (archive.Close() != resultSuccess) {
      ReportArchiveFailure();
      result = resultGeneralError;
    }
  }
  archiveFile.Close();

  if (writesList) {
    if (list.SaveListFile(listOut) != resultSuccess) {
      ConsolePrint(kListWriteFailed);
      return 1;
    }
    listOut.Close();
  }
  return result != resultSuccess || packIncomplete_ ? 1 : 0;
}

ResultCode EArchiverApp::WalkPattern(EFileList& list, const char* pattern, unsigned depth) {
  const EString directory = EString(pattern).GetDirectory();
  std::vector<platform::DirectoryMatch> matches;
  unsigned unrepresentable = 0;
  // A directory that cannot be read has no matches, like an empty one; a
  // subdirectory found by the walk is reported (its path may be longer than
  // the system allows).
  if (!platform::FindMatches(pattern, &matches, &unrepresentable) && depth > 0) {
    ConsolePrint(kCannotReadDirectory, directory.GetText());
    packIncomplete_ = true;
  }
  if (unrepresentable != 0) {
    ConsolePrint(kUnrepresentableNames, directory.GetText(), unrepresentable);
    packIncomplete_ = true;
  }
  const char separator[] = {platform::kPathSeparator, 0};
  ArchiveNameSet taken;  // the names of this level's items so far
  for (const platform::DirectoryMatch& match : matches) {
    const char* name = match.name.c_str();
    if (match.isDirectory && !includeSubdirs) continue;
    // The archive finds entries ignoring the case of a to z, so of two
    // names that differ only there (possible on this system) the second
    // could not be told apart: it is refused, not stored under the first.
    if (!taken.insert(match.name).second) {
      ConsolePrint(kNameTaken, (directory + name).GetText());
      packIncomplete_ = true;
      continue;
    }
    if (match.isDirectory) {
      // Bounded here as the archive bounds its levels, so that the walk's
      // recursion stays shallow.
      if (depth + 1 > kMaxLevelDepth) {
        ConsolePrint(kTooDeep, (directory + name).GetText(), kMaxLevelDepth);
        return resultGeneralError;
      }
      list.AddDirectory(name);
      (void)list.DescendList(name);  // the item just added: no other has its name
      const ResultCode result =
          WalkPattern(list, (directory + name + separator + "*.*").GetText(), depth + 1);
      list.AscendList();
      if (result != resultSuccess) return result;
      continue;
    }
    EString generated;
    if (generatePasswords) {
      generated = GeneratePassword();
      if (generated.IsEmpty()) {
        ConsolePrint(kNoPassword);
        return resultGeneralError;
      }
    }
    list.AddFile((directory + name).GetText(), encodeType,
                 generatePasswords ? generated.GetText() : password.GetText());
  }
  return resultSuccess;
}

EString EArchiverApp::GeneratePassword() {
  unsigned length;
  if (!DrawUniform(16, &length)) return EString();
  length += 8;
  char text[24];
  for (unsigned i = 0; i < length; ++i) {
    unsigned index;
    if (!DrawUniform(kPasswordAlphabetSize, &index)) return EString();
    text[i] = PasswordCharacter(index);
  }
  return EString(text, static_cast<int>(length));
}

void EArchiverApp::BuildEntryList(const EFileListNode& node, EEntryList& entries) {
  ArchiveNameSet taken;
  for (unsigned i = 0; i < node.GetItemCount(); ++i) {
    EFileListItem* item = node.GetItemAt(i);
    const char* name = item->path.GetFileName();
    if (!taken.insert(name).second) continue;  // PackLevel reports it
    // Add fails only when memory runs out; PackLevel then fails on the item.
    if (item->IsDirectory()) {
      (void)entries.Add(name, kAttributeDirectory, encodeRaw, nullptr);
      continue;
    }
    ERawFile file;
    if (file.Open(item->path.GetText(), 0) != resultSuccess) {  // for its times only
      ConsolePrint(kCannotOpen, item->path.GetText());
      continue;
    }
    uint8_t fileTime[kFileTimeSize] = {};
    CalendarTime lastWrite;
    if (file.GetFileTime(nullptr, nullptr, &lastWrite) == resultSuccess) ToFileTime(lastWrite, fileTime);
    (void)entries.Add(name, 0, item->encodeType, fileTime);
  }
}

ResultCode EArchiverApp::PackLevel(ZELKAArchive& archive, EFileList& list) {
  EFileListNode* node = list.GetCurrentNode();
  for (unsigned i = 0; i < node->GetItemCount(); ++i) {
    EFileListItem* item = node->GetItemAt(i);
    const char* name = item->path.GetFileName();
    // A list file may name two items whose names the archive cannot tell
    // apart; the entry then belongs to the first, and the second is refused.
    const EArchiveEntry* entry = archive.GetCurrentLevel()->FindEntry(name);
    if (entry != nullptr && (entry->recordPosition != 0 || CompareStrings(entry->GetName(), name) != 0)) {
      ConsolePrint(kNameTaken, item->path.GetText());
      packIncomplete_ = true;
      continue;
    }
    if (!item->IsDirectory()) {
      if (PackFile(archive, *item) != resultSuccess) return resultGeneralError;
      continue;
    }
    (void)list.DescendList(item->path.GetText());  // the first of its name: this item
    EEntryList entries;
    BuildEntryList(*list.GetCurrentNode(), entries);
    if (archive.DescendFile(name, &entries) != resultSuccess) {
      if (archive.GetFault() == archiveFaultTooDeep) {  // a list file may nest deeper
        ConsolePrint(kTooDeep, list.GetCurrentPath().GetText(), kMaxLevelDepth);
      } else {
        ConsolePrint(kDirectoryFailed, list.GetCurrentPath().GetText());
      }
      return resultGeneralError;
    }
    ResultCode result = PackLevel(archive, list);
    if (archive.AscendFile() != resultSuccess) {
      ReportArchiveFailure();
      result = resultGeneralError;
    }
    list.AscendList();
    if (result != resultSuccess) return result;
  }
  return resultSuccess;
}

ResultCode EArchiverApp::PackFile(ZELKAArchive& archive, EFileListItem& item) {
  const char* path = item.path.GetText();
  const char* name = item.path.GetFileName();
  ERawFile file;
  if (file.Open(path, fileRead | fileShareRead) != resultSuccess) {
    ConsolePrint(kCannotOpen, path);
    return resultGeneralError;
  }
  const uint64_t size = file.GetLength64();
  if (size == kUnknownLength64) {
    ConsolePrint(kCannotOpen, path);
    return resultGeneralError;
  }
  if (size > kMaxSize) {
    ConsolePrint(kFileTooLarge, path);
    packIncomplete_ = true;
    return resultSuccess;
  }
  const auto total = static_cast<unsigned>(size);
  // Checked before anything of the file is written, at the size the file
  // takes when stored as it is (the fallback's size, which coding only
  // rarely exceeds): the archive's positions are 32-bit as well.
  const unsigned at = archive.GetFile()->GetPosition();
  if (at == kInvalidPosition || at + uint64_t{kOVCRecordHeaderSize} + total + kChecksumSize > kMaxSize) {
    ConsolePrint(kArchiveTooLarge, path);
    return resultGeneralError;
  }

  const unsigned start = archive.GetPosition();
  if (archive.OpenFileData(name, item.password.GetText()) != resultSuccess) {
    ConsolePrint(kCannotAddEntry, name);
    return resultGeneralError;
  }
  const uint64_t t0 = platform::ReadPerformanceCounter();
  unsigned done;
  if (CopyIntoArchive(archive, file, path, name, total, !measureTime, &done) != resultSuccess) {
    return resultGeneralError;
  }
  const uint64_t t1 = platform::ReadPerformanceCounter();
  if (archive.CloseFileData() != resultSuccess) {
    ReportArchiveFailure();
    return resultGeneralError;
  }
  const unsigned end = archive.GetPosition();

  // Coded data (with its checksum) that came out no smaller than the file:
  // the record is cut off and the file stored again without the coder.
  if (allowRawFallback && IsCompressed(item.encodeType) && end - start - kOVCRecordHeaderSize >= total) {
    EArchiveEntry* entry = archive.GetCurrentLevel()->FindEntry(name);
    if (archive.Seek(static_cast<int>(start), fromBegin) != start ||
        archive.SetEndOfFile() != resultSuccess || file.Seek(0, fromBegin) != 0) {
      ReportArchiveFailure();
      return resultGeneralError;
    }
    entry->encodeType = item.encodeType == encodeZelkaCode ? encodeRaw : encodeBshfCrypt;
    if (archive.OpenFileData(name, item.password.GetText()) != resultSuccess) {
      ConsolePrint(kCannotAddEntry, name);
      return resultGeneralError;
    }
    if (CopyIntoArchive(archive, file, path, name, total, false, &done) != resultSuccess) {
      return resultGeneralError;
    }
    if (archive.CloseFileData() != resultSuccess) {
      ReportArchiveFailure();
      return resultGeneralError;
    }
  }
  file.Close();
  if (measureTime) {
    ConsolePrint(kDoneTime, name, MillisecondsBetween(t0, t1));
  } else {
    ConsolePrint(kDoneBytes, name, done, total);
  }
  return resultSuccess;
}

ResultCode EArchiverApp::CopyIntoArchive(ZELKAArchive& archive, VRBFileObject& file,
                                         const char* path, const char* name, unsigned total,
                                         bool showProgress, unsigned* done) {
  uint8_t buffer[kCopyChunkSize];
  *done = 0;
  while (*done < total) {
    if (showProgress) ConsolePrint(kProgress, name, *done, total);
    const unsigned chunk = total - *done < kCopyChunkSize ? total - *done : kCopyChunkSize;
    // A file that shrank meanwhile comes back short, and counts as a short
    // write.
    const unsigned accepted = archive.Write(buffer, file.Read(buffer, chunk));
    if (accepted < chunk) {
      if (NearSizeLimit(archive)) {
        ConsolePrint(u"\n");
        ConsolePrint(kArchiveTooLarge, path);
      } else {
        ConsolePrint(kInterrupted);
      }
      return resultGeneralError;
    }
    *done += accepted;
  }
  return resultSuccess;
}

void EArchiverApp::ReportArchiveFailure() {
  if (archiveFailureReported_) return;
  ConsolePrint(kArchiveWriteFailed, destination.GetText());
  archiveFailureReported_ = true;
}
