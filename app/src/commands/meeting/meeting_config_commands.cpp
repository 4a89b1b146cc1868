/*
 * Answers the effective meeting configuration command and extracts the advertised meeting settings
 * from a homeserver-side config. The command passes the advertised values it was given to the
 * meeting module, which works out the result against the running app.
 */
#include "app/commands/meeting/meeting_config_commands.hpp"

#include "app/commands/meeting/meeting_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "base/json/write.hpp"
#include "matrix_core/dto/config_sections.hpp"

namespace app::commands {
namespace {

using ipc::Call;

ipc::Reply<EffectiveMeetingConfig> matrix_get_effective_meeting_config(Call& call,
                                                                      meeting_contract::EffectiveConfigRequest given) {
  auto config = app::meeting::effective_config(call.app, given.advertised);
  // The reply's error side is a string, so the structured error travels as JSON text.
  if (!config) return std::unexpected(ipc::error_object_json(config.error()));
  return std::move(*config);
}

}  // namespace

// Without a meeting section the answer is nullopt, which keeps "nothing advertised" distinct from
// an advertised section.
std::optional<AdvertisedMeetingConfig> advertised_meeting_config(const matrix_core::TamsiConfig& config) {
  if (!config.meeting) return std::nullopt;
  return AdvertisedMeetingConfig{config.meeting->base_url, config.meeting->seamless_login};
}

void register_meeting_config_commands(ipc::CommandTable& table) {
  table.add(meeting_contract::kEffectiveConfig, matrix_get_effective_meeting_config);
}

}  // namespace app::commands

// The codecs for the minutes and records requests are instantiated here too, although no handler
// in this file takes them.
template struct base::json::Record<app::commands::AdvertisedMeetingConfig>;
template struct base::json::Record<app::commands::EffectiveMeetingConfig>;
template struct base::json::Record<app::commands::meeting_contract::EffectiveConfigRequest>;
template struct base::json::Record<app::commands::meeting_contract::MeetingMinutesRequest>;
template struct base::json::Record<app::commands::meeting_contract::SyncMeetingMinutesRequest>;
template struct base::json::Record<app::commands::meeting_contract::MeetingRecordsRequest>;
