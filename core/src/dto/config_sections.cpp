#include "matrix_core/dto/config_sections.hpp"

namespace matrix_core {

std::string system_audio_snapshot_json(const SystemAudioSnapshot& snapshot) {
  return base::json::to_json(snapshot);
}

}  // namespace matrix_core

// The codecs declared in config_sections.hpp, generated once, here.
template struct base::json::Record<matrix_core::MinutesSection>;
template struct base::json::Record<matrix_core::OrganizationSection>;
template struct base::json::Record<matrix_core::BridgeConfig>;
template struct base::json::Record<matrix_core::BridgeProviderConfig>;
template struct base::json::Record<matrix_core::WorkspacesSection>;
template struct base::json::Record<matrix_core::PlatformSection>;
template struct base::json::Record<matrix_core::MeetingSection>;
template struct base::json::Record<matrix_core::AnalyticsSection>;
template struct base::json::Record<matrix_core::TamsiConfig>;
template struct base::json::Record<matrix_core::AudioDevice>;
template struct base::json::Record<matrix_core::SystemAudioSnapshot>;
template struct base::json::UnitEnum<matrix_core::TranscriptSource>;
