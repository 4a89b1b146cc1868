/*
 * Published configuration text is read into a RawTamsiConfig, and the result is checked by writing
 * the record back as JSON or by comparing the error text. The table cases pair a body with its
 * expected outcome: outcome() runs the reader and the writer, while written() builds the full
 * expected document from the few sections a case sets. Two plain tests then probe the nesting
 * limit and the fields of a larger document. Reading keeps blanks, nulls and repeats in identifier
 * lists, so cleaning them is left to a later step.
 */
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using matrix_core::RawTamsiConfig;
using matrix_core::read_raw_tamsi_config;

// The whole document as the record writes it back: every section, null when unset, with the
// given keys replaced.
std::string written(const std::map<std::string, std::string>& set = {}) {
  // The comparison is on text, so these entries must stand in the order in which the record writes
  // its sections. A new section needs an entry here, or every successful case fails. Client ids,
  // bridges and commands are plain containers and are written empty, where the other sections are
  // written as null. A key in `set` that has no entry here is ignored without notice.
  static const std::vector<std::pair<std::string, std::string>> kEmpty = {
      {"tamsi_contacts_room_id", "null"},
      {"meeting", "null"},
      {"minutes", "null"},
      {"analytics", "null"},
      {"messenger", "null"},
      {"wexel", "null"},
      {"tovra", "null"},
      {"tamsi", "null"},
      {"dingtalk", "null"},
      {"oidc_static_clients", "{}"},
      {"bridges", "[]"},
      {"workspaces", "null"},
      {"commands", "{}"}};
  std::string out = "{";
  for (const auto& [key, value] : kEmpty) {
    // The opening brace alone has size 1, so the comma is left out before the first member only.
    if (out.size() > 1) out += ",";
    auto it = set.find(key);
    // Values go in as finished JSON, so a caller setting a text must include its quotes, as in
    // R"("!b:x")".
    out += "\"" + key + "\":" + (it == set.end() ? value : it->second);
  }
  return out + "}";
}

// Success and failure share one string so that a single table can hold both. The prefix "error: "
// cannot be mistaken for a written record, which starts with a brace. The message includes line
// and column, so a case also fixes where reading stopped.
std::string outcome(std::string_view body) {
  auto cfg = read_raw_tamsi_config(body);
  if (!cfg) return "error: " + cfg.error().message;
  return base::json::to_json(*cfg);
}

struct Case {
  const char* name;
  std::string body;
  std::string expected;
};

class ConfigRead : public testing::TestWithParam<Case> {};

TEST_P(ConfigRead, GivesRecordOrError) {
  EXPECT_EQ(outcome(GetParam().body), GetParam().expected);
}

// A depth of 2 gives [[]]. The depth must not be negative, because the cast would turn it into a
// huge length.
std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// What an empty workspaces object reads as: both switches are true when absent, so a reader that
// merely zeroed them would fail the case using this text.
const char* const kWorkspacesDefaults =
    R"({"bridge_provider":null,"bridge_providers":[],"wexel_provider":null,)"
    R"("tovra_provider":null,"tamsi_provider":null,"allow_developer_image_profile":true,)"
    R"("allow_public_workspace":true})";

