#include "archive/file_list.h"

#include "base/debug_trace.h"
#include "base/stream_buffer.h"
#include "description/description.h"
#include "description/text_encoding.h"
#include "file/file_object.h"
#include "platform/path.h"

VRB_IMPLEMENT_CLASS(EFileListItem);
VRB_IMPLEMENT_CLASS(EFileListNode);
VRB_IMPLEMENT_CLASS(EFileList);

namespace {

// List-file vocabulary.
const char16_t kFileTag[] = u"file";
const char16_t kDirectoryTag[] = u"directory";
const char16_t kNameAttr[] = u"name";
const char16_t kEncodingAttr[] = u"encoding";
const char16_t kPasswordAttr[] = u"password";

struct EncodeTypeName {
  uint32_t type;
  const char* keyword;
  const char16_t* wideKeyword;
};
const EncodeTypeName kEncodeTypes[] = {
    {encodeRaw, "raw", u"raw"},
    {encodeZelkaCode, "zelka_code", u"zelka_code"},
    {encodeBshfCrypt, "bshf_crypt", u"bshf_crypt"},
    {encodeZelkaCrypt, "zelka_crypt", u"zelka_crypt"},
    {encodeZelka2Code, "zelka2_code", u"zelka2_code"},
    {encodeSeal, "seal_crypt", u"seal_crypt"},
    {encodeZelkaSeal, "zelka_seal", u"zelka_seal"},
    {encodeZelka2Seal, "zelka2_seal", u"zelka2_seal"},
};

const char kInvalidTagMessage[] = "無効なタグを発見しました。\n";

// Bytes copied from a file per read.
constexpr unsigned kChunkSize = 16384;

EWideString ToWide(const EString& text) { return EWideString(text.GetText()); }

// The value of attribute name of element in the code page; empty when
// missing. Reads the value in place: no copy is made on the way.
EString AttrText(const EDescription& element, const char16_t* name) {
  // A missing attribute and an empty one give the same result; a caller that must tell them apart
  // asks FindAttrValue itself, as loading does for the encoding.
  const EWideString* value = element.FindAttrValue(name);
  return value != nullptr ? EString(value->GetText()) : EString("");
}

const EncodeTypeName* FindEncodeType(uint32_t encodeType) {
  for (const auto& entry : kEncodeTypes) {
    if (entry.type == encodeType) return &entry;
  }
  return nullptr;
}

}  // namespace

const char* GetEncodeTypeKeyword(uint32_t encodeType) {
  const EncodeTypeName* entry = FindEncodeType(encodeType);
  return entry != nullptr ? entry->keyword : nullptr;
}

uint32_t ParseEncodeTypeKeyword(const EWideString& keyword) {
  for (const auto& entry : kEncodeTypes) {
    // "ZELKA_Code" gives encodeZelkaCode; a keyword that matches no row falls through to raw, so a
    // misspelt one is not reported.
    if (keyword.CompareNoCase(entry.wideKeyword) == 0) return entry.type;
  }
  return encodeRaw;
}

// ------------------------------------------------------------ items, nodes

EFileListItem::~EFileListItem() { delete child; }

EFileListItem* EFileListNode::GetItemAt(unsigned index) const {
  return index < items_.GetSize() ? items_[index] : nullptr;
}

EFileListItem* EFileListNode::FindDirectory(const char* name) const {
  // The index holds only hashes and positions, so the names to compare come from the items. Null
  // for a file makes the index pass over that position.
  const unsigned found = directories_.Find(name, [this](unsigned i) -> const char* {
    return items_[i]->IsDirectory() ? items_[i]->path.GetText() : nullptr;
  });
  return found != NameIndex::kNone ? items_[found] : nullptr;
}

EFileListItem* EFileListNode::FindItemByFileName(const char* name) const {
  // A file added as "a/b/c.txt" is found by "c.txt"; of several equal names the one with the
  // lowest position wins.
  const unsigned found = fileNames_.Find(
      name, [this](unsigned i) -> const char* { return items_[i]->path.GetFileName(); });
  return found != NameIndex::kNone ? items_[found] : nullptr;
}

