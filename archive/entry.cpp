#include "archive/entry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/strings.h"

namespace {

template <typename T>
T* CopyBytes(const T* data, uint32_t n) {
  if (data == nullptr || n == 0) return nullptr;
  T* copy = static_cast<T*>(MemAlloc(nullptr, n, 0));
  if (copy != nullptr) std::memcpy(copy, data, n);
  return copy;
}

// Bytes the checksum takes per step of its word loop.
constexpr unsigned kChecksumBlock = 32;

inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

}  // namespace

EArchiveEntry::EArchiveEntry(const EArchiveEntry& other)
    : VRBObject(other),
      fileSize(other.fileSize),
      attributes(other.attributes),
      encodeType(other.encodeType),
      recordPosition(other.recordPosition),
      nameClash(other.nameClash),
      damaged(other.damaged),
      tooDeep(other.tooDeep) {
  std::memcpy(fileTime, other.fileTime, sizeof(fileTime));
  (void)SetExtraData(other.extraData, other.extraLength);  // EEntryList::Copy checks
  nameLength = other.nameLength;
  name = CopyBytes(other.name, other.nameLength);
  if (name == nullptr) nameLength = 0;
}

EArchiveEntry::~EArchiveEntry() {
  if (extraData != nullptr) MemFree(nullptr, extraData);
  if (name != nullptr) MemFree(nullptr, name);
}

bool EArchiveEntry::SetName(const char* text) {
  if (name != nullptr) MemFree(nullptr, name);
  if (text == nullptr) text = "";
  uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
  name = CopyBytes(text, n);
  nameLength = name ? n : 0;
  return name != nullptr;
}

bool EArchiveEntry::SetExtraData(const uint8_t* data, uint32_t length) {
  if (extraData != nullptr) MemFree(nullptr, extraData);
  extraData = CopyBytes(data, length);
  extraLength = extraData ? length : 0;
  return extraLength == length;
}

void EArchiveEntry::Encode(uint8_t* out) const {
  EncodeLE64(out, fileSize);
  EncodeLE32(out + 8, attributes);
  EncodeLE32(out + 12, encodeType);
  EncodeLE64(out + 16, recordPosition);
  std::memcpy(out + 24, fileTime, kFileTimeSize);
  EncodeLE32(out + 32, extraLength);
  out += 36;
  if (extraLength != 0) std::memcpy(out, extraData, extraLength);
  out += extraLength;
  EncodeLE32(out, nameLength);
  if (nameLength != 0) std::memcpy(out + 4, name, nameLength);
}

uint64_t EArchiveEntry::Decode(const uint8_t* in, uint64_t size) {
  if (size < kEntryFixedSize) return 0;
  uint32_t extra = DecodeLE32(in + 32);
  if (size - 36 - 4 < extra) return 0;
  uint32_t length = DecodeLE32(in + 36 + extra);
  if (size - kEntryFixedSize - extra < length) return 0;
  fileSize = DecodeLE64(in);
  attributes = DecodeLE32(in + 8);
  encodeType = DecodeLE32(in + 12);
  recordPosition = DecodeLE64(in + 16);
  std::memcpy(fileTime, in + 24, kFileTimeSize);
  if (!SetExtraData(in + 36, extra)) return 0;
  if (length != 0) {
    // The name is the text up to its first zero byte, stored with a
    // terminator even when the record's bytes lack one.
    const char* text = reinterpret_cast<const char*>(in + kEntryFixedSize + extra);
    uint32_t n = 0;
    while (n < length && text[n] != 0) ++n;
    name = static_cast<char*>(MemAlloc(nullptr, n + 1, 0));
    if (name == nullptr) return 0;
    std::memcpy(name, text, n);
    name[n] = 0;
    nameLength = n + 1;
  }
  return uint64_t{kEntryFixedSize} + extra + length;
}

EArchiveEntry* EEntryList::Add(const char* name, uint32_t attributes, uint32_t encodeType,
                               const uint8_t* fileTime) {
  auto* entry = new EArchiveEntry;
  if (entry == nullptr) return nullptr;
  if (!entry->SetName(name)) {
    delete entry;
    return nullptr;
  }
  entry->attributes = attributes;
  entry->encodeType = encodeType;
  if (fileTime != nullptr) std::memcpy(entry->fileTime, fileTime, kFileTimeSize);
  EObjectArray::Add(entry);
  return entry;
}

