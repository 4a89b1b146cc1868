/*
 * Checks the contacts code in both directions: replies parsed from JSON, contacts written out for
 * the front end, and the requests that fetch them. The golden suites pair an input body with
 * either its rewritten form or the exact error text. Later tests cover the front end's shorter
 * form, the avatar source and directory requests, and the parse functions that turn reader errors
 * into CoreError values with a prefix saying what was being parsed.
 */
#include "matrix_core/contacts/contacts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dto/service_golden.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/dto/contacts.hpp"

namespace {

using namespace matrix_core;
using service_golden::Case;

// A complete entry in the key order of the directory's writer, with null for absent values. It
// serves as expected output and, further down, as input, so a change to the writer's keys or their
// order must be made here too.
const std::string kHuman =
    R"({"userId":"@a:x","displayName":"A","avatarUrl":null,"kind":"human","organizationId":null,)"
    R"("organizationName":null,"agentSource":null,"assistantScope":null})";

// Swaps the kind inside kHuman. The 7 replaced characters are human plus its two quotes, so
// with_kind("agent") yields "kind":"agent". The searched text must stay in kHuman, otherwise find
// returns npos and replace throws.
std::string with_kind(const std::string& kind) {
  std::string s = kHuman;
  s.replace(s.find(R"("human")"), 7, "\"" + kind + "\"");
  return s;
}

// Keys are accepted in camelCase or snake_case, but both spellings of one key in the same entry
// count as a duplicate, reported under the camelCase name. An absent kind means human, and an
// unrecognised string or an object such as {"Agent":null} means unknown, yet an explicit null
// fails. Unlisted keys such as `email` are skipped. Missing required fields are noticed at the
// closing brace, which is why {"version":"7"} fails at column 15, its last character.
SERVICE_GOLDEN_SUITE(Directory, ContactsDirectoryResponse, read_body)
SERVICE_GOLDEN_CASES(
    Directory, Case{"Empty", R"({"contacts":[]})", R"({"contacts":[],"version":null})"},
    Case{"NullContacts", R"({"contacts":null})",
         "error: invalid type: null, expected a sequence at line 1 column 16"},
    Case{"MissingContacts", R"({"version":"7"})",
         "error: missing field `contacts` at line 1 column 15"},
    Case{"SnakeCaseEntry",
         R"({"contacts":[{"user_id":"@a:x","display_name":"A","email":{"x":1}}],"version":"v1"})",
         R"({"contacts":[)" + kHuman + R"(],"version":"v1"})"},
    Case{"KeyAndAlias", R"({"contacts":[{"userId":"@a:x","user_id":"@a:x"}]})",
         "error: duplicate field `userId` at line 1 column 39"},
    Case{
        "UnknownKinds",
        R"({"contacts":[{"userId":"@a:x","displayName":"A","kind":"bot"},{"userId":"@a:x","displayName":"A","kind":{"Agent":null}}]})",
        R"({"contacts":[)" + with_kind("unknown") + "," + with_kind("unknown") +
            R"(],"version":null})"},
    Case{"AgentKind", R"({"contacts":[{"userId":"@a:x","displayName":"A","kind":"agent"}]})",
         R"({"contacts":[)" + with_kind("agent") + R"(],"version":null})"},
    Case{"NullKindFails", R"({"contacts":[{"userId":"@a:x","displayName":"A","kind":null}]})",
         "error: expected value at line 1 column 56"},
    Case{"NumericVersion", R"({"contacts":[],"version":3})",
         "error: invalid type: integer `3`, expected a string at line 1 column 26"},
    Case{"MissingDisplayName", R"({"contacts":[{"user_id":"@a:x"}]})",
         "error: missing field `displayName` at line 1 column 31"},
    Case{"Truncated", R"({"contacts":[)", "error: EOF while parsing a list at line 1 column 13"},
    Case{"TrailingText", R"({"contacts":[]} x)", "error: trailing characters at line 1 column 17"});

using Options = std::vector<OrganizationOption>;
// `current` must be a real boolean; the string "true" is not converted. One faulty option fails
// the whole array, unlike a reader that skips bad entries.
SERVICE_GOLDEN_SUITE(Organizations, Options, read_body)
SERVICE_GOLDEN_CASES(
    Organizations,
    Case{"Reads", R"([{"id":"o","name":"O","status":"active","role":"admin","current":true}])",
         R"([{"id":"o","name":"O","status":"active","role":"admin","current":true}])"},
    Case{"CurrentAsString", R"([{"id":"o","name":"O","status":"a","role":"r","current":"true"}])",
         "error: invalid type: string \"true\", expected a boolean at line 1 column 62"},
    Case{"WithoutStatus", R"([{"id":"o","name":"O","role":"r","current":true}])",
         "error: missing field `status` at line 1 column 48"});

using Summary = std::optional<OrganizationSummary>;
// A body of null is a valid answer and reads as no organization. Once an object is given, `id` is
// required while `name` may be absent and is written back as null.
SERVICE_GOLDEN_SUITE(OrganizationContext, Summary, read_body)
SERVICE_GOLDEN_CASES(OrganizationContext, Case{"Null", "null", "null"},
                     Case{"WithoutName", R"({"id":"o"})", R"({"id":"o","name":null})"},
                     Case{"WithoutId", R"({"name":"O"})",
                          "error: missing field `id` at line 1 column 12"});

// A directory entry is the candidate the front end receives: the directory's own form writes
// every key (null for an absent value), the front end's leaves the organization and agent keys out.
TEST(DirectoryCandidate, IsWrittenToTheFrontEndWithoutItsAbsentKeys) {
  struct Row {
    const char* entry;
    const char* front_end;
  };
  // avatarUrl is written even when null, unlike the organization and agent keys, which appear only
  // with a value. The second row also shows that the unrecognised kind "bot" reaches the front end
  // as "unknown", not as the original word.
  const Row rows[] = {
      {R"({"user_id":"@a:x","display_name":"A"})",
       R"({"userId":"@a:x","displayName":"A","avatarUrl":null,"kind":"human"})"},
      {R"({"userId":"@b:x","displayName":"B","kind":"bot","agent_source":"static"})",
       R"({"userId":"@b:x","displayName":"B","avatarUrl":null,"kind":"unknown","agentSource":"static"})"},
      {R"({"userId":"@c:x","displayName":"C","avatar_url":"mxc://x/c","kind":"agent",)"
       R"("organizationId":"o","organization_name":"O","assistantScope":"owned"})",
       R"({"userId":"@c:x","displayName":"C","avatarUrl":"mxc://x/c","kind":"agent",)"
       R"("organizationId":"o","organizationName":"O","assistantScope":"owned"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entry);
    auto directory = read_contacts_directory(std::string(R"({"contacts":[)") + row.entry +
                                             R"(],"version":"v"})");
    ASSERT_TRUE(directory);
    std::string out;
    write_contact_candidates(out, directory->contacts);
    EXPECT_EQ(out, std::string("[") + row.front_end + "]");
    std::string snapshot;
    // The snapshot embeds the same candidate form as the plain list and puts the version ahead of
    // it, although the parsed input had the version last.
    write_contacts_snapshot(snapshot, directory->version, directory->contacts);
    EXPECT_EQ(snapshot, std::string(R"({"version":"v","contacts":[)") + row.front_end + "]}");
  }
}

}  // namespace

namespace {

TEST(AvatarSource, TheRequestAsksTheServiceForTheSignedInUser) {
  auto request = matrix_core::avatar_source_request();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method(), "GET");
  EXPECT_EQ(request->segments(), (std::vector<std::string>{"orvanet", "v1", "me", "avatar-source"}));
  EXPECT_TRUE(request->query().empty());
  EXPECT_TRUE(request->body().empty());
}

TEST(AvatarSource, AnswersAreReadStrictly) {
  struct Row {
    const char* body;
    // An empty optional marks a row that must fail; `error` is then the expected start of the
    // message.
    std::optional<matrix_core::AvatarSourceResponse> read;
    const char* error = "";
  };
  using R = matrix_core::AvatarSourceResponse;
  // Only `fetched_at` is required, and it is kept as plain text: "t" is accepted, so no date
  // format is checked. The other three fields may be absent or null with the same result, and the
  // unknown key `x` is ignored. A duplicate key, a wrong type or text after the object still fails
  // the read.
  const Row rows[] = {
      {R"({"fetched_at":"2026-01-01T00:00:00Z"})", R{std::nullopt, std::nullopt, std::nullopt, "2026-01-01T00:00:00Z"}},
      {R"({"source":"dingtalk","source_id":"u1","avatar_url":"https://cdn/a.png","fetched_at":"t","x":1})",
       R{"dingtalk", "u1", "https://cdn/a.png", "t"}},
      {R"({"source":null,"avatar_url":null,"fetched_at":"t"})", R{std::nullopt, std::nullopt, std::nullopt, "t"}},
      {R"({"avatar_url":"https://cdn/a.png"})", std::nullopt,
       "parse avatar source response: missing field `fetched_at`"},
      {R"({"fetched_at":"t","fetched_at":"u"})", std::nullopt,
       "parse avatar source response: duplicate field `fetched_at`"},
      {R"({"fetched_at":"t","avatar_url":7})", std::nullopt, "parse avatar source response: invalid type"},
      {R"({"fetched_at":"t"} x)", std::nullopt, "parse avatar source response: trailing"},
  };
  for (const auto& row : rows) {
    auto read = matrix_core::parse_avatar_source_response(row.body);
    if (row.read) {
      // The streamed error() is evaluated only when the assertion fails, so it is not called on a
      // successful result.
      ASSERT_TRUE(read) << row.body << ": " << read.error().display();
      EXPECT_EQ(*read, *row.read) << row.body;
    } else {
      ASSERT_FALSE(read) << row.body;
      EXPECT_EQ(read.error().kind(), matrix_core::CoreError::Kind::Other) << row.body;
      // Only the start is compared, because the message may go on with details such as a position.
      EXPECT_TRUE(read.error().text().starts_with(row.error)) << row.body << ": " << read.error().display();
    }
  }
}

TEST(ContactsDirectoryRequests, CarryTheirQueryPairsInOrder) {
  struct Row {
    std::optional<std::string> since;
    std::uint64_t timeout;
    std::string target;
  };
  // An absent `since` leaves the pair out, while an empty one is sent as "since=", so the two stay
  // distinguishable. The space in "v 7" is escaped as %20, and a timeout of 0 or the largest
  // 64-bit value is written out as given.
  const Row rows[] = {
      {std::nullopt, 25000, "/orvanet/v1/contacts?include_wexel_assistants=true&timeout=25000"},
      {"v 7", 25000,
       "/orvanet/v1/contacts?include_wexel_assistants=true&timeout=25000&since=v%207"},
      {"", 0, "/orvanet/v1/contacts?include_wexel_assistants=true&timeout=0&since="},
      {std::nullopt, UINT64_MAX,
       "/orvanet/v1/contacts?include_wexel_assistants=true&timeout=18446744073709551615"},
  };
  for (const auto& row : rows) {
    auto request = contacts_directory_long_poll_request(row.since, row.timeout);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method(), "GET");
    EXPECT_EQ(custom_request_target(*request), row.target);
    EXPECT_TRUE(request->body().empty());
  }
  // The plain listing has the same path and first pair but carries no timeout.
  auto listing = contacts_directory_request();
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->method(), "GET");
  EXPECT_EQ(custom_request_target(*listing), "/orvanet/v1/contacts?include_wexel_assistants=true");
}

