/*
 * Turns callback URLs in the messenger's own scheme into typed values for the meeting code. Each
 * public parser works in the same order: it matches scheme and host, checks the URL's shape, reads
 * the query into a map, then checks the values. The result has three outcomes: nullopt means the
 * URL is addressed elsewhere and another parser may try it, an error text means it was addressed
 * here but is refused, and a value means that its checks passed. Control callbacks go on through
 * control_event, which picks the rules by event name. Nothing here keeps state between calls.
 */
#include "app/meeting/callbacks.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "app/meeting/urls.hpp"
#include "base/crypto/uuid.hpp"
#include "base/url/form_urlencoded.hpp"
#include "mxc/types/ids.hpp"

namespace app::meeting {
namespace {

using Params = std::map<std::string, std::string, std::less<>>;

// One list serves all control events, so a name found here only gets past read_params. The rules
// that tie code, joinUrl, enabled, host and decision to certain events stand in
// parse_control_callback and control_event. A new parameter must be added here first, or its URL
// is refused as unsupported.
constexpr std::array<std::string_view, 15> kControlParameters = {
    "event", "host",     "code",  "joinUrl",  "enabled", "decision", "operationId", "users",
    "calls", "existing", "rejected", "reason", "callId",  "userId",   "joined"};

// These bounds are inclusive: 50 listed users pass and 51 fail. The byte limits count the decoded
// value, not its percent-encoded form in the URL.
constexpr std::size_t kMaxListedUsers = 50;
constexpr std::size_t kMaxJoinedBytes = 8000;
constexpr std::size_t kMaxJoined = 100;
constexpr std::size_t kMaxOperationIdBytes = 128;
constexpr std::size_t kMaxReasonBytes = 128;

// The result converts to any std::expected with a string error, so functions with different value
// types can share it.
std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

// Only the parse's success is used; callers keep the text as it was received.
bool valid_user_id(std::string_view text) {
  return mxc::UserId::parse(text).has_value();
}

// Path empty or "/", no credentials, no port, no fragment.
bool callback_shape(const Url& url) {
  // A custom-scheme URL may have an empty path where an https one would have "/", so both forms
  // are accepted.
  auto path = url.pathname();
  return (path.empty() || path == "/") && !url.has_credentials() && !url.port_number() &&
         !url.fragment();
}

// The host part acts as the callback's name, for example "meeting-created", and is compared whole.
// This must be checked before the shape, because a URL for another parser has to give nullopt and
// not an error.
bool addressed_to(const Url& url, std::string_view host) {
  return url.scheme() == kMessengerScheme && url.has_host() && url.hostname() == host;
}

// The query's pairs by name; `known` names the accepted ones (all when empty).
std::expected<Params, std::string> read_params(const Url& url, std::span<const std::string_view> known,
                                               std::string_view unsupported,
                                               std::string_view duplicate) {
  Params params;
  // A URL without a query reads as an empty map, so a missing parameter is reported later by the
  // parser that needs it.
  for (auto& [name, value] : base::url::form_urlencoded_parse(url.query().value_or(""))) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      return fail(std::string(unsupported) + name);
    }
    // A repeated name is refused instead of letting the first or last value win, so
    // "event=clear&event=close" fails. The check must come before emplace, which moves the name
    // out.
    if (params.contains(name)) return fail(std::string(duplicate) + name);
    params.emplace(std::move(name), std::move(value));
  }
  return params;
}

// The null pointer keeps an absent parameter apart from one that is present but empty. The pointer
// refers into the map, so it must not outlive params. The map's std::less<> allows the lookup by
// string_view without building a string.
const std::string* find(const Params& params, std::string_view name) {
  auto it = params.find(name);
  return it == params.end() ? nullptr : &it->second;
}

// For optional parameters where absent and empty mean the same.
std::string value_or_empty(const Params& params, std::string_view name) {
  auto* value = find(params, name);
  return value ? *value : std::string();
}

// Only the exact texts "true" and "false" count. A null value, "1" and "True" all end in the
// caller's error text.
std::expected<bool, std::string> read_bool(const std::string* value, std::string_view error) {
  if (value && *value == "true") return true;
  if (value && *value == "false") return false;
  return fail(std::string(error));
}