void EFileListNode::AddItem(EFileListItem* item) {
  if (item == nullptr) return;
  if (item->child != nullptr) item->child->parent_ = this;
  // The size before the append is the index the item gets, and both name indexes record that
  // number.
  const unsigned position = items_.GetSize();
  items_.Add(item);
  // Going on here would record a position that holds no item.
  if (items_.GetSize() == position) return;  // not added: memory ran out
  if (item->IsDirectory()) directories_.Add(item->path.GetText(), position);
  fileNames_.Add(item->path.GetFileName(), position);
}

void EFileListNode::DeleteItemAt(unsigned index) {
  if (index >= items_.GetSize()) return;
  EFileListItem* item = items_[index];
  items_.RemoveAt(index);
  if (item != nullptr && item->child != nullptr) item->child->DeleteAllItems();  // depth-safe
  delete item;
  // The later items moved up: the indexes record positions, so they are
  // made again (a deletion is rare: a refused item).
  directories_.Clear();
  fileNames_.Clear();
  for (unsigned i = 0; i < items_.GetSize(); ++i) {
    if (items_[i]->IsDirectory()) directories_.Add(items_[i]->path.GetText(), i);
    fileNames_.Add(items_[i]->path.GetFileName(), i);
  }
}

void EFileListNode::DeleteAllItems() {
  // Walks down to the last item of the last directory and deletes upwards,
  // so that deleting a directory never finds items below it and recursion
  // never follows the tree's depth.
  EFileListNode* node = this;
  // With directory A holding file f, the loop steps into A, deletes f, finds A empty, climbs back
  // and deletes A.
  for (;;) {
    unsigned count = node->items_.GetSize();
    if (count == 0) {
      // Stopping at the starting node, not at a null parent, keeps the levels above it untouched
      // when a subtree is emptied.
      if (node == this) break;
      node = node->parent_;
      continue;
    }
    EFileListItem* last = node->items_[count - 1];
    if (last != nullptr && last->child != nullptr && last->child->items_.GetSize() > 0) {
      node = last->child;
      continue;
    }
    // The slot goes before the item does, so the array never holds a pointer to a deleted item.
    node->items_.SetSize(count - 1);
    delete last;
  }
  items_.RemoveAll();
  // Only this node's indexes need clearing; the nodes below have been deleted along with theirs.
  directories_.Clear();
  fileNames_.Clear();
}

// ------------------------------------------------------------ the list

void EFileList::AddFile(const char* path, uint32_t encodeType, const char* password) {
  auto* item = new EFileListItem;
  // The path must be set before AddItem, which hashes it into the indexes.
  item->path = path;
  item->encodeType = encodeType;
  if (password != nullptr) item->password = password;
  cursor_->AddItem(item);
}

void EFileList::AddDirectory(const char* name) {
  auto* item = new EFileListItem;
  item->path = name;
  item->attributes = kAttributeDirectory;
  // The node is made before AddItem so that it gets its parent link there; without it AscendList
  // could not leave the directory.
  item->child = new EFileListNode;
  cursor_->AddItem(item);
}

ResultCode EFileList::DescendList(const char* name) {
  EFileListItem* item = cursor_->FindDirectory(name);
  if (item == nullptr) return resultGeneralError;
  cursor_ = item->child;
  return resultSuccess;
}

void EFileList::DescendInto(EFileListItem& directory) {
  if (directory.child != nullptr && directory.child->GetParent() == cursor_)
    cursor_ = directory.child;
}

void EFileList::AscendList() {
  if (cursor_->GetParent() != nullptr) cursor_ = cursor_->GetParent();
}

EString EFileList::GetCurrentPath() const {
  // The directory items from the cursor up to the root, then their names
  // from the top down.
  EPtrArray items;
  for (const EFileListNode* node = cursor_; node->GetParent() != nullptr;
       node = node->GetParent()) {
    const EFileListNode* parent = node->GetParent();
    for (unsigned i = 0; i < parent->GetItemCount(); ++i) {
      if (parent->GetItemAt(i)->child == node) {
        items.Add(parent->GetItemAt(i));
        break;
      }
    }
  }
  EString path("");
  const char separator[2] = {platform::kPathSeparator, 0};
  for (unsigned i = items.GetSize(); i > 0; --i) {
    path = path + static_cast<EFileListItem*>(items[i - 1])->path + separator;
  }
  return path;
}

