#pragma once
// The meeting origin the meeting window uses and whether it may sign the user in seamlessly:
// the custom meeting server in developer mode, else what the homeserver advertises, else the
// built-in default origin.

#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace matrix_core {
struct TamsiConfig;
}  // namespace matrix_core

namespace app::commands {

// The built-in meeting origin; a deployment manages its own value to replace the default.
struct MeetingDefaults {
  std::string origin = "https://meet.tovra.chat";
};

struct AdvertisedMeetingConfig {
  std::string base_url;
  bool seamless_login = false;
};

struct EffectiveMeetingConfig {
  std::string origin;  // normalised: scheme, lower-case host, a non-default port, "/"
  bool seamless_login = false;
};

// An absolute https URL with a host and nothing but an empty or "/" path: InvalidArgument
// "Meeting origin: {}" for a text that does not parse, "invalid Meeting origin" otherwise.
matrix_core::CoreResult<std::string> parse_meeting_origin(std::string_view text);

// The meeting section of the account's application configuration, when it names a server.
std::optional<AdvertisedMeetingConfig> advertised_meeting_config(const matrix_core::TamsiConfig& config);

matrix_core::CoreResult<EffectiveMeetingConfig> effective_meeting_config(
    shell::App& app, const std::optional<AdvertisedMeetingConfig>& advertised);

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
