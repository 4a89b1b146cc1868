/*
 * Reads the workspace records from JSON and compares the text written back, or the error, exactly.
 * The summary comes first because the list and rename responses contain it, and their expected
 * texts are built from the same empty summary. In the summary every key may be absent, whereas the
 * quota, the visibility response and the rename response have keys that must be present and not
 * null.
 */
#include "matrix_core/bridge_workspace/records/workspace_records.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "dto/service_golden.hpp"

namespace {

using namespace matrix_core;
using service_golden::Case;

// This is what `{}` reads as. The order of the 13 keys is also the order of the values in the
// array form.
const std::string kEmptySummary =
    R"({"id":null,"name":null,"tunnel_id":null,"source_type":null,"source_id":null,)"
    R"("upload_max_bytes":null,"visibility":null,"browser_url":null,"last_visited_at":null,)"
    R"("created_by_current_user":null,"member_count":null,"updated_at":null,"category":null})";

// Gives the empty summary with one stretch of its text exchanged, so a case states only what
// differs from null.
std::string summary_with(const std::string& from, const std::string& to) {
  std::string s = kEmptySummary;
  // `from` must occur in the text, since `replace` throws when `find` comes back with no position.
  // The first match is taken, so the opening quote matters: `"id":null` finds the id, while
  // `id":null` without it could also fit `tunnel_id`.
  s.replace(s.find(from), from.size(), to);
  return s;
}

// Counts must be written as whole numbers: `3.0` and `3e0` both fail as floating point, and the
// message shows either as `3`. The largest 64-bit value, 18446744073709551615, comes back digit
// for digit. A key counts as given even when null, so a second `id` fails. Visibility is plain
// text here, so "PUBLIC" is kept as sent.
SERVICE_GOLDEN_SUITE(WorkspaceSummary, RawBridgeWorkspaceSummary, read_body)
SERVICE_GOLDEN_CASES(
    WorkspaceSummary, Case{"EmptyObject", "{}", kEmptySummary},
    Case{"NullIdSameAsAbsent", R"({"id":null})", kEmptySummary},
    Case{"DuplicateIdAfterNull", R"({"id":null,"id":"w"})",
         "error: duplicate field `id` at line 1 column 15"},
    Case{"UnknownNestedKeySkipped", R"({"extra":{"a":[1,{"b":[]}]},"name":"N"})",
         summary_with(R"("name":null)", R"("name":"N")")},
    Case{"MemberCountFraction", R"({"member_count":3.0})",
         "error: invalid type: floating point `3`, expected u64 at line 1 column 19"},
    Case{"MemberCountQuoted", R"({"member_count":"3"})",
         "error: invalid type: string \"3\", expected u64 at line 1 column 19"},
    Case{"MemberCountExponent", R"({"member_count":3e0})",
         "error: invalid type: floating point `3`, expected u64 at line 1 column 19"},
    Case{"MemberCountNegative", R"({"member_count":-1})",
         "error: invalid value: integer `-1`, expected u64 at line 1 column 18"},
    Case{"MemberCountLargest", R"({"member_count":18446744073709551615})",
         summary_with(R"("member_count":null)", R"("member_count":18446744073709551615)")},
    Case{"VisibilityKeptAsText", R"({"visibility":"PUBLIC"})",
         summary_with(R"("visibility":null)", R"("visibility":"PUBLIC")")},
    Case{"FlagAsStringFails", R"({"created_by_current_user":"true"})",
         "error: invalid type: string \"true\", expected a boolean at line 1 column 33"},
    Case{"ThirteenElementArray",
         R"(["w","W",null,null,null,null,null,null,null,null,null,null,null])",
         summary_with(R"("id":null,"name":null)", R"("id":"w","name":"W")")},
    Case{"TwelveElementArray", R"(["w","W",null,null,null,null,null,null,null,null,null,null])",
         "error: invalid length 12, expected struct RawBridgeWorkspaceSummary with 13 elements "
         "at line 1 column 59"});

// All three numbers are required, and of several missing ones the first in field order is named:
// `{"limit":5}` lacks two and reports `used`. The numbers are not checked against each other, so 9
// remaining of 5 reads.
SERVICE_GOLDEN_SUITE(Quota, RawHostedWorkspaceQuota, read_body)
SERVICE_GOLDEN_CASES(Quota,
                     Case{"All", R"({"used":1,"limit":5,"remaining":9})",
                          R"({"used":1,"limit":5,"remaining":9})"},
                     Case{"MissingRemaining", R"({"used":1,"limit":5})",
                          "error: missing field `remaining` at line 1 column 20"},
                     Case{"FirstMissingInOrder", R"({"limit":5})",
                          "error: missing field `used` at line 1 column 11"},
                     Case{"NullFails", R"({"used":null,"limit":5,"remaining":9})",
                          "error: invalid type: null, expected u64 at line 1 column 12"});

// Unlike in the summary, only the two exact words are accepted, as a string or as an object with
// that one key and null. A wrong word is an unknown variant, while a wrong object is an invalid
// type. For a second key the error stands at column 28, the end of the first key's value. Null and
// an absent key give different errors.
SERVICE_GOLDEN_SUITE(Visibility, SetWorkspaceVisibilityResponseDto, read_body)
SERVICE_GOLDEN_CASES(
    Visibility, Case{"Private", R"({"visibility":"private"})", R"({"visibility":"private"})"},
    Case{"ObjectForm", R"({"visibility":{"public":null}})", R"({"visibility":"public"})"},
    Case{"Capitals", R"({"visibility":"PUBLIC"})",
         "error: unknown variant `PUBLIC`, expected `private` or `public` at line 1 column 22"},
    Case{"NumberIsInvalidType", R"({"visibility":1})",
         "error: invalid type: integer `1`, expected string or map at line 1 column 15"},
    Case{"NullIsInvalidType", R"({"visibility":null})",
         "error: invalid type: null, expected string or map at line 1 column 18"},
    Case{"ObjectWithValueFails", R"({"visibility":{"public":1}})",
         "error: invalid type: integer `1`, expected unit variant at line 1 column 25"},
    Case{"ObjectWithAnotherKeyIsInvalidType", R"({"visibility":{"hidden":null}})",
         "error: invalid type: map, expected a map with the single key `private` or `public` at "
         "line 1 column 23"},
    Case{"ObjectWithASecondKeyIsInvalidType", R"({"visibility":{"public":null,"x":null}})",
         "error: invalid type: map, expected a map with the single key `private` or `public` at "
         "line 1 column 28"},
    Case{"EmptyObjectIsInvalidType", R"({"visibility":{}})",
         "error: invalid type: map, expected a map with the single key `private` or `public` at "
         "line 1 column 15"},
    Case{"Missing", "{}", "error: missing field `visibility` at line 1 column 2"});

// A null list and an absent one both read as no list. Inside the list null is refused, although
// `{}` is a valid summary, and the error stands at the end of that element.
SERVICE_GOLDEN_SUITE(WorkspaceList, RawBridgeWorkspaceListResponse, read_body)
SERVICE_GOLDEN_CASES(
    WorkspaceList,
    Case{"NullAndAbsentGiveNoList", R"({"workspaces":null})",
         R"({"workspaces":null,"total":null,"browser_origin":null})"},
    Case{"Absent", R"({"total":2,"browser_origin":"https://b"})",
         R"({"workspaces":null,"total":2,"browser_origin":"https://b"})"},
    Case{"ListKeepsOrder", R"({"workspaces":[{"id":"b"},{"id":"a"}]})",
         R"({"workspaces":[)" + summary_with(R"("id":null)", R"("id":"b")") + "," +
             summary_with(R"("id":null)", R"("id":"a")") +
             R"(],"total":null,"browser_origin":null})"},
    Case{"NullElementFails", R"({"workspaces":[{},null]})",
         "error: invalid type: null, expected struct RawBridgeWorkspaceSummary at line 1 column "
         "22"});

// The workspace has to be an object, but an empty one is enough because no key inside it is
// required.
SERVICE_GOLDEN_SUITE(Rename, RawRenameWorkspaceResponse, read_body)
SERVICE_GOLDEN_CASES(Rename,
                     Case{"Required", "{}", "error: missing field `workspace` at line 1 column 2"},
                     Case{"NullFails", R"({"workspace":null})",
                          "error: invalid type: null, expected struct RawBridgeWorkspaceSummary at "
                          "line 1 column 17"},
                     Case{"Reads", R"({"workspace":{}})",
                          R"({"workspace":)" + kEmptySummary + "}"});

// The three lists are independent, and one that is absent or null is written as null. A member
// without `matrix_mxid` still reads, and skipped members are plain strings.
SERVICE_GOLDEN_SUITE(Provision, RawWorkspaceMemberProvisionResponse, read_body)
SERVICE_GOLDEN_CASES(
    Provision,
    Case{
        "MembersAndFailures",
        R"({"members":[{"user_id":"u1","created":true}],"failures":[{"user_id":"u2","error":"e"}]})",
        R"({"members":[{"user_id":"u1","matrix_mxid":null,"created":true}],)"
        R"("skipped_members":null,"failures":[{"user_id":"u2","error":"e"}]})"},
    Case{"NullLists", R"({"members":null,"skipped_members":["x"]})",
         R"({"members":null,"skipped_members":["x"],"failures":null})"});

}  // namespace
