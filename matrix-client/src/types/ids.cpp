/*
 * Validates Matrix identifiers and splits them into their parts. Each parse function checks the
 * whole text before it fills an object, and returns the first broken rule as an IdError. Ids with
 * a sigil go through split_sigil, which finds the first colon and hands the rest to
 * check_server_name; server names and media URIs use that same check. The object keeps the full
 * text plus the colon's position, from which the accessors cut views that last only as long as the
 * object's text.
 */
#include "mxc/types/ids.hpp"

#include <charconv>

namespace mxc {
namespace {

// Counted in bytes over the whole id, with sigil and server name. The message for TooLong in
// text() repeats the number.
constexpr std::size_t kMaxIdLength = 255;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Letters, digits, '-' and '.', in labels that are never empty: "." and ".." would be path
// segments, not hosts, once the name goes into a URL.
bool valid_dns_name(std::string_view s) {
  if (s.empty() || s.size() > 255) return false;
  if (s.front() == '.' || s.back() == '.' || s.find("..") != std::string_view::npos) return false;
  for (char c : s) {
    if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.') return false;
  }
  return true;
}

bool valid_ipv6_literal(std::string_view s) {
  // "[" 2*45IPv6char "]"; the inside is checked for its characters, not for a full address.
  if (s.size() < 4 || s.front() != '[' || s.back() != ']') return false;
  std::string_view in = s.substr(1, s.size() - 2);
  // The shortest inside is "::", as in "[::]".
  if (in.size() < 2 || in.size() > 45) return false;
  for (char c : in) {
    if (!is_digit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' &&
        c != '.') {
      return false;
    }
  }
  return true;
}

// Takes a host with an optional port, such as "example.org:8448" or "[::1]:8448". The port is
// checked for one to five digits here; its numeric range is looked at in ServerName::port().
std::expected<void, IdError> check_server_name(std::string_view s) {
  if (s.empty()) return std::unexpected(IdError::InvalidServerName);
  std::string_view host = s, port;
  if (s.front() == '[') {
    // The address itself contains colons, so the port is sought only after the closing bracket.
    auto close = s.find(']');
    if (close == std::string_view::npos) return std::unexpected(IdError::InvalidServerName);
    host = s.substr(0, close + 1);
    std::string_view rest = s.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::unexpected(IdError::InvalidServerName);
      port = rest.substr(1);
      if (port.empty()) return std::unexpected(IdError::InvalidPort);
    }
    if (!valid_ipv6_literal(host)) return std::unexpected(IdError::InvalidServerName);
  } else {
    auto colon = s.find(':');
    if (colon != std::string_view::npos) {
      host = s.substr(0, colon);
      port = s.substr(colon + 1);
      // A colon promises a port: "host:" is an error, not a host without one. Hence an empty
      // `port` further down means that there was no colon.
      if (port.empty()) return std::unexpected(IdError::InvalidPort);
    }
    // An IPv4 literal is a subset of the DNS name characters.
    if (!valid_dns_name(host)) return std::unexpected(IdError::InvalidServerName);
  }
  if (!port.empty()) {
    if (port.size() > 5) return std::unexpected(IdError::InvalidPort);
    for (char c : port) {
      // This also catches a second colon: "host:80:1" leaves "80:1" as the port.
      if (!is_digit(c)) return std::unexpected(IdError::InvalidPort);
    }
  }
  return {};
}

// Space, control characters, DEL and bytes from 0x80 up all fail, whether char is signed or not.
bool opaque_char_ok(char c) {
  // Printable ASCII without the colon that would start a server name.
  return c > 0x20 && c < 0x7f;
}

// The position of the first colon in the full id, or npos when the id names no server.
struct Split {
  std::size_t colon;
};

// Checks length and sigil, finds the colon; `server_required` says whether one must be there.
std::expected<Split, IdError> split_sigil(std::string_view s, char sigil, bool server_required) {
  if (s.empty()) return std::unexpected(IdError::Empty);
  if (s.size() > kMaxIdLength) return std::unexpected(IdError::TooLong);
  if (s.front() != sigil) return std::unexpected(IdError::MissingSigil);
  // The first colon ends the local part, and later ones belong to the server name: "@bob:hs:80"
  // splits at 4 and leaves "hs:80".
  auto colon = s.find(':');
  if (colon == std::string_view::npos) {
    if (server_required) return std::unexpected(IdError::MissingColon);
    return Split{std::string_view::npos};
  }
  if (auto ok = check_server_name(s.substr(colon + 1)); !ok) return std::unexpected(ok.error());
  return Split{colon};
}

}  // namespace

