/*
 * Golden tests for the assistant, category and bot answers: each case names an input body and the
 * exact text it must give, either the value written back or an error with its position. They show
 * how strict each record is about absent keys, nulls and short arrays, which differs from field to
 * field. The plain tests at the end cover nesting depth, malformed tags and reading a category
 * from an already parsed value.
 */
#include "matrix_core/bridge_workspace/records/assistants_bots.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dto/service_golden.hpp"

namespace {

using namespace matrix_core;
using service_golden::Case;

// An absent description becomes an empty text, but a null one fails, because the default covers
// only a missing key. The user id may come under userId or user_id, though not both: column 61 is
// the closing quote of the second key, so the fault is raised before its value is read.
SERVICE_GOLDEN_SUITE(Assistants, WorkspaceAssistantListResponseDto, read_body)
SERVICE_GOLDEN_CASES(
    Assistants, Case{"Empty", R"({"assistants":[]})", R"({"assistants":[]})"},
    Case{"MissingList", "{}", "error: missing field `assistants` at line 1 column 2"},
    Case{"Defaults", R"({"assistants":[{"id":"a","name":"A","user_id":"@a:x"}]})",
         R"({"assistants":[{"id":"a","name":"A","description":"","avatarUrl":null,)"
         R"("userId":"@a:x","connected":false}]})"},
    Case{"NullDescriptionFails", R"({"assistants":[{"id":"a","name":"A","description":null}]})",
         "error: invalid type: null, expected a string at line 1 column 54"},
    Case{"KeyAndAliasDuplicate",
         R"({"assistants":[{"id":"a","name":"A","userId":"@a:x","user_id":"@b:x"}]})",
         "error: duplicate field `userId` at line 1 column 61"});

// Name and description stay null here when absent, unlike the empty description in the assistant
// list. Status is required; without it the fault falls on the closing brace, column 41. The array
// form may stop after status, its sixth element, and error is then null.
SERVICE_GOLDEN_SUITE(Ensure, WorkspaceAssistantEnsureResponseDto, read_body)
SERVICE_GOLDEN_CASES(
    Ensure,
    Case{"FailedWithError",
         R"({"assistants":[{"id":"a","userId":"@a:x","status":"failed","error":"quota"}]})",
         R"({"assistants":[{"id":"a","name":null,"description":null,"avatarUrl":null,)"
         R"("userId":"@a:x","status":"failed","error":"quota"}]})"},
    Case{"WithoutStatus", R"({"assistants":[{"id":"a","userId":"@a:x"}]})",
         "error: missing field `status` at line 1 column 41"},
    Case{"ShortArrayStopsAtStatus", R"({"assistants":[["a",null,null,null,"@a:x","ready"]]})",
         R"({"assistants":[{"id":"a","name":null,"description":null,"avatarUrl":null,)"
         R"("userId":"@a:x","status":"ready","error":null}]})"});

// An unfamiliar status fails the whole answer, and so does a known one in another letter case. The
// object form with a null value reads like the plain string.
SERVICE_GOLDEN_SUITE(Invite, WorkspaceAssistantInviteResponseDto, read_body)
SERVICE_GOLDEN_CASES(
    Invite, Case{"String", R"({"status":"invited"})", R"({"status":"invited"})"},
    Case{"ObjectForm", R"({"status":{"already_joined":null}})", R"({"status":"already_joined"})"},
    Case{"Capitalised", R"({"status":"Invited"})",
         "error: unknown variant `Invited`, expected `invited` or `already_joined` at line 1 "
         "column 19"},
    Case{"Number", R"({"status":1})", "error: expected value at line 1 column 11"});

// The three fields have defaults, so an empty object reads as no categories and zero counts. A
// null list still fails, and a negative or fractional total is refused rather than rounded.
SERVICE_GOLDEN_SUITE(Categories, BridgeWorkspaceCategoryListDto, read_body)
SERVICE_GOLDEN_CASES(
    Categories, Case{"EmptyObject", "{}", R"({"categories":[],"uncategorized":0,"total":0})"},
    Case{"NegativeTotal", R"({"total":-3})",
         "error: invalid value: integer `-3`, expected u64 at line 1 column 11"},
    Case{"FractionTotal", R"({"total":1.5})",
         "error: invalid type: floating point `1.5`, expected u64 at line 1 column 12"},
    Case{"NullCategoriesFails", R"({"categories":null})",
         "error: invalid type: null, expected a sequence at line 1 column 18"});

// The same two null fields occur in every expected bot. It is a std::string because + can't join
// two plain literals.
const std::string kBotTail = R"("assistantScope":null,"avatarUrl":null)";

// Null is accepted for name and connected and becomes their default, but a number as name fails.
// Tags are the lenient part: strings are trimmed, including the wide space U+3000, blank ones and
// non-strings are dropped, and a single string instead of a list gives no tags. A category of {}
// gets an empty name, while a null name in it fails. As an array a bot needs its first four
// elements, up to category: three fail, four read, and the eighth is the tags.
SERVICE_GOLDEN_SUITE(Connect, WexelBotConnectResponseDto, read_body)
SERVICE_GOLDEN_CASES(
    Connect,
    Case{"NullTolerantFieldsAndTags",
         "{\"bot\":{\"id\":\"b\",\"name\":null,\"connected\":null,\"tags\":"
         "[\"\\u3000 padded \\t\",\"\",\" \",3,null,[\"x\"],\"plain\"]},\"bot_user_id\":\"@b:x\"}",
         R"({"bot":{"id":"b","name":"","description":"","category":null,"connected":false,)" +
             kBotTail + R"(,"tags":["padded","plain"]},"botUserId":"@b:x"})"},
    Case{"SingleStringTags", R"({"bot":{"id":"b","tags":"t"},"botUserId":"u"})",
         R"({"bot":{"id":"b","name":"","description":"","category":null,"connected":false,)" +
             kBotTail + R"(,"tags":[]},"botUserId":"u"})"},
    Case{
        "EmptyCategoryObject", R"({"bot":{"id":"b","category":{}},"botUserId":"u"})",
        R"({"bot":{"id":"b","name":"","description":"","category":{"name":""},"connected":false,)" +
            kBotTail + R"(,"tags":[]},"botUserId":"u"})"},
    Case{"NullCategoryName", R"({"bot":{"id":"b","category":{"name":null}},"botUserId":"u"})",
         "error: invalid type: null, expected a string at line 1 column 40"},
    Case{"NumberName", R"({"bot":{"id":"b","name":5},"botUserId":"u"})",
         "error: invalid type: integer `5`, expected a string at line 1 column 25"},
    Case{"WithoutBotUserId", R"({"bot":{"id":"b"}})",
         "error: missing field `botUserId` at line 1 column 18"},
    Case{"BotWithoutId", R"({"bot":{},"botUserId":"u"})",
         "error: missing field `id` at line 1 column 9"},
    Case{"NullBot", R"({"bot":null,"botUserId":"u"})",
         "error: invalid type: null, expected struct WexelBotDto at line 1 column 11"},
    Case{"BotArrayFormToCategory", R"({"bot":["b",null,"d",null],"botUserId":"u"})",
         R"({"bot":{"id":"b","name":"","description":"d","category":null,"connected":false,)" +
             kBotTail + R"(,"tags":[]},"botUserId":"u"})"},
    Case{"BotArrayTooShort", R"({"bot":["b",null,"d"],"botUserId":"u"})",
         "error: invalid length 3, expected struct WexelBotDto with 8 elements at line 1 "
         "column 21"},
    Case{"BotArrayEighthIsTags",
         R"({"bot":["b","n","d",null,true,null,null,[" t "]],"botUserId":"u"})",
         R"({"bot":{"id":"b","name":"n","description":"d","category":null,"connected":true,)" +
             kBotTail + R"(,"tags":["t"]},"botUserId":"u"})"},
    Case{"TrailingText", R"({"bot":{"id":"b"},"botUserId":"u"}x)",
         "error: trailing characters at line 1 column 35"});

// The two enclosing objects count towards the depth: 2 + 125 = 127 levels read, while 2 + 126 =
// 128 exceed the limit. The lenient tag reading therefore doesn't start counting afresh.
TEST(BotTags, NestingCountsFromTheRoot) {
  std::string deep = "{\"bot\":{\"id\":\"b\",\"tags\":" + std::string(125, '[') +
                     std::string(125, ']') + "},\"botUserId\":\"u\"}";
  EXPECT_TRUE(read_service_body<WexelBotConnectResponseDto>(deep));
  std::string deeper = "{\"bot\":{\"id\":\"b\",\"tags\":" + std::string(126, '[') +
                       std::string(126, ']') + "},\"botUserId\":\"u\"}";
  auto r = read_service_body<WexelBotConnectResponseDto>(deeper);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().reason(), "recursion limit exceeded");
}

