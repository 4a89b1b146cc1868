// The agent service's requests and documents: the checks in the order they run, the paths,
// queries and bodies the service receives, and the strict reading of its answers.

#include <gtest/gtest.h>

#include "matrix_core/client/bridge_facade/agent_service.hpp"

namespace matrix_core {
namespace {

using O = std::optional<std::string>;

// Gives the error code and text as one string. A request that was built by mistake reads "built "
// and its target, which matches no expected refusal and shows in the failure output what would
// have been sent.
std::string refusal(const CoreResult<AuthedCustomRequest>& r) {
  if (r) return "built " + custom_request_target(*r);
  return std::string(CoreError::code_of(r.error().kind())) + " " + r.error().text();
}

// Puts method, encoded target and body on one line, so a single comparison covers all three. The
// body and the space before it are left out when it is empty, as in the GET and DELETE rows.
std::string sent(const CoreResult<AuthedCustomRequest>& r) {
  if (!r) return "refused " + r.error().text();
  return r->method() + " " + custom_request_target(*r) + (r->body().empty() ? "" : " " + r->body());
}

TEST(AgentServiceRequests, ProvidersAndIdsAreCheckedInOrderBeforeAnythingIsBuilt) {
  struct Case {
    CoreResult<AuthedCustomRequest> request;
    std::string expected;
  };
  // Several rows break two rules at once, and the expected text shows which check comes first.
  // Provider "we.xel" with a blank room id reports the provider; a blank bot id with a blank room
  // id reports the bot. The item id ".." is not blank, so it passes the required check and is
  // refused as a path instead: percent-encoding leaves dots alone, and the segment would climb out
  // of items.
  const Case cases[] = {
      {room_memory::get_room_memory_request("", "!r"), "InvalidArgument invalid bridge provider"},
      {room_memory::get_room_memory_request("-bridge", "!r"),
       "InvalidArgument invalid bridge provider"},
      {room_memory::get_room_memory_request("we.xel", " "),
       "InvalidArgument invalid bridge provider"},
      {room_memory::get_room_memory_request("wexel", " \t"), "InvalidArgument room id is required"},
      {room_memory::delete_room_memory_item_request("wexel", "!r", "  "),
       "InvalidArgument memory item id is required"},
      {room_memory::delete_room_memory_item_request("wexel", "!r", ".."),
       "InvalidArgument invalid custom request path"},
      {room_agent_settings::put_room_agent_settings_request("wexel", "", true),
       "InvalidArgument room id is required"},
      {agent_effort_settings::get_agent_effort_settings_request("a b", " ", O("!r")),
       "InvalidArgument invalid bridge provider"},
      {agent_effort_settings::put_agent_effort_setting_request(
           "wexel", " ", AgentSettingScope::Room, O(" "), std::nullopt),
       "InvalidArgument bot id is required"},
      {agent_effort_settings::put_agent_effort_setting_request(
           "wexel", "bot", AgentSettingScope::Room, O(" "), std::nullopt),
       "InvalidArgument room id is required for room effort settings"},
      {agent_model_settings::put_agent_model_setting_request(
           "wexel", "bot", AgentSettingScope::Room, std::nullopt, O("w"), O("m"), std::nullopt),
       "InvalidArgument room id is required for room model settings"},
      {agent_models::get_agent_models_request("wexel", "", std::nullopt, std::nullopt),
       "InvalidArgument bot id is required"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.request), c.expected);
}

TEST(AgentServiceRequests, PathsQueriesAndBodiesAreWhatTheServiceReads) {
  struct Case {
    CoreResult<AuthedCustomRequest> request;
    std::string expected;
  };
  // Providers lose outer blanks and slashes, and ids are trimmed before encoding, so " a/b "
  // becomes the single segment a%2Fb. A blank optional id is left out of a query, while an absent
  // value in a body is written as null. A model is passed on untouched: " m " keeps its blanks and
  // "" stays an empty string, distinct from null. User scope still sends a room id when one is
  // given, here trimmed to "!r".
  const Case cases[] = {
      {room_memory::get_room_memory_request(" /wexel/ ", " !r:x "),
       "GET /wexel/room-memory?room_id=%21r%3Ax"},
      {room_memory::delete_room_memory_item_request("tovra-bridge", "!r", " a/b "),
       "DELETE /tovra-bridge/room-memory/items/a%2Fb?room_id=%21r"},
      {room_agent_settings::get_room_agent_settings_request("wexel", " !r "),
       "GET /wexel/room-agent-settings?room_id=%21r"},
      {room_agent_settings::put_room_agent_settings_request("wexel", " !r ", false),
       R"(PUT /wexel/room-agent-settings {"enabled":false,"room_id":"!r"})"},
      {agent_effort_settings::get_agent_effort_settings_request("wexel", " bot ", O(" ")),
       "GET /wexel/effort-settings?bot_id=bot"},
      {agent_effort_settings::put_agent_effort_setting_request(
           "wexel", "bot", AgentSettingScope::User, O(" !r "), AgentEffortLevel::Xhigh),
       R"(PUT /wexel/effort-settings {"bot_id":"bot","effort":"xhigh","room_id":"!r","scope":"user"})"},
      {agent_effort_settings::put_agent_effort_setting_request(
           "wexel", "bot", AgentSettingScope::User, std::nullopt, std::nullopt),
       R"(PUT /wexel/effort-settings {"bot_id":"bot","effort":null,"room_id":null,"scope":"user"})"},
      {agent_model_settings::get_agent_model_settings_request("wexel", "bot", O(" "), O(" w ")),
       "GET /wexel/model-settings?bot_id=bot&workspace_id=w"},
      {agent_model_settings::get_agent_model_settings_request("wexel", "bot", O("!r"), O(" ")),
       "GET /wexel/model-settings?bot_id=bot&room_id=%21r"},
      {agent_model_settings::put_agent_model_setting_request(
           "wexel", "bot", AgentSettingScope::User, std::nullopt, std::nullopt, std::nullopt,
           std::nullopt),
       R"(PUT /wexel/model-settings {"bot_id":"bot","model":null,"room_id":null,"runtime_type":null,"scope":"user","workspace_id":null})"},
      {agent_model_settings::put_agent_model_setting_request(
           "wexel", "bot", AgentSettingScope::Room, O("!r"), O("w"), O(" m "),
           AgentRuntimeType::ClaudeCode),
       R"(PUT /wexel/model-settings {"bot_id":"bot","model":" m ","room_id":"!r","runtime_type":"claude-code","scope":"room","workspace_id":"w"})"},
      {agent_model_settings::put_agent_model_setting_request("wexel", "bot",
                                                             AgentSettingScope::User, std::nullopt,
                                                             std::nullopt, O(""), std::nullopt),
       R"(PUT /wexel/model-settings {"bot_id":"bot","model":"","room_id":null,"runtime_type":null,"scope":"user","workspace_id":null})"},
      {agent_models::get_agent_models_request("wexel", "bot", O("!r"), O("w")),
       "GET /wexel/models?bot_id=bot&room_id=%21r&workspace_id=w"},
  };
  for (const auto& c : cases) EXPECT_EQ(sent(c.request), c.expected);
  // The line built by sent leaves out the content type, so it is checked separately on one request
  // with a JSON body.
  auto put = room_agent_settings::put_room_agent_settings_request("wexel", "!r", true);
  ASSERT_TRUE(put);
  EXPECT_EQ(put->content_type(), O("application/json"));
}

TEST(BridgeDetailRequests, TheServiceNameAndThePathAreWhatTheBridgeServes) {
  struct Case {
    CoreResult<AuthedCustomRequest> request;
    std::string expected;
  };
  // "-bridge" is added only when the name does not end in it already, so "wexel" and
  // "wexel-bridge" reach the same service. Unlike the agent providers above, the name is not
  // trimmed: " wexel" is refused. The path must not be blank, yet its outer blanks are kept and
  // encoded, since they may belong to the file name. With both "a/b" and a blank path, the name is
  // reported first.
  const Case cases[] = {
      {bridge_details::diff_detail_request("wexel", " a b.diff "),
       "GET /wexel-bridge/diff?path=%20a%20b.diff%20"},
      {bridge_details::diff_detail_request("wexel-bridge", "d"), "GET /wexel-bridge/diff?path=d"},
      {bridge_details::reasoning_detail_request("wexel-bridge", "r/1"),
       "GET /wexel-bridge/reasoning?path=r%2F1"},
      {bridge_details::reasoning_detail_request("we_x-1", "r"),
       "GET /we_x-1-bridge/reasoning?path=r"},
      {bridge_details::diff_detail_request(" wexel", "d"), "refused invalid bridge id"},
      {bridge_details::diff_detail_request("we.xel", "d"), "refused invalid bridge id"},
      {bridge_details::reasoning_detail_request("", "r"), "refused invalid bridge id"},
      {bridge_details::diff_detail_request("wexel", "  "), "refused diff path is required"},
      {bridge_details::reasoning_detail_request("a/b", " "), "refused invalid bridge id"},
      {bridge_details::reasoning_detail_request("wexel", "\t "),
       "refused reasoning path is required"},
  };
  for (const auto& c : cases) EXPECT_EQ(sent(c.request), c.expected);
}

// A successful answer of the service with this body.
AuthedResponse ok_answer(std::string body) {
  return AuthedResponse{.status = 200, .body = std::move(body)};
}

// Works like refusal, for parsed documents of type T. The code comes before the text, so the
// "Matrix" that opens the expected strings is the error's code, and the document's own prefix
// follows it.
template <class T>
std::string read_error(const CoreResult<T>& r) {
  if (r) return "read";
  return std::string(CoreError::code_of(r.error().kind())) + " " + r.error().text();
}

TEST(AgentServiceAnswers, DocumentsAreReadStrictlyWithTheirOwnPrefix) {
  // Mixes snake_case and camelCase keys in one document, even within one item, as both spellings
  // are accepted here. The whole number 1 is read as a floating-point confidence, a negative
  // generated_at is allowed, and the unknown key extra is ignored.
  auto memory = room_memory::parse_room_memory(
      R"({"room_id":"!r","version":3,"generated_at":-5,"memoryEnabled":true,"context":"c",)"
      R"("items":[{"id":"b","roomId":"!r","category":"fact","content":"x","confidence":1,)"
      R"("createdAt":1,"updated_at":2},{"id":"a","roomId":"!r","category":"f","content":"y",)"
      R"("confidence":0.5,"createdAt":1,"updatedAt":2,"expiresAt":9}],"extra":{}})");
  ASSERT_TRUE(memory) << memory.error().text();
  // Stops the test before items are indexed, since reading items[1] of a shorter list would be
  // undefined.
  ASSERT_EQ(memory->items.size(), 2u);
  // "b" was sent before "a" and stays first: items keep the order of the answer and are not sorted
  // by id.
  EXPECT_EQ(memory->items[0].id, "b");
  EXPECT_EQ(memory->items[0].confidence, 1.0);
  EXPECT_EQ(memory->items[1].expires_at, std::optional<std::int64_t>(9));
  EXPECT_EQ(memory->generated_at, -5);

  EXPECT_TRUE(read_error(room_memory::parse_room_memory("")).starts_with("Matrix room memory: "));
  // One bad item fails the whole document: createdAt is 1.5, and times must be whole numbers.
  EXPECT_TRUE(read_error(room_memory::parse_room_memory(
                             R"({"roomId":"!r","version":1,"generatedAt":1,"memoryEnabled":true,)"
                             R"("context":"","items":[{"id":"a","roomId":"!r","category":"f",)"
                             R"("content":"y","confidence":1,"createdAt":1.5,"updatedAt":2}]})"))
                  .starts_with("Matrix room memory: "));
  // An empty items list does not make context optional.
  EXPECT_NE(
      read_error(
          room_memory::parse_room_memory(
              R"({"roomId":"!r","version":1,"generatedAt":1,"memoryEnabled":true,"items":[]})"))
          .find("missing field `context`"),
      std::string::npos);

  auto settings = room_agent_settings::parse_room_agent_settings(
      ok_answer(R"({"room_id":"!r","userId":"@a:x","enabled":true})"));
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->enabled);
  EXPECT_TRUE(
      read_error(room_agent_settings::parse_room_agent_settings(ok_answer(R"({"roomId":"!r"} x)")))
          .starts_with("Matrix room Agent settings: "));

