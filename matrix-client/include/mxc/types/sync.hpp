// The /v3/sync response as the client reads it: rooms by membership with their state, timeline,
// ephemeral and account data events and unread counts (also per thread), global account data,
// to-device events, device lists and the next batch token. Events stay raw JSON.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/unread_counts.hpp"

namespace mxc {

struct EventList {
  std::vector<Event> events;
};

struct Timeline {
  std::vector<Event> events;
  bool limited = false;
  std::optional<std::string> prev_batch;
};

struct RoomSummary {
  std::optional<std::vector<std::string>> heroes;
  std::optional<std::uint64_t> joined_member_count;
  std::optional<std::uint64_t> invited_member_count;
};

struct JoinedRoom {
  RoomSummary summary;
  EventList state;
  Timeline timeline;
  EventList ephemeral;
  EventList account_data;
  // Absent when the server left the counts out (nothing changed).
  std::optional<UnreadCounts> unread_notifications;
  std::map<std::string, UnreadCounts> unread_thread_notifications;
};

struct InvitedRoom {
  EventList invite_state;
};

struct KnockedRoom {
  EventList knock_state;
};

struct LeftRoom {
  EventList state;
  Timeline timeline;
  EventList account_data;
};

struct SyncRooms {
  std::map<std::string, JoinedRoom> join;
  std::map<std::string, InvitedRoom> invite;
  std::map<std::string, LeftRoom> leave;
  std::map<std::string, KnockedRoom> knock;
};

struct DeviceLists {
  std::vector<std::string> changed;
  std::vector<std::string> left;
};

// What reading a response left out, so that one bad part costs only itself: events that could
// not be read, rooms whose ids fail the room id grammar or whose JSON could not be read, member
// events and heroes whose user ids fail theirs, and fields of the response outside the rooms
// that could not be read. Not part of the JSON.
struct SyncDropped {
  // Notes kept at most: a response can leave out any number of rooms.
  static constexpr std::size_t kMaxNotes = 16;

  std::size_t events = 0;
  std::size_t rooms = 0;
  std::size_t fields = 0;
  // Why the first of them was left out.
  std::optional<std::string> first_reason;
  // Which rooms and fields were left out and why, one line each (ids and reasons shortened),
  // for the first kMaxNotes of them.
  std::vector<std::string> notes;
  bool empty() const { return events == 0 && rooms == 0 && fields == 0; }
};

struct SyncResponse {
  std::string next_batch;
  SyncRooms rooms;
  EventList account_data;
  EventList presence;
  EventList to_device;
  DeviceLists device_lists;
  std::map<std::string, std::uint64_t> device_one_time_keys_count;
  std::optional<std::vector<std::string>> device_unused_fallback_key_types;
  SyncDropped dropped;
};

// Why an event from the server is left out (it could not be read, or a member event's state key
// is no user id); none for an event to keep.
std::optional<std::string> why_unusable(const Event& e);
// Why a room event (of a room's state or timeline) is left out for its size: its JSON, without the
// server's `unsigned` data, is larger than kMaxEventBytes. None for an event within the limit or
// one not read from text.
std::optional<std::string> why_too_large(const Event& e);

// Reads a /sync body; the error text carries the position. Each room and each field outside
// the rooms is read on its own: one that cannot be used (of the wrong shape, holding text the
// strict reader refuses or nesting past the depth limit, or a room under an id that is no room
// id) is left out and counted in `dropped`, and the rest is read. Only a body that is not JSON,
// is no object or has no string `next_batch` fails.
std::expected<SyncResponse, base::json::Error> parse_sync_response(std::string_view body);

}  // namespace mxc

