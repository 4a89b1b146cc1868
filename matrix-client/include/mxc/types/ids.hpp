// Matrix identifiers (user, room, event, room alias, server name, mxc URI, device), each parsed
// once against its grammar so that code holding one never has to re-check it before putting it
// into a URL path or a store key.
#pragma once

#include <compare>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mxc {

// Why an identifier was refused; text() gives the display text.
enum class IdError {
  Empty,
  TooLong,
  MissingSigil,
  MissingColon,
  InvalidLocalpart,
  InvalidServerName,
  InvalidPort,
  InvalidOpaqueId,
  InvalidMxcUri,
  InvalidMediaId,
  InvalidDeviceId,
  InvalidCharacters,
};

std::string_view text(IdError e);

// "example.org", "example.org:8448", "1.2.3.4", "[::1]:8448".
class ServerName {
 public:
  static std::expected<ServerName, IdError> parse(std::string_view s);
  const std::string& str() const { return value_; }
  // The host part without the port.
  std::string_view host() const;
  std::optional<std::uint16_t> port() const;
  friend auto operator<=>(const ServerName&, const ServerName&) = default;

 private:
  std::string value_;
};

// Common shape of the sigil identifiers: the full text, and the position of the colon before
// the server name (npos when the identifier has none, as room ids of room version 12).
class SigilId {
 public:
  const std::string& str() const { return value_; }
  operator std::string_view() const { return value_; }
  // The server name part; empty for identifiers without one.
  std::string_view server_name() const;
  // The part between the sigil and the colon (or the end).
  std::string_view localpart() const;
  friend auto operator<=>(const SigilId&, const SigilId&) = default;

 protected:
  // Room and event ids, which differ only in their sigil: the sigil, an opaque part of
  // printable characters, and a server name where the room version has one.
  template <class Id>
  static std::expected<Id, IdError> parse_opaque(std::string_view s, char sigil);

  std::string value_;
  std::size_t colon_ = std::string::npos;
};

// "@alice:example.org". Historical localparts (any printable ASCII but ':') are accepted, as
// servers still carry such users; is_historical() tells them apart.
class UserId : public SigilId {
 public:
  static std::expected<UserId, IdError> parse(std::string_view s);
  bool is_historical() const;
  friend auto operator<=>(const UserId&, const UserId&) = default;
};

// "!opaque:example.org", or "!opaque" in room version 12.
class RoomId : public SigilId {
 public:
  static std::expected<RoomId, IdError> parse(std::string_view s);
  friend auto operator<=>(const RoomId&, const RoomId&) = default;
};

// "$opaque" (room versions 3 and later) or "$opaque:example.org" (older versions).
class EventId : public SigilId {
 public:
  static std::expected<EventId, IdError> parse(std::string_view s);
  friend auto operator<=>(const EventId&, const EventId&) = default;
};

// "#room:example.org".
class RoomAliasId : public SigilId {
 public:
  static std::expected<RoomAliasId, IdError> parse(std::string_view s);
  friend auto operator<=>(const RoomAliasId&, const RoomAliasId&) = default;
};

// Either a room id or an alias, as join and the directory take them.
std::expected<std::string, IdError> parse_room_or_alias(std::string_view s);

// "mxc://example.org/abcDEF_123".
class MxcUri {
 public:
  static std::expected<MxcUri, IdError> parse(std::string_view s);
  const std::string& str() const { return value_; }
  const std::string& server_name() const { return server_; }
  const std::string& media_id() const { return media_id_; }
  friend auto operator<=>(const MxcUri&, const MxcUri&) = default;

 private:
  std::string value_, server_, media_id_;
};

// A device id: opaque to clients, but never empty, never longer than 255 bytes and free of
// control characters, since it names store folders and goes into URL paths.
class DeviceId {
 public:
  static std::expected<DeviceId, IdError> parse(std::string_view s);
  const std::string& str() const { return value_; }
  operator std::string_view() const { return value_; }
  friend auto operator<=>(const DeviceId&, const DeviceId&) = default;

 private:
  std::string value_;
};

}  // namespace mxc
