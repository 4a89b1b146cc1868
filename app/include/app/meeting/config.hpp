#pragma once
// The meeting origin the meeting window uses and whether it may sign the user in seamlessly:
// the custom meeting server in developer mode, else what the homeserver advertises, else the
// built-in default origin.

#include <optional>
#include <string>
#include <string_view>

#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::meeting {

// The built-in meeting origin, already in the normalised form an origin is answered in.
inline constexpr std::string_view kDefaultMeetingOrigin = "https://meet.tovra.chat/";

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

// The settings' or the origin reader's error is handed on unchanged.
matrix_core::CoreResult<EffectiveMeetingConfig> effective_config(
    shell::App& app, const std::optional<AdvertisedMeetingConfig>& advertised);

}  // namespace app::meeting
