#include "file/sync_stream_file.h"

#include "base/block.h"
#include "base/memory.h"
#include "file/file_lock.h"
#include "file/memory_file.h"

VRB_IMPLEMENT_CLASS(ESyncStreamFile);

namespace {

unsigned Smallest(unsigned a, unsigned b) { return a < b ? a : b; }

}  // namespace

ESyncStreamFile::Page::Page()
    : block(static_cast<unsigned char*>(MemAlloc(nullptr, kPageSize, 0))) {}

ESyncStreamFile::Page::~Page() {
  if (block != nullptr) MemFree(nullptr, block);
}

ESyncStreamFile::ESyncStreamFile() : finalLength_(-1), readPosition_(0) {
  openFlags = fileCreate | fileRead | fileWrite;
}

ESyncStreamFile::~ESyncStreamFile() = default;

void ESyncStreamFile::Reset(int finalLength) {
  FileLock lock(this);
  finished_.Reset();
  data_.Reset();
  pages_.DeleteAll();
  finalLength_.store(finalLength);
  openFlags = fileCreate | fileRead | fileWrite;
  readPosition_.store(0);
  writePosition_ = 0;
}

void ESyncStreamFile::Finish() {
  FileLock lock(this);
  finalLength_.store(static_cast<int32_t>(writePosition_));
  openFlags = fileRead;
  finished_.Set();
}

unsigned ESyncStreamFile::Write(const void* buffer, unsigned count) {
  FileLock lock(this);
  // Positions are 32-bit: a file never passes 4 GiB.
  count = Smallest(count, 0xFFFFFFFFu - writePosition_);
  const unsigned char* src = static_cast<const unsigned char*>(buffer);
  unsigned done = 0;
  while (done < count) {
    unsigned index = writePosition_ / kPageSize;
    if (index == pages_.GetSize()) {  // pages are made in order, so the next one is missing
      Page* page = new Page;
      if (page == nullptr || page->block == nullptr) {
        delete page;
        break;
      }
      pages_.Add(page);
    }
    Page* page = pages_[index];
    unsigned chunk = Smallest(count - done, kPageSize - page->used);
    BlockMove(page->block + page->used, src + done, chunk);
    page->used += chunk;
    writePosition_ += chunk;
    done += chunk;
  }
  data_.Set();
  return done;
}

bool ESyncStreamFile::WaitForData() {
  Unlock();
  int signalled = platform::WaitForEitherEvent(finished_, data_);
  Lock();
  if (signalled == 0) return false;
  // Reset under the lock: a write after this sets it again, and one before
  // it has already moved the write position, which the caller looks at next.
  data_.Reset();
  return true;
}

unsigned ESyncStreamFile::Read(void* buffer, unsigned count) {
  FileLock lock(this);
  unsigned char* dst = static_cast<unsigned char*>(buffer);
  unsigned position = readPosition_.load();
  unsigned done = 0;
  while (done < count) {
    while (writePosition_ == position) {
      if (!WaitForData()) break;
    }
    unsigned available = writePosition_ - position;
    if (available == 0) break;
    const Page* page = pages_[position / kPageSize];
    unsigned offset = position % kPageSize;
    unsigned chunk = Smallest(Smallest(count - done, available), kPageSize - offset);
    BlockMove(dst + done, page->block + offset, chunk);
    position += chunk;
    done += chunk;
    readPosition_.store(position);
  }
  return done;
}

unsigned ESyncStreamFile::Seek(int offset, int origin) {
  FileLock lock(this);
  int64_t target = offset;
  switch (origin) {
    case fromBegin:
      break;
    case fromCurrent:
      target += readPosition_.load();
      break;
    case fromEnd: {
      int32_t length = finalLength_.load();
      target += length >= 0 ? static_cast<int64_t>(length) : static_cast<int64_t>(writePosition_);
      break;
    }
    default:
      return readPosition_.load();
  }
  // A position before the beginning is never written: refuse it at once
  // rather than wait for the end.
  if (target < 0 || target > 0xFFFFFFFF) return readPosition_.load();
  while (writePosition_ < target) {
    if (!WaitForData()) break;
  }
  if (writePosition_ < target) return readPosition_.load();
  readPosition_.store(static_cast<uint32_t>(target));
  return static_cast<unsigned>(target);
}

unsigned ESyncStreamFile::GetLength() { return static_cast<unsigned>(finalLength_.load()); }

unsigned ESyncStreamFile::GetPosition() { return readPosition_.load(); }

ResultCode ESyncStreamFile::SetEndOfFile() {
  Finish();
  return resultSuccess;
}

VRBFileObject* ESyncStreamFile::Duplicate() {
  // Under the lock, so a copy taken while the writer writes is consistent
  // and never reads a page array being grown.
  FileLock lock(this);
  EMemoryFile* copy = new EMemoryFile;
  if (copy == nullptr) return nullptr;
  bool complete = copy->Create(writePosition_) == resultSuccess;
  for (unsigned i = 0; complete && i < pages_.GetSize(); ++i) {
    const Page* page = pages_[i];
    complete = copy->Write(page->block, page->used) == page->used;
  }
  if (!complete) {
    delete copy;
    return nullptr;
  }
  copy->Seek(static_cast<int>(readPosition_.load()), fromBegin);
  return copy;
}