void EFileList::ClearList() {
  root_.DeleteAllItems();
  // The cursor may have pointed at a node just deleted; the root is a member and outlives its
  // items.
  cursor_ = &root_;
}

ResultCode EFileList::LoadListFile(VRBFileObject& file) {
  const uint64_t length = file.GetLength();
  const uint64_t position = file.GetPosition();
  if (length == kInvalidPosition || position == kInvalidPosition) return resultGeneralError;
  const uint64_t left = position < length ? length - position : 0;
  if (left > kMaxDocumentSize) return resultGeneralError;
  const auto total = static_cast<unsigned>(left);

  EStreamBuffer bytes;
  if (total > 0) {
    auto* room = static_cast<unsigned char*>(bytes.GetWriteBuffer(total));
    if (room == nullptr) return resultGeneralError;
    for (unsigned done = 0; done < total;) {
      unsigned chunk = total - done < kChunkSize ? total - done : kChunkSize;
      unsigned n = file.Read(room + done, chunk);
      if (n == 0) return resultGeneralError;  // a list read in part must not pass for whole
      done += n;
    }
    bytes.CommitWrite(total);
  }
  EDescription document;
  ResultCode result = document.ReadDocument(bytes, 0, encodingShiftJis);
  if (result != resultSuccess) return result;
  ClearList();

  // Maps element children into list nodes from a work list of (element,
  // node) pairs rather than by nested calls, so any depth is safe.
  EPtrArray pending;
  pending.Add(&document);
  pending.Add(&root_);
  while (pending.GetSize() > 0) {
    unsigned n = pending.GetSize();
    auto* element = static_cast<EDescription*>(pending[n - 2]);
    auto* node = static_cast<EFileListNode*>(pending[n - 1]);
    pending.SetSize(n - 2);
    for (unsigned i = 0; i < element->GetChildCount(); ++i) {
      EDescription* child = element->GetChildAt(i);
      const EWideString& tag = child->GetTag();
      bool isFile = tag.CompareNoCase(kFileTag) == 0;
      if (!isFile && tag.CompareNoCase(kDirectoryTag) != 0) {
        DebugTrace(kInvalidTagMessage);  // skipped with all it holds
        continue;
      }
      auto* item = new EFileListItem;
      item->path = AttrText(*child, kNameAttr);
      if (isFile) {
        const EWideString* encoding = child->FindAttrValue(kEncodingAttr);
        if (encoding != nullptr) item->encodeType = ParseEncodeTypeKeyword(*encoding);
        item->password = AttrText(*child, kPasswordAttr);
      } else {
        item->attributes = kAttributeDirectory;
        item->child = new EFileListNode;
        pending.Add(child);
        pending.Add(item->child);
      }
      node->AddItem(item);
    }
  }
  return resultSuccess;
}

ResultCode EFileList::SaveListFile(VRBFileObject& file) {
  EDescription document;
  EPtrArray pending;  // (node, element) pairs still to map
  pending.Add(&root_);
  pending.Add(&document);
  while (pending.GetSize() > 0) {
    unsigned n = pending.GetSize();
    auto* node = static_cast<EFileListNode*>(pending[n - 2]);
    auto* element = static_cast<EDescription*>(pending[n - 1]);
    pending.SetSize(n - 2);
    for (unsigned i = 0; i < node->GetItemCount(); ++i) {
      EFileListItem* item = node->GetItemAt(i);
      auto* child = new EDescription;
      element->AppendChild(child);
      child->SetAttrString(kNameAttr, ToWide(item->path));
      if (item->IsDirectory()) {
        child->SetTag(kDirectoryTag);
        if (item->child != nullptr) {
          pending.Add(item->child);
          pending.Add(child);
        }
        continue;
      }
      child->SetTag(kFileTag);
      const EncodeTypeName* type = FindEncodeType(item->encodeType);
      if (type != nullptr) child->SetAttrString(kEncodingAttr, type->wideKeyword);
      if (!item->password.IsEmpty()) child->SetAttrString(kPasswordAttr, ToWide(item->password));
    }
  }
  return document.WriteDocument(file, 0, 0, encodingShiftJis) == resultSuccess ? resultSuccess
                                                                               : resultGeneralError;
}