// Columns count from 1 and, for a wrong value, point at its last character: in
// {"meeting":{"seamless_login":null}} the null fills columns 30 to 33, so the error names 33. The
// array form takes fields by position. Twelve of the 13 may be given because commands, the last,
// may be missing, while one element is too few. Unknown keys are skipped without the nesting
// limit, so 200 arrays pass there but fail under commands. The lambda turns each case name into a
// test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Document, ConfigRead,
    testing::Values(
        Case{"EmptyObject", "{}", written()},
        Case{"ContactsRoomOnlyUnderItsOwnKey",
             R"({"contacts_room_id":"!a:x","tamsi_contacts_room_id":"!b:x"})",
             written({{"tamsi_contacts_room_id", R"("!b:x")"}})},
        Case{"NullMeetingIsUnset", R"({"meeting":null})", written()},
        Case{"EmptyMeetingIsSet", R"({"meeting":{}})",
             written({{"meeting", R"({"base_url":null,"seamless_login":false})"}})},
        Case{"NullSeamlessLoginFails", R"({"meeting":{"seamless_login":null}})",
             "error: invalid type: null, expected a boolean at line 1 column 33"},
        Case{"EmptyMessengerDiffersFromUnset", R"({"messenger":{}})",
             written({{"messenger", R"({"allowed_organization_ids":[]})"}})},
        Case{"NullIdentifierEntriesRead",
             R"({"messenger":{"allowed_organization_ids":[null,"o"]},)"
             R"("wexel":{"blocked_organization_ids":[null],"workspace_bots":[null]}})",
             written({{"messenger", R"({"allowed_organization_ids":[null,"o"]})"},
                      {"wexel", R"({"allowed_organization_ids":[],"blocked_organization_ids":[null],)"
                                R"("workspace_bots":[null],"minutes":null})"}})},
        Case{"NullAllowListFails", R"({"messenger":{"allowed_organization_ids":null}})",
             "error: invalid type: null, expected a sequence at line 1 column 45"},
        Case{
            "NullBlockListIsUnsetEmptyIsSet",
            R"({"wexel":{"blocked_organization_ids":null},"tovra":{"blocked_organization_ids":[]}})",
            written({{"wexel", R"({"allowed_organization_ids":[],"blocked_organization_ids":null,)"
                               R"("workspace_bots":[],"minutes":null})"},
                     {"tovra", R"({"allowed_organization_ids":[],"blocked_organization_ids":[],)"
                               R"("workspace_bots":[],"minutes":null})"}})},
        Case{"EmptyMinutesAllowListAdmitsNobody",
             R"({"minutes":{"allowed_organization_ids":[]},"wexel":{"minutes":{}}})",
             written({{"minutes", R"({"base_url":null,"allowed_organization_ids":[]})"},
                      {"wexel", R"({"allowed_organization_ids":[],"blocked_organization_ids":null,)"
                                R"("workspace_bots":[],"minutes":{"base_url":null,)"
                                R"("allowed_organization_ids":null}})"}})},
        Case{"RepeatedSectionFailsEvenAfterNull", R"({"meeting":null,"meeting":{}})",
             "error: duplicate field `meeting` at line 1 column 25"},
        Case{"RepeatedMapMemberKeepsLater",
             R"({"commands":{"a":1,"a":2},"oidc_static_clients":{"g":{"client_id":"x"},"g":{}}})",
             written({{"commands", R"({"a":2})"},
                      {"oidc_static_clients", R"({"g":{"client_id":null}})"}})},
        Case{"EscapedKeyMatchesCaseDoesNot", R"({"m\u0065eting":{},"Meeting":5})",
             written({{"meeting", R"({"base_url":null,"seamless_login":false})"}})},
        Case{"SkippedKeyNestsDeeply", "{\"x\":" + nested_arrays(200) + "}", written()},
        Case{"CommandValueNestingFails", "{\"commands\":{\"c\":" + nested_arrays(200) + "}}",
             "error: recursion limit exceeded at line 1 column 143"},
        Case{"CommandsKeepAnyValue", R"({"commands":{"n":null,"k":3,"o":{"name":"x","z":[1.5]}}})",
             written({{"commands", R"({"k":3,"n":null,"o":{"name":"x","z":[1.5]}})"}})},
        Case{"NullOidcClientFails", R"({"oidc_static_clients":{"g":null}})",
             "error: invalid type: null, expected struct RawOidcStaticClient at line 1 column 32"},
        Case{"TextOidcClientFails", R"({"oidc_static_clients":{"g":"x"}})",
             "error: invalid type: string \"x\", expected struct RawOidcStaticClient at line 1 "
             "column 31"},
        Case{"TrailingWhitespaceAccepted", "{} \n\r\t", written()},
        Case{"TrailingTextFails", "{} x", "error: trailing characters at line 1 column 4"},
        Case{"NullDocumentFails", "null",
             "error: invalid type: null, expected struct RawTamsiConfig at line 1 column 4"},
        Case{"ShortArrayForm", R"(["x"])",
             "error: invalid length 1, expected struct RawTamsiConfig with 13 elements at line 1 "
             "column 5"},
        Case{"TwelveElementArrayForm",
             R"(["!r:x",null,null,null,null,null,null,null,null,{},[],null])",
             written({{"tamsi_contacts_room_id", R"("!r:x")"}})},
        Case{"WrongKindDeepInside", R"({"bridges":[{"bot_prefixes":["@a",7]}]})",
             "error: invalid type: integer `7`, expected a string at line 1 column 35"},
        Case{"EmptyWorkspacesHasDefaults", R"({"workspaces":{}})",
             written({{"workspaces", kWorkspacesDefaults}})},
        Case{"NullWorkspacesIsUnset", R"({"workspaces":null})", written()}),
    [](const auto& info) { return std::string(info.param.name); });

