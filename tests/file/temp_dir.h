// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
#ifndef TESSARC_TESTS_FILE_TEMP_DIR_H_
#define TESSARC_TESTS_FILE_TEMP_DIR_H_

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    do {
      path_ = base / ("tessarc-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of name inside the directory (ASCII names), as the file objects
  // take it.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

#endif  // TESSARC_TESTS_FILE_TEMP_DIR_H_
