/*
 * Pins the application's built-in configuration and the context assembled from it. The fixture
 * tests compare the result of make_app_config with literal values, so a changed setting among them
 * fails here until the test is changed too. The others go through build_app_context, which turns
 * deployment settings into configuration, capabilities and assets or returns an error, or call the
 * version parser and the icon maker directly.
 */
#include <gtest/gtest.h>

#include "app/context/context.hpp"

namespace app {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = make_app_config();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test reads a
    // default-constructed config_.
    ASSERT_TRUE(c.has_value()) << c.error();
    config_ = std::move(*c);
  }
  AppConfig config_;
};

TEST_F(ConfigTest, IdentityIsFixed) {
  const auto& p = config_.package;
  EXPECT_EQ(p.product_name, "Tovra");
  EXPECT_EQ(p.version, "1.7.0");
  // The braced value needs its outer parentheses, since the preprocessor would otherwise split it
  // at the commas into extra macro arguments.
  EXPECT_EQ(p.parsed_version, (SemanticVersion{1, 7, 0, "", ""}));
  EXPECT_EQ(p.identifier, "tamsi.messenger");
  EXPECT_EQ(p.package_name, "tamsi-messenger");
  EXPECT_EQ(p.authors, std::vector<std::string>{"Tamsi"});
  EXPECT_TRUE(p.description.starts_with("Tamsi Messenger MVP ("));
  EXPECT_TRUE(p.description.ends_with(")"));
}

TEST_F(ConfigTest, DeclaresOnlyTheHiddenMainWindow) {
  ASSERT_EQ(config_.windows.size(), 1u);
  const WindowConfig* main = config_.find_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(config_.find_window("settings"), nullptr);
  EXPECT_EQ(config_.find_window("Main"), nullptr);

  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Tovra");
  EXPECT_EQ(main->width, 1100);
  EXPECT_EQ(main->height, 720);
  EXPECT_EQ(main->min_width, 976);
  EXPECT_EQ(main->min_height, 528);
  EXPECT_FALSE(main->max_width || main->max_height || main->x || main->y);
  EXPECT_FALSE(main->center);
  EXPECT_FALSE(main->create);
  EXPECT_FALSE(main->visible);
  EXPECT_EQ(main->title_bar_style, TitleBarStyle::kOverlay);
  EXPECT_TRUE(main->hidden_title);
  EXPECT_EQ(main->traffic_light_position, (Position{6, 20}));
  EXPECT_FALSE(main->drag_drop_enabled);
  EXPECT_TRUE(main->resizable && main->maximizable && main->minimizable && main->closable);
  EXPECT_TRUE(main->decorations && main->shadow && main->focus && main->focusable);
  EXPECT_FALSE(main->fullscreen || main->maximized || main->transparent || main->always_on_top ||
               main->always_on_bottom || main->skip_taskbar || main->content_protected ||
               main->visible_on_all_workspaces || main->incognito);
}

TEST_F(ConfigTest, ContentSecurityPolicyText) {
  const std::string csp = config_.security.content_security_policy();
  EXPECT_EQ(csp.size(), 542u);
  EXPECT_EQ(
      csp,
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval'; "
      "img-src 'self' data: blob: https: asset: http://asset.localhost; "
      "style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
      "connect-src 'self' ipc: http://ipc.localhost http://asset.localhost minutes-audio: https: wss:; "
      "frame-src 'self' data: blob: html-preview: http://html-preview.localhost; "
      "media-src 'self' data: blob: asset: http://asset.localhost minutes-audio: "
      "http://minutes-audio.localhost http://127.0.0.1:*; worker-src 'self' blob: asset: http://asset.localhost");
  // No directive admits inline scripts.
  EXPECT_EQ(csp.find("script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval';"),
            csp.find("script-src"));
  // find returns the first match, and script-src stands earlier in the text, so this also proves
  // that it lacks the keyword. The offset is "style-src" with its space (10) plus 'self' with its
  // space (7), 17 in all.
  EXPECT_EQ(csp.find("'unsafe-inline'"), csp.find("style-src") + 17);
}

TEST_F(ConfigTest, ScriptSourcesExtendOnlyScriptSrc) {
  std::string csp =
      config_.security.content_security_policy_with_scripts({"'sha256-a'", "'sha256-b'"});
  EXPECT_NE(csp.find("script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval' 'sha256-a' 'sha256-b'; "),
            std::string::npos);
  // Each source is 10 characters long and gets a leading space, so two add 22; text added to
  // another directive as well would break the sum.
  EXPECT_EQ(csp.size(), 542u + 22u);
}

