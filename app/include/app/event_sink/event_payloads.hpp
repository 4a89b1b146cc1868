/*
 * Pairs the core's event names with the C++ types of their payloads, and says how those types map
 * to JSON. The plain structs hold the data, and the Codec specializations further down bind each
 * struct member to its JSON key through a member pointer. for_each_event_payload ties the two
 * sides together by handing a visitor one EventPayload<T> per event, with T as the payload type. A
 * new payload therefore needs its struct, its codec with the extern template line, and a visit
 * call, plus one explicit instantiation in a source file.
 */
#pragma once
// The payloads of the core's notifications as the pages receive them: one record each, written by
// its codec, so that the front end's contract module gives each event's payload its type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/events/event_payload.hpp"
#include "app/events/events.hpp"
#include "base/json/codec.hpp"
#include "base/json/enums.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/dto/contacts.hpp"

namespace app::event_sink {

struct SyncStatePayload {
  matrix_core::SyncStatus status = matrix_core::SyncStatus::Idle;
  // Independent of `status`: the type does not stop an error text from accompanying a status other
  // than Error, or Error from coming without one.
  std::optional<std::string> error;
};
struct RoomIdsPayload {
  std::vector<std::string> room_ids;
};
struct RoomIdPayload {
  std::string room_id;
};
// The main timeline's change when `thread_root_event_id` is null, else the thread's.
struct TimelinePayload {
  std::string room_id;
  // Optional rather than an empty string, so the main timeline and a thread stay distinct without
  // a reserved id value.
  std::optional<std::string> thread_root_event_id;
};
struct UserIdPayload {
  std::string user_id;
};
struct RoomDissolveProgressPayload {
  std::string room_id;
  std::string phase;
  // Both counters start at 0, so code that turns them into a fraction has to handle a `total` of
  // 0.
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
};
struct SessionClearedPayload {
  std::string reason;
};
// How many queued messages could not be recovered; null when that is not known.
struct SendQueueRecoveredPayload {
  // A present 0 differs from null: 0 says that nothing was lost, null that the number is unknown.
  std::optional<std::uint64_t> lost;
};
using events::EventPayload;

// Calls `visit` with the EventPayload of each notification of the core that carries a record.
template <class Visit>
void for_each_event_payload(Visit&& visit) {
  // Each call passes a different type, so the visitor has to be generic or overloaded for all of
  // them. It is called repeatedly as an lvalue and never forwarded, since forwarding could let the
  // first call consume it.
  visit(EventPayload<SyncStatePayload>{events::kSyncState});
  visit(EventPayload<RoomIdsPayload>{events::kRoomsUpdated});
  visit(EventPayload<TimelinePayload>{events::kTimelineUpdated});
  // This record serves three events and UserIdPayload serves two, so the payload type alone does
  // not identify an event; the event constant does.
  visit(EventPayload<RoomIdPayload>{events::kThreadsUpdated});
  visit(EventPayload<RoomIdPayload>{events::kMembersUpdated});
  visit(EventPayload<RoomIdPayload>{events::kRoomCapabilitiesUpdated});
  visit(EventPayload<matrix_core::ContactsUpdatedPayload>{events::kContactsUpdated});
  visit(EventPayload<RoomDissolveProgressPayload>{events::kRoomDissolveProgress});
  visit(EventPayload<UserIdPayload>{events::kSavedPhrasesUpdated});
  visit(EventPayload<UserIdPayload>{events::kFeatureHintsUpdated});
  // No payload type here: a visitor that uses T as a value type needs a separate branch for void.
  visit(EventPayload<void>{events::kUpstreamSessionReauthRequired});
  visit(EventPayload<SessionClearedPayload>{events::kSessionCleared});
  visit(EventPayload<SendQueueRecoveredPayload>{events::kSendQueueRecovered});
}

}  // namespace app::event_sink

