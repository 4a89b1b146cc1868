/*
 * Looks up and overrides the Minutes address per platform, with both methods choosing between a
 * platform's own section and the top-level one.
 */
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace matrix_core {
namespace {

void override_base_url(std::optional<RawTamsiMinutesConfig>& minutes, const std::string& origin) {
  if (!minutes) minutes.emplace();
  minutes->base_url = origin;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> RawTamsiConfig::minutes_backend(
    std::string_view platform) const {
  const std::optional<RawTamsiMinutesConfig>* chosen = nullptr;
  if (platform == "wexel") {
    // Falls back to the top-level section only when wexel has no Minutes section; one that lacks a
    // base URL gives no backend.
    chosen = wexel && wexel->minutes ? &wexel->minutes : &minutes;
  } else if (platform == "tovra") {
    if (!tovra) return std::nullopt;
    chosen = &tovra->minutes;
  } else {
    return std::nullopt;
  }
  if (!*chosen || !(*chosen)->base_url) return std::nullopt;
  return std::pair{*(*chosen)->base_url, std::string(platform)};
}

void RawTamsiConfig::apply_minutes_backend_overrides(
    const std::map<std::string, std::string>& overrides) {
  for (const auto& [platform, origin] : overrides) {
    if (platform == "wexel") {
      // Writes where minutes_backend will look: an existing wexel section gets its own Minutes
      // entry, which then hides the top-level one.
      override_base_url(wexel ? wexel->minutes : minutes, origin);
    } else if (platform == "tovra" && tovra) {
      override_base_url(tovra->minutes, origin);
    }
  }
}

}  // namespace matrix_core
