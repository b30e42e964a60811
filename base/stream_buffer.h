// EStreamBuffer: a first-in, first-out byte queue of unbounded size held in
// a chain of heap pages. Producers copy bytes in (Write) or fill room at the
// tail (GetWriteBuffer, CommitWrite); consumers copy bytes out (Read) or look
// at contiguous bytes at the head (GetReadBuffer, CommitRead).
#ifndef TESSARC_BASE_STREAM_BUFFER_H_
#define TESSARC_BASE_STREAM_BUFFER_H_

#include "base/object.h"

class EStreamBuffer : public VRBObject {
  VRB_DECLARE_CLASS(EStreamBuffer, VRBObject)

 public:
  // Page buffers are whole multiples of this size.
  static constexpr unsigned kPageGranule = 4096;

  EStreamBuffer() = default;
  EStreamBuffer(const EStreamBuffer&) = delete;
  EStreamBuffer& operator=(const EStreamBuffer&) = delete;
  ~EStreamBuffer() override { Clear(); }

  // The number of queued bytes.
  unsigned GetLength() const { return total_; }

  // Appends n bytes and returns n; returns 0 (nothing queued) when the room
  // cannot be allocated.
  unsigned Write(const void* data, unsigned n);
  // Returns room for at least n bytes at the tail, or null when it cannot be
  // allocated. Nothing is queued until CommitWrite. The room stays valid until
  // the next call that changes the queue.
  void* GetWriteBuffer(unsigned n);
  // Queues n bytes written into the room last obtained, clipped to the room
  // of the tail page.
  void CommitWrite(unsigned n);

  // Copies out and consumes up to n bytes from the head; returns how many.
  unsigned Read(void* data, unsigned n);
  // Makes at least n bytes (all queued bytes when fewer are queued or n is 0)
  // contiguous at the head and returns a pointer to them; *count receives how
  // many bytes the pointer shows (at most n when n is not 0). Nothing is
  // consumed. An empty queue gives null and 0. When the bytes cannot be moved
  // together for lack of memory, the head page's bytes are shown as they are.
  const unsigned char* GetReadBuffer(unsigned n, unsigned* count);
  // Consumes n bytes at the head page, clipped to what it holds; n must not
  // exceed the count the last GetReadBuffer showed. An emptied head page
  // stays in the chain until the next Read releases it.
  void CommitRead(unsigned n);

  // Releases every page; the queue is empty.
  void Clear();

 private:
  struct Page;

  static Page* NewPage();
  static void DeletePage(Page* page);
  // Makes room for n more bytes after the page's queued bytes, which move to
  // the start of the buffer (into a larger buffer when needed); returns the
  // address just past them, or null when the memory cannot be had.
  static unsigned char* PreparePage(Page* page, unsigned n);

  Page* head_ = nullptr;
  Page* tail_ = nullptr;
  unsigned total_ = 0;
};

#endif  // TESSARC_BASE_STREAM_BUFFER_H_
