/*
 * Decides which meeting server the app uses and checks its address. effective_config tries the
 * user's own server, then the one advertised to the app, then the built-in default. The first two
 * must pass parse_meeting_origin.
 */
#include "app/meeting/config.hpp"

#include "app/settings/settings.hpp"
#include "base/url/url.hpp"

namespace app::meeting {

using matrix_core::CoreError;

// Accepts https with a host and an optional port, but no credentials, path, query or fragment.
// Returns the parser's serialised form, not the text given.
matrix_core::CoreResult<std::string> parse_meeting_origin(std::string_view text) {
  auto url = base::url::Url::parse(text);
  if (!url) {
    return std::unexpected(
        CoreError::invalid_argument("Meeting origin: " + std::string(url.error().message())));
  }
  const bool path_ok = url->pathname().empty() || url->pathname() == "/";
  if (url->scheme() != "https" || !url->has_host() || url->hostname().empty() ||
      url->has_credentials() || !path_ok || url->query() || url->fragment()) {
    return std::unexpected(CoreError::invalid_argument("invalid Meeting origin"));
  }
  return url->href();
}

matrix_core::CoreResult<EffectiveMeetingConfig> effective_config(
    shell::App& app, const std::optional<AdvertisedMeetingConfig>& advertised) {
  auto custom = settings::resolve_custom_meeting_server(app);
  if (!custom) return std::unexpected(custom.error());
  auto dev = settings::resolve_dev_mode(app);
  if (!dev) return std::unexpected(dev.error());
  // The custom server counts only while dev mode is on. A malformed one is an error and does not
  // fall back to the advertised server.
  if (custom->enabled && *dev) {
    auto origin = parse_meeting_origin(custom->server);
    if (!origin) return std::unexpected(origin.error());
    return EffectiveMeetingConfig{std::move(*origin), false};
  }
  if (advertised) {
    auto origin = parse_meeting_origin(advertised->base_url);
    if (!origin) return std::unexpected(origin.error());
    return EffectiveMeetingConfig{std::move(*origin), advertised->seamless_login};
  }
  return EffectiveMeetingConfig{std::string(kDefaultMeetingOrigin), false};
}

}  // namespace app::meeting
