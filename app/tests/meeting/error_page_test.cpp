// The meeting window's own page for an unreachable meeting service: the user's language and
// theme, and a button that loads the failed address again.

#include <gtest/gtest.h>

#include <string>

#include "app/meeting/error_page.hpp"

namespace app::meeting {
namespace {

struct Case {
  const char* language;
  const char* theme;
  const char* lang_attribute;
  const char* title;
  const char* retry;
  bool dark, light, follows_system;
};

class UnreachablePage : public ::testing::TestWithParam<Case> {};

TEST_P(UnreachablePage, SpeaksTheUsersLanguageInTheirThemeAndOffersARetry) {
  const Case& c = GetParam();
  const std::string page = unreachable_page(c.language, c.theme);
  EXPECT_NE(page.find(std::string("<html lang=\"") + c.lang_attribute + "\""), std::string::npos);
  EXPECT_NE(page.find(std::string("<h1>") + c.title + "</h1>"), std::string::npos) << page;
  EXPECT_NE(page.find(std::string("onclick=\"location.reload()\">") + c.retry + "</button>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("color-scheme: dark") != std::string::npos, c.dark) << page;
  EXPECT_EQ(page.find("color-scheme: light") != std::string::npos, c.light) << page;
  EXPECT_EQ(page.find("prefers-color-scheme") != std::string::npos, c.follows_system) << page;
  // It loads nothing: no address of its own.
  EXPECT_EQ(page.find("src="), std::string::npos);
  EXPECT_EQ(page.find("href="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, UnreachablePage,
    ::testing::Values(Case{"en", "light", "en", "Meeting cannot be reached", "Retry", false, true, false},
                      Case{"zh-CN", "dark", "zh-CN", "无法连接会议服务", "重试", true, false, false},
                      Case{"fr", "device", "en", "Meeting cannot be reached", "Retry", true, true, true}));

}  // namespace
}  // namespace app::meeting
