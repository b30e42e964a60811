// EFileList: a tree of files and directories, each file with an encode type
// and a password, with a cursor on the current directory level; and its
// mapping to and from list files (tagged documents of "file" and "directory"
// elements in code page 932).
#ifndef TESSARC_ARCHIVE_FILE_LIST_H_
#define TESSARC_ARCHIVE_FILE_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/name_index.h"
#include "base/array.h"
#include "base/strings.h"
#include "platform/file.h"

class EFileListNode;
class VRBFileObject;

// The list-file keyword of an encode type ("raw", "zelka_code",
// "bshf_crypt", "zelka_crypt", "zelka2_code", "seal_crypt", "zelka_seal", "zelka2_seal"), or
// null for any other code.
const char* GetEncodeTypeKeyword(uint32_t encodeType);
// The encode type of a keyword (ASCII letters compare ignoring case); raw
// for an empty or unknown keyword.
uint32_t ParseEncodeTypeKeyword(const EWideString& keyword);

// A file (attributes 0) or a directory (attributes kAttributeDirectory, with
// its own child node). Owns its child node.
class EFileListItem : public VRBObject {
  VRB_DECLARE_CLASS(EFileListItem, VRBObject)

 public:
  EFileListItem() = default;
  EFileListItem(const EFileListItem&) = delete;
  EFileListItem& operator=(const EFileListItem&) = delete;
  ~EFileListItem() override;

  bool IsDirectory() const { return (attributes & kAttributeDirectory) != 0; }

  // A file: the path to open it by. A directory: its name.
  EString path;
  uint32_t attributes = 0;
  // Encode type code of a file; 0 for a directory.
  uint32_t encodeType = 0;
  // Possibly empty; empty for a directory.
  EString password;
  // A directory's content (its parent is the node holding this item); null
  // for a file.
  EFileListNode* child = nullptr;

  // Not in list files; set by the packing flow's walk.
  // The path in the system's own text, when path (code page 932) cannot
  // reach the file: a name the code page cannot hold, or one with a
  // backslash, on the way. Empty otherwise.
  std::string systemPath;
  // The name the archive stores for a file when it is not path's file-name
  // part: a stand-in for a name the archive cannot hold. Empty otherwise. (A
  // directory's path is the name it is stored under.)
  EString storedName;
  // The entry's extra data as the walk made it (empty: none).
  std::vector<uint8_t> extra;
  // A symbolic link stored as itself: its data is linkTarget's bytes.
  bool isLink = false;
  std::string linkTarget;
  // A regular file's size and time as the walk read them, so that the plan
  // need not open it (platform::FileCheckReadable).
  platform::FileFacts facts;

  // The name of the item's archive entry.
  const char* GetStoredName() {
    return storedName.IsEmpty() ? path.GetFileName() : storedName.GetText();
  }
};

// One directory level: its items in insertion order, which it owns, and the
// node above it (null for the root). Destroying a node destroys everything
// below it, without recursion, so any depth is safe.
class EFileListNode : public VRBObject {
  VRB_DECLARE_CLASS(EFileListNode, VRBObject)

 public:
  EFileListNode() = default;
  EFileListNode(const EFileListNode&) = delete;
  EFileListNode& operator=(const EFileListNode&) = delete;
  ~EFileListNode() override { DeleteAllItems(); }

  unsigned GetItemCount() const { return items_.GetSize(); }
  // Null when index >= count.
  EFileListItem* GetItemAt(unsigned index) const;
  EFileListNode* GetParent() const { return parent_; }

  // The first directory item whose path equals name with 'a' to 'z' folded,
  // or null.
  EFileListItem* FindDirectory(const char* name) const;
  // The first item, file or directory, whose path's file-name part (after
  // the last '\' or '/', lead-byte aware) equals name with 'a' to 'z'
  // folded, or null.
  // Both look-ups go through indexes made as items are added, in constant
  // time on average.
  EFileListItem* FindItemByFileName(const char* name) const;

  // Takes ownership of item and appends it; a directory item's child gets
  // this node as its parent. REQUIRES: the item's path does not change
  // afterwards (it is indexed).
  void AddItem(EFileListItem* item);
  // Deletes the item at index and everything below it, moving the later
  // items up; nothing when index >= count.
  void DeleteItemAt(unsigned index);
  // Deletes every item and everything below them.
  void DeleteAllItems();

 private:
  EObjectArray<EFileListItem> items_;
  EFileListNode* parent_ = nullptr;
  NameIndex directories_;  // directory items by path
  NameIndex fileNames_;    // all items by the file-name part of the path
};

// The list and its cursor. The cursor is the root after construction and
// after ClearList; DescendList and AscendList move it.
class EFileList : public VRBObject {
  VRB_DECLARE_CLASS(EFileList, VRBObject)

 public:
  EFileList() = default;
  EFileList(const EFileList&) = delete;
  EFileList& operator=(const EFileList&) = delete;

  EFileListNode& GetRoot() { return root_; }
  const EFileListNode& GetRoot() const { return root_; }
  // The node of the current level (never null).
  EFileListNode* GetCurrentNode() const { return cursor_; }

  // Appends a file item to the current node; a null password leaves it
  // empty.
  void AddFile(const char* path, uint32_t encodeType, const char* password);
  // Appends a directory item with an empty node of its own.
  void AddDirectory(const char* name);
  // Makes the node of the first directory item of the current node named
  // name (FindDirectory) current: 0. 1 with the cursor unchanged when there
  // is none.
  [[nodiscard]] ResultCode DescendList(const char* name);
  // Makes the node of directory, an item of the current node, current.
  void DescendInto(EFileListItem& directory);
  // Makes the current node's parent current; nothing at the root.
  void AscendList();
  // The names of the directories from the root down to the current node,
  // each followed by the platform's path separator ('/' on Linux, '\' on
  // Windows); empty at the root.
  EString GetCurrentPath() const;
  // Deletes every item; the cursor goes back to the root.
  void ClearList();

  // Reads a list file from the file's position to its end. Elements other
  // than "file" and "directory" (tags ignoring case) and text are skipped
  // with a DebugTrace message. Returns 0; 1 when the file cannot be read
  // whole or is larger than a document may be, with the list unchanged.
  [[nodiscard]] ResultCode LoadListFile(VRBFileObject& file);
  // Writes the whole list as a list file at the file's position: "encoding"
  // only for the four known encode types, "password" only when not empty.
  // Returns 0; 1 when a write came back short (the file then holds a partial
  // list and must not be trusted).
  //
  // The file receives passwords in the clear: the caller creates it
  // readable by its owner only (ERawFile's fileOwnerOnly).
  [[nodiscard]] ResultCode SaveListFile(VRBFileObject& file);

 private:
  EFileListNode root_;
  EFileListNode* cursor_ = &root_;
};

#endif  // TESSARC_ARCHIVE_FILE_LIST_H_
