// A parsed URL as web browsers read them: parsing (absolute, or relative to a base), the
// normalised text form, the component getters and setters, and the origin. Everything that takes
// a URL from outside (HTTP requests, homeserver addresses, deep links, navigation checks) goes
// through this type so that all of them agree on what a URL means.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url/host.hpp"
#include "base/url/origin.hpp"
#include "base/url/url_error.hpp"

namespace base::url {

struct UrlParser;

class Url {
 public:
  // Parses `input` (UTF-8), resolving it against `base` when it is relative.
  static std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);
  // Parses `base` first, then `input` against it.
  static std::expected<Url, UrlError> parse(std::string_view input, std::string_view base);

  // The whole URL, normalised.
  std::string href() const;
  // Without the fragment.
  std::string href_without_fragment() const;
  // Without user name, password, query and fragment, which may carry secrets (tokens, tickets);
  // the form to put in logs and error messages.
  std::string href_for_log() const;

  // The component getters, each in the form a browser's URL object gives it.
  std::string protocol() const;  // "https:"
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }
  std::string host() const;  // hostname plus ":port" when a port is written
  std::string_view hostname() const { return host_; }
  std::string port() const;  // "" when absent or the default
  std::string_view pathname() const { return path_; }
  std::string search() const;  // "" for no or an empty query, else "?query"
  std::string hash() const;    // "" for no or an empty fragment, else "#fragment"

  // Raw access for checks that must tell "absent" from "empty".
  std::string_view scheme() const { return scheme_; }
  bool is_special() const { return special_ != Special::kNo; }
  bool has_host() const { return has_host_; }
  std::optional<HostKind> host_kind() const {
    return has_host_ ? std::optional<HostKind>(host_kind_) : std::nullopt;
  }
  std::optional<std::uint16_t> port_number() const { return port_; }
  // The written port, else the scheme's default port, if it has one.
  std::optional<std::uint16_t> port_or_default() const;
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }
  bool has_opaque_path() const { return opaque_path_; }
  std::optional<std::string_view> query() const {
    return query_ ? std::optional<std::string_view>(*query_) : std::nullopt;
  }
  std::optional<std::string_view> fragment() const {
    return fragment_ ? std::optional<std::string_view>(*fragment_) : std::nullopt;
  }
  // The path's segments (still percent-encoded); empty for an opaque path.
  std::vector<std::string_view> path_segments() const;

  Origin origin() const;

  // Setters behave as a browser's URL object does; a value that cannot be applied leaves the URL
  // unchanged and says why.
  std::expected<void, UrlError> set_href(std::string_view value);
  std::expected<void, UrlError> set_protocol(std::string_view value);
  std::expected<void, UrlError> set_username(std::string_view value);
  std::expected<void, UrlError> set_password(std::string_view value);
  std::expected<void, UrlError> set_host(std::string_view value);
  std::expected<void, UrlError> set_hostname(std::string_view value);
  std::expected<void, UrlError> set_port(std::string_view value);
  std::expected<void, UrlError> set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  // Sets the query to `value` as is (already encoded), or removes it.
  void set_query(std::optional<std::string_view> value);
  // Appends one path segment; "/", "%" and the like inside `segment` are encoded so that it stays
  // one segment. Fails for a URL with an opaque path, and for "." and "..", which no encoding keeps
  // from meaning a step in the path.
  std::expected<void, UrlError> push_path_segment(std::string_view segment);

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend struct UrlParser;
  enum class Special : std::uint8_t { kNo, kHttp, kHttps, kWs, kWss, kFtp, kFile };

  Url() = default;
  void set_scheme(std::string_view scheme);
  void set_host_value(Host host);
  void clear_host();
  void shorten_path();
  bool cannot_have_credentials_or_port() const;
  enum class Parts : std::uint8_t { kAll, kWithoutFragment, kOriginAndPath };
  void append_serialized(std::string& out, Parts parts) const;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;
  // Each segment written as "/segment"; for an opaque path, the path text itself.
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::optional<std::uint16_t> port_;
  Special special_ = Special::kNo;
  HostKind host_kind_ = HostKind::kEmpty;
  bool has_host_ = false;
  bool opaque_path_ = false;
};

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace base::url
