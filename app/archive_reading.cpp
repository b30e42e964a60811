#include "app/archive_reading.h"

#include <cstring>
#include <utility>
#include <vector>

#include "app/chunked_copy.h"
#include "app/failure.h"
#include "app/options.h"
#include "archive/file_list.h"
#include "file/file_object.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/text.h"

namespace {

long long CountLevel(ZELKAArchive& archive) {
  EEntryList entries;
  if (archive.GetEntries(entries) != resultSuccess) return 0;
  long long count = entries.GetSize();
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    if (!entries[i]->IsDirectory() ||
        archive.DescendFile(entries[i]->GetName(), nullptr) != resultSuccess) {
      continue;
    }
    count += CountLevel(archive);
    (void)archive.AscendFile();  // reading: nothing is written
  }
  return count;
}

}  // namespace

bool OpenedArchive::Open(const EString& source, const EString& shown) {
  const char* name = shown.IsEmpty() ? source.GetText() : shown.GetText();
  // An archive is read at any position: a pipe or a device cannot be one
  // (and is never opened, so that opening never waits on it).
  switch (platform::GetPathKind(source.GetText())) {
    case platform::pathOther:
      Say(msgArchiveNotAFile, name);
      return false;
    case platform::pathDirectory:
      Say(msgArchiveIsDirectory, name);
      return false;
    default:
      break;
  }
  if (file_.Open(source.GetText(), fileRead | fileShareRead) != resultSuccess) {
    Report(FailBecause(msgExtractCannotOpenBecause, name));
    return false;
  }
  identityKnown_ = file_.GetIdentity(&identity_);
  reader_ = std::make_unique<EReadAheadFile>(&file_);
  if (archive_.Open(reader_.get(), nullptr) == resultSuccess) return true;
  switch (archive_.GetFault()) {
    case archiveFaultIncomplete:
      Say(msgArchiveIncomplete, name);
      break;
    case archiveFaultNotArchive:
      Say(msgNotATessarcArchive, name);
      break;
    default:  // its root level cannot be read
      Say(msgArchiveDamaged, name);
      break;
  }
  return false;
}

bool OpenedArchive::GetIdentity(platform::FileIdentity* identity) const {
  if (identityKnown_) *identity = identity_;
  return identityKnown_;
}

bool LoadPasswords(const ArchiverOptions& options, EFileList& list, EFileList** passwords) {
  *passwords = nullptr;
  const EString& path = options.listFile;
  if (path.IsEmpty()) return true;
  ERawFile file;
  if (file.Open(path.GetText(), fileRead | fileShareRead) != resultSuccess) {
    Report(FailBecause(msgExtractCannotOpenBecause, path.GetText()));
    return false;
  }
  if (list.LoadListFile(file) != resultSuccess) {
    Say(msgExtractCannotLoadList);
    return false;
  }
  *passwords = &list;
  return true;
}

MessageId SealFaultMessage(SealFault fault, bool test) {
  switch (fault) {
    case sealWrongPassword:
      return test ? msgTestSealWrongPassword : msgSealWrongPassword;
    case sealTampered:
      return test ? msgTestSealTampered : msgSealTampered;
    case sealNoMemory:
      return msgSealNoMemory;
    case sealUnavailable:
      return msgSealEntryUnavailable;
    case sealDamaged:
    case sealSound:
      break;
  }
  return test ? msgTestSealDamaged : msgSealDamaged;
}

