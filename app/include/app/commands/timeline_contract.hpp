#pragma once
// The typed contract of the room timeline's commands: each command's request record (its
// argument keys in the order of the contract) and result type.

#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/read_model/read_model.hpp"

namespace app::commands::timeline_contract {

struct RoomRequest {
  std::string room_id;
};
struct TypingNoticeRequest {
  std::string room_id;
  bool typing = false;
};
struct ThreadRequest {
  std::string room_id;
  std::string thread_root_event_id;
};

inline constexpr ipc::TypedCommand<RoomRequest, std::optional<matrix_core::RoomSummary>> kGetRoom{
    "matrix_get_room"};
inline constexpr ipc::TypedCommand<RoomRequest, std::vector<matrix_core::store::MemberReadReceipt>>
    kGetRoomReadReceipts{"matrix_get_room_read_receipts"};
inline constexpr ipc::TypedCommand<RoomRequest, std::vector<std::string>> kGetRoomTypingUsers{
    "matrix_get_room_typing_users"};
inline constexpr ipc::TypedCommand<TypingNoticeRequest, void> kSendTypingNotice{
    "matrix_send_typing_notice"};
// True when the read marker moved.
inline constexpr ipc::TypedCommand<RoomRequest, bool> kMarkRoomTimelineRead{
    "matrix_mark_room_timeline_read"};
inline constexpr ipc::TypedCommand<RoomRequest, bool> kMarkRoomAndThreadsRead{
    "matrix_mark_room_and_threads_read"};
inline constexpr ipc::TypedCommand<ThreadRequest, bool> kMarkThreadTimelineRead{
    "matrix_mark_thread_timeline_read"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kGetRoom);
  visit(kGetRoomReadReceipts);
  visit(kGetRoomTypingUsers);
  visit(kMarkRoomAndThreadsRead);
  visit(kMarkRoomTimelineRead);
  visit(kMarkThreadTimelineRead);
  visit(kSendTypingNotice);
}

}  // namespace app::commands::timeline_contract

namespace base::json {

template <>
struct Codec<app::commands::timeline_contract::RoomRequest>
    : Record<app::commands::timeline_contract::RoomRequest> {
  using R = app::commands::timeline_contract::RoomRequest;
  static constexpr std::string_view name = "RoomRequest";
  static constexpr auto fields = Fields{field("roomId", &R::room_id)};
};
extern template struct Record<app::commands::timeline_contract::RoomRequest>;

template <>
struct Codec<app::commands::timeline_contract::TypingNoticeRequest>
    : Record<app::commands::timeline_contract::TypingNoticeRequest> {
  using R = app::commands::timeline_contract::TypingNoticeRequest;
  static constexpr std::string_view name = "TypingNoticeRequest";
  static constexpr auto fields = Fields{field("roomId", &R::room_id), field("typing", &R::typing)};
};
extern template struct Record<app::commands::timeline_contract::TypingNoticeRequest>;

template <>
struct Codec<app::commands::timeline_contract::ThreadRequest>
    : Record<app::commands::timeline_contract::ThreadRequest> {
  using R = app::commands::timeline_contract::ThreadRequest;
  static constexpr std::string_view name = "ThreadRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
  };
};
extern template struct Record<app::commands::timeline_contract::ThreadRequest>;

// A member's read receipt; "ts" is null when the homeserver gave no time.
template <>
struct Codec<matrix_core::store::MemberReadReceipt>
    : Record<matrix_core::store::MemberReadReceipt> {
  using R = matrix_core::store::MemberReadReceipt;
  static constexpr std::string_view name = "MemberReadReceipt";
  static constexpr auto fields = Fields{
      field("userId", &R::user_id),
      field("eventId", &R::event_id),
      field("ts", &R::ts),
  };
};
extern template struct Record<matrix_core::store::MemberReadReceipt>;

}  // namespace base::json
