// Fuzz entry for the container reader: the input, held in a memory file, is
// opened as a container and every record reachable depth-first is entered,
// read, sought in and left; a search by identifier runs over the root.
// Aborts when the reader breaks one of its promises; the test suite replays
// the seed corpus through the same function.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "container/ovc_file.h"
#include "file/memory_file.h"

namespace {

// Crafted nesting can make a full walk long; the reader itself must never
// hang, the walk is only cut to keep runs fast.
constexpr unsigned kMaxSteps = 20000;
constexpr unsigned kMaxDuplicates = 8;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads the current record to its end and seeks around in it, then leaves
// the position at its start.
void Exercise(OVCFile& c) {
  const uint64_t length = c.GetLength();
  Check(c.Seek(0, fromBegin) == 0);
  unsigned char buffer[64];
  uint64_t total = 0;
  for (unsigned n; (n = c.Read(buffer, sizeof(buffer))) != 0;) {
    Check(n <= sizeof(buffer));
    total += n;
    Check(total <= length);
    Check(c.GetPosition() == total);
  }
  const uint64_t end = c.Seek(0, fromEnd);
  Check(end != kInvalidPosition && end <= length && end == total);
  Check(c.Read(buffer, sizeof(buffer)) == 0);
  Check(c.Seek(1000, fromCurrent) == end);  // no further than the end
  Check(c.Seek(-1, fromCurrent) == (end != 0 ? end - 1 : 0));
  Check(c.Seek(0, fromBegin) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  EMemoryFile file;
  if (file.Load(data, static_cast<unsigned>(size)) != resultSuccess) return 0;
  {
    OVCFile c;
    if (c.Open(&file, nullptr) == resultSuccess) {
      Check(c.GetDepth() == 1 && !c.IsWriting());
      Exercise(c);
      unsigned duplicates = 0;
      for (unsigned step = 0; step < kMaxSteps; ++step) {
        if (c.DescendRecord(nullptr) == resultSuccess) {
          Exercise(c);
          if (duplicates < kMaxDuplicates) {
            ++duplicates;
            VRBFileObject* copy = c.Duplicate();
            Check(copy != nullptr);
            auto* container = static_cast<OVCFile*>(copy->DynamicCast("OVCFile"));
            Check(container != nullptr && container->GetDepth() == c.GetDepth());
            Check(copy->GetLength() == c.GetLength() && copy->GetPosition() == c.GetPosition());
            delete copy;
          }
          continue;
        }
        if (c.GetDepth() <= 1) break;
        c.AscendRecord();
      }
      while (c.GetDepth() > 1) c.AscendRecord();
      Check(c.Seek(0, fromBegin) == 0);
      if (c.DescendRecord("filedata") == resultSuccess) {
        Check(std::memcmp(c.GetRecordHeader()->identifier, "filedata", 8) == 0);
        Exercise(c);
      }
    }
  }
  // Reading never changes the file, nor moves it beyond its end.
  Check(file.GetLength() == size);
  Check(size == 0 || std::memcmp(file.GetBuffer(), data, size) == 0);
  return 0;
}
