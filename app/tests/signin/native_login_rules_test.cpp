// The native sign-in's rules, without a server: the retries of starts and commits, and the one
// authorization link taken from a homeserver's fallback page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/signin/native_login_session.hpp"

namespace app::testing {
namespace {

// Each step: 'S' a failed start (the wait in ms, 0 when the sign-in gives up) or 'C' a failed
// commit (1 when the sign-in starts again, 0 when it gives up).
TEST(SignInRetries, StartsAndCommitsAreRetriedInTheWindowUntilTheThirdFailure) {
  struct Case {
    const char* steps;
    std::vector<long> expected;
  };
  const Case cases[] = {
      {"SSS", {1000, 2000, 0}},
      {"CCC", {1, 1, 0}},
      // A restart counts start failures afresh but the delay goes on growing, to at most 10 s.
      {"SSCSSS", {1000, 2000, 1, 4000, 8000, 0}},
      {"SSCSSCSS", {1000, 2000, 1, 4000, 8000, 1, 10000, 10000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    signin::SignInRetries retries;
    std::vector<long> got;
    for (const char* step = c.steps; *step; ++step) {
      if (*step == 'S') {
        auto wait = retries.start_failed();
        got.push_back(wait ? static_cast<long>(wait->count()) : 0);
      } else {
        got.push_back(retries.commit_failed() ? 1 : 0);
      }
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(SsoFallbackAuthorization, OneQualifyingLinkIsTakenAndTwoDifferentOnesNone) {
  const std::string good =
      "https://hs.example/authorize?response_type=code&amp;client_id=c&amp;redirect_uri="
      "https%3A%2F%2Fhs.example%2Fcb";
  const std::string other =
      "https://hs.example/authorize?response_type=code&amp;client_id=d&amp;redirect_uri="
      "https%3A%2F%2Fhs.example%2Fcb";
  auto one =
      signin::sso_fallback_authorization("<a href=\"" + good + "\">x</a><a href='" + good + "'>");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->second, "https://hs.example/cb");
  EXPECT_FALSE(
      signin::sso_fallback_authorization("<a href=\"" + good + "\"><a href=\"" + other + "\">"));
  EXPECT_FALSE(
      signin::sso_fallback_authorization("<a href=\"https://hs.example/?response_type=token\">"));
  // An empty client id names no client.
  EXPECT_FALSE(signin::sso_fallback_authorization(
      "<a href=\"https://hs.example/a?response_type=code&amp;client_id=&amp;redirect_uri="
      "https%3A%2F%2Fhs.example%2Fcb\">"));
  EXPECT_FALSE(signin::sso_fallback_authorization(
      "<a "
      "href=\"http://hs.example/"
      "a?response_type=code&amp;client_id=c&amp;redirect_uri=https%3A%2F%2Fh%2Fcb\">"));
}

TEST(SsoFallbackAuthorization, TheHrefScanFollowsTheHtmlAttributeForms) {
  const std::string link =
      "https://hs.example/authorize?response_type=code&amp;client_id=c&amp;redirect_uri="
      "https%3A%2F%2Fhs.example%2Fcb";
  struct Case {
    std::string page;
    bool found;
  };
  const Case cases[] = {
      // Any letter case, white space around "=", single quotes.
      {"<a HREF \t= \n'" + link + "'>", true},
      {"<a data-href=\"" + link + "\">", true},
      // A fragment, even an empty one, disqualifies the link.
      {"<a href=\"" + link + "#\">", false},
      {"<a href=\"" + link + "#top\">", false},
      // "href" without "=" or without a quote is passed over and the scan goes on.
      {"<p>href</p><a href=" + link + "><a href=\"" + link + "\">", true},
      // A value that is not UTF-8 is skipped.
      {"<a href=\"" + link + "&amp;x=\xff\">", false},
      {"href", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signin::sso_fallback_authorization(c.page).has_value(), c.found) << c.page;
  }
  // The references are replaced one after the other: "&amp;#39;" ends as a quote (which the
  // URL writes encoded).
  auto decoded = signin::sso_fallback_authorization(
      "<a href=\"https://hs.example/a?response_type=code&amp;client_id=c&amp;#39;&amp;"
      "redirect_uri=https%3A%2F%2Fhs.example%2Fcb\">");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->first,
            "https://hs.example/a?response_type=code&client_id=c%27&redirect_uri="
            "https%3A%2F%2Fhs.example%2Fcb");
}

}  // namespace
}  // namespace app::testing