std::string_view text(IdError e) {
  switch (e) {
    case IdError::Empty:
      return "identifier is empty";
    case IdError::TooLong:
      return "identifier is longer than 255 bytes";
    case IdError::MissingSigil:
      return "leading sigil is incorrect or missing";
    case IdError::MissingColon:
      return "identifier has no server name (missing `:`)";
    case IdError::InvalidLocalpart:
      return "localpart contains characters that are not allowed";
    case IdError::InvalidServerName:
      return "invalid server name";
    case IdError::InvalidPort:
      return "invalid port in server name";
    case IdError::InvalidOpaqueId:
      return "opaque identifier part is empty or not printable";
    case IdError::InvalidMxcUri:
      return "not an mxc:// URI";
    case IdError::InvalidMediaId:
      return "media id contains characters that are not allowed";
    case IdError::InvalidDeviceId:
      return "device id is empty, too long or not printable";
    case IdError::InvalidCharacters:
      return "identifier contains invalid characters";
  }
  // Reached only by a value outside the enumerators above.
  return "invalid identifier";
}

std::expected<ServerName, IdError> ServerName::parse(std::string_view s) {
  if (auto ok = check_server_name(s); !ok) return std::unexpected(ok.error());
  ServerName n;
  n.value_ = std::string(s);
  return n;
}

// Keeps the brackets of an IPv6 literal: "[::1]:8448" gives "[::1]". Without a port, find()
// returns npos and the whole text is the host.
std::string_view ServerName::host() const {
  std::string_view s = value_;
  if (!s.empty() && s.front() == '[') return s.substr(0, s.find(']') + 1);
  return s.substr(0, s.find(':'));
}