  // The answer names no agent type, and it is read as Codex. A null room gives an empty optional,
  // while an empty user object is enough for the required user part.
  auto model = agent_model_settings::parse_agent_model_settings(
      ok_answer(R"({"bot_id":"b","user":{},"room":null,"effective":{"source":"bot-default"}})"));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->agent_type, AgentType::Codex);
  EXPECT_FALSE(model->room);
  // This document knows only bot_id; botId is treated as an unknown key, so the field counts as
  // missing. The effort document below accepts both spellings.
  EXPECT_TRUE(read_error(agent_model_settings::parse_agent_model_settings(
                             ok_answer(R"({"botId":"b","user":{},"effective":{"source":"user"}})")))
                  .starts_with("Matrix agent model settings: missing field `bot_id`"));
  // A null user is refused, although {} was accepted above. The expected prefix is 28 characters
  // long, hence the substr length.
  EXPECT_EQ(read_error(agent_model_settings::parse_agent_model_settings(
                           ok_answer(R"({"bot_id":"b","user":null,"effective":{"source":"user"}})")))
                .substr(0, 28),
            "Matrix agent model settings:");

  // botId and bot_id name the same field, so sending both is a duplicate even though the values
  // agree.
  EXPECT_TRUE(
      read_error(
          agent_effort_settings::parse_agent_effort_settings(
              ok_answer(R"({"botId":"b","bot_id":"b","user":{},"effective":{"effort":"low","source":"user"}})")))
          .starts_with("Matrix agent effort settings: duplicate field"));
  // The user's own effort may be null, meaning none is set, but the next check shows that the
  // effective effort must have a value.
  EXPECT_EQ(
      read_error(agent_effort_settings::parse_agent_effort_settings(
          ok_answer(R"({"bot_id":"b","user":{"effort":null},"effective":{"effort":"max","source":"room"}})"))),
      "read");
  EXPECT_TRUE(
      read_error(agent_effort_settings::parse_agent_effort_settings(
                     ok_answer(R"({"bot_id":"b","user":{},"effective":{"effort":null,"source":"room"}})")))
          .starts_with("Matrix agent effort settings: "));

