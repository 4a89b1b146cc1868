#pragma once
// The command that answers the meeting configuration in force, and the records it reads and
// answers.

#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "app/meeting/config.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace matrix_core {
struct TamsiConfig;
}  // namespace matrix_core

namespace app::commands {

using app::meeting::AdvertisedMeetingConfig;
using app::meeting::EffectiveMeetingConfig;

// The meeting section of the account's application configuration, when it names a server.
std::optional<AdvertisedMeetingConfig> advertised_meeting_config(const matrix_core::TamsiConfig& config);

void register_meeting_config_commands(ipc::CommandTable& table);

}  // namespace app::commands

namespace base::json {

template <>
struct Codec<app::commands::AdvertisedMeetingConfig> : Record<app::commands::AdvertisedMeetingConfig> {
  using R = app::commands::AdvertisedMeetingConfig;
  static constexpr std::string_view name = "AdvertisedMeetingConfig";
  static constexpr auto fields = Fields{
      field("baseUrl", &R::base_url),
      field("seamlessLogin", &R::seamless_login),
  };
};
extern template struct Record<app::commands::AdvertisedMeetingConfig>;

template <>
struct Codec<app::commands::EffectiveMeetingConfig> : Record<app::commands::EffectiveMeetingConfig> {
  using R = app::commands::EffectiveMeetingConfig;
  static constexpr std::string_view name = "EffectiveMeetingConfig";
  static constexpr auto fields = Fields{
      field("origin", &R::origin),
      field("seamlessLogin", &R::seamless_login),
  };
};
extern template struct Record<app::commands::EffectiveMeetingConfig>;

}  // namespace base::json
