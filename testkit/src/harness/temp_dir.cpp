/*
 * Makes a uniquely named folder under the system's temporary directory and deletes it with its
 * contents when the object is destroyed in the process that made it.
 */
#include "testkit/temp_dir.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace testkit {

TempDir::TempDir(std::string_view prefix) : owner_(::getpid()) {
  std::string name = std::string(prefix);
  // Path separators in a prefix (a test's name, say) would put the folder elsewhere.
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  std::string templ = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    throw std::filesystem::filesystem_error("cannot make a temporary folder", templ,
                                            std::error_code(errno, std::generic_category()));
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  // After a fork the child holds a copy of this object; without this test its destructor would
  // delete the folder the parent still uses.
  if (::getpid() != owner_) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testkit
