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

void ESyncStreamFile::Reset(int64_t finalLength) {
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
  finalLength_.store(static_cast<int64_t>(writePosition_));
  openFlags = fileRead;
  finished_.Set();
}

unsigned ESyncStreamFile::Write(const void* buffer, unsigned count) {
  FileLock lock(this);
  // A file never passes the largest position.
  if (count > kMaxFilePosition - writePosition_) {
    count = static_cast<unsigned>(kMaxFilePosition - writePosition_);
  }
  const unsigned char* src = static_cast<const unsigned char*>(buffer);
  unsigned done = 0;
  while (done < count) {
    const auto index = static_cast<unsigned>(writePosition_ / kPageSize);
    if (index == pages_.GetSize()) {  // pages are made in order, so the next one is missing
      Page* page = new Page;
      if (page == nullptr || page->block == nullptr) {
        delete page;
        break;
      }
      pages_.Add(page);
    }
    Page* page = pages_[index];
    const unsigned chunk = Smallest(count - done, kPageSize - page->used);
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
  uint64_t position = readPosition_.load();
  unsigned done = 0;
  while (done < count) {
    while (writePosition_ == position) {
      if (!WaitForData()) break;
    }
    const uint64_t available = writePosition_ - position;
    if (available == 0) break;
    const Page* page = pages_[static_cast<unsigned>(position / kPageSize)];
    const auto offset = static_cast<unsigned>(position % kPageSize);
    const unsigned wanted =
        available < count - done ? static_cast<unsigned>(available) : count - done;
    const unsigned chunk = Smallest(wanted, kPageSize - offset);
    BlockMove(dst + done, page->block + offset, chunk);
    position += chunk;
    done += chunk;
    readPosition_.store(position);
  }
  return done;
}

uint64_t ESyncStreamFile::Seek(int64_t offset, int origin) {
  FileLock lock(this);
  uint64_t base;
  switch (origin) {
    case fromBegin:
      base = 0;
      break;
    case fromCurrent:
      base = readPosition_.load();
      break;
    case fromEnd: {
      const int64_t length = finalLength_.load();
      base = length >= 0 ? static_cast<uint64_t>(length) : writePosition_;
      break;
    }
    default:
      return readPosition_.load();
  }
  // A position before the beginning is never written: refuse it at once
  // rather than wait for the end.
  const uint64_t target = SeekTarget(base, offset);
  if (target == kInvalidPosition) return readPosition_.load();
  while (writePosition_ < target) {
    if (!WaitForData()) break;
  }
  if (writePosition_ < target) return readPosition_.load();
  readPosition_.store(target);
  return target;
}

uint64_t ESyncStreamFile::GetLength() { return static_cast<uint64_t>(finalLength_.load()); }

uint64_t ESyncStreamFile::GetPosition() { return readPosition_.load(); }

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
  // A copy lives in one heap block: beyond what a block holds, none is made.
  bool complete = writePosition_ < kMemMaxRequest &&
                  copy->Create(static_cast<unsigned>(writePosition_)) == resultSuccess;
  for (unsigned i = 0; complete && i < pages_.GetSize(); ++i) {
    const Page* page = pages_[i];
    complete = copy->Write(page->block, page->used) == page->used;
  }
  if (!complete) {
    delete copy;
    return nullptr;
  }
  copy->Seek(static_cast<int64_t>(readPosition_.load()), fromBegin);
  return copy;
}
