/*
 * Small helpers for URLs and key names. The origin functions reduce a page's address to a
 * comparable string, and app_origin and app_page_url build the addresses of the application's own
 * pages in the same form. to_gtk_accelerator translates shortcuts such as "Ctrl+Shift+K" into
 * GTK's "<Control><Shift>k".
 */
#include "shell/api/url_util.hpp"

#include <algorithm>
#include <vector>

#include "base/url/url.hpp"

namespace shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view url) {
  auto parsed = base::url::Url::parse(url);
  if (!parsed) return std::nullopt;
  return std::string(parsed->scheme());
}

std::string normalise_origin(std::string_view url) {
  auto parsed = base::url::Url::parse(url);
  if (!parsed) return "null";
  base::url::Origin origin = parsed->origin();
  if (!origin.is_opaque()) return origin.serialize();
  // Custom schemes registered with WebKit (the app's own, previews) have an origin there, though
  // URLs of non-special schemes have none on the web; file: URLs and hostless ones stay opaque.
  if (parsed->is_special() || !parsed->has_host() || parsed->hostname().empty() ||
      parsed->scheme() == "blob") {
    return "null";
  }
  std::string out = std::string(parsed->scheme()) + "://" + lower(parsed->hostname());
  if (auto port = parsed->port_number()) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

std::string app_origin(std::string_view scheme) {
  return lower(scheme) + "://localhost";
}

// Leading slashes are dropped, so "index.html" and "/index.html" give the same URL.
std::string app_page_url(std::string_view scheme, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return app_origin(scheme) + "/" + std::string(path);
}

// Returns nullopt for an unknown modifier or a missing key. Every part but the last must be a
// modifier.
std::optional<std::string> to_gtk_accelerator(std::string_view accelerator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= accelerator.size()) {
    auto plus = accelerator.find('+', start);
    // A plus sign at the very end, right after a separator, is the key itself rather than another
    // separator.
    if (plus == start && plus + 1 == accelerator.size()) {
      parts.emplace_back("+");  // "Ctrl++"
      break;
    }
    parts.emplace_back(accelerator.substr(start, plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // "Ctrl+" and the empty string both end in an empty part, so they name no key.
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
  // Single characters go out in lower case: "Ctrl+K" gives "<Control>k".
  if (key.size() == 1) return out + k;
  if (k.size() >= 2 && k[0] == 'f' &&
      std::all_of(k.begin() + 1, k.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return out + "F" + k.substr(1);
  }
  // Other names pass through in the caller's spelling, without a check that GTK knows them.
  return out + key;
}

}  // namespace shell
