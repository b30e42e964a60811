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

uint64_t EStreamFileBuffer::Seek(int64_t offset, int origin) {
  const int64_t queued = EStreamBuffer::GetLength();
  // From the end, a positive offset skips everything (and is never added,
  // so the sum cannot overflow).
  int64_t skip = origin != fromEnd ? offset : offset >= 0 ? queued : offset + queued;
  if (skip > queued) skip = queued;
  // GetReadBuffer(0) would mean "everything", so nothing to skip must not
  // reach it.
  if (skip > 0) {
    unsigned shown;
    GetReadBuffer(static_cast<unsigned>(skip), &shown);
    CommitRead(shown);
  }
  return 0;
}
