// Golden tables of a minutes meeting's workflow, the recording lease and the answer to a workflow
// action, read from the service's reply and written for the front end.

#include "minutes/records/minutes_workflow.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace minutes::records {
namespace {

using matrix_core::testing::check_cases;

// Smallest lifecycle the reader takes: endedReason is absent and the activity and deadline objects
// are empty. Those two objects must be present, since a null in place of activity is an error
// below.
constexpr std::string_view kLifecycle =
    R"({"usabilityStatus":"empty","displayStatus":"recording","activity":{},"deadline":{}})";
// The same lifecycle as written back. endedReason, lastProgressAt and the two deadline times
// appear as null in their declared places.
constexpr std::string_view kLifecycleOut =
    R"({"usabilityStatus":"empty","displayStatus":"recording","endedReason":null,)"
    R"("activity":{"lastProgressAt":null},)"
    R"("deadline":{"nextEvaluationAt":null,"absoluteDeadlineAt":null}})";

// The argument is pasted in right after the lifecycle object, so it must be empty or start with a
// comma. The closing brace is added here.
std::string workflow(std::string_view rest) {
  return R"({"status":"s","lifecycle":)" + std::string(kLifecycle) + std::string(rest) + "}";
}

// Two kinds of lease share the key recordingLease. Inside a workflow it is a summary with status,
// canAcquire and canTakeover; directly in the action's answer it is the lease itself, with
// clientInstanceId and sessionEpoch. Their fields differ, so one cannot stand in for the other.
TEST(MinutesWorkflowActionData, WorkflowLeaseAndTheirAbsence) {
  // Expected for a workflow with an empty action list. An absent error or lease and an explicit
  // null give this same text.
  const std::string bare_out = R"({"status":"s","lifecycle":)" + std::string(kLifecycleOut) +
                               R"(,"error":null,"availableActions":[],"recordingLease":null})";
  // The input omits the lease's expiresAt, which must come out as null. In the full lease tested
  // further down the same key is required.
  const std::string lease_summary_out =
      R"({"status":"s","lifecycle":)" + std::string(kLifecycleOut) +
      R"(,"error":{"code":"E1","retryable":true,"nextAction":"retry"},)"
      R"("availableActions":["resume","takeover"],)"
      R"("recordingLease":{"status":"held","canAcquire":false,"canTakeover":true,)"
      R"("expiresAt":null}})";
  // availableActions is required and may be empty but not null. In array form it sits at index 3,
  // so three values fail, while the lease after it may be left off. The deadline shows the
  // difference between forms: {} is accepted, but [null] fails with length 1 because the second
  // time needs its place.
  check_cases<MinutesWorkflowPresentation>({
      {workflow(R"(,"availableActions":[])"), bare_out},
      {workflow(R"(,"error":null,"availableActions":[],"recordingLease":null,"x":[{"y":1}])"),
       bare_out},
      {workflow(R"(,"error":{"code":"E1","retryable":true,"nextAction":"retry"},)"
                R"("availableActions":["resume","takeover"],)"
                R"("recordingLease":{"status":"held","canAcquire":false,"canTakeover":true})"),
       lease_summary_out},
      {R"(["s",)" + std::string(kLifecycle) + R"(,null,[]])", bare_out},
      {R"(["s",)" + std::string(kLifecycle) + R"(,null])",
       "error: invalid length 3, expected struct MinutesWorkflowPresentation with 5 elements"},
      {workflow(""), "error: missing field `availableActions`"},
      {workflow(R"(,"availableActions":null)"), "error: invalid type: null, expected a sequence"},
      {R"({"availableActions":[]})", "error: missing field `status`"},
      {R"({"status":"s","lifecycle":null,"availableActions":[]})",
       "error: invalid type: null, expected struct MinutesWorkflowLifecycle"},
      {R"({"status":"s","lifecycle":{"usabilityStatus":"u","displayStatus":"d","activity":null,)"
       R"("deadline":{}},"availableActions":[]})",
       "error: invalid type: null, expected struct MinutesWorkflowActivity"},
      {R"({"status":"s","lifecycle":{"usabilityStatus":"u","displayStatus":"d","activity":{},)"
       R"("deadline":[null]},"availableActions":[]})",
       "error: invalid length 1, expected struct MinutesWorkflowDeadline with 2 elements"},
  });
  // Too many values: the service's reply is parsed before it is read.
  EXPECT_EQ(matrix_core::testing::read_parsed<MinutesWorkflowPresentation>(
                R"(["s",)" + std::string(kLifecycle) + R"(,null,[],null,1])"),
            "error: invalid length 6, expected fewer elements in array");
  // All three fields are required. sessionEpoch is a u64: 2^64 - 1 must come back exactly, -1 is
  // out of range, and the text "1" is not converted.
  check_cases<MinutesRecordingLease>({
      {R"({"clientInstanceId":"c","sessionEpoch":18446744073709551615,"expiresAt":"t"})",
       R"({"clientInstanceId":"c","sessionEpoch":18446744073709551615,"expiresAt":"t"})"},
      {R"({"clientInstanceId":"c","sessionEpoch":1})", "error: missing field `expiresAt`"},
      {R"({"clientInstanceId":"c","sessionEpoch":-1,"expiresAt":"t"})",
       "error: invalid value: integer `-1`, expected u64"},
      {R"({"clientInstanceId":"c","sessionEpoch":"1","expiresAt":"t"})",
       R"(error: invalid type: string "1", expected u64)"},
  });
  // All three parts of the answer are optional, so an empty object and an empty array both read as
  // three nulls. The last case nests a workflow and expects its own defaults to be filled in at
  // that depth too.
  check_cases<MinutesWorkflowActionData>({
      {"{}", R"({"commandId":null,"workflow":null,"recordingLease":null})"},
      {"[]", R"({"commandId":null,"workflow":null,"recordingLease":null})"},
      {R"({"commandId":"k","workflow":null,"recordingLease":{"clientInstanceId":"c",)"
       R"("sessionEpoch":2,"expiresAt":"t"}})",
       R"({"commandId":"k","workflow":null,"recordingLease":{"clientInstanceId":"c",)"
       R"("sessionEpoch":2,"expiresAt":"t"}})"},
      {R"({"workflow":)" + workflow(R"(,"availableActions":["stop"])") + "}",
       R"({"commandId":null,"workflow":{"status":"s","lifecycle":)" + std::string(kLifecycleOut) +
           R"(,"error":null,"availableActions":["stop"],"recordingLease":null},)"
           R"("recordingLease":null})"},
  });
}

}  // namespace
}  // namespace minutes::records
