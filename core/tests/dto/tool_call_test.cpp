/*
 * Fixes the JSON text written for tool calls and diffs attached to a timeline message. Values are
 * built in C++ and only written, never read back into these records, so a test fails when a key,
 * its order or its null handling changes. Several payload fields hold free-form JSON, and the
 * tests show what the writer does to it.
 */
#include "matrix_core/dto/tool_call.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

namespace matrix_core {
namespace {

using base::json::to_json;
using base::json::Value;

// Takes the result without checking it, so it must be given valid JSON only.
Value json(std::string_view text) {
  return *base::json::parse(text);
}

TEST(TimelineToolCall, EveryKeyIsWrittenNullWhenAbsent) {
  TimelineToolCall bare;
  bare.name = "shell";
  // A payload field can be absent or can hold a JSON null. Both copies must give the same text, so
  // someone reading the output cannot tell the two states apart.
  TimelineToolCall held_nulls = bare;
  held_nulls.input = Value{};
  held_nulls.output = Value{};
  held_nulls.error = Value{};
  held_nulls.metadata = Value{};
  held_nulls.summary = Value{};
  held_nulls.ref = Value{};
  // The status is the one key besides `name` that is not null here, because it starts as in
  // progress, spelt as one lowercase word.
  constexpr std::string_view kBare =
      R"({"toolCallId":null,"conversationId":null,"name":"shell","displayName":null,)"
      R"("title":null,"input":null,"output":null,"error":null,"status":"inprogress",)"
      R"("state":null,"approval":null,"assignee":null,"metadata":null,"summary":null,)"
      R"("ref":null})";
  EXPECT_EQ(to_json(bare), kBare);
  EXPECT_EQ(to_json(held_nulls), kBare);
  EXPECT_EQ(to_json(std::optional<TimelineToolCall>{}), "null");
}

TEST(TimelineToolCall, JsonValuesPassThroughWithSortedKeys) {
  TimelineToolCall call;
  call.tool_call_id = "tc-1";
  call.conversation_id = "conv-1";
  call.name = "edit_file";
  call.display_name = "Edit file";
  call.title = "Edit src/a.cpp";
  call.input = json(R"({"path":"src/a.cpp","edits":[{"old":"a","new":"b"}]})");
  call.output = Value{"done"};
  // JSON has no NaN, so the writer puts null in its place and the array keeps its three elements.
  call.error =
      Value::array({Value{std::numeric_limits<double>::quiet_NaN()}, Value{-1}, Value{2.5}});
  call.status = TimelineToolCallStatus::Failed;
  call.state = "output-available";
  call.approval = TimelineToolApproval{"ap-1", false, "too risky"};
  call.assignee = "@h:x";
  // 18446744073709551615 is 2^64 - 1 and must keep every digit. The keys are given as b, a to show
  // that they come out sorted, at the top level here and inside `edits` above.
  call.metadata = json(R"({"b":true,"a":18446744073709551615})");
  call.summary = json("[]");
  call.ref = json("{}");
  // Sorting applies only to the free-form values; the record's own keys keep their declared order.
  // An empty array or object is written as it is and does not turn into null.
  EXPECT_EQ(to_json(call),
            R"({"toolCallId":"tc-1","conversationId":"conv-1","name":"edit_file",)"
            R"("displayName":"Edit file","title":"Edit src/a.cpp","input":{"edits":[{"new":"b",)"
            R"("old":"a"}],"path":"src/a.cpp"},"output":"done","error":[null,-1,2.5],)"
            R"("status":"failed","state":"output-available","approval":{"id":"ap-1",)"
            R"("approved":false,"reason":"too risky"},"assignee":"@h:x",)"
            R"("metadata":{"a":18446744073709551615,"b":true},"summary":[],"ref":{}})");
}

TEST(TimelineToolCall, StatusesAndApprovals) {
  // Approval has three states: null while no answer is held, then true or false. An absent answer
  // must not be written as false, which would read as a refusal.
  const std::pair<std::string, std::string_view> cases[] = {
      {to_json(TimelineToolCallStatus::InProgress), R"("inprogress")"},
      {to_json(TimelineToolCallStatus::Completed), R"("completed")"},
      {to_json(TimelineToolCallStatus::Failed), R"("failed")"},
      {to_json(TimelineToolApproval{"ap", std::nullopt, std::nullopt}),
       R"({"id":"ap","approved":null,"reason":null})"},
      {to_json(TimelineToolApproval{"ap", true, std::nullopt}),
       R"({"id":"ap","approved":true,"reason":null})"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(TimelineDiff, SummaryFilesAndRef) {
  // Filled by position: after the status come 3 added, 0 deleted and 120 bytes. The patch holds
  // real newlines, which the writer escapes as `\n` in the expected text.
  TimelineDiffFile moved{"src/b.cpp", "src/a.cpp", "renamed", 3, 0, 120, "@@ -1 +1 @@\n-a\n+b\n",
                         false,       true};
  // The summary counts are written as given and not worked out from the list: it says 4 files
  // although only two follow. Each empty brace pair in the second file leaves that member unset,
  // so it is written as null, whereas the 0 deleted lines of the first file stay 0.
  TimelineDiff full{TimelineDiffSummary{4, 2, 2, 1, 10, 0, true, false},
                    {moved, TimelineDiffFile{"README.md", {}, {}, {}, {}, {}, {}, {}, {}}},
                    TimelineDiffRef{"diffs/abc.patch", "bridge-1"},
                    "diff --git a/x b/x"};
  const std::pair<std::string, std::string_view> cases[] = {
      {to_json(std::optional<TimelineDiff>{}), "null"},
      {to_json(TimelineDiff{}), R"({"summary":null,"files":[],"ref":null,"rawDiff":null})"},
      {to_json(TimelineDiffSummary{}),
       R"({"files":null,"detailedFiles":null,"remainingFiles":null,"tooLargeFiles":null,)"
       R"("added":null,"deleted":null,"truncated":null,"patchOmitted":null})"},
      {to_json(full),
       R"({"summary":{"files":4,"detailedFiles":2,"remainingFiles":2,"tooLargeFiles":1,)"
       R"("added":10,"deleted":0,"truncated":true,"patchOmitted":false},)"
       R"("files":[{"path":"src/b.cpp","oldPath":"src/a.cpp","status":"renamed","added":3,)"
       R"("deleted":0,"sizeBytes":120,"patch":"@@ -1 +1 @@\n-a\n+b\n","patchOmitted":false,)"
       R"("truncated":true},{"path":"README.md","oldPath":null,"status":null,"added":null,)"
       R"("deleted":null,"sizeBytes":null,"patch":null,"patchOmitted":null,"truncated":null}],)"
       R"("ref":{"diffPath":"diffs/abc.patch","bridgeId":"bridge-1"},)"
       R"("rawDiff":"diff --git a/x b/x"})"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace matrix_core