// Checks the four lists against the limits and each other, yet hands them on as the
// comma-separated text received. Anyone who splits them later should use split_list, so that empty
// items are skipped in the same way.
Parsed<MeetingControlCallback> invite_committed(const Params& p) {
  auto* operation_id = find(p, "operationId");
  if (!operation_id) return fail("invite-committed requires operationId");
  auto* users = find(p, "users");
  if (!users) return fail("invite-committed requires users");
  auto items = split_list(*users);
  // A bad operationId shares this error with a bad count, so the message alone does not tell which
  // of them failed.
  if (items.size() > kMaxListedUsers || operation_id->empty() ||
      operation_id->size() > kMaxOperationIdBytes) {
    return fail("invite-committed user count is invalid");
  }
  // The views point into the map's strings, which stay unchanged while this function runs.
  std::set<std::string_view> seen;
  for (auto user : items) {
    if (!valid_user_id(user)) return fail("invite-committed contains an invalid user id");
    if (!seen.insert(user).second) return fail("invite-committed contains duplicate user ids");
  }
  InviteCommitted out{*operation_id, *users, value_or_empty(p, "calls"), value_or_empty(p, "existing"),
                      value_or_empty(p, "rejected")};
  if (auto ok = validate_callback_users(out.existing); !ok) return fail(ok.error());
  if (auto ok = validate_callback_users(out.rejected); !ok) return fail(ok.error());
  // The users from above are the expected callees: with users "a,b", calls must hold one entry for
  // a and one for b. Passing items also means that an empty calls value fails once any user is
  // listed.
  if (auto ok = validate_meeting_calls(out.calls, items); !ok) return fail(ok.error());
  return MeetingControlCallback(std::move(out));
}

// A failed invite added nobody, so a users parameter is accepted only when it lists nothing:
// absent, empty or just commas. An absent reason becomes an empty string and passes.
Parsed<MeetingControlCallback> invite_failed(const Params& p) {
  if (auto* users = find(p, "users"); users && !split_list(*users).empty()) {
    return fail("invite-failed must not contain added users");
  }
  auto* operation_id = find(p, "operationId");
  if (!operation_id) return fail("invite-failed requires operationId");
  if (operation_id->empty() || operation_id->size() > kMaxOperationIdBytes) {
    return fail("invite-failed operationId is invalid");
  }
  InviteFailed out{*operation_id, value_or_empty(p, "reason"), value_or_empty(p, "existing"),
                   value_or_empty(p, "rejected")};
  if (out.reason.size() > kMaxReasonBytes) return fail("invite-failed reason is invalid");
  if (auto ok = validate_callback_users(out.existing); !ok) return fail(ok.error());
  if (auto ok = validate_callback_users(out.rejected); !ok) return fail(ok.error());
  return MeetingControlCallback(std::move(out));
}

// Expects the cross-parameter checks of parse_control_callback to have run, since it does not
// repeat them for most events. An unknown event name falls through to the error at the end.
Parsed<MeetingControlCallback> control_event(std::string_view event, const Params& p) {
  if (event == "preview-ready") return MeetingControlCallback(PreviewReady{});
  if (event == "preview-closed") return MeetingControlCallback(PreviewClosed{});
  if (event == "select-invitees") return MeetingControlCallback(SelectInvitees{});
  if (event == "clear") return MeetingControlCallback(Clear{});
  if (event == "ready") {
    auto* host = find(p, "host");
    // The caller lets both host and decision through for ready and for close, so each of the two
    // branches must refuse the one that is not its own.
    if (!host || find(p, "decision")) return fail("invalid meeting ready control parameters");
    auto is_host = read_bool(host, "invalid meeting ready control parameters");
    if (!is_host) return fail(is_host.error());
    Ready ready;
    ready.host = *is_host;
    // code and joinUrl are optional and independent; either may be given without the other.
    if (auto* code = find(p, "code")) ready.code = *code;
    if (auto* join_url = find(p, "joinUrl")) ready.join_url = *join_url;
    return MeetingControlCallback(std::move(ready));
  }
  if (event == "close") {
    if (find(p, "host")) return fail("unexpected meeting close control parameter: host");
    // A missing decision and an unknown one both reach the error below; there is no default
    // choice.
    auto* decision = find(p, "decision");
    if (decision && *decision == "end") return MeetingControlCallback(Close{MeetingCloseDecision::End});
    if (decision && *decision == "leave") return MeetingControlCallback(Close{MeetingCloseDecision::Leave});
    if (decision && *decision == "cancel") return MeetingControlCallback(Close{MeetingCloseDecision::Cancel});
    return fail("invalid meeting close decision");
  }
  if (event == "always-on-top") {
    auto enabled = read_bool(find(p, "enabled"), "invalid meeting always-on-top parameter");
    if (!enabled) return fail(enabled.error());
    return MeetingControlCallback(AlwaysOnTop{*enabled});
  }
  if (event == "invite") {
    Invite invite;
    // Without the parameter, joined keeps its default value. An empty parameter gives an empty
    // list and is no error.
    if (auto* joined = find(p, "joined")) {
      auto list = parse_joined_participants(*joined);
      if (!list) return fail(list.error());
      invite.joined = std::move(*list);
    }
    return MeetingControlCallback(std::move(invite));
  }
  if (event == "invite-committed") return invite_committed(p);
  if (event == "invite-failed") return invite_failed(p);
  if (event == "call-invitees") {
    auto* calls = find(p, "calls");
    if (!calls) return fail("call-invitees requires calls");
    // No invitees are passed, as this event has no users list to compare with. At least one call
    // is then required.
    if (auto ok = validate_meeting_calls(*calls, {}); !ok) return fail(ok.error());
    return MeetingControlCallback(CallInvitees{*calls});
  }
  if (event == "cancel-invitee-call") {
    auto* call_id = find(p, "callId");
    if (!call_id) return fail("cancel-invitee-call requires callId");
    // The UUID is parsed only as a check; the value handed on keeps the spelling received.
    if (!base::crypto::Uuid::parse(*call_id)) return fail("cancel-invitee-call callId is invalid");
    auto* user_id = find(p, "userId");
    if (!user_id) return fail("cancel-invitee-call requires userId");
    if (!valid_user_id(*user_id)) return fail("cancel-invitee-call userId is invalid");
    return MeetingControlCallback(CancelInviteeCall{*call_id, *user_id});
  }
  return fail("invalid meeting control event");
}

}  // namespace