StepDecoder::StepDecoder(ZELKAArchive& archive, const ExtractPlan& plan, const char* archivePath,
                         unsigned threads, platform::DirectoryHandle target)
    : archive_(archive), plan_(plan) {
  if (threads <= 1 || plan.DecodableCount() == 0) return;
  std::vector<ExtractPipeline::Job> jobs;
  jobs.reserve(plan.DecodableCount());
  const std::vector<ExtractStep>& steps = plan.Steps();
  // The level of each file: 0 for the target's, then one per directory.
  std::vector<size_t> within(1, 0);
  size_t levels = 1;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind == stepEnter) {
      levels_.emplace(i, levels);
      within.push_back(levels++);
    } else if (steps[i].kind == stepLeave && within.size() > 1) {
      within.pop_back();
    }
    if (!steps[i].decodable) continue;
    ExtractPipeline::Job job;
    job.step = i;
    job.span = steps[i].span;
    job.encodeType = steps[i].encodeType;
    job.fileSize = steps[i].fileSize;
    job.password = steps[i].password;
    job.name = plan.Text(steps[i].storedPath);
    job.hasDigest = steps[i].hasDigest;
    job.digest = steps[i].digest;
    // What the flow writes as it comes: neither holes nor attributes.
    job.writable = target != nullptr && !steps[i].sparse && !steps[i].attributes;
    job.level = within.back();
    job.restore = &steps[i].restore;
    jobs.push_back(job);
  }
  if (target == nullptr) levels_.clear();
  // Without workers (the archive file cannot be opened again, or no thread
  // starts) every step is read here, as on one thread.
  pipeline_ = ExtractPipeline::Start(archivePath, std::move(jobs), threads, levels);
  if (pipeline_ != nullptr && target != nullptr) pipeline_->Publish(0, target);
}

StepDecoder::~StepDecoder() = default;

const ExtractPipeline::Result* StepDecoder::Take(size_t index) {
  if (pipeline_ == nullptr || !plan_.Steps()[index].decodable) return nullptr;
  return &pipeline_->Take(index);
}

void StepDecoder::Pass(size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) (void)Take(i);  // dropped at the next take
}

std::unique_ptr<TemporaryOutput> StepDecoder::TakeWritten(size_t index) {
  if (pipeline_ == nullptr || !plan_.Steps()[index].decodable) return nullptr;
  return pipeline_->TakeWritten();
}

void StepDecoder::Entered(size_t index, platform::DirectoryHandle directory) {
  const auto found = levels_.find(index);
  if (pipeline_ != nullptr && found != levels_.end()) pipeline_->Publish(found->second, directory);
}

void StepDecoder::Leaving(size_t index) { Entered(index, nullptr); }

Decoding StepDecoder::Decode(size_t index, const ExtractPipeline::Result* taken,
                             VRBFileObject& sink, const char* shown, MessageId progress) {
  const ExtractStep& step = plan_.Steps()[index];
  Decoding d;
  const uint64_t t0 = platform::ReadPerformanceCounter();
  const bool opened = taken != nullptr ? taken->opened
                                       : archive_.OpenFileData(plan_.Text(step.name),
                                                               step.password) == resultSuccess;
  if (!opened) {
    d.sealFault = taken != nullptr ? taken->sealFault : archive_.GetSealFault();
    return d;
  }
  d.total = taken != nullptr ? taken->total : archive_.GetLength();
  DecodedBytes decoded(taken != nullptr ? &taken->bytes : nullptr,
                       taken != nullptr ? taken->delivered : 0);
  VRBFileObject& from = taken != nullptr ? static_cast<VRBFileObject&>(decoded) : archive_;
  // A short read means the archive delivered less: damaged.
  const CopyOutcome outcome = CopyChunks(from, sink, d.total, shown, progress, &d.done);
  if (outcome == copyShortWrite) {
    d.writeReason = platform::DescribeLastError();  // before anything else calls
    d.verdict = decodeShortWrite;
    return d;
  }
  if (outcome == copyInterrupted) {
    d.verdict = decodeInterrupted;
    return d;
  }
  d.complete = outcome == copyComplete;
  d.milliseconds = taken != nullptr ? taken->milliseconds
                                    : MillisecondsBetween(t0, platform::ReadPerformanceCounter());
  // The checksum covers everything read; it is verified only now.
  const bool checksumHeld =
      taken != nullptr ? taken->checksumHeld : archive_.CloseFileData() == resultSuccess;
  d.sealFault = taken != nullptr ? taken->sealFault : archive_.GetSealFault();
  d.verdict = checksumHeld && d.complete ? decodeSound : decodeDamaged;
  return d;
}

long long CountArchiveEntries(const EString& path) {
  if (platform::GetPathKind(path.GetText()) != platform::pathFile) return -1;
  ERawFile file;
  if (file.Open(path.GetText(), fileRead | fileShareRead) != resultSuccess) return -1;
  ZELKAArchive archive;
  if (archive.Open(&file, nullptr) != resultSuccess) return -1;
  return CountLevel(archive);
}