TEST(ContactsDirectoryAnswers, SnapshotKeepsTheVersionAndBothCarryTheReadersText) {
  auto snapshot =
      parse_contacts_directory_snapshot(R"({"contacts":[)" + kHuman + R"(],"version":"v2"})");
  ASSERT_TRUE(snapshot) << snapshot.error().display();
  EXPECT_EQ(snapshot->version, std::optional<std::string>("v2"));
  ASSERT_EQ(snapshot->contacts.size(), 1u);
  // This parser returns just the contacts, so a caller that needs the version to continue from
  // must use the snapshot one.
  auto listed = parse_contacts_directory_response(R"({"contacts":[)" + kHuman + "]}");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 1u);
  EXPECT_FALSE(parse_contacts_directory_snapshot(R"({"contacts":[],"version":null})")->version);
  // Both parsers use the same prefix in front of the reader's text, so the message does not reveal
  // which of them failed.
  for (auto error : {parse_contacts_directory_snapshot(R"({"version":"7"})").error(),
                     parse_contacts_directory_response(R"({"version":"7"})").error()}) {
    EXPECT_EQ(error.kind(), CoreError::Kind::Other);
    EXPECT_EQ(error.text(),
              "parse contacts directory response: missing field `contacts` at line 1 column 15");
  }
}

}  // namespace
