#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace matrix_core {
namespace {

void override_base_url(std::optional<RawTamsiMinutesConfig>& minutes, const std::string& origin) {
  if (!minutes) minutes.emplace();
  minutes->base_url = origin;
}

}  // namespace

void apply_minutes_backend_overrides(RawTamsiConfig& config,
                                     const std::map<std::string, std::string>& overrides) {
  for (const auto& [platform, origin] : overrides) {
    if (platform == "wexel") {
      override_base_url(config.wexel ? config.wexel->minutes : config.minutes, origin);
    } else if (platform == "tovra" && config.tovra) {
      override_base_url(config.tovra->minutes, origin);
    }
  }
}

}  // namespace matrix_core
