// Which Minutes service a platform uses in an application configuration, and the user's custom
// servers laid over the published ones.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "matrix_core/dto/config_sections.hpp"

namespace matrix_core {
namespace {

using Backend = std::optional<std::pair<std::string, std::string>>;
using Overrides = std::map<std::string, std::string>;

using Ids = std::vector<std::string>;

MinutesSection minutes_at(std::string base_url) {
  return MinutesSection{.base_url = std::move(base_url), .allowed_organization_ids = Ids{"org"}};
}

// Top-level Minutes only, a Wexel section without Minutes, no Tovra section.
TamsiConfig top_level_only() {
  TamsiConfig config;
  config.minutes = minutes_at("https://top/");
  config.wexel.emplace();
  return config;
}

// Both platform sections with their own Minutes.
TamsiConfig both_platforms() {
  TamsiConfig config = top_level_only();
  config.wexel->minutes = minutes_at("https://w/");
  config.tovra.emplace();
  config.tovra->minutes = minutes_at("https://t/");
  return config;
}

TEST(MinutesBackend, EachPlatformHasItsOwnSource) {
  struct Case {
    TamsiConfig config;
    std::string platform;
    Backend backend;
  };
  TamsiConfig tovra_without_minutes = top_level_only();
  tovra_without_minutes.tovra.emplace();
  const Case cases[] = {
      {top_level_only(), "wexel", std::pair{std::string("https://top/"), std::string("wexel")}},
      {top_level_only(), "tovra", std::nullopt},
      {tovra_without_minutes, "tovra", std::nullopt},
      {top_level_only(), "Wexel", std::nullopt},
      {both_platforms(), "wexel", std::pair{std::string("https://w/"), std::string("wexel")}},
      {both_platforms(), "tovra", std::pair{std::string("https://t/"), std::string("tovra")}},
      {TamsiConfig{}, "wexel", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.config.minutes_backend(c.platform), c.backend) << c.platform;
  }
}

TEST(MinutesBackend, OverridesReplaceTheAddressOfThePlatformsRecord) {
  const Overrides custom{{"wexel", "http://10.0.0.1/"}, {"tovra", "http://10.0.0.2/"}};

  // A Wexel section without Minutes gets its own record; no Tovra section, no Tovra override.
  TamsiConfig fallback = top_level_only();
  fallback.apply_minutes_backend_overrides(custom);
  EXPECT_EQ(fallback.minutes_backend("wexel"), (Backend{{"http://10.0.0.1/", "wexel"}}));
  ASSERT_TRUE(fallback.wexel->minutes);
  EXPECT_FALSE(fallback.wexel->minutes->allowed_organization_ids);
  EXPECT_EQ(fallback.minutes->base_url, "https://top/");
  EXPECT_EQ(fallback.minutes_backend("tovra"), std::nullopt);
  EXPECT_FALSE(fallback.tovra);

  // Without a Wexel section the top-level record takes it and keeps its allow-list.
  TamsiConfig top = top_level_only();
  top.wexel.reset();
  top.apply_minutes_backend_overrides(custom);
  EXPECT_EQ(top.minutes_backend("wexel"), (Backend{{"http://10.0.0.1/", "wexel"}}));
  EXPECT_EQ(top.minutes->allowed_organization_ids, Ids{"org"});

  // Each platform's own record takes its override and keeps its allow-list.
  TamsiConfig own = both_platforms();
  own.apply_minutes_backend_overrides(custom);
  EXPECT_EQ(own.minutes_backend("wexel"), (Backend{{"http://10.0.0.1/", "wexel"}}));
  EXPECT_EQ(own.minutes_backend("tovra"), (Backend{{"http://10.0.0.2/", "tovra"}}));
  EXPECT_EQ(own.minutes->base_url, "https://top/");
  EXPECT_EQ(own.tovra->minutes->allowed_organization_ids, Ids{"org"});

  // A record that is missing is made with no allow-list; other names change nothing.
  TamsiConfig empty;
  empty.tovra.emplace();
  empty.apply_minutes_backend_overrides(
      Overrides{{"tovra", "http://10.0.0.2/"}, {"dingtalk", "http://10.0.0.3/"}});
  ASSERT_TRUE(empty.tovra->minutes);
  EXPECT_EQ(empty.tovra->minutes->base_url, "http://10.0.0.2/");
  EXPECT_FALSE(empty.tovra->minutes->allowed_organization_ids);
  EXPECT_FALSE(empty.minutes);
  EXPECT_FALSE(empty.wexel);
}

}  // namespace
}  // namespace matrix_core
