// EDescription: one node of a tagged, XML-like document, and the document
// itself. An element has a non-empty tag, attributes and children; a text
// node has an empty tag, its text in the contents and nothing else; the
// document is a node without a tag whose children are its top-level nodes.
#ifndef TESSARC_DESCRIPTION_DESCRIPTION_H_
#define TESSARC_DESCRIPTION_DESCRIPTION_H_

#include <cstdint>

#include "base/array.h"
#include "base/strings.h"

class EStreamBuffer;
class EStreamWideString;
class VRBFileObject;

// Documents larger than this are refused by ReadDocument (their wide text
// would not fit the heap's largest block).
constexpr unsigned kMaxDocumentSize = 64u << 20;

// Tags compare ignoring the case of A-Z only; attribute names and values
// compare exactly. Attributes are kept sorted by name in code-unit order, a
// name at most once; the order they were set in is not kept.
//
// Ownership: a node owns its attributes and its children; destroying a node
// destroys its whole subtree (without recursion, so any depth is safe). A
// node handed to AppendChild or InsertChild belongs to its new parent.
// Nodes are allocated with new and deleted through the virtual destructor.
class EDescription : public VRBObject {
  VRB_DECLARE_CLASS(EDescription, VRBObject)

 public:
  EDescription() = default;
  // A deep copy of other's tag, contents, attributes and subtree; the copy
  // has no parent.
  EDescription(const EDescription& other);
  EDescription& operator=(const EDescription&) = delete;
  ~EDescription() override;

  const EWideString& GetTag() const { return tag_; }
  void SetTag(const char16_t* tag) { tag_ = tag; }
  const EWideString& GetContents() const { return contents_; }
  void SetContents(const char16_t* contents) { contents_ = contents; }
  // The node whose child list holds this node, or null.
  EDescription* GetParent() const { return parent_; }
  // An empty tag and no children.
  bool IsTextNode() const { return tag_.IsEmpty() && children_.GetSize() == 0; }

  // ---- attributes
  // A copy of the value of name, or of def (empty when def is null).
  EWideString GetAttrString(const char16_t* name, const char16_t* def = nullptr) const;
  // The value of name without a copy, or null; valid until the attribute is
  // set again or deleted.
  const EWideString* FindAttrValue(const char16_t* name) const;
  // The value read as a number (decimal, or with a radix letter: "0Ch",
  // "14o", "10t", "101b"); def when missing or not a number. An integer is
  // the low 32 bits of the 64-bit reading.
  int32_t GetAttrInteger(const char16_t* name, int32_t def) const;
  double GetAttrReal(const char16_t* name, double def) const;
  // Create the attribute or replace its value.
  void SetAttrString(const char16_t* name, const char16_t* value);
  // The same, taking over value's buffer (value is left empty).
  void SetAttrString(const char16_t* name, EWideString&& value);
  // Decimal text without leading zeros.
  void SetAttrInteger(const char16_t* name, int32_t value);
  // Fixed-point text with up to six decimals, trailing zeros removed, so
  // that GetAttrReal reads it back (it knows no exponents).
  void SetAttrReal(const char16_t* name, double value);
  unsigned GetAttrCount() const { return attributes_.GetSize(); }
  // Copies of the index-th name and value in table order; empty when the
  // index is out of range.
  EWideString GetAttrNameAt(unsigned index) const;
  EWideString GetAttrValueAt(unsigned index) const;
  void DeleteAllAttrs();

