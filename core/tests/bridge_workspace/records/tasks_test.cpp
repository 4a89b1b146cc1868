/*
 * Reads task lists, task counts and task details from JSON and compares the text written back, or
 * the error, exactly. The list and detail suites share one minimal task and its expected output,
 * so a new task field has to be added to that output once. The cases separate absent keys, which
 * may have a default, from null, which a list or a flag refuses.
 */
#include "matrix_core/bridge_workspace/records/tasks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dto/service_golden.hpp"

namespace {

using namespace matrix_core;
using service_golden::Case;

// Other tests put this text in front of the part that fails, so its length of 85 characters is
// built into their columns. In `NumberDoc`, 8 characters before the task and 13 after it put the
// `5` at column 107.
const std::string kTask =
    R"({"slug":"s","title":"T","status":"open","author":"a","createdAt":"c","updatedAt":"u"})";
// The five keys that the input leaves out appear here with their defaults: null or an empty list.
const std::string kTaskOut =
    R"({"slug":"s","taskItemId":null,"title":"T","status":"open","author":"a","createdAt":"c","updatedAt":"u",)"
    R"("assignee":null,"threads":[],"matrixEvents":[],"externalUrl":null})";

// An array may leave off only the last three of the 11 values: threads, events and the external
// URL. Eight values therefore reach `assignee` and read, while seven stop short of it and fail.
// `hasMore` is false when absent but fails when null.
SERVICE_GOLDEN_SUITE(TaskList, TaskListResponseDto, read_body)
SERVICE_GOLDEN_CASES(
    TaskList,
    Case{"EmptyPage", R"({"tasks":[]})", R"({"tasks":[],"hasMore":false,"nextCursor":null})"},
    Case{"NullTasksFails", R"({"tasks":null})",
         "error: invalid type: null, expected a sequence at line 1 column 13"},
    Case{"NullHasMoreFails", R"({"tasks":[],"hasMore":null})",
         "error: invalid type: null, expected a boolean at line 1 column 26"},
    Case{"TaskDefaults", R"({"tasks":[)" + kTask + R"(],"nextCursor":"n"})",
         R"({"tasks":[)" + kTaskOut + R"(],"hasMore":false,"nextCursor":"n"})"},
    Case{"NullThreadsFails", R"({"tasks":[{"slug":"s","threads":null}]})",
         "error: invalid type: null, expected a sequence at line 1 column 36"},
    Case{
        "CapitalSlugIsSkipped",
        R"({"tasks":[{"Slug":"s","title":"T","status":"o","author":"a","createdAt":"c","updatedAt":"u"}]})",
        "error: missing field `slug` at line 1 column 92"},
    Case{"EightElementArray", R"({"tasks":[["s",null,"T","open","a","c","u",null]]})",
         R"({"tasks":[)" + kTaskOut + R"(],"hasMore":false,"nextCursor":null})"},
    Case{"SevenElementArray", R"({"tasks":[["s",null,"T","open","a","c","u"]]})",
         "error: invalid length 7, expected struct TaskSummaryDto with 11 elements at line 1 "
         "column 43"},
    Case{"SecondValueFails", R"({"tasks":[]} {})",
         "error: trailing characters at line 1 column 14"});

// Status names are written in sorted order, not input order, and a repeated name keeps its last
// count, unlike a repeated field of a record.
SERVICE_GOLDEN_SUITE(TaskStats, TaskStatsDto, read_body)
SERVICE_GOLDEN_CASES(
    TaskStats,
    Case{
        "RepeatedStatusKeepsLast", R"({"total":0,"byStatus":{"open":1,"done":2,"done":3}})",
        R"({"total":0,"byStatus":{"done":3,"open":1},"recentActiveTasks":[],"workspaceUrl":null})"},
    Case{"NegativeTotal", R"({"total":-1,"byStatus":{}})",
         "error: invalid value: integer `-1`, expected u64 at line 1 column 11"},
    Case{"FractionTotal", R"({"total":2.5,"byStatus":{}})",
         "error: invalid type: floating point `2.5`, expected u64 at line 1 column 12"},
    Case{"QuotedTotal", R"({"total":"2","byStatus":{}})",
         "error: invalid type: string \"2\", expected u64 at line 1 column 12"},
    Case{"MissingByStatus", R"({"total":1})",
         "error: missing field `byStatus` at line 1 column 11"});

// A doc is null, a text, or an object with an `error` text, whose other keys are dropped. Anything
// else gives the same general message at the last character of the doc, so even a repeated `error`
// key is not reported as a duplicate.
SERVICE_GOLDEN_SUITE(TaskDetail, TaskDetailDto, read_body)
SERVICE_GOLDEN_CASES(
    TaskDetail,
    Case{"DocsInNameOrder",
         R"({"task":)" + kTask +
             R"(,"docs":{"b.md":"text","a.md":null,"c.md":{"error":"gone","x":1}}})",
         R"({"task":)" + kTaskOut +
             R"(,"docs":{"a.md":null,"b.md":"text","c.md":{"error":"gone"}}})"},
    Case{"NumberDoc", R"({"task":)" + kTask + R"(,"docs":{"a":5}})",
         "error: data did not match any variant of untagged enum TaskDocContentDto at line 1 "
         "column 107"},
    Case{"ObjectWithoutError", R"({"task":)" + kTask + R"(,"docs":{"a":{"e":"x"}}})",
         "error: data did not match any variant of untagged enum TaskDocContentDto at line 1 "
         "column 115"},
    Case{"RepeatedErrorKey", R"({"task":)" + kTask + R"(,"docs":{"a":{"error":"x","error":"y"}}})",
         "error: data did not match any variant of untagged enum TaskDocContentDto at line 1 "
         "column 131"},
    Case{"ArrayIsNotAnErrorDoc", R"({"task":)" + kTask + R"(,"docs":{"a":["x"]}})",
         "error: data did not match any variant of untagged enum TaskDocContentDto at line 1 "
         "column 111"});

}  // namespace
