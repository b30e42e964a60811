// A fresh directory under the system's temporary directory, removed with
// everything in it (read-only entries too) when the object goes.
#ifndef TESSARC_TESTS_SUPPORT_TEMP_DIR_H_
#define TESSARC_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // In the system's own form (its separators).
  const std::string& path() const { return path_; }
  // path(), the system's separator and relative: a path the file objects and
  // the program take.
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

#endif  // TESSARC_TESTS_SUPPORT_TEMP_DIR_H_
