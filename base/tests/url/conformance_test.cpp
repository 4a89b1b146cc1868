// Runs the shared web-platform conformance data: every parsing case, every setter case and the
// percent-encoding cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "url/test_data.hpp"

namespace base::url {
namespace {

using testing::load_test_data;
using testing::string_member;

// Indices of the objects in an array of data (the strings between them are comments).
std::vector<std::size_t> case_indices(const char* file) {
  std::vector<std::size_t> indices;
  const auto* cases = load_test_data(file).as_array();
  if (cases == nullptr) return indices;
  for (std::size_t i = 0; i < cases->size(); ++i) {
    // The index is the position in the whole array, strings included, so it can subscript the
    // array again later. An array of a string and two objects gives 1 and 2.
    if ((*cases)[i].is_object()) indices.push_back(i);
  }
  return indices;
}

// Builds the trace text for a failing case. The base is named only when the case has one as a
// string.
std::string describe(const base::json::Value& test) {
  std::string text = "input: ";
  if (const auto* input = string_member(test, "input")) text += *input;
  if (const auto* base = string_member(test, "base")) text += "  base: " + *base;
  return text;
}

// The parameter is an index and not the JSON itself. Each test looks its case up again through
// load_test_data, which parses a file once and then hands out the cached value.
class UrlParsingData : public ::testing::TestWithParam<std::size_t> {};

// Parses the input, against the base if there is one, then either expects a refusal or compares
// the components that the case lists.
TEST_P(UrlParsingData, MatchesExpectedComponents) {
  const base::json::Value& test = (*load_test_data("urltestdata.json").as_array())[GetParam()];
  SCOPED_TRACE(describe(test));
  const auto* input = string_member(test, "input");
  ASSERT_NE(input, nullptr);

  // It starts as an error so that one variable covers both situations: with no base in the data it
  // stays an error, and a null pointer goes to the parser below.
  std::expected<Url, UrlError> base_url = std::unexpected(UrlError{});
  const auto* base_text = string_member(test, "base");
  if (base_text != nullptr) {
    // A base that fails to parse ends the test here. Otherwise the case would run as if it had no
    // base, and an expected failure could pass for the wrong reason.
    base_url = Url::parse(*base_text);
    ASSERT_TRUE(base_url.has_value()) << "base does not parse";
  }
  const auto url = Url::parse(*input, base_url ? &*base_url : nullptr);

  // A case marked as a failure has no components to compare, so the test ends after checking that
  // parsing was refused.
  if (const auto* failure = test.find("failure"); failure != nullptr && !failure->is_null()) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value()) << url.error().message();

  // Compares only the keys that the case holds as strings. A case without "origin", for instance,
  // leaves the origin unchecked.
  const auto expect = [&](const char* key, const std::string& actual) {
    if (const auto* expected = string_member(test, key)) {
      EXPECT_EQ(actual, *expected) << key;
    }
  };
  expect("href", url->href());
  expect("protocol", url->protocol());
  expect("username", std::string(url->username()));
  expect("password", std::string(url->password()));
  expect("host", url->host());
  expect("hostname", std::string(url->hostname()));
  expect("port", url->port());
  expect("pathname", std::string(url->pathname()));
  expect("search", url->search());
  expect("hash", url->hash());
  expect("origin", url->origin().serialize());
  // An absent query and an empty one both become empty text here. The query comes without its
  // question mark, which would otherwise end up in the first name.
  const std::string query(url->query().value_or(""));
  expect("searchParams", form_urlencoded_serialize(form_urlencoded_parse(query)));