namespace base::json {

template <>
struct Codec<matrix_core::SyncStatus> : UnitEnum<matrix_core::SyncStatus> {
  using E = matrix_core::SyncStatus;
  static constexpr std::string_view name = "SyncStatus";
  // Every SyncStatus value used here is paired with its JSON text, such as Offline with "offline".
  // A new enumerator needs its own entry.
  static constexpr std::array texts = {text(E::Idle, "idle"), text(E::Syncing, "syncing"),
                                       text(E::Error, "error"), text(E::Offline, "offline")};
};
// Suppresses implicit instantiation of the base's non-inline members in each including file. One
// source file has to hold the matching explicit instantiation, or linking fails where they are
// used.
extern template struct UnitEnum<matrix_core::SyncStatus>;

template <>
struct Codec<app::event_sink::SyncStatePayload> : Record<app::event_sink::SyncStatePayload> {
  using R = app::event_sink::SyncStatePayload;
  static constexpr std::string_view name = "SyncStatePayload";
  // The key is a separate string from the member pointer, so renaming a C++ member leaves the JSON
  // unchanged, while editing the string changes what the pages receive.
  static constexpr auto fields = Fields{field("status", &R::status), field("error", &R::error)};
};
extern template struct Record<app::event_sink::SyncStatePayload>;

template <>
struct Codec<app::event_sink::RoomIdsPayload> : Record<app::event_sink::RoomIdsPayload> {
  using R = app::event_sink::RoomIdsPayload;
  static constexpr std::string_view name = "RoomIdsPayload";
  static constexpr auto fields = Fields{field("roomIds", &R::room_ids)};
};
extern template struct Record<app::event_sink::RoomIdsPayload>;

template <>
struct Codec<app::event_sink::RoomIdPayload> : Record<app::event_sink::RoomIdPayload> {
  using R = app::event_sink::RoomIdPayload;
  static constexpr std::string_view name = "RoomIdPayload";
  static constexpr auto fields = Fields{field("roomId", &R::room_id)};
};
extern template struct Record<app::event_sink::RoomIdPayload>;

template <>
struct Codec<app::event_sink::TimelinePayload> : Record<app::event_sink::TimelinePayload> {
  using R = app::event_sink::TimelinePayload;
  static constexpr std::string_view name = "TimelinePayload";
  // The keys are camelCase while the members are snake_case: `thread_root_event_id` becomes
  // "threadRootEventId".
  static constexpr auto fields =
      Fields{field("roomId", &R::room_id), field("threadRootEventId", &R::thread_root_event_id)};
};
extern template struct Record<app::event_sink::TimelinePayload>;

template <>
struct Codec<app::event_sink::UserIdPayload> : Record<app::event_sink::UserIdPayload> {
  using R = app::event_sink::UserIdPayload;
  static constexpr std::string_view name = "UserIdPayload";
  static constexpr auto fields = Fields{field("userId", &R::user_id)};
};
extern template struct Record<app::event_sink::UserIdPayload>;

template <>
struct Codec<app::event_sink::RoomDissolveProgressPayload>
    : Record<app::event_sink::RoomDissolveProgressPayload> {
  using R = app::event_sink::RoomDissolveProgressPayload;
  static constexpr std::string_view name = "RoomDissolveProgressPayload";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("phase", &R::phase),
      field("completed", &R::completed),
      field("total", &R::total),
  };
};
extern template struct Record<app::event_sink::RoomDissolveProgressPayload>;

template <>
struct Codec<app::event_sink::SessionClearedPayload>
    : Record<app::event_sink::SessionClearedPayload> {
  using R = app::event_sink::SessionClearedPayload;
  static constexpr std::string_view name = "SessionClearedPayload";
  static constexpr auto fields = Fields{field("reason", &R::reason)};
};
extern template struct Record<app::event_sink::SessionClearedPayload>;

template <>
struct Codec<app::event_sink::SendQueueRecoveredPayload>
    : Record<app::event_sink::SendQueueRecoveredPayload> {
  using R = app::event_sink::SendQueueRecoveredPayload;
  static constexpr std::string_view name = "SendQueueRecoveredPayload";
  static constexpr auto fields = Fields{field("lost", &R::lost)};
};
extern template struct Record<app::event_sink::SendQueueRecoveredPayload>;

}  // namespace base::json
