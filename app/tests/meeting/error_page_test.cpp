// The meeting window's own page for an unreachable meeting service: the user's language and
// theme, what went wrong (no answer or a refused certificate), and a retry that shows it is
// trying and gives up after a bound.

#include <gtest/gtest.h>

#include <string>

#include "app/meeting/error_page.hpp"

namespace app::meeting {
namespace {

struct Case {
  const char* language;
  const char* theme;
  Unreachable reason;
  const char* lang_attribute;
  const char* title;
  const char* detail;
  const char* retry;
  const char* trying;
  bool dark, light, follows_system;
};

class UnreachablePage : public ::testing::TestWithParam<Case> {};

TEST_P(UnreachablePage, SaysWhatWentWrongInTheUsersLanguageAndThemeAndOffersABoundedRetry) {
  const Case& c = GetParam();
  const std::string page = unreachable_page(c.language, c.theme, c.reason);
  EXPECT_NE(page.find(std::string("<html lang=\"") + c.lang_attribute + "\""), std::string::npos);
  EXPECT_NE(page.find(std::string("<h1>") + c.title + "</h1>"), std::string::npos) << page;
  EXPECT_NE(page.find(std::string("<p>") + c.detail), std::string::npos) << page;
  EXPECT_NE(page.find(std::string("id=\"meeting-retry\">") + c.retry + "</button>"),
            std::string::npos)
      << page;
  // Pressed, the button says it is trying while the address loads again, and a load without an
  // end is stopped after the bound.
  EXPECT_NE(page.find(std::string("b.textContent = \"") + c.trying + "\""), std::string::npos)
      << page;
  EXPECT_NE(page.find("location.reload()"), std::string::npos);
  EXPECT_NE(page.find("window.stop()"), std::string::npos);
  EXPECT_NE(page.find(std::to_string(kRetryGiveUpSeconds * 1000)), std::string::npos);
  EXPECT_EQ(page.find("color-scheme: dark") != std::string::npos, c.dark) << page;
  EXPECT_EQ(page.find("color-scheme: light") != std::string::npos, c.light) << page;
  EXPECT_EQ(page.find("prefers-color-scheme") != std::string::npos, c.follows_system) << page;
  // It loads nothing: no address of its own.
  EXPECT_EQ(page.find("src="), std::string::npos);
  EXPECT_EQ(page.find("href="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, UnreachablePage,
    ::testing::Values(
        Case{"en", "light", Unreachable::NoAnswer, "en", "Meeting cannot be reached",
             "The meeting service did not answer.", "Retry", "Trying again…", false, true, false},
        Case{"en", "dark", Unreachable::CertificateRefused, "en", "Meeting cannot be reached",
             "The meeting service's certificate was refused", "Retry", "Trying again…", true,
             false, false},
        Case{"zh-CN", "dark", Unreachable::NoAnswer, "zh-CN", "无法连接会议服务",
             "会议服务没有响应。", "重试", "正在重试…", true, false, false},
        Case{"zh-CN", "light", Unreachable::CertificateRefused, "zh-CN", "无法连接会议服务",
             "会议服务的证书被拒绝", "重试", "正在重试…", false, true, false},
        Case{"fr", "device", Unreachable::NoAnswer, "en", "Meeting cannot be reached",
             "The meeting service did not answer.", "Retry", "Trying again…", true, true, true}));

}  // namespace
}  // namespace app::meeting
