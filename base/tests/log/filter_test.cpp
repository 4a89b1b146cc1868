#include "base/log/filter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace base::log {
namespace {

struct MatchCase {
  std::string_view filter;
  std::string_view target;
  Level level;
  bool enabled;
};

TEST(FilterTest, MatchesMostSpecificTargetPrefix) {
  const MatchCase cases[] = {
      {"warn", "anything", Level::kWarn, true},
      {"warn", "anything", Level::kInfo, false},
      {"info,mxc=error", "mxc", Level::kWarn, false},
      {"info,mxc=error", "mxc::client::sync", Level::kWarn, false},
      {"info,mxc=error", "mxcx", Level::kInfo, true},  // not below "mxc"
      {"info,mxc=error", "mx", Level::kInfo, true},
      {"info,mxc=error,mxc::ui=debug", "mxc::ui::timeline", Level::kDebug, true},
      {"info,mxc=error,mxc::ui=debug", "mxc::uix", Level::kWarn, false},
      {"mxc::ui=debug,info,mxc=error", "mxc::ui", Level::kDebug, true},  // order does not matter
      {"app=trace", "app::minutes", Level::kTrace, true},
      {"app=trace", "matrix_core", Level::kError, false},  // no bare level: nothing else
      {"info,app=off", "app", Level::kError, false},
      {" DEBUG , app = Warn ", "other", Level::kDebug, true},
      {" DEBUG , app = Warn ", "app", Level::kInfo, false},
      {"info,app=debug,app=error", "app", Level::kWarn, false},  // the later one replaces
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + std::string(c.target));
    auto filter = Filter::parse(c.filter);
    ASSERT_TRUE(filter) << filter.error().message;
    EXPECT_EQ(filter->enabled(c.target, c.level), c.enabled);
  }
}

TEST(FilterTest, RejectsMalformedDirectives) {
  for (std::string_view text : {"", " , ", "verbose", "app=verbose", "=info", "app=", "a::=info",
                                "a b=info", "app=info=debug", "info,app=loud"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Filter::parse(text));
  }
  EXPECT_EQ(Filter::parse("app=verbose").error().message,
            "invalid log level \"verbose\" in directive \"app=verbose\"");
}

TEST(FilterTest, DefaultListLetsTheExpectedEventsThrough) {
  const Filter filter = Filter::default_filter();
  const MatchCase cases[] = {
      {"", "app", Level::kDebug, true},
      {"", "app::updater", Level::kDebug, true},
      {"", "app", Level::kTrace, false},
      {"", "matrix_core", Level::kDebug, false},
      {"", "matrix_core::sync", Level::kInfo, true},
      {"", "mxc::client", Level::kInfo, false},
      {"", "mxc::client", Level::kWarn, true},
      {"", "mxc::client::sync", Level::kWarn, true},
      {"", "mxc::ui::timeline::event_handler", Level::kWarn, false},
      {"", "mxc::ui::timeline::event_handler", Level::kError, true},
      {"", "mxc::ui::timeline::state_transaction", Level::kWarn, false},
      {"", "mxc::crypto::backup", Level::kWarn, false},
      {"", "mxc::crypto::olm", Level::kInfo, true},
      {"", "base::http", Level::kInfo, true},
      {"", "base::http", Level::kDebug, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(filter.enabled(c.target, c.level), c.enabled);
  }
  EXPECT_EQ(filter.max_level(), LevelFilter::kDebug);
}

TEST(FilterTest, EnvironmentOverrideReplacesTheWholeDefault) {
  // A valid override replaces the default entirely.
  Filter override = Filter::from_env_value(std::string("error,matrix_core=trace"));
  EXPECT_FALSE(override.enabled("app", Level::kWarn));
  EXPECT_TRUE(override.enabled("matrix_core", Level::kTrace));
  EXPECT_EQ(override.max_level(), LevelFilter::kTrace);

  // Unset, unparsable, empty or not UTF-8: the whole default list, not an empty filter.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>{}, std::optional<std::string>{"app=nonsense"},
        std::optional<std::string>{""}, std::optional<std::string>{"info,app=\xff"},
        std::optional<std::string>{"debug\xc3"}}) {
    Filter filter = Filter::from_env_value(value);
    EXPECT_EQ(filter.directives(), Filter::default_filter().directives());
    EXPECT_TRUE(filter.enabled("app", Level::kDebug));
    EXPECT_FALSE(filter.enabled("mxc::client", Level::kInfo));
  }
}

TEST(FilterTest, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
  for (std::string_view bad :
       {"\xff", "\xc3", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad));
  }
}

}  // namespace
}  // namespace base::log
