#include "tests/support/temp_dir.h"

#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  fs::path path;
  std::error_code error;
  do {
    path = base / ("tessarc-test-" + std::to_string(random()));
  } while (!fs::create_directory(path, error) && !error);
  path_ = path.string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only files and directories behind. The iterator
  // steps with error codes: nothing here may throw.
  for (fs::recursive_directory_iterator it(path_, ignored), end; it != end; it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string& relative) const {
  return path_ + static_cast<char>(fs::path::preferred_separator) + relative;
}