// Splits at commas and drops empty items: ",a,,b," gives "a" and "b". Spaces are not trimmed. The
// items are views into text, so the caller must keep that string alive and unchanged while using
// them.
std::vector<std::string_view> split_list(std::string_view text) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    auto end = comma == std::string_view::npos ? text.size() : comma;
    // After a trailing comma start equals text.size(), so end is not greater than start and
    // nothing is added.
    if (end > start) items.push_back(text.substr(start, end - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

// Unlike the other lists, this one tolerates repeats: "a,b,a" gives a and b, in order of first
// appearance. The result owns its strings, so it may outlive text.
std::expected<std::vector<std::string>, std::string> parse_joined_participants(std::string_view text) {
  if (text.size() > kMaxJoinedBytes) return fail("meeting joined participant list is too long");
  auto items = split_list(text);
  // The count is taken before repeats are removed, so 101 copies of one id are refused.
  if (items.size() > kMaxJoined) return fail("meeting joined participant count is invalid");
  std::vector<std::string> joined;
  std::set<std::string_view> seen;
  for (auto item : items) {
    if (!valid_user_id(item)) return fail("meeting joined participant contains an invalid user id");
    if (seen.insert(item).second) joined.emplace_back(item);
  }
  return joined;
}

// An empty list is valid, because existing and rejected are optional and reach this as empty
// strings.
std::expected<void, std::string> validate_callback_users(std::string_view text) {
  auto items = split_list(text);
  if (items.size() > kMaxListedUsers) return fail("meeting callback user count is invalid");
  std::set<std::string_view> seen;
  for (auto item : items) {
    if (!valid_user_id(item)) return fail("meeting callback contains an invalid user id");
    if (!seen.insert(item).second) return fail("meeting callback contains duplicate user ids");
  }
  return {};
}

// Each item reads "callId|userId", split at the first bar. Call ids and users must both be unique
// in the list, so a user can't have two calls. With invitees given, the called users must be
// exactly those, in any order; without them, the list must not be empty.
std::expected<void, std::string> validate_meeting_calls(std::string_view text,
                                                        const std::vector<std::string_view>& invitees) {
  auto items = split_list(text);
  if (items.size() > kMaxListedUsers || (items.empty() && invitees.empty())) {
    return fail("meeting call count is invalid");
  }
  // Ids are compared by their parsed bytes, so two accepted spellings of the same UUID still count
  // as a duplicate.
  std::set<std::array<std::uint8_t, 16>> call_ids;
  std::set<std::string_view> users;
  for (auto item : items) {
    auto bar = item.find('|');
    if (bar == std::string_view::npos) return fail("meeting call is invalid");
    auto call_id = base::crypto::Uuid::parse(item.substr(0, bar));
    if (!call_id) return fail("meeting call id is invalid");
    auto user = item.substr(bar + 1);
    if (!valid_user_id(user)) return fail("meeting call user id is invalid");
    if (!call_ids.insert(call_id->bytes()).second || !users.insert(user).second) {
      return fail("meeting call contains duplicate values");
    }
  }
  if (!invitees.empty()) {
    // Sets make the comparison independent of order. Invitees a and b with a call for a alone give
    // {a} against {a, b}, which fails.
    std::set<std::string_view> expected(invitees.begin(), invitees.end());
    if (expected != users) return fail("meeting calls do not match invited users");
  }
  return {};
}

bool is_control_callback(const Url& url) {
  return addressed_to(url, "meeting-control");
}

// Checks which parameters may go with which event before it hands over to control_event. The order
// of the checks decides which error is reported when a URL breaks several rules.
Parsed<MeetingControlCallback> parse_control_callback(const Url& url) {
  if (!is_control_callback(url)) return std::nullopt;
  if (!callback_shape(url)) return fail("unsupported meeting control URL shape");
  auto params = read_params(url, kControlParameters, "unsupported meeting control parameter: ",
                            "duplicate meeting control parameter: ");
  if (!params) return fail(params.error());
  auto* event = find(*params, "event");
  // event may still be null here. It is tested in each condition, so that a stray code or enabled
  // is reported before the missing event.
  bool ready = event && *event == "ready";
  bool close = event && *event == "close";
  if ((find(*params, "code") || find(*params, "joinUrl")) && !ready) {
    return fail("meeting context parameters are only valid on ready");
  }
  if (find(*params, "enabled") && !(event && *event == "always-on-top")) {
    return fail("meeting always-on-top parameter is only valid on always-on-top");
  }
  if (!event) return fail("invalid meeting control event");
  // Only ready and close may carry host or decision, so "event=clear&host=true" fails here.
  if (!ready && !close && (find(*params, "host") || find(*params, "decision"))) {
    return fail("invalid meeting control event");
  }
  return control_event(*event, *params);
}

// Returns the state only when flow equals the sign-in the caller is waiting for, so a late
// callback from an earlier flow is refused.
Parsed<std::string> parse_messenger_sso_ready(const Url& url, std::string_view active_flow) {
  if (!addressed_to(url, "meeting-auth-ready")) return std::nullopt;
  if (!callback_shape(url)) return fail("unsupported Meeting SSO callback URL shape");
  constexpr std::array<std::string_view, 2> known = {"flow", "state"};
  auto params = read_params(url, known, "unsupported Meeting SSO callback parameter: ",
                            "duplicate Meeting SSO callback parameter: ");
  if (!params) return fail(params.error());
  auto* flow = find(*params, "flow");
  if (!flow) return fail("missing Meeting SSO callback flow");
  auto* state = find(*params, "state");
  if (!state) return fail("missing Meeting SSO callback state");
  // A wrong flow and a malformed state give the same error text.
  if (*flow != active_flow || !valid_callback_token(*state)) {
    return fail("Meeting SSO callback does not match the active flow");
  }
  return *state;
}

// All three parameters are required. The code arrives twice, on its own and inside join_url, and
// both must agree.
Parsed<MeetingCreatedCallback> parse_meeting_created(const Url& url) {
  if (!addressed_to(url, "meeting-created")) return std::nullopt;
  if (!callback_shape(url)) return fail("unsupported meeting callback URL shape");
  constexpr std::array<std::string_view, 3> known = {"state", "code", "join_url"};
  auto params = read_params(url, known, "unsupported meeting callback parameter: ",
                            "duplicate meeting callback parameter: ");
  if (!params) return fail(params.error());
  auto* state = find(*params, "state");
  if (!state) return fail("missing meeting callback state");
  if (!valid_callback_token(*state)) return fail("invalid meeting callback state");
  auto* code = find(*params, "code");
  if (!code) return fail("missing meeting callback code");
  if (!valid_meeting_code(*code)) return fail("invalid meeting callback code");
  auto* join_text = find(*params, "join_url");
  if (!join_text) return fail("missing meeting callback join_url");
  auto join_url = parse_join_url(*join_text);
  if (!join_url) return fail(join_url.error());
  // parse_join_url has already validated the code in the path, so this only catches two
  // well-formed codes that differ.
  if (code_from_join_url(*join_url) != *code) return fail("meeting callback code does not match join URL");
  return MeetingCreatedCallback{*state, *code, std::move(*join_url)};
}

}  // namespace app::meeting
