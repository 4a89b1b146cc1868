// Reading one header of a platform answer, and the platform API base address.
#include "matrix_core/platform_api/platform_urls.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/http/test_trust.hpp"

namespace matrix_core::client::platform_facade {
namespace {

TEST(ResponseHeader, TrimsTheFirstValueAndRefusesBadNamesAndValues) {
  struct Case {
    std::string stored_name;
    std::string stored_value;
    std::string asked;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"content-type", "  application/json ", "content-type", "application/json"},
      {"Content-Type", "text/plain", "content-type", "text/plain"},
      {"x-file-version", "   ", "x-file-version", std::nullopt},
      {"x-file-version", "v\xC3\xA9", "x-file-version", std::nullopt},
      {"x-file-version", "7", "x-other", std::nullopt},
      // Names that are no HTTP header name are refused, whatever the map holds under them.
      {"content type", "text/plain", "content type", std::nullopt},
      {"", "text/plain", "", std::nullopt},
      {"x:y", "1", "x:y", std::nullopt},
  };
  for (const Case& c : cases) {
    base::http::Headers headers;
    headers.add(c.stored_name, c.stored_value);
    EXPECT_EQ(response_header(headers, c.asked), c.want) << c.asked;
  }
}

// The platform token travels in every request to the base: plain http is refused, on a
// loopback host too, unless a test double without TLS asked for it.
TEST(PlatformBase, PlainHttpIsTakenOnlyOnLoopbackAndOnlyInTests) {
  struct Case {
    const char* text;
    bool test_http;
    const char* base;  // "" when refused
  };
  const std::vector<Case> cases = {
      {"  https://p.example/api  ", false, "https://p.example/api/"},
      {"https://127.0.0.1:8443", false, "https://127.0.0.1:8443/"},
      {"http://127.0.0.1:8080/base", false, ""},
      {"http://localhost:8080/", false, ""},
      {"http://127.0.0.1:8080/base", true, "http://127.0.0.1:8080/base/"},
      {"http://p.example/", true, ""},
  };
  const bool before = base::http::test_loopback_http_allowed();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.test_http ? " (test http)" : ""));
    base::http::set_test_loopback_http(c.test_http);
    auto parsed = parse_platform_base(c.text);
    if (*c.base) {
      ASSERT_TRUE(parsed) << parsed.error().display();
      EXPECT_EQ(parsed->href(), c.base);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().display(), "matrix error: invalid platform API base URL");
    }
  }
  base::http::set_test_loopback_http(before);
}

}  // namespace
}  // namespace matrix_core::client::platform_facade
