/*
 * Collects facts about the Linux system: the distribution from the os-release file, kernel,
 * architecture and host name from system calls, and the locale from the environment. read_os_info
 * fills one OsInfo, with parse_os_release and locale_tag turning raw text into fields. A source
 * that cannot be read raises no error.
 */
#include "shell/api/os_info.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace shell {

std::map<std::string, std::string> parse_os_release(std::string_view text) {
  std::map<std::string, std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string key(line.substr(0, eq));
    std::string_view raw = line.substr(eq + 1);
    std::string value;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      char q = raw.front();
      // A value whose closing quote is missing drops the line instead of storing half a value.
      if (raw.size() < 2 || raw.back() != q) continue;
      raw = raw.substr(1, raw.size() - 2);
      for (std::size_t i = 0; i < raw.size(); ++i) {
        // Only double quotes know the backslash as an escape: "a\"b" gives a"b, while single
        // quotes keep it.
        if (q == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value.push_back(raw[i]);
      }
    } else {
      value = std::string(raw);
    }
    out[std::move(key)] = std::move(value);
  }
  return out;
}

std::string locale_tag(std::string_view posix) {
  // de_DE.UTF-8 is cut to de_DE here and leaves as de-DE.
  posix = posix.substr(0, posix.find_first_of(".@"));
  if (posix.empty() || posix == "C" || posix == "POSIX") return {};
  std::string out(posix);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

OsInfo read_os_info() {
  OsInfo info;
  std::ifstream in("/etc/os-release");
  if (!in) in.open("/usr/lib/os-release");
  if (in) {
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto fields = parse_os_release(buffer.str());
    info.name = fields["NAME"];
    info.version = fields["VERSION_ID"];
    info.pretty_name = fields["PRETTY_NAME"];
    info.id = fields["ID"];
  }
  if (info.name.empty()) info.name = "Linux";
  struct utsname u {};
  if (uname(&u) == 0) {
    info.kernel = u.release;
    info.arch = u.machine;
    info.hostname = u.nodename;
  }
  char host[256] = {};
  // One byte less than the buffer, so the zeroed last byte ends even a cut name.
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') info.hostname = host;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      info.locale = locale_tag(v);
      break;
    }
  }
  return info;
}

}  // namespace shell