std::optional<std::uint16_t> ServerName::port() const {
  std::string_view h = host();
  // The host spans the whole text when no port was given; otherwise the character after it is the
  // colon, which the next line skips.
  if (h.size() == value_.size()) return std::nullopt;
  std::string_view p = std::string_view(value_).substr(h.size() + 1);
  unsigned v = 0;
  auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
  // Five digits can exceed the range: "70000" gives no port here.
  if (ec != std::errc{} || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

std::string_view SigilId::server_name() const {
  if (colon_ == std::string::npos) return {};
  return std::string_view(value_).substr(colon_ + 1);
}

// The value must not be empty, as substr(1) throws on an empty string. In "@bob:hs" the colon is
// at 4, and the length 4 - 1 = 3 leaves out the sigil: "bob".
std::string_view SigilId::localpart() const {
  std::string_view s = value_;
  return s.substr(1, colon_ == std::string::npos ? std::string_view::npos : colon_ - 1);
}

std::expected<UserId, IdError> UserId::parse(std::string_view s) {
  auto split = split_sigil(s, '@', true);
  if (!split) return std::unexpected(split.error());
  std::string_view local = s.substr(1, split->colon - 1);
  if (local.empty()) return std::unexpected(IdError::InvalidLocalpart);
  for (char c : local) {
    // Historical user ids allow %x21-39 / %x3B-7E.
    if (!(c >= 0x21 && c <= 0x7e) || c == ':') return std::unexpected(IdError::InvalidLocalpart);
  }
  // value_ and colon_ are set together, because server_name() and localpart() use the one as an
  // index into the other.
  UserId id;
  id.value_ = std::string(s);
  id.colon_ = split->colon;
  return id;
}

// True when the local part goes beyond lower-case letters, digits and . _ = - / +, as in
// "@Bob:hs". parse() accepts such ids all the same.
bool UserId::is_historical() const {
  for (char c : localpart()) {
    bool ok = (c >= 'a' && c <= 'z') || is_digit(c) || c == '.' || c == '_' || c == '=' ||
              c == '-' || c == '/' || c == '+';
    if (!ok) return true;
  }
  return false;
}

// Shared by room and event ids, whose server name is optional: "$abc" and "$abc:hs" both parse,
// with "abc" as the opaque part. A colon that is present must still be followed by a valid server
// name.
template <class Id>
std::expected<Id, IdError> SigilId::parse_opaque(std::string_view s, char sigil) {
  // An empty room or event id lacks its sigil like any other text without one.
  if (s.empty()) return std::unexpected(IdError::MissingSigil);
  // Tested before the split, so that a NUL anywhere, even in the server name, is reported as
  // InvalidCharacters.
  if (s.find('\0') != std::string_view::npos) return std::unexpected(IdError::InvalidCharacters);
  auto split = split_sigil(s, sigil, false);
  if (!split) return std::unexpected(split.error());
  std::string_view opaque = s.substr(
      1, split->colon == std::string_view::npos ? std::string_view::npos : split->colon - 1);
  if (opaque.empty()) return std::unexpected(IdError::InvalidOpaqueId);
  for (char c : opaque) {
    if (!opaque_char_ok(c)) return std::unexpected(IdError::InvalidOpaqueId);
  }
  Id id;
  SigilId& base = id;
  base.value_ = std::string(s);
  base.colon_ = split->colon;
  return id;
}

std::expected<RoomId, IdError> RoomId::parse(std::string_view s) {
  return parse_opaque<RoomId>(s, '!');
}

std::expected<EventId, IdError> EventId::parse(std::string_view s) {
  return parse_opaque<EventId>(s, '$');
}

// An alias must name its server. Its local part may hold printable ASCII other than space; a colon
// cannot occur in it, since the split is at the first one.
std::expected<RoomAliasId, IdError> RoomAliasId::parse(std::string_view s) {
  RoomAliasId id;
  auto split = split_sigil(s, '#', true);
  if (!split) return std::unexpected(split.error());
  std::string_view local = s.substr(1, split->colon - 1);
  if (local.empty()) return std::unexpected(IdError::InvalidLocalpart);
  for (char c : local) {
    if (!opaque_char_ok(c)) return std::unexpected(IdError::InvalidLocalpart);
  }
  id.value_ = std::string(s);
  id.colon_ = split->colon;
  return id;
}

// Only a leading '#' selects the alias rules. Other text is judged as a room id, so "abc" and
// empty text both fail with MissingSigil.
std::expected<std::string, IdError> parse_room_or_alias(std::string_view s) {
  if (!s.empty() && s.front() == '#') {
    auto a = RoomAliasId::parse(s);
    if (!a) return std::unexpected(a.error());
    return a->str();
  }
  auto r = RoomId::parse(s);
  if (!r) return std::unexpected(r.error());
  return r->str();
}

std::expected<MxcUri, IdError> MxcUri::parse(std::string_view s) {
  constexpr std::string_view kScheme = "mxc://";
  if (!s.starts_with(kScheme)) return std::unexpected(IdError::InvalidMxcUri);
  std::string_view rest = s.substr(kScheme.size());
  // The first slash ends the server name. A further one falls into the media id, where it is not
  // allowed.
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::unexpected(IdError::InvalidMxcUri);
  std::string_view server = rest.substr(0, slash);
  std::string_view media = rest.substr(slash + 1);
  if (auto ok = check_server_name(server); !ok) return std::unexpected(ok.error());
  if (media.empty()) return std::unexpected(IdError::InvalidMediaId);
  for (char c : media) {
    if (!is_alpha(c) && !is_digit(c) && c != '_' && c != '-') {
      return std::unexpected(IdError::InvalidMediaId);
    }
  }
  MxcUri u;
  u.value_ = std::string(s);
  u.server_ = std::string(server);
  u.media_id_ = std::string(media);
  return u;
}

// A device id has neither sigil nor server name, so a colon is an ordinary character here. Empty
// and overlong text share one error.
std::expected<DeviceId, IdError> DeviceId::parse(std::string_view s) {
  if (s.empty() || s.size() > kMaxIdLength) return std::unexpected(IdError::InvalidDeviceId);
  for (char c : s) {
    if (!opaque_char_ok(c)) return std::unexpected(IdError::InvalidDeviceId);
  }
  DeviceId d;
  d.value_ = std::string(s);
  return d;
}

}  // namespace mxc
