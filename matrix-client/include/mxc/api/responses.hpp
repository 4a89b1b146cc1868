// The answers of the endpoints whose fields the client reads, as typed records: whoami,
// createRoom, join, room aliases, /members, devices, profiles, media upload, event sends and
// filter uploads. Unknown fields are ignored; a required field that is missing or of the wrong
// type makes the answer unreadable, while descriptive optional fields of the wrong type read as
// absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "mxc/types/event.hpp"

namespace mxc::api {

// GET /account/whoami.
struct WhoAmI {
  std::string user_id;
  // Absent both when the server leaves it out and when it sends something other than a string, so
  // a caller cannot tell the two apart.
  std::optional<std::string> device_id;
  // False is also what a missing or non-boolean value reads as, so it does not prove that the
  // server said so.
  bool is_guest = false;
  // Compares member by member; an absent device_id differs from an empty one.
  friend bool operator==(const WhoAmI&, const WhoAmI&) = default;
};

// POST /createRoom, POST /join/{roomIdOrAlias}, POST /rooms/{roomId}/join.
struct RoomIdResponse {
  // After a join by alias, this is where the caller learns the id of the room.
  std::string room_id;
};

// PUT /rooms/{roomId}/send/..., /state/..., /redact/....
struct EventIdResponse {
  std::string event_id;
};

// POST /user/{userId}/filter.
struct FilterResponse {
  std::string filter_id;
};

// GET /directory/room/{roomAlias}.
struct RoomAliasResponse {
  std::string room_id;
  // Empty when the answer has no list or one of the wrong type; the alias still resolves through
  // room_id.
  std::vector<std::string> servers;
};

// GET /rooms/{roomId}/members.
struct MembersResponse {
  std::vector<Event> chunk;
};

// One entry of GET /devices (and GET /devices/{deviceId}).
struct Device {
  std::string device_id;
  std::optional<std::string> display_name;
  std::optional<std::string> last_seen_ip;
  std::optional<std::uint64_t> last_seen_ts;
  friend bool operator==(const Device&, const Device&) = default;
};

struct DevicesResponse {
  std::vector<Device> devices;
};

// GET /profile/{userId}.
struct Profile {
  // Both members may be absent at once: a user who has set neither still has a readable profile.
  std::optional<std::string> displayname;
  std::optional<std::string> avatar_url;
  friend bool operator==(const Profile&, const Profile&) = default;
};

// POST /media/v3/upload.
struct MediaUpload {
  // Held as plain text; its form is not checked here.
  std::string content_uri;
};

}  // namespace mxc::api

