// Holds a file object's lock for the life of a scope.
#ifndef TESSARC_FILE_FILE_LOCK_H_
#define TESSARC_FILE_FILE_LOCK_H_

#include "file/file_object.h"

class FileLock {
 public:
  explicit FileLock(VRBFileObject* file) : file_(file) { file_->Lock(); }
  ~FileLock() { file_->Unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  VRBFileObject* file_;
};

#endif  // TESSARC_FILE_FILE_LOCK_H_
