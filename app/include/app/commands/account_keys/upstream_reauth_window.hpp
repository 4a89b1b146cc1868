#pragma once
// The window in which the user re-authenticates with the upstream platform: a remote page held to
// a navigation policy (the authorize page itself, the platform's callback page on the same
// origin, and the few origins the homeserver named), which tells every window when the callback
// page has loaded and when the window went away.

#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/command_table.hpp"
#include "base/url/url.hpp"
#include "matrix_core/error/core_error.hpp"

namespace app::commands {

inline constexpr std::string_view kUpstreamReauthLabel = "upstream-reauth";

class UpstreamReauthNavigation {
 public:
  static matrix_core::CoreResult<UpstreamReauthNavigation> create(
      base::url::Url authorize_url, const std::vector<std::string>& allowed_origins);

  bool allows(const base::url::Url& url) const;
  bool is_callback(const base::url::Url& url) const;
  const std::string& callback_path() const { return callback_path_; }

 private:
  UpstreamReauthNavigation(base::url::Url authorize_url, std::string callback_path,
                           std::vector<base::url::Origin> origins)
      : authorize_url_(std::move(authorize_url)),
        callback_path_(std::move(callback_path)),
        origins_(std::move(origins)) {}

  base::url::Url authorize_url_;
  std::string callback_path_;
  std::vector<base::url::Origin> origins_;
};

// The scheme is exactly "https", there is a host, and no user name or password.
bool is_https_without_credentials(const base::url::Url& url);

void register_upstream_reauth_window_commands(ipc::CommandTable& table);

}  // namespace app::commands
