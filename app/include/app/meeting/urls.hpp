#pragma once
// The URLs the application loads from the meeting service and the formats around them: the page
// URLs with the messenger context, automatic joining, the seamless sign-in entry points, meeting
// codes and join URLs. Pure functions: no state, no logging; failures are plain texts that the
// callers wrap into their own errors.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.hpp"

namespace app::meeting {

using base::url::Url;
using UrlResult = std::expected<Url, std::string>;
using Check = std::expected<void, std::string>;

inline constexpr std::string_view kMessengerScheme = "tamsi.messenger";

// Both URLs have the same origin (an opaque origin never matches).
Check ensure_origin(const Url& url, const Url& origin);

// The page URLs; `theme` is "dark", "light" or "device", `language` "en" or "zh-CN".
UrlResult home_url(const Url& origin, std::string_view theme, std::string_view language);
UrlResult my_meetings_url(const Url& origin, std::string_view theme, std::string_view language);
UrlResult join_home_url(const Url& origin, std::string_view theme, std::string_view language);
// `state` is the callback token the meeting-created callback brings back. A workspace id that is
// blank once trimmed is left out.
UrlResult create_meeting_url(const Url& origin, std::string_view theme, std::string_view language,
                             std::string_view state, bool from_room,
                             std::optional<std::string_view> workspace_id);

UrlResult with_messenger_context(Url url, std::string_view theme, std::string_view language);
UrlResult with_auto_join(Url join_url, std::string_view theme, std::string_view language,
                         bool seamless_login);
// Every `autoStart` pair dropped; the others kept in their order.
Url without_messenger_auto_start(Url url);

// Seamless sign-in: the start page for `flow` that returns to `return_url` (on the meeting
// origin), and `target` wrapped into the ticket sign-in entry point of its own origin.
UrlResult messenger_sso_start_url(const Url& origin, std::string_view flow, const Url& return_url);
UrlResult with_sso_ticket(const Url& target, std::string_view ticket);

// 32 to 128 ASCII letters, digits, "-" and "_".
bool valid_callback_token(std::string_view text);
// The same alphabet, 32 to 256 characters.
bool valid_sso_ticket(std::string_view text);

// Four groups of four symbols (digits and upper-case letters without I, L, O and U) joined by "-".
bool valid_meeting_code(std::string_view text);
// The second segment of a "/j/{code}" path, as written; nothing for any other path.
std::optional<std::string> code_from_join_url(const Url& url);
Check validate_join_url(const Url& url);
UrlResult parse_join_url(std::string_view text);

}  // namespace app::meeting
