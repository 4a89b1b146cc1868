// A fresh, empty folder for one test, removed with everything in it when the object goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace testkit {

class TempDir {
 public:
  // A new folder under the system's temporary folder (mode 0700), named `prefix` and a unique
  // suffix. Throws std::filesystem::filesystem_error when it cannot be made.
  explicit TempDir(std::string_view prefix = "tovra-test");
  // Removes the folder; a file that something still closing removed meanwhile is no error. A
  // forked child that ends normally leaves its parent's folder alone.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  operator const std::filesystem::path&() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
  pid_t owner_;
};

}  // namespace testkit