  // ---- children
  unsigned GetChildCount() const { return children_.GetSize(); }
  // Null when index >= count.
  EDescription* GetChildAt(unsigned index) const;
  // The smallest index >= start (a negative start counts as 0) of a child
  // whose tag equals tag ignoring case; with a null tag, of a child with an
  // empty tag. -1 when there is none.
  int FindChildIndex(int start, const char16_t* tag) const;
  // The child FindChildIndex finds, or null; *next (may be null) receives
  // its index + 1, or -1.
  EDescription* FindChild(int start, const char16_t* tag, int* next = nullptr) const;
  // As FindChild, passing over children whose attribute attrName is not
  // attrValue (a missing attribute counts as empty). A null attrName or
  // attrValue leaves the attribute test out.
  EDescription* FindChildWithAttr(int start, const char16_t* attrName, const char16_t* attrValue,
                                  const char16_t* tag, int* next = nullptr) const;
  // The text of the first child tagged tag (of this node for a null tag):
  // the contents of its first child when that is a text node, else def.
  EWideString GetChildText(const char16_t* tag, const char16_t* def) const;
  // Sets that text, creating the tagged child and its text node when
  // missing. 1 (and no change) when the first child is an element, else 0.
  [[nodiscard]] ResultCode SetChildText(const char16_t* tag, const char16_t* text);
  // Takes ownership of node and links it at the end.
  void AppendChild(EDescription* node);
  // Takes ownership of node and links it before index, clamped to 0..count.
  void InsertChild(int index, EDescription* node);
  // Deletes the child at index (nothing when out of range).
  void RemoveChildAt(unsigned index);
  void RemoveAllChildren();

  // ---- documents
  // Replaces this node's attributes and children with the document read
  // from all bytes of input (which are consumed) in encoding (0 Shift_JIS,
  // 1 UTF-8, 2 ISO-2022-JP; a declaration in the text is ignored). options
  // is reserved and passed down unchanged. The parser never rejects a
  // document: syntax problems go to DebugTrace and parsing goes on.
  // Returns 0; InvalidEncodingResult() for an unknown encoding, or 1 for
  // input over kMaxDocumentSize, with the tree unchanged (the bytes are
  // consumed either way).
  [[nodiscard]] ResultCode ReadDocument(EStreamBuffer& input, unsigned options, int encoding);
  // Parses nodes from text at its position up to the end or to the closing
  // tag of this node, appending them to this node. Never fails: malformed
  // text is read by fixed rules.
  void ParseNodes(EStreamWideString& text, unsigned options);
  // Writes this node and its subtree as document text at the file's
  // position: depth tabs before the node's lines, CR LF line ends, children
  // one tab further in. Returns 0; 1 when a write came back short (writing
  // stops there, the file holds a partial document); InvalidEncodingResult()
  // for an unknown encoding, with nothing written.
  [[nodiscard]] ResultCode WriteDocument(VRBFileObject& file, int depth, unsigned options,
                                         int encoding) const;

 private:
  friend class DescriptionParser;
  friend class DescriptionWriter;

  // An attribute: its name and its value, a separate string it owns.
  struct Attribute : public VRBObject {
    Attribute(const char16_t* attrName, EWideString* attrValue)
        : name(attrName), value(attrValue) {}
    Attribute(EWideString&& attrName, EWideString* attrValue)
        : name(static_cast<EWideString&&>(attrName)), value(attrValue) {}
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;
    ~Attribute() override { delete value; }
    EWideString name;
    EWideString* value;
  };

  // The index of name in the table, or -1 with *insertAt the index where
  // it belongs.
  int FindAttr(const char16_t* name, unsigned* insertAt) const;
  // Stores value (owned) under name.
  void StoreAttr(const char16_t* name, EWideString* value);
  // Replaces the table with the Attribute entries of parsed, given in
  // document order: sorted by name, the last of each name kept (the others
  // deleted); n log n however many there are. parsed is left empty.
  void AdoptParsedAttrs(EPtrArray& parsed);
  // Tag, contents and attributes of from; the children are left alone.
  void CopyFieldsFrom(const EDescription& from);
  // Deletes the whole subtree below this node without recursion.
  void DeleteChildren();

  EDescription* parent_ = nullptr;
  EWideString tag_;
  EWideString contents_;
  EObjectArray<Attribute> attributes_;
  EObjectArray<EDescription> children_;
};

#endif  // TESSARC_DESCRIPTION_DESCRIPTION_H_
