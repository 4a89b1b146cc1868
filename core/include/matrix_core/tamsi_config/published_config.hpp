// The published configuration as every reader takes it: read from the document and normalised
// once, so that the core's readers (the schedule service, the bridge gates) and the front end see
// the same values. The sender trust policy reads the bridges' bot prefixes as published.
#pragma once

#include <expected>
#include <string_view>

#include "base/json/codec.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace matrix_core {

// In place: addresses by their rules (a meeting off a secure origin, a Minutes address off a
// service origin or an analytics address off the service rule drops its section); identifier
// lists trimmed, sorted and unique; platform and organisation sections left empty dropped;
// bridges and providers without an id or a name dropped, as are repeated ids; bot prefixes
// trimmed and unique in their order; command keys without their leading "/" and each command
// as {"name", "description"}; OIDC clients without a client id dropped.
void normalize_published_tamsi_config(RawTamsiConfig& config);

// The application configuration of a document: read, normalised and in its own form
// (`front_end_tamsi_config`); the reader's error for one that cannot be read.
std::expected<TamsiConfig, base::json::Error> read_published_tamsi_config(std::string_view body);

}  // namespace matrix_core
