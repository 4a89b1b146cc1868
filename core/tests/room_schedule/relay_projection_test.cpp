/*
 * Checks lists of ScheduleRelayProjectionDto read from JSON and written back. Inputs share one
 * fixed head and vary in revision, mentions and authorization digest. The expected text is built
 * separately because the writer uses its own key order. Error cases also pin columns, which depend
 * on the length of that head.
 */
#include "matrix_core/room_schedule/relay_projection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dto/service_golden.hpp"

namespace {

using namespace matrix_core;
using service_golden::Case;
using Projections = std::vector<ScheduleRelayProjectionDto>;

// Holds members only, without braces or a trailing comma; the helper below adds both. Lengthening
// it moves the columns in the revision and mention errors.
const std::string kHead =
    R"("eventId":"$e","verificationStatus":"verified","createdBy":"@u:x","scheduleId":"s",)"
    R"("occurrenceId":"o","messageDigest":"d")";

std::string one(const std::string& tail) {
  return "[{" + kHead + "," + tail + "}]";
}
// All three arguments are raw JSON. The digest defaults to null, which is the result for both a
// missing and a null authorizationDigest.
std::string out(const std::string& revision, const std::string& mentions,
                const std::string& digest = "null") {
  // scheduleRevision stands before messageDigest here, while the inputs send it after.
  return R"([{"eventId":"$e","verificationStatus":"verified","createdBy":"@u:x","scheduleId":"s",)"
         R"("occurrenceId":"o","scheduleRevision":)" +
         revision + R"(,"messageDigest":"d","mentionUserIds":)" + mentions +
         R"(,"authorizationDigest":)" + digest + "}]";
}

// Columns point at the end of the bad token: 143 characters precede the revision value, so -1 ends
// at 145 and 2.0 at 146. Revision 0 is valid, and mentions may be empty but not null. Snake case
// keys count as unknown, so eventId is reported missing at the closing brace.
SERVICE_GOLDEN_SUITE(RelayProjections, Projections, read_body)
SERVICE_GOLDEN_CASES(
    RelayProjections, Case{"Empty", "[]", "[]"},
    Case{"NoMentionsNoDigest", one(R"("scheduleRevision":0,"mentionUserIds":[])"), out("0", "[]")},
    Case{"NullDigest",
         one(R"("scheduleRevision":3,"mentionUserIds":["@a:x"],"authorizationDigest":null)"),
         out("3", R"(["@a:x"])")},
    Case{"Digest", one(R"("scheduleRevision":3,"mentionUserIds":[],"authorizationDigest":"z")"),
         out("3", "[]", R"("z")")},
    Case{"NegativeRevision", one(R"("scheduleRevision":-1,"mentionUserIds":[])"),
         "error: invalid value: integer `-1`, expected u64 at line 1 column 145"},
    Case{"FractionRevision", one(R"("scheduleRevision":2.0,"mentionUserIds":[])"),
         "error: invalid type: floating point `2`, expected u64 at line 1 column 146"},
    Case{"QuotedRevision", one(R"("scheduleRevision":"3","mentionUserIds":[])"),
         "error: invalid type: string \"3\", expected u64 at line 1 column 146"},
    Case{"NullMentions", one(R"("scheduleRevision":1,"mentionUserIds":null)"),
         "error: invalid type: null, expected a sequence at line 1 column 166"},
    Case{"NonStringMention", one(R"("scheduleRevision":1,"mentionUserIds":[1])"),
         "error: invalid type: integer `1`, expected a string at line 1 column 164"},
    Case{"SnakeCaseKeysSkipped", R"([{"event_id":"$e","schedule_id":"s"}])",
         "error: missing field `eventId` at line 1 column 36"},
    Case{"EventIdTwice", R"([{"eventId":"$e","eventId":"$f"}])",
         "error: duplicate field `eventId` at line 1 column 26"});

}  // namespace
