/*
 * Checks how a forward bundle is written to a JSON value and read back, along with the exact error
 * for each malformed input. One test compares a full bundle with its golden text and reads it
 * again. The table test sends texts through parsing, reading and writing, so a row expects either
 * the normalised bundle or an error. Reading is more lenient than writing: it takes an array as
 * well as an object, skips unknown keys and fills in absent optional ones.
 */
#include "matrix_core/message_forwarding/forward_bundle_value.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace matrix_core;

// Folds all three outcomes into one text so that a table row needs a single expected string. The
// two prefixes tell a text that is not JSON from JSON that is no bundle.
std::string read_back(std::string_view text) {
  auto v = base::json::parse(text);
  if (!v) return "parse error: " + v.error().message;
  auto b = forward_bundle_from_value(std::move(*v));
  if (!b) return "error: " + b.error().message;
  return forward_bundle_to_value(*b).to_string();
}

TEST(ForwardBundleValue, WritesEveryMemberInKeyOrderAndReadsBack) {
  ForwardBundle bundle{1, "Sel", {}};
  // The item with nothing optional: both absent names and the default content are written as null,
  // not left out, and a negative timestamp is kept.
  bundle.items.push_back({"@a:x", std::nullopt, std::nullopt, -5, base::json::Value()});
  bundle.items.push_back({"@b:x", "Bee", "mxc://x/y", 1700000000000,
                          *base::json::parse(R"({"msgtype":"m.text","body":"hi"})")});
  auto value = forward_bundle_to_value(bundle);
  EXPECT_EQ(
      value.to_string(),
      R"({"items":[{"content":null,"originServerTs":-5,"sender":"@a:x",)"
      R"("senderAvatarUrl":null,"senderDisplayName":null},{"content":{"body":"hi",)"
      R"("msgtype":"m.text"},"originServerTs":1700000000000,"sender":"@b:x",)"
      R"("senderAvatarUrl":"mxc://x/y","senderDisplayName":"Bee"}],"title":"Sel","version":1})");
  auto back = forward_bundle_from_value(value);
  ASSERT_TRUE(back) << back.error().message;
  // Compares the written forms, so the bundle type needs no equality operator for this check.
  EXPECT_EQ(base::json::to_json(*back), base::json::to_json(bundle));
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters
// and digits only.
struct Case {
  const char* name;
  const char* text;
  const char* expected;
};

class ForwardBundleRead : public testing::TestWithParam<Case> {};
TEST_P(ForwardBundleRead, GivesBundleOrError) {
  EXPECT_EQ(read_back(GetParam().text), GetParam().expected);
}

// A version must be an integer from 0 to 255: 300 and -1 are refused by value, 1.0 and "1" by
// type. An array is read by position, as version, title and items, and must have exactly three
// elements. With several fields absent, the error names version first. A repeated title keeps the
// later one, and sender_display_name is skipped as unknown, which leaves the real name null.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardBundleRead,
    testing::Values(
        Case{"Empty", R"({"version":1,"title":"","items":[]})",
             R"({"items":[],"title":"","version":1})"},
        Case{"Version300", R"({"version":300,"title":"","items":[]})",
             "error: invalid value: integer `300`, expected u8"},
        Case{"VersionNegative", R"({"version":-1,"title":"","items":[]})",
             "error: invalid value: integer `-1`, expected u8"},
        Case{"VersionFraction", R"({"version":1.0,"title":"","items":[]})",
             "error: invalid type: floating point `1`, expected u8"},
        Case{"VersionString", R"({"version":"1","title":"","items":[]})",
             "error: invalid type: string \"1\", expected u8"},
        Case{
            "TsFraction",
            R"({"version":1,"title":"","items":[{"sender":"s","originServerTs":1.5,"content":1}]})",
            "error: invalid type: floating point `1.5`, expected i64"},
        Case{"MissingContent",
             R"({"version":1,"title":"","items":[{"sender":"s","originServerTs":1}]})",
             "error: missing field `content`"},
        Case{
            "SnakeCaseNameSkipped",
            R"({"version":1,"title":"","items":[{"sender":"s","sender_display_name":"N","originServerTs":1,"content":{}}]})",
            R"({"items":[{"content":{},"originServerTs":1,"sender":"s","senderAvatarUrl":null,)"
            R"("senderDisplayName":null}],"title":"","version":1})"},
        Case{"LaterTitleWins", R"({"version":1,"title":"a","title":"b","items":[]})",
             R"({"items":[],"title":"b","version":1})"},
        Case{"MissingVersionFirst", R"({"items":[]})", "error: missing field `version`"},
        Case{"ArrayForm", R"([1,"t",[]])", R"({"items":[],"title":"t","version":1})"},
        Case{"ShortArray", R"([1,"t"])",
             "error: invalid length 2, expected struct ForwardBundle with 3 elements"},
        Case{"LongArray", R"([1,"t",[],4])",
             "error: invalid length 4, expected fewer elements in array"},
        Case{"ItemsObject", R"({"version":1,"title":"","items":{}})",
             "error: invalid type: map, expected a sequence"},
        Case{"ItemString", R"({"version":1,"title":"","items":["x"]})",
             "error: invalid type: string \"x\", expected struct ForwardBundleItem"},
        Case{"NotAnObject", "true",
             "error: invalid type: boolean `true`, expected struct ForwardBundle"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
