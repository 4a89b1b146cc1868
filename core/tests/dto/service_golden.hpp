// Golden-test helpers for the records read from service answers and contents: what a read gives,
// written back as JSON text, or "error: " and the exact error text.
#pragma once

#include <string>
#include <string_view>

#include "base/json/codec.hpp"
#include "matrix_core/dto/service_read.hpp"

namespace service_golden {

// Reads a complete body as T and writes the record back.
template <class T>
std::string read_body(std::string_view body) {
  auto r = matrix_core::read_service_body<T>(body);
  if (!r) return "error: " + r.error().message;
  return base::json::to_json(*r);
}

// Parses the text into a value first, then reads T from that value.
template <class T>
std::string read_parsed(std::string_view text) {
  auto v = base::json::parse(text, matrix_core::kServiceReadOptions);
  if (!v) return "parse error: " + v.error().message;
  auto r = base::json::from_value<T>(*v);
  if (!r) return "error: " + r.error().message;
  return base::json::to_json(*r);
}

struct Case {
  const char* name;
  std::string body;
  std::string expected;
};

inline std::string case_name(const Case& c) {
  return c.name;
}

}  // namespace service_golden

// Declares a parameterised suite `Suite` whose cases read their body as T.
#define SERVICE_GOLDEN_SUITE(Suite, T, reader)                                  \
  class Suite : public testing::TestWithParam<service_golden::Case> {};         \
  TEST_P(Suite, Reads) {                                                        \
    EXPECT_EQ(service_golden::reader<T>(GetParam().body), GetParam().expected); \
  }

#define SERVICE_GOLDEN_CASES(Suite, ...)                               \
  INSTANTIATE_TEST_SUITE_P(Cases, Suite, testing::Values(__VA_ARGS__), \
                           [](const auto& info) { return service_golden::case_name(info.param); })
