#pragma once
// Small helpers of the shell: page origins (read with base::url), app URLs and keyboard
// accelerators.

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// scheme://host[:port] of an absolute URL, scheme and host in lower case, the default port of
// http/https/ws/wss left out, user info dropped; "null" when the URL has no host (about:,
// data:, blob without an inner origin) or cannot be read.
std::string normalise_origin(std::string_view url);

// The URL of an app page: "<scheme>://localhost/<path>" with the path's leading "/" trimmed.
std::string app_page_url(std::string_view scheme, std::string_view path);

// The origin of the app's own pages for `scheme`.
std::string app_origin(std::string_view scheme);

// The scheme of an absolute URL in lower case, without ':'; nothing for relative text.
std::optional<std::string> url_scheme(std::string_view url);

// "CmdOrCtrl+Shift+9" -> "<Control><Shift>9"; nothing for an unknown modifier or no key.
std::optional<std::string> to_gtk_accelerator(std::string_view accelerator);

}  // namespace shell
