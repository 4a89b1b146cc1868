#pragma once
// The local files the user chose in a file dialog the shell showed, as the dialog answered them.
// A command that takes a local path from a page for reading accepts only these, so that a page
// cannot name any file of the user's on its own. Thread-safe.

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class PickedFiles {
 public:
  void add(const std::vector<std::string>& paths) {
    std::lock_guard lock(mutex_);
    paths_.insert(paths.begin(), paths.end());
  }
  bool contains(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return paths_.find(path) != paths_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> paths_;
};

}  // namespace shell
