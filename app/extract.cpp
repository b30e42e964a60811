// The extraction flow: walk the archive's levels, create the directories,
// write and verify every file.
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
#include "platform/text.h"

namespace {

constexpr char16_t kCannotOpen[] = u"%s ファイルを開けませんでした。\n";
constexpr char16_t kCannotLoadList[] = u"リストファイルの読み込みに失敗しました。\n";
constexpr char16_t kCannotOpenArchive[] = u"アーカイブファイルのオープンに失敗しました。\n";
constexpr char16_t kCannotEnter[] = u"%s サブディレクトリを開けませんでした。\n";
constexpr char16_t kCannotOpenRecord[] = u"\n%s ファイルを開けませんでした。\n";
constexpr char16_t kWriteInterrupted[] = u"\nファイルの書き出しが中断されました。\n";
constexpr char16_t kDamaged[] = u"\n%s ファイルは正常ではありません。\n";
constexpr char16_t kWrongPassword[] = u"パスワードが間違えている可能性があります。\n";
constexpr char16_t kIncomplete[] =
    u"%s は書き出しが途中で終わったアーカイブのため、展開できません。\n";
constexpr char16_t kTooDeep[] = u"%s はディレクトリの階層が %u を超えるため、展開できません。\n";
constexpr char16_t kNameClash[] =
    u"%s は、同じ階層に同じ名前（英字の大文字と小文字は区別されません）があるため、展開しませんでした。\n";
// Sizes go out as unsigned: a file may hold up to 4 GiB - 2 bytes.
constexpr char16_t kProgress[] = u"%s : 書き出しています… %u/%u [bytes]\r";
constexpr char16_t kDoneBytes[] = u"%s : 書き出し完了しました %u/%u [bytes]\n";
constexpr char16_t kDoneTime[] = u"%s : 書き出し完了しました : %.2f [msec]\n";

const char kSeparator[] = {platform::kPathSeparator, 0};

// A valid second byte of a double-byte character.
bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// An entry name is used as one path component under the target directory:
// "..", a separator or a colon (a drive, or a stream on some systems) could
// lead outside it. Tested on characters: the trail byte 0x5C of a
// double-byte character is not a backslash.
bool IsSafeEntryName(const char* name) {
  if (CompareStrings(name, "..") == 0) return false;
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    if (platform::IsLeadByte(*p) && IsTrailByte(p[1])) {
      ++p;
    } else if (*p == '\\' || *p == '/' || *p == ':') {
      return false;
    }
  }
  return true;
}

// True when path ends with a separator (not with the trail byte of a
// double-byte character).
bool EndsWithSeparator(EString path) { return *path.GetFileName() == 0; }

}  // namespace

int EArchiverApp::Extract() {
  EFileList list;
  EFileList* passwords = nullptr;
  if (!listFile.IsEmpty()) {
    ERawFile file;
    if (file.Open(listFile.GetText(), fileRead | fileShareRead) != resultSuccess) {
      ConsolePrint(kCannotOpen, listFile.GetText());
      return 1;
    }
    if (list.LoadListFile(file) != resultSuccess) {
      ConsolePrint(kCannotLoadList);
      return 1;
    }
    passwords = &list;
  }
  ERawFile archiveFile;
  if (archiveFile.Open(source.GetText(), fileRead | fileShareRead) != resultSuccess) {
    ConsolePrint(kCannotOpen, source.GetText());
    return 1;
  }
  ZELKAArchive archive;
  if (archive.Open(&archiveFile, nullptr) != resultSuccess) {
    switch (archive.GetFault()) {
      case archiveFaultIncomplete: ConsolePrint(kIncomplete, source.GetText()); break;
      case archiveFaultDamaged: ConsolePrint(kDamaged, source.GetText()); break;
      case archiveFaultTooDeep: ConsolePrint(kTooDeep, source.GetText(), kMaxLevelDepth); break;
      default: ConsolePrint(kCannotOpenArchive); break;
    }
    return 1;
  }
  // The target directory is not created: it must exist. An empty name (an
  // unset variable in a script, say) means the current directory, never the
  // root that a bare separator would name.
  EString target = destination;
  if (!target.IsEmpty() && !EndsWithSeparator(target)) target.Append(kSeparator);
  const ResultCode result = ExtractLevel(archive, passwords, target);
  (void)archive.Close();  // nothing is written while reading
  return result == resultSuccess ? 0 : 1;
}

