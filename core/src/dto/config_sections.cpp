/*
 * Chooses and overrides the base URL of the minutes backend per platform, and turns an audio
 * snapshot into JSON. Overrides are written into the same optional sections that the lookup reads,
 * so they have to be applied before minutes_backend is called. The lookup returns copies, which
 * later overrides do not reach.
 */
#include "matrix_core/dto/config_sections.hpp"

namespace matrix_core {

std::string system_audio_snapshot_json(const SystemAudioSnapshot& snapshot) {
  return base::json::to_json(snapshot);
}

namespace {

void override_base_url(std::optional<MinutesSection>& minutes, const std::string& origin) {
  // An absent section is created with default fields, so an override works without a configured
  // one.
  if (!minutes) minutes.emplace();
  minutes->base_url = origin;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> TamsiConfig::minutes_backend(
    std::string_view platform) const {
  const std::optional<MinutesSection>* chosen = nullptr;
  if (platform == "wexel") {
    // wexel falls back to the shared top-level minutes when it has no section or that section has
    // no minutes; tovra has no such fallback.
    chosen = wexel && wexel->minutes ? &wexel->minutes : &minutes;
  } else if (platform == "tovra") {
    if (!tovra) return std::nullopt;
    chosen = &tovra->minutes;
  } else {
    return std::nullopt;
  }
  if (!*chosen) return std::nullopt;
  return std::pair{(*chosen)->base_url, std::string(platform)};
}

void TamsiConfig::apply_minutes_backend_overrides(
    const std::map<std::string, std::string>& overrides) {
  for (const auto& [platform, origin] : overrides) {
    if (platform == "wexel") {
      // Both arms are lvalues, so the reference binds to the stored optional. A wexel section
      // without minutes gets its own here, which then hides the top-level one in minutes_backend.
      override_base_url(wexel ? wexel->minutes : minutes, origin);
    } else if (platform == "tovra" && tovra) {
      override_base_url(tovra->minutes, origin);
    }
  }
}

}  // namespace matrix_core

// The codecs declared in config_sections.hpp, generated once, here.
template struct base::json::Record<matrix_core::MinutesSection>;
// These lines stand after matrix_core is closed because an explicit instantiation must be in a
// namespace that encloses the template.
template struct base::json::Record<matrix_core::OrganizationSection>;
template struct base::json::Record<matrix_core::BridgeConfig>;
template struct base::json::Record<matrix_core::BridgeProviderConfig>;
template struct base::json::Record<matrix_core::WorkspacesSection>;
template struct base::json::Record<matrix_core::PlatformSection>;
template struct base::json::Record<matrix_core::MeetingSection>;
template struct base::json::Record<matrix_core::AnalyticsSection>;
template struct base::json::Record<matrix_core::TamsiCommandConfig>;
template struct base::json::Record<matrix_core::TamsiConfig>;
template struct base::json::Record<matrix_core::AudioDevice>;
template struct base::json::Record<matrix_core::SystemAudioSnapshot>;
template struct base::json::UnitEnum<matrix_core::TranscriptSource>;
