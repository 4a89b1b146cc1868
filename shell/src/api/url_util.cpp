#include "shell/api/url_util.hpp"

#include <algorithm>
#include <vector>

namespace shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(url[i], i == 0)) return std::nullopt;
  }
  return lower(url.substr(0, colon));
}

std::string normalise_origin(std::string_view url) {
  auto scheme = url_scheme(url);
  if (!scheme) return "null";
  std::string_view rest = url.substr(scheme->size() + 1);
  if (*scheme == "blob") return normalise_origin(rest);
  if (rest.substr(0, 2) != "//") return "null";
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return "null";
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return "null";
      port = after.substr(1);
    }
  } else {
    auto colon = authority.rfind(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (host.empty()) return "null";
  for (char c : port) {
    if (c < '0' || c > '9') return "null";
  }
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  std::string out = *scheme + "://" + lower(host);
  bool default_port = ((*scheme == "http" || *scheme == "ws") && port == "80") ||
                      ((*scheme == "https" || *scheme == "wss") && port == "443");
  if (!port.empty() && !default_port) {
    out += ':';
    out += port;
  }
  return out;
}

std::string app_origin(std::string_view scheme) {
  return lower(scheme) + "://localhost";
}

std::string app_page_url(std::string_view scheme, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return app_origin(scheme) + "/" + std::string(path);
}

std::optional<std::string> to_gtk_accelerator(std::string_view accelerator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= accelerator.size()) {
    auto plus = accelerator.find('+', start);
    if (plus == start && plus + 1 == accelerator.size()) {
      parts.emplace_back("+");  // "Ctrl++"
      break;
    }
    parts.emplace_back(accelerator.substr(start, plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts.empty() || parts.back().empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = lower(parts[i]);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") {
      out += "<Control>";
    } else if (m == "shift") {
      out += "<Shift>";
    } else if (m == "alt" || m == "option") {
      out += "<Alt>";
    } else if (m == "super" || m == "cmd" || m == "command" || m == "meta") {
      out += "<Super>";
    } else {
      return std::nullopt;
    }
  }
  std::string key = parts.back();
  std::string k = lower(key);
  static const std::pair<const char*, const char*> kNames[] = {
      {"plus", "plus"},     {"+", "plus"},         {"space", "space"},
      {"enter", "Return"},  {"return", "Return"},  {"esc", "Escape"},
      {"escape", "Escape"}, {"tab", "Tab"},        {"backspace", "BackSpace"},
      {"delete", "Delete"}, {"up", "Up"},          {"down", "Down"},
      {"left", "Left"},     {"right", "Right"},    {"home", "Home"},
      {"end", "End"},       {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
      {"insert", "Insert"}, {"minus", "minus"},    {"-", "minus"},
      {"=", "equal"},       {",", "comma"},        {".", "period"},
  };
  for (auto [from, to] : kNames) {
    if (k == from) return out + to;
  }
  if (key.size() == 1) return out + k;
  if (k.size() >= 2 && k[0] == 'f' &&
      std::all_of(k.begin() + 1, k.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return out + "F" + k.substr(1);
  }
  return out + key;
}

}  // namespace shell
