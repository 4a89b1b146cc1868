/*
 * Assembles the application context: it builds the configuration, checks the deployment values,
 * and only then creates the capabilities, asset provider and icon. The first failed check returns
 * its message and no context is made.
 */
#include "app/context/context.hpp"

#include "base/url/url.hpp"

namespace app {

WindowIcon make_default_window_icon() {
  // The product mark: a white "T" on a rounded blue square, drawn once into the RGBA buffer.
  WindowIcon icon;
  constexpr int n = WindowIcon::kWidth;
  constexpr double r = n * 0.22;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Moves to the nearest corner-circle centre; between the corners the distance becomes zero
      // on that axis. With n = 100, r is 22, and pixel (0, 0) gives 484 + 484 = 968 > 484, so it
      // is left out.
      double cx = x < r ? r : (x > n - 1 - r ? n - 1 - r : x);
      double cy = y < r ? r : (y > n - 1 - r ? n - 1 - r : y);
      double dx = x - cx, dy = y - cy;
      std::uint8_t* p = &icon.rgba[static_cast<std::size_t>((y * n + x) * 4)];
      // Skipped pixels keep their initial bytes, so transparency relies on the buffer starting
      // with zero alpha.
      if (dx * dx + dy * dy > r * r) continue;  // transparent corner
      double u = static_cast<double>(x) / n, v = static_cast<double>(y) / n;
      bool bar = u >= 0.25 && u <= 0.75 && v >= 0.25 && v <= 0.37;
      bool stem = u >= 0.44 && u <= 0.56 && v >= 0.25 && v <= 0.77;
      if (bar || stem) {
        p[0] = p[1] = p[2] = 255;
      } else {
        p[0] = 37;
        p[1] = 99;
        p[2] = 235;
      }
      p[3] = 255;
    }
  }
  return icon;
}

std::expected<AppContext, std::string> build_app_context(const DeploymentSettings& settings) {
  auto config = make_app_config(settings);
  if (!config) return std::unexpected(config.error());

  auto dev = base::url::Url::parse(config->build.dev_url);
  if (!dev || !dev->has_host() || dev->hostname().empty()) {
    return std::unexpected("development URL does not parse: " + config->build.dev_url);
  }
  // Must come before make_capabilities, which builds an allow pattern from this origin.
  auto wexel = base::url::Url::parse(settings.wexel_web_origin);
  if (!wexel || wexel->scheme() != "https" || wexel->hostname().empty() ||
      wexel->has_credentials()) {
    return std::unexpected("Wexel web origin must be an https origin: " +
                           settings.wexel_web_origin);
  }
  if (settings.updater_public_key.size() != 152) {
    return std::unexpected("updater public key must be 152 characters of base64");
  }

  return AppContext{std::move(*config), make_capabilities(settings.wexel_web_origin),
                    AssetProvider(), make_default_window_icon()};
}

}  // namespace app
