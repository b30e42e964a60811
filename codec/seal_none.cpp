// Sealing in a build without the cryptographic library: nothing is sealed
// or unsealed, every stream is refused as unavailable, and the rest of the
// archiver works as before.
#include "codec/seal_stream.h"

bool SealAvailable() { return false; }
bool StartSealedArchive(const SealCost&) { return false; }
bool ContinueSealedArchive(const uint8_t*) { return false; }
void InjectSealSeedForTesting(const uint8_t*) {}
void SetSealAvailableForTesting(bool) {}
void LimitSealCostForTesting(const SealCost&) {}

struct SealWriter::State {};
SealWriter::SealWriter() = default;
SealWriter::~SealWriter() = default;
void SealWriter::Release() { active_ = false; }
SealFault SealWriter::Begin(VRBFileObject*, const char*, const char*, uint32_t) {
  return sealUnavailable;
}
bool SealWriter::SealChunk(bool, uint64_t) { return false; }
unsigned SealWriter::Write(const void*, unsigned) { return 0; }
ResultCode SealWriter::Finish(uint64_t) { return resultGeneralError; }

struct SealReader::State {};
SealReader::SealReader() = default;
SealReader::~SealReader() = default;
void SealReader::Release() { active_ = false; }
SealFault SealReader::Begin(VRBFileObject*, const char*, const char*, uint32_t) {
  return fault_ = sealUnavailable;
}
bool SealReader::OpenChunk() { return false; }
unsigned SealReader::Read(void*, unsigned) { return 0; }
SealFault SealReader::Finish(uint64_t, bool) { return sealUnavailable; }