  // The diff is kept as a plain JSON value and need not be an object. Blanks around it are dropped
  // when it is printed again.
  auto diff = bridge_details::parse_diff_detail_response(R"( ["a",1] )");
  ASSERT_TRUE(diff);
  EXPECT_EQ(diff->to_string(), R"(["a",1])");
  EXPECT_TRUE(read_error(bridge_details::parse_diff_detail_response(""))
                  .starts_with("Matrix diff detail: "));
  // Only text is needed. When written back, absent fields appear as null in a fixed order,
  // metadata keeps its nested value, and the unknown key other is gone.
  auto reasoning = bridge_details::parse_reasoning_detail_response(
      R"({"text":"because","metadata":{"steps":[1]},"other":true})");
  ASSERT_TRUE(reasoning);
  EXPECT_EQ(
      base::json::to_json(*reasoning),
      R"({"text":"because","reasoningId":null,"conversationId":null,"roomId":null,)"
      R"("threadRootEventId":null,"metadata":{"steps":[1]},"createdAt":null,"updatedAt":null})");
  // A JSON array is refused even though it holds the text, because fields are matched by name and
  // not by position.
  EXPECT_TRUE(read_error(bridge_details::parse_reasoning_detail_response(R"(["because"])"))
                  .starts_with("Matrix reasoning detail: "));
  EXPECT_TRUE(read_error(bridge_details::parse_reasoning_detail_response(R"({"reasoningId":"r"})"))
                  .starts_with("Matrix reasoning detail: missing field `text`"));

  auto models =
      agent_models::parse_agent_models(ok_answer(R"({"bot_id":"b","models":["m1","m2"]})"));
  ASSERT_TRUE(models);
  // An absent model_options stays an empty optional, so a caller can tell it from an empty list.
  EXPECT_FALSE(models->model_options);
  // An option that cannot be read fails the whole answer and is not skipped. The requests above
  // write this runtime as "claude-code", not "claude".
  EXPECT_TRUE(
      read_error(
          agent_models::parse_agent_models(ok_answer(
              R"({"bot_id":"b","models":[],"model_options":[{"id":"m","runtimeType":"claude"}]})")))
          .starts_with("Matrix agent models: "));
}

}  // namespace
}  // namespace matrix_core