ResultCode EArchiverApp::ExtractLevel(ZELKAArchive& archive, EFileList* list, const EString& target) {
  EEntryList entries;
  if (archive.GetEntries(entries) != resultSuccess) return resultGeneralError;
  // The archive checked the depth of every level at Open: this recursion is
  // bounded by kMaxLevelDepth.
  ResultCode clashes = resultSuccess;
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    const EArchiveEntry* entry = entries[i];
    const char* name = entry->GetName();
    if (entry->nameClash) {
      // A look-up by the name could deliver another entry's data.
      ConsolePrint(kNameClash, (target + name).GetText());
      clashes = resultGeneralError;
      continue;
    }
    if (!entry->IsDirectory()) {
      if (ExtractFile(archive, list, name, entry->encodeType, target) != resultSuccess) {
        return resultGeneralError;
      }
      continue;
    }
    if (!IsSafeEntryName(name) || archive.DescendFile(name, nullptr) != resultSuccess) {
      ConsolePrint(kCannotEnter, name);
      return resultGeneralError;
    }
    EFileList* sublist = list != nullptr && list->DescendList(name) == resultSuccess ? list : nullptr;
    const EString directory = target + name;
    // It may exist already; a path the system cannot make (too long, say)
    // is reported rather than skipped.
    if (!platform::MakeDirectory(directory.GetText()) &&
        platform::GetPathKind(directory.GetText()) != platform::pathDirectory) {
      ConsolePrint(kCannotEnter, directory.GetText());
      if (sublist != nullptr) sublist->AscendList();
      (void)archive.AscendFile();  // nothing is written while reading
      return resultGeneralError;
    }
    const ResultCode result = ExtractLevel(archive, sublist, directory + kSeparator);
    if (sublist != nullptr) sublist->AscendList();
    (void)archive.AscendFile();  // nothing is written while reading
    if (result != resultSuccess) return result;
  }
  return clashes;
}

ResultCode EArchiverApp::ExtractFile(ZELKAArchive& archive, EFileList* list, const char* name,
                                     uint32_t encodeType, const EString& target) {
  const char* filePassword = password.GetText();
  if (list != nullptr) {
    const EFileListItem* item = FindListItem(*list->GetCurrentNode(), name);
    filePassword = item != nullptr ? item->password.GetText() : nullptr;
  }
  if (!IsSafeEntryName(name)) {
    ConsolePrint(kCannotOpen, name);
    return resultGeneralError;
  }
  const EString path = target + name;
  ERawFile output;
  if (output.Open(path.GetText(), fileCreate | fileWrite) != resultSuccess) {
    ConsolePrint(kCannotOpen, path.GetText());
    return resultGeneralError;
  }
  const uint64_t t0 = platform::ReadPerformanceCounter();
  if (archive.OpenFileData(name, filePassword) != resultSuccess) {
    ConsolePrint(kCannotOpenRecord, name);
    output.Close();
    (void)platform::RemoveFile(path.GetText());  // nothing of the file was written
    return resultGeneralError;
  }
  const unsigned total = archive.GetLength();
  unsigned done = 0;
  uint8_t buffer[kCopyChunkSize];
  while (done < total) {
    if (!measureTime) ConsolePrint(kProgress, name, done, total);
    const unsigned chunk = total - done < kCopyChunkSize ? total - done : kCopyChunkSize;
    const unsigned n = archive.Read(buffer, chunk);
    const unsigned written = output.Write(buffer, n);
    if (written < n) {
      ConsolePrint(kWriteInterrupted);
      return resultGeneralError;  // what was written stays on disk
    }
    if (written < chunk) break;  // the archive delivered less: damaged
    done += written;
  }
  if (done == total) {
    if (measureTime) {
      ConsolePrint(kDoneTime, name, MillisecondsBetween(t0, platform::ReadPerformanceCounter()));
    } else {
      ConsolePrint(kDoneBytes, name, done, total);
    }
  }
  output.Close();
  // The checksum covers everything read; it is verified only now.
  if (archive.CloseFileData() != resultSuccess || done < total) {
    ConsolePrint(kDamaged, name);
    if (IsEnciphered(encodeType)) ConsolePrint(kWrongPassword);
    (void)platform::RemoveFile(path.GetText());  // a damaged file is not left behind
    return resultGeneralError;
  }
  return resultSuccess;
}

EFileListItem* EArchiverApp::FindListItem(const EFileListNode& node, const char* name) {
  return node.FindItemByFileName(name);
}
