// The application configuration as the front end receives it, made once from the published
// document: addresses checked (meetings on a secure origin, Minutes and analytics on https or on
// a private address over http), identifier lists trimmed, sorted and without duplicates, command
// keys without their leading "/", bridges and providers that lack an id or a name left out, and
// sections that end up empty dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace matrix_core {

// https only, with a host, without user info, query or fragment, and the path empty or "/": the
// origin followed by "/".
std::optional<std::string> normalize_secure_origin(std::string_view text);
// As the secure origin, and http as well for a private or loopback IP address.
std::optional<std::string> normalize_service_origin(std::string_view text);
// A service address with any path, which gets a closing "/".
std::optional<std::string> normalize_service_url(std::string_view text);

TamsiConfig front_end_tamsi_config(const RawTamsiConfig& raw);

}  // namespace matrix_core
