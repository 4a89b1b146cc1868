#include "matrix_core/dto/config_sections.hpp"

#include "matrix_core/dto/json_fields.hpp"

namespace base::json {

void Codec<matrix_core::PlatformSection>::write(std::string& out,
                                                const matrix_core::PlatformSection& v) {
  out.push_back('{');
  bool first = true;
  if (const Object* members = v.fields.as_object()) {
    for (const Member& m : *members) {
      if (m.key == "minutes") continue;  // the Minutes part is written from `minutes` alone
      matrix_core::write_field(out, first, m.key, m.value);
    }
  }
  if (v.minutes) matrix_core::write_field(out, first, "minutes", *v.minutes);
  out.push_back('}');
}

}  // namespace base::json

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
// Written only (PlatformSection has no reader): the writer's members alone.
template void base::json::Record<matrix_core::TamsiConfig>::write(std::string&,
                                                                 const matrix_core::TamsiConfig&);
template void base::json::Record<matrix_core::TamsiConfig>::write_json(
    std::string&, const matrix_core::TamsiConfig&);
template void base::json::Record<matrix_core::TamsiConfig>::write_body(
    std::string&, const matrix_core::TamsiConfig&, bool&);
template struct base::json::Record<matrix_core::AudioDevice>;
template struct base::json::Record<matrix_core::SystemAudioSnapshot>;
template struct base::json::UnitEnum<matrix_core::TranscriptSource>;
