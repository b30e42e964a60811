/*
 * Joins the file interface and the byte queue in one object. Read and Write forward to the queue,
 * and Seek moves by consuming bytes, so whatever it skips cannot be read again.
 */
#include "file/stream_file.h"

#include <cstdint>

VRB_IMPLEMENT_CLASS(EStreamFileBuffer);

int EStreamFileBuffer::IsKindOf(const char* name) const {
  if (IsClassName(name, kClassName)) return 1;
  if (VRBFileObject::IsKindOf(name)) return 1;
  return EStreamBuffer::IsKindOf(name);
}

void* EStreamFileBuffer::DynamicCast(const char* name) {
  if (IsClassName(name, kClassName)) return this;
  if (VRBFileObject::IsKindOf(name)) return VRBFileObject::DynamicCast(name);
  if (EStreamBuffer::IsKindOf(name)) return EStreamBuffer::DynamicCast(name);
  return nullptr;
}

VRBFileObject* EStreamFileBuffer::Duplicate() { return new EStreamFileBuffer; }

unsigned EStreamFileBuffer::Read(void* buffer, unsigned count) {
  return EStreamBuffer::Read(buffer, count);
}

unsigned EStreamFileBuffer::Write(const void* buffer, unsigned count) {
  return EStreamBuffer::Write(buffer, count);
}

unsigned EStreamFileBuffer::Seek(int offset, int origin) {
  int64_t queued = EStreamBuffer::GetLength();
  // With 10 bytes queued, fromEnd and offset -4 skip 6 and leave the last 4. Other origins count
  // from the head.
  int64_t skip = origin == fromEnd ? offset + queued : offset;
  if (skip > queued) skip = queued;
  // GetReadBuffer(0) would mean "everything", so nothing to skip must not
  // reach it.
  if (skip > 0) {
    unsigned shown;
    GetReadBuffer(static_cast<unsigned>(skip), &shown);
    // Consumes the count GetReadBuffer reported, which need not be the count asked for.
    CommitRead(shown);
  }
  return 0;
}
