/*
 * Checks how a ReasoningDetailResponse is read from JSON text and written back. Each case pairs an
 * input with either the full output or an error with its position. The helper builds the output
 * around the few values that vary, so a change to key order or null handling shows up in the
 * successful cases.
 */
#include "matrix_core/reasoning_detail/reasoning_detail.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dto/service_golden.hpp"

namespace {

using namespace matrix_core;
using service_golden::Case;

// Arguments are raw JSON text, so a string must bring its own quotes: out(R"("why")") yields
// "text":"why".
std::string out(const std::string& text, const std::string& metadata = "null",
                const std::string& created = "null") {
  return R"({"text":)" + text +
         R"(,"reasoningId":null,"conversationId":null,"roomId":null,"threadRootEventId":null,)"
         R"("metadata":)" +
         metadata + R"(,"createdAt":)" + created + R"(,"updatedAt":null})";
}

// Metadata may be any JSON value, and its object keys come back sorted: b, a is written a, b.
// Errors inside an object carry the column of its closing brace, not of the bad value: the numeric
// createdAt is character 25 but column 26 is reported.
SERVICE_GOLDEN_SUITE(ReasoningDetail, ReasoningDetailResponse, read_body)
SERVICE_GOLDEN_CASES(
    ReasoningDetail, Case{"OnlyText", R"({"text":"why"})", out(R"("why")")},
    Case{"EmptyText", R"({"text":""})", out(R"("")")},
    Case{"ObjectMetadata", R"({"text":"t","metadata":{"b":[1,true],"a":"x"}})",
         out(R"("t")", R"({"a":"x","b":[1,true]})")},
    Case{"ScalarMetadata", R"({"text":"t","metadata":1.5})", out(R"("t")", "1.5")},
    Case{"NullMetadata", R"({"text":"t","metadata":null})", out(R"("t")")},
    Case{"DigitString", R"({"text":"t","createdAt":"5"})", out(R"("t")", "null", R"("5")")},
    Case{"NumericCreatedAt", R"({"text":"t","createdAt":5})",
         "error: invalid type: integer `5`, expected a string at line 1 column 26"},
    Case{"TextTwice", R"({"text":"a","text":"b"})",
         "error: duplicate field `text` at line 1 column 23"},
    Case{"NullText", R"({"text":null})",
         "error: invalid type: null, expected a string at line 1 column 13"},
    Case{"MissingText", R"({"reasoningPath":"p","bridgeId":"b"})",
         "error: missing field `text` at line 1 column 36"},
    Case{"ArrayFails", R"(["t"])",
         "error: invalid type: sequence, expected struct ReasoningDetailResponse at line 1 column "
         "0"},
    Case{"TrailingText", R"({"text":"t"}x)", "error: trailing characters at line 1 column 13"});

}  // namespace