// This suite shares its name with the fixture above; the Document prefix of the parameterised
// suite keeps the two apart. The outer object and the commands object each take a level, so 125
// arrays reach 127 levels and are read.
TEST(ConfigRead, NestingLimitIsOneHundredTwentySeven) {
  // The document's own object counts: 126 arrays inside it read, 127 do not.
  EXPECT_TRUE(read_raw_tamsi_config("{\"commands\":{\"c\":" + nested_arrays(125) + "}}"));
  // One array more makes 128 levels. In the table, the same limit is hit at column 143: 17
  // characters come before the arrays, and the 126th bracket is the one refused.
  auto deep = read_raw_tamsi_config("{\"commands\":{\"c\":" + nested_arrays(126) + "}}");
  ASSERT_FALSE(deep);
  // The reason is the message without its line and column, so this check does not depend on the
  // position.
  EXPECT_EQ(deep.error().reason(), "recursion limit exceeded");
}

TEST(ConfigRead, ReadsAFullDocument) {
  auto cfg = read_raw_tamsi_config(R"({
    "tamsi_contacts_room_id": "!contacts:hs",
    "meeting": {"base_url": "https://meet.example", "seamless_login": true},
    "analytics": {"base_url": "https://a.example"},
    "tovra": {"allowed_organization_ids": ["o1", null, "o1", ""], "workspace_bots": ["bot"]},
    "dingtalk": {"allowed_organization_ids": ["d"]},
    "oidc_static_clients": {"https://issuer": {"client_id": "c1"}},
    "bridges": [{"id": "b", "name": "B", "bot_prefixes": ["@wx_", "", " "]}],
    "commands": {"/sum": {"name": "sum", "description": "Summarise"}}
  })");
  // The lines below look into the record, so a failed read has to end the test here.
  ASSERT_TRUE(cfg) << cfg.error().message;
  EXPECT_EQ(cfg->meeting->base_url, "https://meet.example");
  EXPECT_TRUE(cfg->meeting->seamless_login);
  // Null, the repeated o1 and the empty text all survive in their original order.
  EXPECT_EQ(cfg->tovra->allowed_organization_ids, (matrix_core::RawTextList{"o1", std::nullopt, "o1", ""}));
  EXPECT_EQ(cfg->tovra->workspace_bots, matrix_core::RawTextList{"bot"});
  EXPECT_EQ(cfg->dingtalk->allowed_organization_ids, matrix_core::RawTextList{"d"});
  EXPECT_EQ(cfg->oidc_static_clients.at("https://issuer").client_id, "c1");
  ASSERT_EQ(cfg->bridges.size(), 1u);
  // Prefixes are plain strings rather than nullable entries, and blank ones are kept too.
  EXPECT_EQ(cfg->bridges[0].bot_prefixes, (std::vector<std::string>{"@wx_", "", " "}));
  // A command's value is written with its keys sorted, so description comes before name although
  // the document has them the other way round.
  EXPECT_EQ(cfg->commands.at("/sum").to_string(), R"({"description":"Summarise","name":"sum"})");
}

}  // namespace
