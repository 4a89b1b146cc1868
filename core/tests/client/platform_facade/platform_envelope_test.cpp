/*
 * Feeds short JSON texts to the readers of platform answers and compares the record, or the reason
 * for refusing it, as text. A record may stand under "data" or bare, and the outer object is tried
 * when the wrapped one does not fit. If neither reads, one general message hides the cause, so the
 * later tests also read bodies directly, where the exact error survives. The profile envelope at
 * the end has no bare form.
 */
#include "matrix_core/client/platform_facade/platform_envelope.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"
#include "matrix_core/client/platform_facade/platform_profile.hpp"
#include "matrix_core/client/tasks_direct/task_counts.hpp"
#include "matrix_core/client/tasks_direct/task_pages.hpp"

namespace matrix_core::client::platform_facade {
namespace {

using tasks_direct::TaskCountsBody;
using tasks_direct::TaskListBody;
using tasks_direct::UpstreamTaskCommentsPage;
using tasks_direct::UpstreamTaskConversation;
using tasks_direct::UpstreamTaskListPage;

// The record read through the envelope written back, or "error: " and the reason.
template <class T>
std::string answer(std::string_view body) {
  // Writing the record back shows what the reader made of it: unknown keys such as "hasMore" are
  // gone and absent optional fields appear as null. The reason has no position in it; a separate
  // test looks at that.
  auto got = read_platform_answer<T>(body);
  if (!got) return "error: " + std::string(got.error().reason());
  return base::json::to_json(*got);
}

// Stands for a missing, mistyped or repeated field alike: once both readings have failed, neither
// cause is kept.
constexpr std::string_view kEnvelopeError =
    "error: data did not match any variant of untagged enum PlatformEnvelope";

// The row with "data" twice fails both ways: the repeated key spoils the wrapper, and the outer
// object has no "list" to pass as a page. In the array form position decides, so [[], 0, 1, 20]
// gives list, total, page and pageSize.
TEST(PlatformEnvelope, AcceptsTheWrappedAndTheBareForm) {
  struct {
    std::string_view body;
    std::string_view expected;
  } cases[] = {
      {R"({"data": {"list": [], "total": 0, "page": 1, "pageSize": 20}, "code": 0})",
       R"({"list":[],"total":0,"page":1,"pageSize":20})"},
      {R"({"list": [], "total": 0, "page": 1, "pageSize": 20})",
       R"({"list":[],"total":0,"page":1,"pageSize":20})"},
      {R"([[], 0, 1, 20])", R"({"list":[],"total":0,"page":1,"pageSize":20})"},
      // The wrapped page lacks "total": the outer object is read as the page.
      {R"({"data": {"list": []}, "list": [], "total": 3, "page": 1, "pageSize": 5})",
       R"({"list":[],"total":3,"page":1,"pageSize":5})"},
      {R"({"data": null, "message": "x"})", kEnvelopeError},
      {R"({"data": {"list": [], "total": 0, "page": 1, "pageSize": 20}, "data": 1})",
       kEnvelopeError},
      {R"({"list":[],"total":-1,"page":1,"pageSize":20})", kEnvelopeError},
      {R"({"list":[],"total":0,"page":"1","pageSize":20})", kEnvelopeError},
      {R"({"list":[],"total":0,"page":1,"pageSize":20.0})", kEnvelopeError},
      {R"({"list":[],"total":null,"page":1,"pageSize":20})", kEnvelopeError},
      {R"({"list":null,"total":0,"page":1,"pageSize":20})", kEnvelopeError},
      {R"({"list":[],"total":0,"page":1,"pageSize":20,"hasMore":true})",
       R"({"list":[],"total":0,"page":1,"pageSize":20})"},
      // Only the text itself reaches the report with its own error.
      {R"({"list":[],"total":0,"page":1,"pageSize":20} {})", "error: trailing characters"},
      {R"({"list":[],"total":0,)", "error: EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer<UpstreamTaskListPage>(c.body), c.expected) << c.body;
  }
}

TEST(PlatformEnvelope, SyntaxErrorsKeepTheirPosition) {
  auto got = read_platform_answer<UpstreamTaskListPage>(
      R"({"list":[],"total":0,"page":1,"pageSize":20} {})");
  ASSERT_FALSE(got);
  // The record's closing brace is at column 44 and the space at 45, so the second "{" stands at
  // column 46, counted from 1.
  EXPECT_EQ(got.error().message, "trailing characters at line 1 column 46");
}

TEST(PlatformEnvelope, RepeatedKeyInsideTheRecordStillFails) {
  // The second "total" ends the wrapped reading, and the outer object holds "data" alone, without
  // a "list". No last-value-wins page comes out of it.
  EXPECT_EQ(answer<UpstreamTaskListPage>(
                R"({"data":{"list":[],"total":0,"total":0,"page":1,"pageSize":20}})"),
            kEnvelopeError);
}

TEST(PlatformEnvelope, ReadsTheCommentsPageAndTheDetailThroughOneRule) {
  EXPECT_EQ(
      answer<UpstreamTaskCommentsPage>(
          R"({"data":{"list":[{"id":"c","content":"x","authorType":"BOT","createdAt":"t"}],"total":1,"page":1,"pageSize":10}})"),
      R"({"list":[{"id":"c","content":"x","authorType":"BOT","author":null,"createdAt":"t"}],"total":1,"page":1,"pageSize":10})");
  // One bad element fails the whole page.
  EXPECT_EQ(
      answer<UpstreamTaskCommentsPage>(
          R"({"list":[{"id":"c","content":"x","authorType":"BOT","createdAt":"t"},{"id":1}],"total":1,"page":1,"pageSize":10})"),
      kEnvelopeError);
  EXPECT_EQ(
      answer<tasks_direct::UpstreamTaskDetail>(
          R"({"data":{"id":"i","taskId":"t","type":"ty","title":"x","status":"s","phase":"p","createdAt":"c","updatedAt":"u"}})"),
      kEnvelopeError);
}

TEST(TaskPages, ReaderErrorsOfTheBodies) {
  using testing::check_cases;
  // Of several absent fields the first in the record's order is named: with "list" and "page"
  // given, that is "total" and not "pageSize". The number 1.0 is refused for its type, although
  // its value is whole.
  check_cases<UpstreamTaskListPage>({
      {R"({"total":0})", "error: missing field `list`"},
      {R"({"list":[],"page":1})", "error: missing field `total`"},
      {R"({"list":[],"total":-1,"page":1,"pageSize":2})",
       "error: invalid value: integer `-1`, expected u64"},
      {R"({"list":[],"total":1.0,"page":1,"pageSize":2})",
       "error: invalid type: floating point `1`, expected u64"},
      {R"([[],1,2])",
       "error: invalid length 3, expected struct UpstreamTaskListPage with 4 elements"},
  });
  // "id", "createdBy" and "assignedTo" may be absent and come back as null. "[[]]" is the body in
  // array form, its single element being the empty list.
  check_cases<TaskListBody>({
      {R"({"list":[{"taskId":"t","type":"ty","title":"x","phase":"p","createdAt":"c","updatedAt":"u"}]})",
       R"({"list":[{"id":null,"taskId":"t","type":"ty","title":"x","phase":"p","createdAt":"c","updatedAt":"u","createdBy":null,"assignedTo":null}]})"},
      {"[[]]", R"({"list":[]})"},
      {"{}", "error: missing field `list`"},
  });
  // Surplus elements of a body taken in first.
  EXPECT_EQ(testing::read_buffered<TaskListBody>("[[],1]"),
            "error: invalid length 2, expected 1 element in sequence");
  EXPECT_EQ(answer<TaskListBody>(R"({"data":{"list":[]}})"), R"({"list":[]})");
}

TEST(TaskCounts, ReadThroughTheEnvelope) {
  EXPECT_EQ(
      answer<TaskCountsBody>(
          R"({"counts":{"backlog":3,"humanInProgress":0,"botExecuting":1,"pendingReview":2,"completed":10},"other":1})"),
      R"({"counts":{"backlog":3,"humanInProgress":0,"botExecuting":1,"pendingReview":2,"completed":10}})");
  // 18446744073709551615 is 2^64 - 1, the largest u64. A detour through a double would round it to
  // 2^64, so the unchanged digits show that it stays an integer.
  EXPECT_EQ(
      answer<TaskCountsBody>(R"({"data":{"counts":[0,0,0,0,18446744073709551615]}})"),
      R"({"counts":{"backlog":0,"humanInProgress":0,"botExecuting":0,"pendingReview":0,"completed":18446744073709551615}})");
  using testing::check_cases;
  // A bad value is reported ahead of absent fields: {"backlog":-1} fails for the -1 although the
  // other four counts are missing too.
  check_cases<TaskCountsBody>({
      {R"({"counts":{"backlog":3,"humanInProgress":0,"botExecuting":1,"pendingReview":2}})",
       "error: missing field `completed`"},
      {R"({"counts":{"backlog":-1}})", "error: invalid value: integer `-1`, expected u64"},
      {R"({"counts":{"backlog":2.0}})", "error: invalid type: floating point `2`, expected u64"},
      {R"({"counts":{"backlog":null}})", "error: invalid type: null, expected u64"},
      {R"({"counts":[1,2,3,4]})",
       "error: invalid length 4, expected struct TaskCounts with 5 elements"},
      {"[]", "error: invalid length 0, expected struct TaskCountsBody with 1 element"},
      {R"("x")", "error: invalid type: string \"x\", expected struct TaskCountsBody"},
  });
  EXPECT_EQ(testing::read_buffered<TaskCountsBody>("[[1,2,3,4,5],6]"),
            "error: invalid length 2, expected 1 element in sequence");
}

TEST(TaskConversations, ReadAsAListThroughTheEnvelope) {
  using List = std::vector<UpstreamTaskConversation>;
  EXPECT_EQ(answer<List>("[]"), "[]");
  // Absent "tags" come back as null and an empty array as an empty array, so the two stay
  // distinct.
  EXPECT_EQ(
      answer<List>(
          R"({"data":[{"id":"c","workspaceId":"w","taskId":"t","createdAt":"a","updatedAt":"b"},{"id":"d","workspaceId":"w","taskId":"t","tags":[],"createdAt":"a","updatedAt":"b"}]})"),
      R"([{"id":"c","workspaceId":"w","taskId":"t","botId":null,"title":null,"summary":null,"tags":null,"createdAt":"a","updatedAt":"b"},{"id":"d","workspaceId":"w","taskId":"t","botId":null,"title":null,"summary":null,"tags":[],"createdAt":"a","updatedAt":"b"}])");
  using testing::check_cases;
  // Optional fields may be left out of an object, but in an array position alone tells fields
  // apart, so null must hold their places. The five required values by themselves are therefore
  // refused.
  check_cases<UpstreamTaskConversation>({
      {R"({"workspaceId":"w","createdAt":"a"})", "error: missing field `id`"},
      {R"({"id":"c","workspaceId":"w","taskId":"t","createdAt":"a"})",
       "error: missing field `updatedAt`"},
      {R"({"tags":[1]})", "error: invalid type: integer `1`, expected a string"},
      {R"(["c","w","t",null,null,null,null,"a","b"])",
       R"({"id":"c","workspaceId":"w","taskId":"t","botId":null,"title":null,"summary":null,"tags":null,"createdAt":"a","updatedAt":"b"})"},
      {R"(["c","w","t","a","b"])",
       "error: invalid length 5, expected struct UpstreamTaskConversation with 9 elements"},
      {R"(["c","w","t",null,null,null,null,"a"])",
       "error: invalid length 8, expected struct UpstreamTaskConversation with 9 elements"},
      {"true", "error: invalid type: boolean `true`, expected struct UpstreamTaskConversation"},
  });
}

TEST(PlatformProfile, DataIsRequired) {
  using testing::check_cases;
  // {"id":"u1"} would be the bare form and fails here for want of "data". With a single form to
  // read, the specific error is reported.
  check_cases<PlatformProfileEnvelope>({
      {R"({"data":{"id":"any text"},"code":0})", R"({"data":{"id":"any text"}})"},
      {R"({"data":["u1"]})", R"({"data":{"id":"u1"}})"},
      {R"({"data":{}})", "error: missing field `id`"},
      {R"({"data":{"id":null}})", "error: invalid type: null, expected a string"},
      {R"({"id":"u1"})", "error: missing field `data`"},
      {R"({"data":[]})", "error: invalid length 0, expected struct PlatformProfile with 1 element"},
      {R"({"data":5})", "error: invalid type: integer `5`, expected struct PlatformProfile"},
  });
  // Read straight from text, a surplus element is a syntax error with a position: "[" is at column
  // 9, "u1" fills 10 to 13, and the next string opens at 15.
  EXPECT_EQ(testing::read_text<PlatformProfileEnvelope>(R"({"data":["u1","x"]})"),
            "error: trailing characters at line 1 column 15");
  // The position is that of the "]" at column 15, not of the comma before it.
  EXPECT_EQ(testing::read_text<PlatformProfileEnvelope>(R"({"data":["u1",]})"),
            "error: trailing comma at line 1 column 15");
}

}  // namespace
}  // namespace matrix_core::client::platform_facade
