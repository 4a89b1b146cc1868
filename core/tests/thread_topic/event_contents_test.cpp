/*
 * Meeting invitations and thread topics are read out of the content member of an event's JSON
 * text. Each case hands an event to one of the two readers, and outcome() turns the result into a
 * single string: the record written back, "none" when the event has no content, or the error with
 * its position. Both suites share the Case type and differ only in the reader they call.
 */
#include "matrix_core/thread_topic/event_contents.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace matrix_core;

// The result has two layers, so the order of the checks matters: first the error, then the absent
// content, and only then the double dereference that reaches the record.
template <class T>
std::string outcome(const std::expected<std::optional<T>, base::json::Error>& r) {
  if (!r) return "error: " + r.error().message;
  if (!*r) return "none";
  return base::json::to_json(**r);
}

struct Case {
  const char* name;
  std::string event;
  std::string expected;
};

// The text before the content is 61 characters long, which explains the columns in the expected
// errors: a null content fills columns 62 to 65 and is reported at 65.
std::string event(const std::string& content) {
  return R"({"type":"tamsi.meeting.invitation","sender":"@a:x","content":)" + content + "}";
}

class Invitation : public testing::TestWithParam<Case> {};
TEST_P(Invitation, Reads) {
  EXPECT_EQ(outcome(read_meeting_invitation_content(GetParam().event)), GetParam().expected);
}

// The members come without braces so that a case can append an expiry before closing the object.
// They stand in the order in which the record is written, which lets the same text serve as input
// and as expected output.
const std::string kInvite =
    R"("version":1,"invitation_id":"i","sender_display_name":"Ann","code":"c","join_url":"https://m/j")";

// A missing and a null expiry are both left out when written, while 0 is kept, so zero is not the
// same as unset. In array form only the sixth element, the expiry, may be missing. If content
// appears twice the later one counts, and text after the event object is not looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, Invitation,
    testing::Values(
        Case{"NoExpiry", event("{" + kInvite + "}"), "{" + kInvite + "}"},
        Case{"NullExpiry", event("{" + kInvite + R"(,"expires_in_seconds":null})"),
             "{" + kInvite + "}"},
        Case{"ZeroExpiry", event("{" + kInvite + R"(,"expires_in_seconds":0})"),
             "{" + kInvite + R"(,"expires_in_seconds":0})"},
        Case{
            "FiveElementArray", event(R"([2,"i","Ann","c","https://m/j"])"),
            R"({"version":2,"invitation_id":"i","sender_display_name":"Ann","code":"c","join_url":"https://m/j"})"},
        Case{"FourElementArray", event(R"([2,"i","Ann","c"])"),
             "error: invalid length 4, expected struct MeetingInvitationToDeviceContent with 6 "
             "elements at line 1 column 78"},
        Case{"NegativeExpiry", event("{" + kInvite + R"(,"expires_in_seconds":-1})"),
             "error: invalid value: integer `-1`, expected u64 at line 1 column 181"},
        Case{"Version256", event(R"({"version":256})"),
             "error: invalid value: integer `256`, expected u8 at line 1 column 75"},
        Case{
            "CamelCaseIdSkipped",
            event(
                R"({"version":1,"invitationId":"i","sender_display_name":"A","code":"c","join_url":"u"})"),
            "error: missing field `invitation_id` at line 1 column 145"},
        Case{"NoContent", R"({"type":"tamsi.meeting.invitation","sender":"@a:x"})", "none"},
        Case{"LastContentCounts",
             R"({"content":[3,"old","Bo","x","https://m/old"],"content":{)" + kInvite + "}}",
             "{" + kInvite + "}"},
        Case{"NotAnObject", "[1]",
             "error: invalid type: sequence, expected a map at line 1 column 0"},
        Case{"NothingAfterTheObjectIsRead", event("{" + kInvite + "}") + " trailing",
             "{" + kInvite + "}"},
        Case{
            "NullContentFails", event("null"),
            "error: invalid type: null, expected struct MeetingInvitationToDeviceContent at line 1 "
            "column 65"}),
    [](const auto& info) { return std::string(info.param.name); });

class Topic : public testing::TestWithParam<Case> {};
TEST_P(Topic, Reads) {
  EXPECT_EQ(outcome(read_thread_topic_content(GetParam().event)), GetParam().expected);
}

// The reader checks shape and not meaning: an empty topic and a relation type other than
// m.reference both read. A relation given as an array takes rel_type first and event_id second,
// and is written back as an object. Unlike a repeated content, a repeated topic is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, Topic,
    testing::Values(
        Case{
            "Reference",
            R"({"content":{"topic":"Plan","m.relates_to":{"rel_type":"m.reference","event_id":"$r"}}})",
            R"({"topic":"Plan","m.relates_to":{"rel_type":"m.reference","event_id":"$r"}})"},
        Case{"AnyRelationTypeReads", R"({"content":{"topic":"","m.relates_to":["m.thread","$r"]}})",
             R"({"topic":"","m.relates_to":{"rel_type":"m.thread","event_id":"$r"}})"},
        Case{"MissingRelation", R"({"content":{"topic":"Plan"}})",
             "error: missing field `m.relates_to` at line 1 column 27"},
        Case{"NullRelation", R"({"content":{"topic":"Plan","m.relates_to":null}})",
             "error: invalid type: null, expected struct RelatesTo at line 1 column 46"},
        Case{"TopicTwice", R"({"content":{"topic":"a","topic":"b"}})",
             "error: duplicate field `topic` at line 1 column 31"},
        Case{"MissingEventId",
             R"({"content":{"topic":"a","m.relates_to":{"rel_type":"m.reference"}}})",
             "error: missing field `event_id` at line 1 column 65"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