bool EEntryList::Copy(const EEntryList& other) {
  for (unsigned i = 0; i < other.GetSize(); ++i) {
    const EArchiveEntry* source = other[i];
    if (source == nullptr) continue;
    auto* copy = new EArchiveEntry(*source);
    // The copy constructor drops a buffer it could not allocate.
    if (copy == nullptr || copy->nameLength != source->nameLength ||
        copy->extraLength != source->extraLength) {
      delete copy;
      return false;
    }
    EObjectArray::Add(copy);
  }
  return true;
}

EArchiveEntry* EEntryList::FindEntry(const char* name) const {
  if (indexed_ > GetSize()) {  // emptied since: start again
    index_.Clear();
    indexed_ = 0;
  }
  for (; indexed_ < GetSize(); ++indexed_) {
    if (GetAt(indexed_) != nullptr) index_.Add(GetAt(indexed_)->GetName(), indexed_);
  }
  const unsigned found = index_.Find(name, [this](unsigned i) -> const char* {
    return i < GetSize() && GetAt(i) != nullptr ? GetAt(i)->GetName() : nullptr;
  });
  return found != NameIndex::kNone ? GetAt(found) : nullptr;
}

unsigned EEntryList::MarkNameClashes() {
  // Sorted by folded name, equal names lie side by side: n log n, so that a
  // level of many entries is checked quickly.
  std::vector<EArchiveEntry*> sorted;
  sorted.reserve(GetSize());
  for (unsigned i = 0; i < GetSize(); ++i) {
    GetAt(i)->nameClash = false;
    sorted.push_back(GetAt(i));
  }
  std::sort(sorted.begin(), sorted.end(), [](const EArchiveEntry* a, const EArchiveEntry* b) {
    return CompareStringsNoCase(a->GetName(), b->GetName()) < 0;
  });
  unsigned marked = 0;
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (CompareStringsNoCase(sorted[i - 1]->GetName(), sorted[i]->GetName()) != 0) continue;
    for (EArchiveEntry* e : {sorted[i - 1], sorted[i]}) {
      if (!e->nameClash) ++marked;
      e->nameClash = true;
    }
  }
  return marked;
}

uint64_t EEntryList::EncodedSize() const {
  uint64_t size = 4;
  for (unsigned i = 0; i < GetSize(); ++i) size += GetAt(i)->EncodedSize();
  return size;
}

void EEntryList::Encode(uint8_t* out) const {
  EncodeLE32(out, GetSize());
  out += 4;
  for (unsigned i = 0; i < GetSize(); ++i) {
    GetAt(i)->Encode(out);
    out += GetAt(i)->EncodedSize();
  }
}

bool EEntryList::Decode(const uint8_t* in, uint64_t size) {
  if (size < 4) return false;
  uint32_t count = DecodeLE32(in);
  // Every entry takes at least its fixed part: a count that cannot fit is
  // refused before anything is allocated.
  if (count > (size - 4) / kEntryFixedSize) return false;
  EEntryList parsed;
  uint64_t offset = 4;
  for (uint32_t i = 0; i < count; ++i) {
    auto* entry = new EArchiveEntry;
    if (entry == nullptr) return false;
    parsed.EObjectArray::Add(entry);
    uint64_t used = entry->Decode(in + offset, size - offset);
    if (used == 0) return false;
    offset += used;
  }
  for (unsigned i = 0; i < parsed.GetSize(); ++i) EObjectArray::Add(parsed[i]);
  parsed.RemoveAll();  // ownership moved
  return true;
}

void EntryChecksum::Update(const void* data, unsigned n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  unsigned k = index;
  if (n >= kChecksumBlock) {
    // Every byte of a file passes here: XOR whole 8-byte words in four
    // independent lanes, so that byte j of the folded word gathers the data
    // bytes at offsets j mod 8, and fold those 8 bytes into the sum once. A
    // block is a multiple of 4 bytes, so k is the same after it.
    uint64_t a = 0, b = 0, c = 0, d = 0;
    const uint8_t* end = p + (n - n % kChecksumBlock);
    for (; p != end; p += kChecksumBlock) {
      a ^= LoadWord(p);
      b ^= LoadWord(p + 8);
      c ^= LoadWord(p + 16);
      d ^= LoadWord(p + 24);
    }
    const uint64_t folded = a ^ b ^ c ^ d;
    uint8_t bytes[8];
    std::memcpy(bytes, &folded, sizeof(bytes));  // memory order, whatever the byte order
    for (unsigned j = 0; j < 8; ++j) sum[(k + j) & 3] ^= bytes[j];
    n %= kChecksumBlock;
  }
  for (unsigned i = 0; i < n; ++i) {
    sum[k] ^= p[i];
    k = (k + 1) & 3;
  }
  index = k;
}