namespace base::json {

template <>
struct Codec<mxc::EventList> : Record<mxc::EventList> {
  using R = mxc::EventList;
  static constexpr std::string_view name = "EventList";
  static constexpr auto fields = base::json::Fields{field("events", &R::events, defaulted)};
};
extern template struct Record<mxc::EventList>;

template <>
struct Codec<mxc::Timeline> : Record<mxc::Timeline> {
  using R = mxc::Timeline;
  static constexpr std::string_view name = "Timeline";
  static constexpr auto fields = base::json::Fields{
      field("events", &R::events, defaulted),
      field("limited", &R::limited, defaulted | lenient | omit_when_false),
      field("prev_batch", &R::prev_batch, omit_when_absent | lenient),
  };
};
extern template struct Record<mxc::Timeline>;

template <>
struct Codec<mxc::RoomSummary> : Record<mxc::RoomSummary> {
  using R = mxc::RoomSummary;
  static constexpr std::string_view name = "RoomSummary";
  static constexpr auto fields = base::json::Fields{
      field("m.heroes", &R::heroes, omit_when_absent | lenient),
      field("m.joined_member_count", &R::joined_member_count, omit_when_absent | lenient),
      field("m.invited_member_count", &R::invited_member_count, omit_when_absent | lenient),
  };
};
extern template struct Record<mxc::RoomSummary>;

template <>
struct Codec<mxc::JoinedRoom> : Record<mxc::JoinedRoom> {
  using R = mxc::JoinedRoom;
  static constexpr std::string_view name = "JoinedRoom";
  static constexpr auto fields = base::json::Fields{
      field("summary", &R::summary, defaulted),
      field("state", &R::state, defaulted),
      field("timeline", &R::timeline, defaulted),
      field("ephemeral", &R::ephemeral, defaulted),
      field("account_data", &R::account_data, defaulted),
      field("unread_notifications", &R::unread_notifications, omit_when_absent | lenient),
      field("unread_thread_notifications", &R::unread_thread_notifications,
            defaulted | omit_when_empty | lenient),
  };
};
extern template struct Record<mxc::JoinedRoom>;

template <>
struct Codec<mxc::InvitedRoom> : Record<mxc::InvitedRoom> {
  using R = mxc::InvitedRoom;
  static constexpr std::string_view name = "InvitedRoom";
  static constexpr auto fields =
      base::json::Fields{field("invite_state", &R::invite_state, defaulted)};
};
extern template struct Record<mxc::InvitedRoom>;

template <>
struct Codec<mxc::KnockedRoom> : Record<mxc::KnockedRoom> {
  using R = mxc::KnockedRoom;
  static constexpr std::string_view name = "KnockedRoom";
  static constexpr auto fields =
      base::json::Fields{field("knock_state", &R::knock_state, defaulted)};
};
extern template struct Record<mxc::KnockedRoom>;

template <>
struct Codec<mxc::LeftRoom> : Record<mxc::LeftRoom> {
  using R = mxc::LeftRoom;
  static constexpr std::string_view name = "LeftRoom";
  static constexpr auto fields = base::json::Fields{
      field("state", &R::state, defaulted),
      field("timeline", &R::timeline, defaulted),
      field("account_data", &R::account_data, defaulted),
  };
};
extern template struct Record<mxc::LeftRoom>;

template <>
struct Codec<mxc::SyncRooms> : Record<mxc::SyncRooms> {
  using R = mxc::SyncRooms;
  static constexpr std::string_view name = "Rooms";
  static constexpr auto fields = base::json::Fields{
      field("join", &R::join, defaulted | omit_when_empty),
      field("invite", &R::invite, defaulted | omit_when_empty),
      field("leave", &R::leave, defaulted | omit_when_empty),
      field("knock", &R::knock, defaulted | omit_when_empty),
  };
};
extern template struct Record<mxc::SyncRooms>;

template <>
struct Codec<mxc::DeviceLists> : Record<mxc::DeviceLists> {
  using R = mxc::DeviceLists;
  static constexpr std::string_view name = "DeviceLists";
  static constexpr auto fields = base::json::Fields{
      field("changed", &R::changed, defaulted | omit_when_empty),
      field("left", &R::left, defaulted | omit_when_empty),
  };
};
extern template struct Record<mxc::DeviceLists>;

template <>
struct Codec<mxc::SyncResponse> : Record<mxc::SyncResponse> {
  using R = mxc::SyncResponse;
  static constexpr std::string_view name = "SyncResponse";
  static constexpr auto fields = base::json::Fields{
      field("next_batch", &R::next_batch),
      field("rooms", &R::rooms, defaulted),
      field("account_data", &R::account_data, defaulted),
      field("presence", &R::presence, defaulted),
      field("to_device", &R::to_device, defaulted),
      field("device_lists", &R::device_lists, defaulted),
      field("device_one_time_keys_count", &R::device_one_time_keys_count,
            defaulted | omit_when_empty | lenient),
      field("device_unused_fallback_key_types", &R::device_unused_fallback_key_types,
            omit_when_absent | lenient),
  };
};
extern template struct Record<mxc::SyncResponse>;

}  // namespace base::json
