// Reading one header of a platform answer.
#include "matrix_core/platform_api/platform_urls.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace matrix_core::client::platform_facade
