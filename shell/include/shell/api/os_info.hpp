#pragma once
// What the application may tell about the machine it runs on, read from /etc/os-release,
// uname(2) and the locale environment.

#include <map>
#include <string>
#include <string_view>

namespace shell {

struct OsInfo {
  std::string name;         // "Debian GNU/Linux"
  std::string version;      // "12"
  std::string pretty_name;  // "Debian GNU/Linux 12 (bookworm)"
  std::string id;           // "debian"
  std::string kernel;       // uname release
  std::string arch;         // "x86_64", "aarch64", ...
  std::string family = "unix";
  std::string platform = "linux";
  std::string hostname;
  std::string locale;  // BCP 47, e.g. "en-US"; empty when unknown
};

// KEY=value lines, values optionally quoted; comments and malformed lines skipped.
std::map<std::string, std::string> parse_os_release(std::string_view text);

// "zh_CN.UTF-8" -> "zh-CN"; "C" and "POSIX" -> "".
std::string locale_tag(std::string_view posix_locale);

// Reads the live system.
OsInfo read_os_info();

}  // namespace shell
