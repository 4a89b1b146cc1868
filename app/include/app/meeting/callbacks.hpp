#pragma once
// The callback URLs through which the meeting page talks back to the messenger, in the
// application's own URL scheme: control callbacks ("meeting-control"), the seamless sign-in's
// ready callback ("meeting-auth-ready") and the meeting-created callback ("meeting-created").
// Each parser answers nothing for a URL that is not its callback, the callback for a valid one,
// and an error text for a malformed one.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/url/url.hpp"

namespace app::meeting {

using base::url::Url;

enum class MeetingCloseDecision { End, Leave, Cancel };

struct PreviewReady {};
struct PreviewClosed {};
struct SelectInvitees {};
struct Ready {
  std::optional<std::string> code;
  std::optional<std::string> join_url;
  bool host = false;
};
struct Clear {};
struct Invite {
  std::vector<std::string> joined;
};
// The list parameters are checked here and handed on as their raw text.
struct InviteCommitted {
  std::string operation_id;
  std::string users;
  std::string calls;
  std::string existing;
  std::string rejected;
};
struct InviteFailed {
  std::string operation_id;
  std::string reason;
  std::string existing;
  std::string rejected;
};
struct CallInvitees {
  std::string calls;
};
struct CancelInviteeCall {
  std::string call_id;
  std::string user_id;
};
struct AlwaysOnTop {
  bool enabled = false;
};
struct Close {
  MeetingCloseDecision decision = MeetingCloseDecision::Cancel;
};

using MeetingControlCallback =
    std::variant<PreviewReady, PreviewClosed, SelectInvitees, Ready, Clear, Invite,
                 InviteCommitted, InviteFailed, CallInvitees, CancelInviteeCall, AlwaysOnTop, Close>;

template <typename T>
using Parsed = std::expected<std::optional<T>, std::string>;

// Scheme "tamsi.messenger" and host "meeting-control", nothing more.
bool is_control_callback(const Url& url);
Parsed<MeetingControlCallback> parse_control_callback(const Url& url);
// The callback's `state` when it answers the active sign-in `flow`.
Parsed<std::string> parse_messenger_sso_ready(const Url& url, std::string_view active_flow);

struct MeetingCreatedCallback {
  std::string state;
  std::string code;
  Url join_url;
};
// The format of the meeting-created callback. Matching its state against the pending creation,
// and its join URL against that creation's origin, is the caller's.
Parsed<MeetingCreatedCallback> parse_meeting_created(const Url& url);

// The items of a comma-separated list; empty items are skipped, nothing is trimmed.
std::vector<std::string_view> split_list(std::string_view text);
// At most 8000 bytes and 100 items, each a user id; repeats dropped, first occurrences kept.
std::expected<std::vector<std::string>, std::string> parse_joined_participants(
    std::string_view text);
// At most 50 items, each a user id, none twice.
std::expected<void, std::string> validate_callback_users(std::string_view text);
// "{call id}|{user id}" items, 1 to 50, no call or user twice; with invitees, the users must be
// exactly the invitees.
std::expected<void, std::string> validate_meeting_calls(
    std::string_view text, const std::vector<std::string_view>& invitees);

}  // namespace app::meeting
