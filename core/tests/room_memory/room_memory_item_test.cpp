/*
 * Checks lists of RoomMemoryItem read from JSON and written back in camelCase. One helper
 * completes an input item from its variable tail, the other builds the output expected for it.
 * Failing cases pin both the message and the column, so changing the shared prefix in the input
 * helper shifts the expected columns.
 */
#include "matrix_core/room_memory/room_memory_item.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dto/service_golden.hpp"

namespace {

using namespace matrix_core;
using service_golden::Case;
using Items = std::vector<RoomMemoryItem>;

// The fixed part, up to and including the comma after content, is 57 characters long, so tail must
// hold at least one member to keep the JSON valid.
std::string item(const std::string& tail) {
  return R"([{"id":"m","roomId":"!r","category":"pref","content":"c",)" + tail + "}]";
}
// createdAt and updatedAt are fixed at 1 and 2, so the case with createdAt -5 spells out its whole
// output.
std::string out(const std::string& confidence, const std::string& rest = "") {
  return R"([{"id":"m","roomId":"!r","category":"pref","content":"c","confidence":)" + confidence +
         R"(,"createdAt":1,"updatedAt":2,"expiresAt":null,"sourceEventHint":null)" + rest + "}]";
}

// Both spellings of a time key fill one field, so expires_at after expiresAt is a duplicate even
// though the first value was null. Confidence takes an integer and writes it as 1.0, while times
// refuse 5.0 and 5e3. 9223372036854775808 is one above the i64 maximum; its last digit is column
// 103, from 57 + 15 + 12 + 19 characters.
SERVICE_GOLDEN_SUITE(MemoryItems, Items, read_body)
SERVICE_GOLDEN_CASES(
    MemoryItems, Case{"Empty", "[]", "[]"},
    Case{"IntegerConfidence", item(R"("confidence":1,"createdAt":1,"updatedAt":2)"), out("1.0")},
    Case{"SnakeCaseTimes",
         item(R"("confidence":0.85,"created_at":1,"updated_at":2,"expires_at":null)"), out("0.85")},
    Case{"NegativeConfidence", item(R"("confidence":-0.5,"createdAt":1,"updatedAt":2)"),
         out("-0.5")},
    Case{"ExpiresTwiceEvenNull",
         item(R"("confidence":1,"createdAt":1,"updatedAt":2,"expiresAt":null,"expires_at":3)"),
         "error: duplicate field `expiresAt` at line 1 column 129"},
    Case{"CreatedTooLarge", item(R"("confidence":1,"createdAt":9223372036854775808,"updatedAt":2)"),
         "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 103"},
    Case{
        "NegativeCreated", item(R"("confidence":1,"createdAt":-5,"updatedAt":2)"),
        R"([{"id":"m","roomId":"!r","category":"pref","content":"c","confidence":1.0,"createdAt":-5,)"
        R"("updatedAt":2,"expiresAt":null,"sourceEventHint":null}])"},
    Case{"FractionTime", item(R"("confidence":1,"createdAt":5.0,"updatedAt":2)"),
         "error: invalid type: floating point `5`, expected i64 at line 1 column 87"},
    Case{"ExponentTime", item(R"("confidence":1,"createdAt":5e3,"updatedAt":2)"),
         "error: invalid type: floating point `5000`, expected i64 at line 1 column 87"},
    Case{"QuotedConfidence", item(R"("confidence":"1","createdAt":1,"updatedAt":2)"),
         "error: invalid type: string \"1\", expected f64 at line 1 column 73"},
    Case{"MissingCategory", R"([{"id":"m","roomId":"!r"}])",
         "error: missing field `category` at line 1 column 25"},
    Case{"MissingIdFirst", R"([{"roomId":"!r"}])", "error: missing field `id` at line 1 column 16"},
    Case{"OneBadItemFailsAll",
         item(R"("confidence":1,"createdAt":1,"updatedAt":2)").insert(1, "{\"id\":\"x\"},"),
         "error: missing field `roomId` at line 1 column 11"});

}  // namespace
