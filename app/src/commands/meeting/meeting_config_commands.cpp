#include "app/commands/meeting/meeting_config_commands.hpp"

#include "app/commands/meeting/meeting_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "app/settings/settings.hpp"
#include "base/json/codec.hpp"
#include "base/json/write.hpp"
#include "base/url/url.hpp"
#include "matrix_core/dto/config_sections.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using matrix_core::CoreError;

ipc::Reply<EffectiveMeetingConfig> matrix_get_effective_meeting_config(Call& call,
                                                                      meeting_contract::EffectiveConfigRequest given) {
  auto config = effective_meeting_config(call.app, given.advertised);
  if (!config) return std::unexpected(ipc::error_object_json(config.error()));
  return std::move(*config);
}

}  // namespace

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

matrix_core::CoreResult<EffectiveMeetingConfig> effective_meeting_config(
    shell::App& app, const std::optional<AdvertisedMeetingConfig>& advertised) {
  auto custom = settings::resolve_custom_meeting_server(app);
  if (!custom) return std::unexpected(custom.error());
  auto dev = settings::resolve_dev_mode(app);
  if (!dev) return std::unexpected(dev.error());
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
  auto defaults = app.state<MeetingDefaults>();
  auto origin = parse_meeting_origin(defaults ? defaults->origin : MeetingDefaults().origin);
  if (!origin) return std::unexpected(origin.error());
  return EffectiveMeetingConfig{std::move(*origin), false};
}

std::optional<AdvertisedMeetingConfig> advertised_meeting_config(const matrix_core::TamsiConfig& config) {
  if (!config.meeting) return std::nullopt;
  return AdvertisedMeetingConfig{config.meeting->base_url, config.meeting->seamless_login};
}

void register_meeting_config_commands(ipc::CommandTable& table) {
  table.add(meeting_contract::kEffectiveConfig, matrix_get_effective_meeting_config);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::AdvertisedMeetingConfig>;
template struct base::json::Record<app::commands::EffectiveMeetingConfig>;
template struct base::json::Record<app::commands::meeting_contract::EffectiveConfigRequest>;
template struct base::json::Record<app::commands::meeting_contract::MeetingMinutesRequest>;
template struct base::json::Record<app::commands::meeting_contract::SyncMeetingMinutesRequest>;
template struct base::json::Record<app::commands::meeting_contract::MeetingRecordsRequest>;