  // The normalised text is a fixed point: reading it again gives the same URL.
  const auto reparsed = Url::parse(url->href());
  ASSERT_TRUE(reparsed.has_value()) << url->href();
  EXPECT_EQ(reparsed->href(), url->href());
}

// GoogleTest needs unique names made of letters, digits and underscores. The number is the
// position in the data file, so case_12 is element 12 of the array and not the twelfth test.
INSTANTIATE_TEST_SUITE_P(Cases, UrlParsingData,
                         ::testing::ValuesIn(case_indices("urltestdata.json")),
                         [](const auto& info) { return "case_" + std::to_string(info.param); });

// Names one setter case by its member in the data file and its position in that member's list.
struct SetterCase {
  std::string attribute;
  std::size_t index;
};

// Flattens the object of lists into one list of cases. A member "port" with three entries gives
// port 0, port 1 and port 2.
std::vector<SetterCase> setter_cases() {
  std::vector<SetterCase> cases;
  const auto* object = load_test_data("setters_tests.json").as_object();
  if (object == nullptr) return cases;
  for (const auto& member : *object) {
    const auto* list = member.value.as_array();
    // The "comment" member is prose, and a member that is not an array holds no cases.
    if (member.key == "comment" || list == nullptr) continue;
    for (std::size_t i = 0; i < list->size(); ++i) cases.push_back({member.key, i});
  }
  return cases;
}

// Maps the attribute name from the data to its setter. The names exclude each other, so at most
// one setter runs, and an unknown name leaves the URL unchanged.
void apply_setter(Url& url, const std::string& attribute, const std::string& value) {
  // Failures leave the URL as the data expects; the result itself is checked elsewhere.
  if (attribute == "protocol") (void)url.set_protocol(value);
  if (attribute == "username") (void)url.set_username(value);
  if (attribute == "password") (void)url.set_password(value);
  if (attribute == "host") (void)url.set_host(value);
  if (attribute == "hostname") (void)url.set_hostname(value);
  if (attribute == "port") (void)url.set_port(value);
  if (attribute == "pathname") (void)url.set_pathname(value);
  if (attribute == "search") url.set_search(value);
  if (attribute == "hash") url.set_hash(value);
}

class UrlSetterData : public ::testing::TestWithParam<SetterCase> {};

TEST_P(UrlSetterData, MatchesExpectedComponents) {
  const auto& param = GetParam();
  // The lookups are dereferenced without checks because setter_cases built the parameter from this
  // same cached file, so the member and the index exist.
  const auto& test =
      (*load_test_data("setters_tests.json").find(param.attribute)->as_array())[param.index];
  const auto* href = string_member(test, "href");
  const auto* new_value = string_member(test, "new_value");
  // Both strings must be present before the trace below dereferences them.
  ASSERT_NE(href, nullptr);
  ASSERT_NE(new_value, nullptr);
  SCOPED_TRACE("href: " + *href + "  " + param.attribute + " = " + *new_value);

  auto url = Url::parse(*href);
  ASSERT_TRUE(url.has_value()) << url.error().message();
  apply_setter(*url, param.attribute, *new_value);

  const base::json::Value* expected = test.find("expected");
  ASSERT_NE(expected, nullptr);
  // The data lists only the components it cares about for a case, and keys it leaves out are not
  // compared.
  const auto expect = [&](const char* key, const std::string& actual) {
    if (const auto* value = string_member(*expected, key)) {
      EXPECT_EQ(actual, *value) << key;
    }
  };
  expect("href", url->href());
  expect("protocol", url->protocol());
  expect("username", std::string(url->username()));
  expect("password", std::string(url->password()));
  expect("host", url->host());
  expect("hostname", std::string(url->hostname()));
  expect("port", url->port());
  expect("pathname", std::string(url->pathname()));
  expect("search", url->search());
  expect("hash", url->hash());
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlSetterData, ::testing::ValuesIn(setter_cases()),
                         [](const auto& info) {
                           // The attribute is part of the name because the indices start again at
                           // 0 for each attribute, and an index alone would repeat.
                           return info.param.attribute + "_" + std::to_string(info.param.index);
                         });

class PercentEncodingData : public ::testing::TestWithParam<std::size_t> {};

// The query and fragment of a URL carry the UTF-8 percent-encoding of their text.
TEST_P(PercentEncodingData, QueryAndFragmentEncodeUtf8) {
  const auto& test = (*load_test_data("percent-encoding.json").as_array())[GetParam()];
  const auto* input = string_member(test, "input");
  const base::json::Value* output = test.find("output");
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  // The expected output is keyed by encoding name, and only the UTF-8 entry is read.
  const auto* utf8 = string_member(*output, "utf-8");
  ASSERT_NE(utf8, nullptr);

  // One URL carries the raw input twice, so a single parse checks the query and the fragment.
  const auto url = Url::parse("https://doesnotmatter.invalid/?" + *input + "#" + *input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->search(), "?" + *utf8);
  EXPECT_EQ(url->hash(), "#" + *utf8);
}

INSTANTIATE_TEST_SUITE_P(Cases, PercentEncodingData,
                         ::testing::ValuesIn(case_indices("percent-encoding.json")),
                         [](const auto& info) { return "case_" + std::to_string(info.param); });

}  // namespace
}  // namespace base::url
