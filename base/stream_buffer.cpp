#include "base/stream_buffer.h"

#include <cstdint>
#include <new>

#include "base/block.h"

VRB_IMPLEMENT_CLASS(EStreamBuffer);

// A plain structure from the global allocation operator; its buffer comes
// from the default heap. Invariant: offset + length <= capacity, and every
// page in a chain has a buffer.
struct EStreamBuffer::Page {
  Page* next;
  unsigned char* buffer;
  unsigned offset;    // index of the first queued byte
  unsigned length;    // queued bytes
  unsigned capacity;  // size of buffer
};

EStreamBuffer::Page* EStreamBuffer::NewPage() { return new (std::nothrow) Page(); }

void EStreamBuffer::DeletePage(Page* page) {
  if (page == nullptr) return;
  if (page->buffer != nullptr) MemFree(nullptr, page->buffer);
  delete page;
}

unsigned char* EStreamBuffer::PreparePage(Page* page, unsigned n) {
  uint64_t need = uint64_t{page->length} + n;
  if (need > page->capacity || page->buffer == nullptr) {
    // A request for no room still gets one granule, so that every page in a
    // chain owns a buffer.
    uint64_t size = (need == 0 ? 1 : need) + kPageGranule - 1;
    size -= size % kPageGranule;
    if (size >= kMemMaxRequest) return nullptr;
    auto* buffer = static_cast<unsigned char*>(MemAlloc(nullptr, static_cast<unsigned>(size), 0));
    if (buffer == nullptr) return nullptr;
    BlockMove(buffer, page->buffer + page->offset, page->length);
    if (page->buffer != nullptr) MemFree(nullptr, page->buffer);
    page->buffer = buffer;
    page->capacity = static_cast<unsigned>(size);
  } else if (page->length != 0 && page->offset != 0) {
    BlockMove(page->buffer, page->buffer + page->offset, page->length);
  }
  // With nothing queued the old offset would only shrink the room.
  page->offset = 0;
  return page->buffer + page->length;
}

void* EStreamBuffer::GetWriteBuffer(unsigned n) {
  // The tail page is reused when the request fits the room it has left once
  // its bytes are moved to the front.
  if (tail_ != nullptr && n <= tail_->capacity - tail_->length) return PreparePage(tail_, n);
  Page* page = NewPage();
  if (page == nullptr) return nullptr;
  unsigned char* room = PreparePage(page, n);
  if (room == nullptr) {
    DeletePage(page);
    return nullptr;
  }
  if (tail_ != nullptr) {
    tail_->next = page;
  } else {
    head_ = page;
  }
  tail_ = page;
  return room;
}

void EStreamBuffer::CommitWrite(unsigned n) {
  if (tail_ == nullptr) return;
  unsigned room = tail_->capacity - tail_->offset - tail_->length;
  if (n > room) n = room;
  tail_->length += n;
  total_ += n;
}

unsigned EStreamBuffer::Write(const void* data, unsigned n) {
  void* room = GetWriteBuffer(n);
  if (room == nullptr) return 0;
  BlockMove(room, data, n);
  CommitWrite(n);
  return n;
}

unsigned EStreamBuffer::Read(void* data, unsigned n) {
  auto* out = static_cast<unsigned char*>(data);
  unsigned done = 0;
  while (done < n && head_ != nullptr) {
    Page* page = head_;
    unsigned k = page->length < n - done ? page->length : n - done;
    BlockMove(out + done, page->buffer + page->offset, k);
    page->offset += k;
    page->length -= k;
    total_ -= k;
    done += k;
    if (page->length == 0) {
      head_ = page->next;
      if (head_ == nullptr) tail_ = nullptr;
      DeletePage(page);
    }
  }
  return done;
}

const unsigned char* EStreamBuffer::GetReadBuffer(unsigned n, unsigned* count) {
  *count = 0;
  if (total_ == 0) return nullptr;
  if (n == 0 || n > total_) n = total_;
  if (head_->length < n) {
    // Gather the bytes into a new page in front of the chain; only the bytes
    // asked for are copied.
    Page* page = NewPage();
    unsigned char* room = page != nullptr ? PreparePage(page, n) : nullptr;
    if (room == nullptr) {
      DeletePage(page);
    } else {
      unsigned got = Read(room, n);
      page->length += got;
      total_ += got;
      page->next = head_;
      head_ = page;
      if (tail_ == nullptr) tail_ = page;
    }
  }
  *count = head_->length < n ? head_->length : n;
  return head_->buffer + head_->offset;
}

void EStreamBuffer::CommitRead(unsigned n) {
  if (n == 0 || head_ == nullptr) return;
  if (n > head_->length) n = head_->length;
  head_->offset += n;
  head_->length -= n;
  total_ -= n;
}

void EStreamBuffer::Clear() {
  while (head_ != nullptr) {
    Page* next = head_->next;
    DeletePage(head_);
    head_ = next;
  }
  tail_ = nullptr;
  total_ = 0;
}
