/*
 * Invites people to a meeting in two stages: a chat message in each invitee's direct room, then,
 * when an expiry is given, an encrypted to-device invitation. The chat deliveries run side by
 * side, and each waits for its invitee to join before it sends. Their logged failures do not reach
 * the caller, while a failed to-device send does. The entry point that takes plain user ids
 * generates the call ids and passes no expiry, so it sends chat messages only. The last step
 * confirms that the active account is still the one the work began with.
 */
#include "matrix_core/client/meeting_invitation_facade/personal_invitations.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <utility>

#include "base/crypto/uuid.hpp"
#include "base/log/log.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/client/message_facade/message_facade.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "matrix_core/dto/timeline_content.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/ids.hpp"
#include "to_device.hpp"

namespace matrix_core::meeting_invitation {
namespace {

constexpr std::string_view kLog = "matrix_core::client::meeting_invitation_facade";

// An invitee whose direct chat is open and who has not had the message yet.
struct Delivery {
  std::string user_id;
  std::string room_id;
};

// Whether the invitee's member entry in the locally stored state of the room says joined. No
// request is made.
base::Task<bool> joined_locally(mxc::Client& client, const Delivery& delivery) {
  auto room = mxc::RoomId::parse(delivery.room_id);
  auto user = mxc::UserId::parse(delivery.user_id);
  // An id that does not parse gives the same answer as an invitee who has not joined, so a polling
  // caller needs no separate error path.
  if (!room || !user) co_return false;
  auto read = client.stored_state_event(std::move(*room), "m.room.member", delivery.user_id);
  auto member = co_await std::move(read);
  // Two layers can be empty: the read itself may fail, or it may succeed and find no member entry.
  // Both count as not joined.
  if (!member || !*member) co_return false;
  const base::json::Value* membership = (*member)->content().find("membership");
  // The value must be a string equal to "join"; "invite", "leave" or a value of another type gives
  // false.
  co_return membership && membership->as_string() && *membership->as_string() == "join";
}

// The delivery and the strings are taken by reference, so the caller must keep them alive until
// this task is done; deliver_direct_message does so by awaiting it in the frame that owns them. A
// failed send is only logged, which leaves the other invitees' deliveries running.
base::Task<void> send_direct_message(MatrixCore core, const Delivery& delivery, const std::string& code,
                                     const std::string& join_url) {
  auto send = client::send_text_message(std::move(core), delivery.room_id,
                                        invitation_message(code, join_url, {delivery.user_id}));
  if (auto sent = co_await std::move(send); !sent) {
    base::log::warn(kLog, "failed to send direct-room Meeting invitation",
                    {{"error", sent.error().display()},
                     {"user_id", delivery.user_id},
                     {"direct_room_id", delivery.room_id}});
  }
}

// One invitee's chat message: the direct chat opened (starts are serialised by the direct chat
// lock), then a wait on the core's clock, polling the local state at most once a second, until
// the invitee has joined or a minute has passed since the chat was opened; the message goes as
// soon as the join is seen. A room this device does not hold is not waited for.
base::Task<void> deliver_direct_message(MatrixCore core, std::shared_ptr<mxc::Client> client,
                                        std::string user_id, std::string code,
                                        std::string join_url) {
  if (auto user = mxc::UserId::parse(user_id); !user) {
    base::log::warn(kLog, "skipping invalid Meeting invitee user id",
                    {{"error", std::string(mxc::text(user.error()))}, {"user_id", user_id}});
    co_return;
  }
  auto start = rooms_people::start_direct_chat(core, user_id);
  auto room = co_await std::move(start);
  if (!room) {
    base::log::warn(kLog, "failed to start direct chat for Meeting invitation",
                    {{"error", room.error().display()}, {"user_id", user_id}});
    co_return;
  }
  // Both strings are moved in here, so from now on the ids are read from this object alone. It
  // stays in the frame while the tasks below refer to it.
  const Delivery delivery{std::move(user_id), std::move(*room)};
  auto room_id = mxc::RoomId::parse(delivery.room_id);
  const bool known = room_id && client->room(*room_id).has_value();
  base::Clock& clock = core.clock();
  // The wait is counted from here, after the chat is open, so time spent queueing for the direct
  // chat lock does not shorten it. The monotonic clock keeps it independent of changes to the wall
  // clock.
  const auto deadline = clock.monotonic_now() + kDirectJoinWait;
  // The condition does not change inside the loop, which is left by the return or the break. For a
  // room the client does not hold, the loop is skipped and control goes to the warning below
  // without a send.
  while (known) {
    auto check = joined_locally(*client, delivery);
    if (co_await std::move(check)) {
      auto send = send_direct_message(core, delivery, code, join_url);
      co_await std::move(send);
      co_return;
    }
    const auto now = clock.monotonic_now();
    // The deadline is tested after the join check, so a join during the last pause is still seen.
    // With a wait of a minute and 59.4 seconds gone, the pause ends at 60 and not at 60.4, and one
    // final check runs before the loop breaks.
    if (now >= deadline) break;
    auto pause = clock.sleep_until(std::min(deadline, now + std::chrono::seconds(1)));
    co_await std::move(pause);
  }
  base::log::warn(kLog, "Meeting invitation recipient did not join direct room before timeout",
                  {{"user_id", delivery.user_id}, {"direct_room_id", delivery.room_id}});
}

// The deliveries from `from` on, polled together inside the calling task: each one runs
// alongside the group of those after it, and the group ends when every one of them has.
base::Task<void> all_deliveries(std::vector<base::Task<void>>& deliveries, std::size_t from) {
  // With three deliveries, the call from 0 pairs delivery 0 with the call from 1, which pairs
  // delivery 1 with the call from 2, which awaits delivery 2 directly. An empty list ends here at
  // once. The vector is held by reference, so it must outlive the outermost call.
  if (from >= deliveries.size()) co_return;
  if (from + 1 == deliveries.size()) {
    co_await std::move(deliveries[from]);
    co_return;
  }
  // Named first (see "Coroutines and GCC 12" in docs/conventions.md).
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto group = asio::experimental::make_parallel_group(
      asio::co_spawn(executor, std::move(deliveries[from]), asio::experimental::deferred),
      asio::co_spawn(executor, all_deliveries(deliveries, from + 1), asio::experimental::deferred));
  auto waiting = group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  co_await std::move(waiting);
}

// Every invitee's delivery, all at once, each with its own wait; done when all are.
base::Task<void> deliver_direct_messages(MatrixCore core, std::shared_ptr<mxc::Client> client,
                                         const std::vector<MeetingCall>& invitees,
                                         const std::string& code, const std::string& join_url) {
  std::vector<base::Task<void>> deliveries;
  deliveries.reserve(invitees.size());
  for (const auto& invitee : invitees) {
    deliveries.push_back(deliver_direct_message(core, client, invitee.user_id, code, join_url));
  }
  auto all = all_deliveries(deliveries, 0);
  co_await std::move(all);
}

}  // namespace

TextMessageContentDto invitation_message(const std::string& code, const std::string& join_url,
                                         std::vector<std::string> mentions) {
  TextMessageContentDto content;
  content.body = "视频会议邀请\n会议号：" + code + "\n" + join_url;
  content.markdown = true;
  content.mentions = MessageMentionsDto{std::move(mentions), false};
  content.meeting = MeetingInviteDto{1, code, join_url};
  return content;
}

base::Task<CoreResult<void>> send_meeting_invitation_to_users(MatrixCore core, std::vector<std::string> user_ids,
                                                              std::string code, std::string join_url) {
  std::vector<MeetingCall> invitees;
  for (auto& user_id : user_ids) {
    auto id = base::crypto::Uuid::generate();
    // A failure here ends the whole call before any message has gone out, as sending starts only
    // once each invitee has an id.
    if (!id) co_return std::unexpected(CoreError::other("generate Meeting invitation id"));
    invitees.push_back({id->to_string(), std::move(user_id)});
  }
  auto send = send_meeting_invitation_to_users_with_call_ids(std::move(core), std::nullopt, std::move(invitees),
                                                             std::move(code), std::move(join_url));
  co_return co_await std::move(send);
}

base::Task<CoreResult<void>> send_meeting_invitation_to_users_with_call_ids(
    MatrixCore core, std::optional<std::uint64_t> expiry_seconds, std::vector<MeetingCall> invitees,
    std::string code, std::string join_url) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  // The invitees, code and link are lent by reference and read again below for the to-device
  // stage, so they must not be moved from here.
  auto deliver = deliver_direct_messages(core, active->client, invitees, code, join_url);
  co_await std::move(deliver);
  // Starts as success and stays so when no expiry is given or no invitee id parses.
  CoreResult<void> rung;
  if (expiry_seconds) {
    auto name = detail::read_caller_name(*active->client);
    const std::string caller = co_await std::move(name);
    std::vector<std::pair<mxc::UserId, MeetingInvitationToDeviceContent>> invitations;
    for (const auto& invitee : invitees) {
      auto user = mxc::UserId::parse(invitee.user_id);
      if (!user) {
        base::log::warn(kLog, "skipping invalid Meeting invitee user id in notification",
                        {{"error", std::string(mxc::text(user.error()))}});
        continue;
      }
      MeetingInvitationToDeviceContent content{.version = 1,
                                               .invitation_id = invitee.call_id,
                                               .sender_display_name = caller,
                                               .code = code,
                                               .join_url = join_url,
                                               .expires_in_seconds = expiry_seconds};
      // A user listed twice gets one to-device invitation, and the later entry wins: A with call
      // 1, B with call 2 and A with call 3 leave A with call 3 and B with call 2.
      auto same = std::ranges::find_if(invitations, [&](const auto& entry) { return entry.first == *user; });
      if (same != invitations.end()) {
        same->second = std::move(content);
      } else {
        invitations.emplace_back(std::move(*user), std::move(content));
      }
    }
    if (!invitations.empty()) {
      auto send = detail::send_invitations(*active->client, std::move(invitations), "Meeting invitation");
      rung = co_await std::move(send);
    }
  }
  // A to-device failure is returned ahead of the account check. Chat messages that have already
  // gone out are not taken back.
  if (!rung) co_return std::unexpected(std::move(rung.error()));
  auto check = accounts::ensure_active_account_unchanged(core, *active);
  co_return co_await std::move(check);
}

}  // namespace matrix_core::meeting_invitation
