/*
 * Pins how the service's model and effort settings are read and how they are written again. The
 * golden suites pair a JSON body with either the exact text the parsed value is written back as or
 * the exact error, down to the column, so a change in key spelling, defaults or the order of
 * checks shows up as a text difference. The closing test leaves the suites and passes values read
 * from service bodies straight to the field writers, which ties the reading and writing spellings
 * together.
 */
#include "matrix_core/agent_settings/agent_settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dto/service_golden.hpp"
#include "matrix_core/dto/service_read.hpp"

namespace {

using namespace matrix_core;
using service_golden::Case;

// The two levels use different spellings on output: the outer object keeps `bot_id` and
// `model_options`, while an option is written with `runtimeType` whichever spelling came in. Both
// spellings fill one field, so a body with both fails as a duplicate even when the values agree.
// `models` is required, but a null `model_options` is kept as null and not turned into an empty
// list.
SERVICE_GOLDEN_SUITE(Models, RawAgentModels, read_body)
SERVICE_GOLDEN_CASES(
    Models,
    Case{"WithoutOptions", R"({"bot_id":"b","models":["m1","m2"],"model_options":null})",
         R"({"bot_id":"b","models":["m1","m2"],"model_options":null})"},
    Case{"MissingModels", R"({"bot_id":"b"})", "error: missing field `models` at line 1 column 14"},
    Case{
        "OptionsWithBothSpellings",
        R"({"bot_id":"b","models":[],"model_options":[{"id":"a","runtimeType":"claude-code"},{"id":"b","runtime_type":"codex"}]})",
        R"({"bot_id":"b","models":[],"model_options":[{"id":"a","runtimeType":"claude-code"},)"
        R"({"id":"b","runtimeType":"codex"}]})"},
    Case{"ClaudeIsNoRuntime",
         R"({"bot_id":"b","models":[],"model_options":[{"id":"a","runtimeType":"claude"}]})",
         "error: unknown variant `claude`, expected `claude-code` or `codex` at line 1 column 75"},
    Case{
        "KeyAndAlias",
        R"({"bot_id":"b","models":[],"model_options":[{"id":"a","runtime_type":"codex","runtimeType":"codex"}]})",
        "error: duplicate field `runtimeType` at line 1 column 89"});

// The smallest `effective` object the reader takes: `source` alone, with model and runtime left to
// become null. Cases that should fail elsewhere append it so that a missing `effective` can't be
// the cause.
const std::string kEffective = R"("effective":{"source":"bot-default"})";

// Absent and null are different for some fields. Without `agent_type` the value becomes `codex`,
// yet an explicit null there is an error, and so is a null `user`, although an empty `user` object
// is fine. The agent type accepts `claude` where the runtime type accepts `claude-code`; the two
// lists must not be merged. The array form has no defaults: six of the seven positions are
// refused, even though the object form lets several be left out.
SERVICE_GOLDEN_SUITE(ModelSettings, RawAgentModelSettings, read_body)
SERVICE_GOLDEN_CASES(
    ModelSettings,
    Case{
        "Defaults", R"({"bot_id":"b","user":{},)" + kEffective + "}",
        R"({"bot_id":"b","agent_type":"codex","user":{"model":null,"runtimeType":null},"room":null,)"
        R"("effective":{"model":null,"runtimeType":null,"source":"bot-default"},)"
        R"("fixed_runtime_type":null,"scope_support":null})"},
    Case{"ClaudeCodeIsNoAgentType",
         R"({"bot_id":"b","agent_type":"claude-code","user":{},)" + kEffective + "}",
         "error: unknown variant `claude-code`, expected `codex` or `claude` at line 1 column 40"},
    Case{"NullAgentType", R"({"bot_id":"b","agent_type":null,"user":{},)" + kEffective + "}",
         "error: expected value at line 1 column 28"},
    Case{"NullUser", R"({"bot_id":"b","user":null,)" + kEffective + "}",
         "error: invalid type: null, expected struct AgentModelScopeSetting at line 1 column 25"},
    Case{"WithoutEffective", R"({"bot_id":"b","user":{}})",
         "error: missing field `effective` at line 1 column 24"},
    Case{"RoomNeedsSnakeCaseId",
         R"({"bot_id":"b","user":{},"room":{"roomId":"!r","runtimeType":"codex"},)" + kEffective +
             "}",
         "error: missing field `room_id` at line 1 column 68"},
    Case{"ScopeSupportNeedsRoom",
         R"({"bot_id":"b","user":{},"scope_support":{"user":true},)" + kEffective + "}",
         "error: missing field `room` at line 1 column 53"},
    Case{"AgentDefaultIsNoModelSource",
         R"({"bot_id":"b","user":{},"effective":{"source":"agent-default"}})",
         "error: unknown variant `agent-default`, expected one of `user`, `room`, `bot-default` "
         "at line 1 column 61"},
    Case{"ArrayFormNeedsEveryPosition", R"(["b","codex",{},null,{"source":"user"},null])",
         "error: invalid length 6, expected struct RawAgentModelSettings with 7 elements at line "
         "1 column 44"});

// Snake case and camel case keys are both read, and camel case is written. An effort may also come
// as an object with one null member, so `{"max":null}` reads as `max`. Errors surface at the point
// where reading stops: the capital effort and the repeated keys are reported although those bodies
// also lack `effective`, because missing fields are looked for only once the object ends.
SERVICE_GOLDEN_SUITE(EffortSettings, AgentEffortSettings, read_body)
SERVICE_GOLDEN_CASES(
    EffortSettings,
    Case{
        "SnakeCaseKeys",
        R"({"bot_id":"b","user":{"effort":null},"room":{"room_id":"!r","effort":"xhigh"},"effective":{"effort":{"max":null},"source":"agent-default"}})",
        R"({"botId":"b","user":{"effort":null},"room":{"roomId":"!r","effort":"xhigh"},)"
        R"("effective":{"effort":"max","source":"agent-default"}})"},
    Case{
        "UserWithoutEffort",
        R"({"botId":"b","user":{},"effective":{"effort":"low","source":"user"}})",
        R"({"botId":"b","user":{"effort":null},"room":null,"effective":{"effort":"low","source":"user"}})"},
    Case{"NullEffectiveEffort",
         R"({"botId":"b","user":{},"effective":{"effort":null,"source":"user"}})",
         "error: expected value at line 1 column 46"},
    Case{"CapitalEffort", R"({"botId":"b","user":{"effort":"XHIGH"}})",
         "error: unknown variant `XHIGH`, expected one of `low`, `medium`, `high`, `xhigh`, `max` "
         "at line 1 column 37"},
    Case{"BotIdTwice", R"({"botId":"b","bot_id":"c"})",
         "error: duplicate field `botId` at line 1 column 21"},
    Case{"RoomIdTwice", R"({"botId":"b","user":{},"room":{"roomId":"!r","room_id":"!s"}})",
         "error: duplicate field `roomId` at line 1 column 54"});

// The runtime and effort read from the service's answers are the values the front end's results
// are written with.
TEST(AgentSettingsValues, ReadFromTheServiceAreWrittenToTheFrontEnd) {
  // The second option has no runtime at all, which must come out as an explicit null rather than a
  // left-out field.
  auto models = read_service_body<RawAgentModels>(
      R"({"bot_id":"b","models":[],"model_options":[{"id":"a","runtime_type":"claude-code"},{"id":"b"}]})");
  ASSERT_TRUE(models);
  std::string out = "{";
  bool first = true;
  for (const auto& option : *models->model_options) {
    // The writer puts a comma before a field unless `first` is still set, and clears it after
    // writing, so one flag has to be carried through the whole object.
    write_runtime_field(out, first, "runtimeType", option.runtime_type);
  }
  EXPECT_EQ(out + "}", R"({"runtimeType":"claude-code","runtimeType":null})");

  auto efforts = read_service_body<AgentEffortSettings>(
      R"({"bot_id":"b","user":{"effort":null},"room":{"room_id":"!r","effort":"max"},)"
      R"("effective":{"effort":"xhigh","source":"room"}})");
  ASSERT_TRUE(efforts);
  out = "{";
  // A new object needs the flag set again, or its first field would start with a comma.
  first = true;
  write_effort_field(out, first, efforts->user.effort);
  write_effort_field(out, first, efforts->room->effort);
  // The level writer emits only the quoted value, so the comma and the key are added by hand here.
  out += R"(,"effective":)";
  write_effort_level(out, efforts->effective.effort);
  EXPECT_EQ(out + "}", R"({"effort":null,"effort":"max","effective":"xhigh"})");
}

}  // namespace