TEST_F(ConfigTest, AssetScopeBuildBundleAndPlugins) {
  EXPECT_TRUE(config_.security.asset_protocol_enabled);
  EXPECT_EQ(config_.security.asset_scope,
            (std::vector<std::string>{"$APPLOCALDATA/accounts/**/media-store/**",
                                      "$APPLOCALDATA/minutes-audio/**"}));
  EXPECT_EQ(config_.build.dev_url, "http://localhost:1420/");
  EXPECT_EQ(config_.build.frontend_dist, "../dist");
  EXPECT_EQ(config_.bundle.icons.front(), "icons/tovra/32x32.png");
  EXPECT_EQ(config_.bundle.icons.size(), 5u);
  EXPECT_EQ(config_.bundle.macos_minimum_system_version, "10.13");

  auto plugins = config_.plugins.as_json();
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_EQ(plugins["deep-link"], R"({"desktop":{"schemes":["tamsi.messenger"]}})");
  // The double-brace placeholders must reach the JSON unfilled. The raw string is split around the
  // key, which is taken from the configuration itself, so the key's text is not pinned here, only
  // its length below.
  EXPECT_EQ(
      plugins["updater"],
      R"({"endpoints":["https://updates.tovra.chat/messenger/update/{{target}}/{{arch}}/{{current_version}}"],"pubkey":")" +
          config_.plugins.updater_public_key + R"("})");
  EXPECT_EQ(config_.plugins.updater_public_key.size(), 152u);
}

TEST(DeploymentSettings, ShapeTheUpdaterAndOpenerScope) {
  DeploymentSettings settings;
  // The trailing slash must not be doubled when the path is appended: the endpoint expected below
  // has a single slash before "messenger".
  settings.update_server = "https://example.org/";
  settings.wexel_web_origin = "https://wexel.example.org";
  auto context = build_app_context(settings);
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->config.plugins.updater_endpoints.front(),
            "https://example.org/messenger/update/{{target}}/{{arch}}/{{current_version}}");
  EXPECT_TRUE(context->capabilities.opener_url_allowed("tamsi-meeting", "https://meet.example.org/",
                                                       "https://wexel.example.org/a"));
}

// Each settings object changes one field of the defaults, which build without error in the
// AppContext test, so that field alone causes the failure. A plain http origin and a
// three-character key are both refused.
TEST(DeploymentSettings, BadValuesStopTheBuild) {
  DeploymentSettings plain_http;
  plain_http.wexel_web_origin = "http://wexel.example.org";
  EXPECT_FALSE(build_app_context(plain_http).has_value());
  DeploymentSettings short_key;
  short_key.updater_public_key = "abc";
  EXPECT_FALSE(build_app_context(short_key).has_value());
}

TEST(SemanticVersion, Parses) {
  struct Case {
    const char* text;
    bool ok;
    SemanticVersion expected;
  };
  // The second row shows the split: 10, 0 and 12, then "beta.2" after the dash and "build.5" after
  // the plus. A lone 0 is a valid number, but "01" is refused for its leading zero and "1.7.0-"
  // because nothing follows its dash.
  const Case cases[] = {
      {"1.7.0", true, {1, 7, 0, "", ""}},
      {"10.0.12-beta.2+build.5", true, {10, 0, 12, "beta.2", "build.5"}},
      {"1.7", false, {}},
      {"1.7.0.1", false, {}},
      {"01.7.0", false, {}},
      {"1.x.0", false, {}},
      {"1.7.0-", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    auto v = parse_semantic_version(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (v && c.ok) {
      EXPECT_EQ(*v, c.expected) << c.text;
    }
  }
}

TEST(DefaultWindowIcon, IsA32By32RgbaImageWithTransparentCorners) {
  WindowIcon icon = make_default_window_icon();
  EXPECT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba[3], 0);                         // top-left corner
  // Pixels run row by row at 4 bytes each, alpha last: row 16, column 16 is pixel 528, and its
  // alpha is byte 2115.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);  // centre
}

TEST(AppContext, BuildsWithTheEmbeddedFrontEnd) {
  auto context = build_app_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_NE(context->assets.find_asset("/index.html"), nullptr);
  EXPECT_TRUE(
      context->capabilities.allowed("main", "tovra://localhost/index.html", "plugin:event|listen"));
}

}  // namespace
}  // namespace app