// Tags forgive elements of the wrong type but not broken JSON: the 1 alone would be dropped, yet
// the comma after it fails the whole bot.
TEST(BotTags, MalformedTagsFailTheBot) {
  auto r = read_service_body<WexelBotDto>(R"({"id":"b","tags":[1,]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().reason(), "trailing comma");
}

// Reads from a parsed value instead of text, so the errors carry no position. An empty array gives
// a category with an empty name, which is different from null, which gives no category; two
// elements are one too many.
TEST(WexelCategoryFromValue, FollowsTheTextRules) {
  struct Row {
    const char* value;
    const char* expected;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"null", "none"},
           {R"({"name":"Dev"})", "Dev"},
           {"[]", ""},
           {R"(["Ops"])", "Ops"},
           {R"(["a","b"])", "error: invalid length 2, expected fewer elements in array"},
           {"7", "error: invalid type: integer `7`, expected struct WexelCategoryDto"},
           {R"({"name":null})", "error: invalid type: null, expected a string"}}) {
    // The parse result is dereferenced unchecked, so each row has to be valid JSON.
    auto got = wexel_category_from_value(*base::json::parse(row.value));
    // The result has two layers: the outer one tells failure from success, the inner one tells no
    // category from a category. Each outcome gets its own text, so an empty name can't be mistaken
    // for "none".
    std::string text = !got ? "error: " + got.error().message : !*got ? "none" : (*got)->name;
    EXPECT_EQ(text, row.expected) << row.value;
  }
}

}  // namespace
