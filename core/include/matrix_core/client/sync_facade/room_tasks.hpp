// The background work a sync response starts besides its own handling: joining invitations from
// trusted inviters (colleagues of the contacts directory and direct-chat partners while the
// account's setting is on, the homeserver's service-notification account always, its DingTalk
// bridge only for organisations the published configuration admits), and the repair of direct
// markers on rooms that have become group conversations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/types/event.hpp"

namespace mxc {
class Client;
class RoomId;
struct RoomInfo;
}  // namespace mxc

namespace matrix_core {

inline constexpr std::chrono::seconds kJoinRetryPause{3};

// A direct chat's counterpart, as the contact picker and the auto-accept see it.
struct DirectContactMember {
  std::string user_id;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  // The membership event the counterpart was read from, which its contact candidate is made of.
  mxc::Event member;
};

// The other person of a direct room (its member event), or none; never fails: failing member
// loads are logged and count as not found.
base::Task<std::optional<mxc::Event>> direct_room_counterpart(std::shared_ptr<mxc::Client> client,
                                                              const mxc::RoomInfo& room,
                                                              const mxc::RoomId& room_id);

// The joined counterparts of the account's direct chats with at most two active members, one per
// room; lookups that fail cost only their room.
base::Task<std::vector<DirectContactMember>> direct_contact_members(
    std::shared_ptr<mxc::Client> client);

// False for the bridge's relayed accounts ("@_dingtalk_...") and any service-notification
// account; true otherwise (also for text that is no user id).
bool is_auto_accept_contact(std::string_view user_id);
// The "_dingtalk_bridge" account of the own server.
bool is_dingtalk_bridge_inviter(std::string_view inviter,
                                const std::optional<std::string>& own_user_id);
bool should_auto_accept_invite(std::string_view inviter,
                               const std::optional<std::string>& own_user_id,
                               const std::set<std::string>& trusted_contacts,
                               bool dingtalk_allowed);

// The contacts directory's colleagues and the direct-chat partners that may be trusted.
base::Task<std::set<std::string>> contact_candidate_user_ids(std::shared_ptr<mxc::Client> client);
// Whether the user's current organisation is on the published DingTalk allowlist.
base::Task<bool> is_dingtalk_bridge_allowed(std::shared_ptr<mxc::Client> client);

// Decides and joins the invitations, in order; the rooms joined. A failed join is tried once
// more after kJoinRetryPause.
base::Task<std::vector<std::string>> auto_accept_invites_for_client(
    std::vector<std::string> invited, std::shared_ptr<mxc::Client> client, bool auto_accept,
    base::Clock& clock);
// One run, then rooms_updated with the joined rooms when there are any.
base::Task<void> auto_accept_task(std::vector<std::string> invited,
                                  std::shared_ptr<mxc::Client> client, bool auto_accept,
                                  MatrixCore core);

// Removes the direct marker of each listed room that is joined, marked direct and has three or
// more active members, and tells the sink about it; failures are logged per room.
base::Task<void> normalize_stale_direct_room_markers(std::vector<std::string> room_ids,
                                                     std::shared_ptr<mxc::Client> client,
                                                     MatrixCore core);

}  // namespace matrix_core
