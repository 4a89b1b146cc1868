// The application context: everything the shell is built from, put together once at start-up
// and shared read-only afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "app/context/assets.hpp"
#include "app/context/capabilities.hpp"
#include "app/context/config.hpp"

namespace app {

// A 32 × 32 RGBA image.
struct WindowIcon {
  static constexpr int kWidth = 32;
  static constexpr int kHeight = 32;
  std::array<std::uint8_t, kWidth * kHeight * 4> rgba{};
};

struct AppContext {
  AppConfig config;
  Capabilities capabilities;
  AssetProvider assets;
  WindowIcon default_window_icon;
};

WindowIcon make_default_window_icon();

// Builds the context from this build's constants and the deployment settings. Fails, with the
// constant that did not parse, only in a broken build.
std::expected<AppContext, std::string> build_app_context(const DeploymentSettings& settings = {});

}  // namespace app