namespace base::json {

// The specialization has to be declared before anything uses the codec of this type. A member
// added to the struct is neither read nor written until it also has an entry in `fields`.
template <>
struct Codec<mxc::api::WhoAmI> : Record<mxc::api::WhoAmI> {
  using R = mxc::api::WhoAmI;
  static constexpr std::string_view name = "WhoAmIResponse";
  // For example, {"user_id":"@a:b","device_id":7} gives user_id "@a:b", no device_id and is_guest
  // false, while {"device_id":"D"} fails because user_id carries no flag.
  static constexpr auto fields = base::json::Fields{
      field("user_id", &R::user_id),
      field("device_id", &R::device_id, omit_when_absent | lenient),
      field("is_guest", &R::is_guest, defaulted | omit_when_false | lenient),
  };
};
// Keeps each including source file from instantiating the record's members again; exactly one
// source file must hold the matching explicit instantiation, or linking fails.
extern template struct Record<mxc::api::WhoAmI>;

template <>
struct Codec<mxc::api::RoomIdResponse> : Record<mxc::api::RoomIdResponse> {
  using R = mxc::api::RoomIdResponse;
  static constexpr std::string_view name = "RoomIdResponse";
  static constexpr auto fields = base::json::Fields{field("room_id", &R::room_id)};
};
extern template struct Record<mxc::api::RoomIdResponse>;

template <>
struct Codec<mxc::api::EventIdResponse> : Record<mxc::api::EventIdResponse> {
  using R = mxc::api::EventIdResponse;
  static constexpr std::string_view name = "EventIdResponse";
  static constexpr auto fields = base::json::Fields{field("event_id", &R::event_id)};
};
extern template struct Record<mxc::api::EventIdResponse>;

template <>
struct Codec<mxc::api::FilterResponse> : Record<mxc::api::FilterResponse> {
  using R = mxc::api::FilterResponse;
  static constexpr std::string_view name = "FilterResponse";
  static constexpr auto fields = base::json::Fields{field("filter_id", &R::filter_id)};
};
extern template struct Record<mxc::api::FilterResponse>;

template <>
struct Codec<mxc::api::RoomAliasResponse> : Record<mxc::api::RoomAliasResponse> {
  using R = mxc::api::RoomAliasResponse;
  static constexpr std::string_view name = "RoomAliasResponse";
  // An answer with only room_id is readable, but one with only servers is not.
  static constexpr auto fields = base::json::Fields{
      field("room_id", &R::room_id),
      field("servers", &R::servers, defaulted | lenient),
  };
};
extern template struct Record<mxc::api::RoomAliasResponse>;

template <>
struct Codec<mxc::api::MembersResponse> : Record<mxc::api::MembersResponse> {
  using R = mxc::api::MembersResponse;
  static constexpr std::string_view name = "MembersResponse";
  // Defaulted but not lenient: a missing chunk reads as an empty list, while a chunk of the wrong
  // type fails the whole answer. In MessagesResponse the same key is required.
  static constexpr auto fields = base::json::Fields{field("chunk", &R::chunk, defaulted)};
};
extern template struct Record<mxc::api::MembersResponse>;

// Stands before the codec of DevicesResponse, whose list elements are read through this one.
template <>
struct Codec<mxc::api::Device> : Record<mxc::api::Device> {
  using R = mxc::api::Device;
  static constexpr std::string_view name = "Device";
  // Only device_id identifies the entry, so it alone is required; a last_seen_ts sent as text,
  // say, costs that one value and not the device.
  static constexpr auto fields = base::json::Fields{
      field("device_id", &R::device_id),
      field("display_name", &R::display_name, omit_when_absent | lenient),
      field("last_seen_ip", &R::last_seen_ip, omit_when_absent | lenient),
      field("last_seen_ts", &R::last_seen_ts, omit_when_absent | lenient),
  };
};
extern template struct Record<mxc::api::Device>;

template <>
struct Codec<mxc::api::DevicesResponse> : Record<mxc::api::DevicesResponse> {
  using R = mxc::api::DevicesResponse;
  static constexpr std::string_view name = "DevicesResponse";
  // Without the key the list is empty; a value that is not a list is an error, since lenient is
  // not set.
  static constexpr auto fields = base::json::Fields{field("devices", &R::devices, defaulted)};
};
extern template struct Record<mxc::api::DevicesResponse>;

template <>
struct Codec<mxc::api::Profile> : Record<mxc::api::Profile> {
  using R = mxc::api::Profile;
  static constexpr std::string_view name = "Profile";
  // With no required field, {} reads as a profile with nothing set.
  static constexpr auto fields = base::json::Fields{
      field("displayname", &R::displayname, omit_when_absent | lenient),
      field("avatar_url", &R::avatar_url, omit_when_absent | lenient),
  };
};
extern template struct Record<mxc::api::Profile>;

template <>
struct Codec<mxc::api::MediaUpload> : Record<mxc::api::MediaUpload> {
  using R = mxc::api::MediaUpload;
  static constexpr std::string_view name = "MediaUploadResponse";
  // Required, since an upload answer without the URI would leave the caller no way to refer to the
  // media.
  static constexpr auto fields = base::json::Fields{field("content_uri", &R::content_uri)};
};
extern template struct Record<mxc::api::MediaUpload>;

}  // namespace base::json
