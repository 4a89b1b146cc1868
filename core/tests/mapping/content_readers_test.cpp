// Golden tables of the custom-content readers: a message content in, the record's JSON out
// ("null" when the reader gives none).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/json/codec.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/ask_user_readers.hpp"
#include "matrix_core/mapping/card_readers.hpp"
#include "matrix_core/mapping/notice_readers.hpp"
#include "matrix_core/mapping/task_readers.hpp"

namespace {

using namespace matrix_core;
using namespace matrix_core::mapping;
using base::json::Value;

// The strings are only pointed to, so text built at run time must outlive the call to run().
struct Row {
  const char* content;
  const char* want;
};

// Each row is parsed, handed to the reader by pointer and compared as serialized JSON, so key
// order counts too. The reader name appears only in failure messages. A content that does not
// parse ends this table early, since ASSERT returns from run() alone; the calling test goes on
// with its next table.
template <class F>
void run(const char* reader, F read, std::initializer_list<Row> rows) {
  for (const auto& row : rows) {
    auto content = base::json::parse(row.content);
    ASSERT_TRUE(content) << row.content;
    EXPECT_EQ(base::json::to_json(read(&*content)), row.want) << reader << ": " << row.content;
  }
}

TEST(ContentReaders, ToolCall) {
  // Status is matched exactly, so "InProgress" and " completed" give none, as does a blank name.
  // In the full row tool_call_id "t" wins over toolCallId "x", the assignee is the top-level human
  // sender and not the call's own "@no:x", and the approval object comes out as null. An
  // m.new_content object takes the place of the outer content, so the old call is not used; an
  // m.new_content that is plain text is ignored.
  run("tool call", tool_call_from_content,
      {
          {R"({"tamsi.tool_call":{"name":"ls","status":"InProgress"}})", "null"},
          {R"({"tamsi.tool_call":{"name":"ls","status":" completed"}})", "null"},
          {R"({"tamsi.tool_call":{"name":" ","status":"failed"}})", "null"},
          {R"({"tamsi.tool_call":{"name":"ls","status":"failed","approval":{"approved":true},"input":null,"output":0,"tool_call_id":"t","toolCallId":"x","assignee":"@no:x"},"tamsi.initial_human_sender":"@h:x"})",
           R"({"toolCallId":"t","conversationId":null,"name":"ls","displayName":null,"title":null,"input":null,"output":0,"error":null,"status":"failed","state":null,"approval":null,"assignee":"@h:x","metadata":null,"summary":null,"ref":null})"},
          {R"({"tamsi.tool_call":{"name":"old","status":"failed"},"m.new_content":{"body":"x"}})",
           "null"},
          {R"({"tamsi.tool_call":{"name":"top","status":"completed"},"m.new_content":"text"})",
           R"({"toolCallId":null,"conversationId":null,"name":"top","displayName":null,"title":null,"input":null,"output":null,"error":null,"status":"completed","state":null,"approval":null,"assignee":null,"metadata":null,"summary":null,"ref":null})"},
          {R"({"tamsi.tool_call":"not an object"})", "null"},
      });
}

TEST(ContentReaders, ReasoningProcessAndDiff) {
  // An empty object is still a record, with its fields null. A negative duration and the ref with
  // bridgeId "a.b" each turn null without costing the record.
  run("reasoning", reasoning_from_content,
      {
          {R"({"tamsi.reasoning":{}})",
           R"({"durationMs":null,"streaming":null,"empty":null,"ref":null})"},
          {R"({"tamsi.reasoning":{"duration_ms":-1,"ref":{"reasoningPath":"p","bridgeId":"a.b"}}})",
           R"({"durationMs":null,"streaming":null,"empty":null,"ref":null})"},
      });
  // The kind is compared untrimmed, so one trailing space gives none. The bridgeId "a b" only
  // turns null, and the rest of the record stays.
  run("sse", process_sse_from_content,
      {
          {R"({"tamsi.sse":{"kind":"agent-process ","processId":"p"}})", "null"},
          {R"({"tamsi.sse":{"kind":"agent-process","processId":"p","bridgeId":"a b","streaming":true}})",
           R"({"bridgeId":null,"processId":"p","streaming":true,"hasProcessContent":null,"hasResponseContent":null})"},
      });
  run("process ref", process_ref_from_content,
      {
          {R"({"tamsi.process_ref":{"bridgeId":"b","processId":"p","eventId":"  "}})", "null"},
      });
  // Either key can hold the diff text, but `diff` goes first even when empty, so "" hides "+x" and
  // nothing is left to show. In the last row the fractional count 2.5 turns null while `added`
  // stays 3, the file entry without a path is dropped, and the unknown status "weird" is passed on
  // as it is.
  run("diff", diff_from_content,
      {
          {R"({"tamsi.diff":{"rawDiff":"+x"}})",
           R"({"summary":null,"files":[],"ref":null,"rawDiff":"+x"})"},
          {R"({"tamsi.diff":{"diff":"","rawDiff":"+x"}})", "null"},
          {R"({"tamsi.diff":{"summary":{"files":2.5,"added":3},"files":[{"status":"x"},{"path":"a","status":"weird"}]}})",
           R"({"summary":{"files":null,"detailedFiles":null,"remainingFiles":null,"tooLargeFiles":null,"added":3,"deleted":null,"truncated":null,"patchOmitted":null},"files":[{"path":"a","oldPath":null,"status":"weird","added":null,"deleted":null,"sizeBytes":null,"patch":null,"patchOmitted":null,"truncated":null}],"ref":null,"rawDiff":null})"},
      });
  // An unknown kind string refuses the reference, while a kind that is not a string counts as
  // absent and falls back to "file".
  run("file reference", file_reference_from_content,
      {
          {R"({"tamsi.file_reference":{"path":"a","kind":"folder"}})", "null"},
          {R"({"tamsi.file_reference":{"path":"a","kind":7}})",
           R"({"path":"a","workspaceId":null,"workspaceName":null,"executionEnvironmentId":null,"conversationId":null,"kind":"file"})"},
      });
}

TEST(ContentReaders, TokenUsageCompactionAndError) {
  // A missing total is the sum of its parts, 10 + 5 = 15. A negative count in `total` refuses the
  // whole record even though `last` is valid, whereas a context with a window of 0 is merely
  // dropped. A context alone is not enough for a record. Unlike the tool call reader, this one
  // does not look inside m.new_content.
  run("token usage", token_usage_from_content,
      {
          {R"({"tamsi.token_usage":{"total":{"input_tokens":10,"output_tokens":5}}})",
           R"({"last":null,"total":{"inputTokens":10,"outputTokens":5,"totalTokens":15},"context":null})"},
          {R"({"tamsi.token_usage":{"last":{"input_tokens":1,"output_tokens":1},"total":{"input_tokens":-1,"output_tokens":1}}})",
           "null"},
          {R"({"tamsi.token_usage":{"context":{"used_tokens":1,"window_tokens":2}}})", "null"},
          {R"({"tamsi.token_usage":{"context":{"used_tokens":1,"window_tokens":0},"last":{"input_tokens":1,"output_tokens":2,"total_tokens":3}}})",
           R"({"last":{"inputTokens":1,"outputTokens":2,"totalTokens":3},"total":null,"context":null})"},
          {R"({"m.new_content":{"tamsi.token_usage":{"total":{"input_tokens":1,"output_tokens":1}}}})",
           "null"},
      });
  // A start must come without a status, and a status of 5 on an end gives none. A token count of
  // 9007199254740992, which is 2 to the power of 53, is not accepted either. The accepted row
  // shows that absent fields are written as nulls.
  run("compaction", compaction_activity_from_content,
      {
          {R"({"tamsi.agent_activity":{"kind":"compact","phase":"start"}})",
           R"({"kind":"compact","phase":"start","status":null,"trigger":null,"preTokens":null,"postTokens":null,"durationMs":null,"error":null})"},
          {R"({"tamsi.agent_activity":{"kind":"compact","phase":"start","status":"completed"}})",
           "null"},
          {R"({"tamsi.agent_activity":{"kind":"compact","phase":"end","status":5}})", "null"},
          {R"({"tamsi.agent_activity":{"kind":"compact","phase":"end","status":"failed","preTokens":9007199254740992}})",
           "null"},
          {R"({"tamsi.agent_activity":{"kind":"compact","phase":"end","status":"completed","note":"x"}})",
           "null"},
      });
  // A blank code refuses the error. Details of the wrong type are left out, key included, and the
  // error stays.
  run("agent error", agent_error_from_content,
      {
          {R"({"tamsi.agent_error":{"code":"  ","message":"m"}})", "null"},
          {R"({"tamsi.agent_error":{"code":"c","message":"m","details":3}})",
           R"({"code":"c","message":"m"})"},
      });
}

TEST(ContentReaders, Cards) {
  // Matching is case-sensitive throughout: the result status "Confirmed" becomes "other", and a
  // "Markdown" block is dropped. A result without a status refuses the whole card, as does a blank
  // title even when there are blocks. A negative image width is omitted, and a collapsible inside
  // a collapsible is removed while its sibling divider stays. Among the actions, an unknown input
  // type becomes "none" and the string "false" does not disable; a choice without options removes
  // its action, but a form without fields does not.
  run("card", card_from_content,
      {
          {R"({"tamsi.card":{"title":"T","result":{"status":"Confirmed"}}})",
           R"({"title":"T","blocks":[],"actions":[],"actionRef":null,"idempotencyKey":null,"assignee":null,"result":{"status":"other"}})"},
          {R"({"tamsi.card":{"title":"T","result":{}}})", "null"},
          {R"({"tamsi.card":{"title":" ","blocks":[{"type":"divider"}]}})", "null"},
          {R"({"tamsi.card":{"title":"T","blocks":[{"type":"Markdown","markdown":"x"},{"type":"image","width":-5,"mxc_uri":"mxc://a/b"},{"type":"collapsible","summary":"s","blocks":[{"type":"collapsible","summary":"n"},{"type":"divider"}]},{"type":"fields","fields":[{"label":"l","value":"v","value_type":"url"},{"label":"l","value":"v"}]}]}})",
           R"({"title":"T","blocks":[{"type":"image","mxcUri":"mxc://a/b"},{"type":"collapsible","summary":"s","blocks":[{"type":"divider"}]},{"type":"fields","fields":[{"label":"l","value":"v","valueType":"text"}]}],"actions":[],"actionRef":null,"idempotencyKey":null,"assignee":null,"result":null})"},
          {R"({"tamsi.card":{"title":"T","actions":[{"action_id":"a","label":"L","input_schema":{"type":"date"},"enabled":"false","style":"Primary"},{"action_id":"b","label":"L","input_schema":{"type":"choice","options":[]}},{"action_id":"c","label":"L","input_schema":{"type":"form","fields":[]}}]}})",
           R"({"title":"T","blocks":[],"actions":[{"actionId":"a","label":"L","inputSchema":{"type":"none"},"enabled":true},{"actionId":"c","label":"L","inputSchema":{"type":"form","fields":[]},"enabled":true}],"actionRef":null,"idempotencyKey":null,"assignee":null,"result":null})"},
      });
  // Bad actions are dropped one by one and the card stays, possibly with an empty list; only a
  // blank text refuses it. A link must be https, in either letter case, and must not hold a user
  // name and password. An agent id needs both a name and a server part and no space. The second
  // ask_agent action is dropped although its label differs.
  run("bot card", bot_card_from_content,
      {
          {R"({"tamsi.bot_card":{"text":"hi","actions":[{"type":"open_url","label":"a","url":"http://x.org"},{"type":"open_url","label":"b","url":"HTTPS://x.org/p"},{"type":"ask_agent","label":"c","agent":"@a:x","message":"m"},{"type":"ask_agent","label":"d","agent":"@a:x","message":"m"}]}})",
           R"({"text":"hi","markdown":false,"actions":[{"type":"open_url","label":"b","url":"HTTPS://x.org/p"},{"type":"ask_agent","label":"c","agent":"@a:x","message":"m"}]})"},
          {R"({"tamsi.bot_card":{"text":"hi","actions":[{"type":"open_url","label":"a","url":"https://u:p@x.org"},{"type":"ask_agent","label":"c","agent":"@a:","message":"m"},{"type":"ask_agent","label":"c","agent":"@:x","message":"m"},{"type":"ask_agent","label":"c","agent":"@a b:x","message":"m"}]}})",
           R"({"text":"hi","markdown":false,"actions":[]})"},
          {R"({"tamsi.bot_card":{"text":"  "}})", "null"},
      });
  // Presence counts here: an explicit null input is a valid answer and is written back, while a
  // missing input key gives none.
  run("card receipt", card_receipt_from_content,
      {
          {R"({"tamsi.card_receipt":{"card_event_id":"$c","action_id":"a","input":null,"idempotency_key":"k"}})",
           R"({"cardEventId":"$c","actionId":"a","input":null,"idempotencyKey":"k"})"},
          {R"({"tamsi.card_receipt":{"card_event_id":"$c","action_id":"a","idempotency_key":"k"}})",
           "null"},
      });
  // An object marks the content as markdown even when empty; the bare value true does not.
  auto marker = base::json::parse(R"({"tamsi.markdown":{}})");
  auto literal = base::json::parse(R"({"tamsi.markdown":true})");
  EXPECT_TRUE(has_markdown_content(&*marker));
  EXPECT_FALSE(has_markdown_content(&*literal));
}

TEST(ContentReaders, TasksSessionsSuggestionsPrompts) {
  // Blank values fall through in turn: the slug takes the id "t-1", and the title then takes the
  // slug.
  run("task reference", task_reference_from_content,
      {
          {R"({"tamsi.task_reference":{"slug":"  ","id":"t-1","title":" "}})",
           R"({"slug":"t-1","title":"t-1","status":null,"sourceType":null})"},
      });
  // Which keys are needed depends on the provider. A coding-agent session with a null sessionId
  // gives none although threadId and turnId are there, and the agent type must be lower case. For
  // wexel-workspace the conversation id is enough, and an agentType of the wrong type is left out.
  run("agent session", agent_session_from_content,
      {
          {R"({"tamsi.agent_session":{"provider":"coding-agent","threadId":"t","turnId":"u","sessionId":null}})",
           "null"},
          {R"({"tamsi.agent_session":{"provider":"coding-agent","agentType":"Claude","sessionId":"s","messageId":"m"}})",
           "null"},
          {R"({"tamsi.agent_session":{"provider":"coding-agent","agentType":"claude","sessionId":"s","messageId":"m"}})",
           R"({"provider":"coding-agent","agentType":"claude","sessionId":"s","messageId":"m"})"},
          {R"({"tamsi.agent_session":{"provider":"wexel-workspace","agentType":5,"conversationId":"c"}})",
           R"({"provider":"wexel-workspace","conversationId":"c"})"},
      });
  // An unknown action removes the task, and a list left empty gives none. A missing title takes
  // the slug, and a status that is not a string becomes "".
  run("tasks", tasks_from_content,
      {
          {R"({"tamsi.tasks":{"tasks":[{"action":"delete","slug":"a"}]}})", "null"},
          {R"({"tamsi.tasks":{"tasks":[{"action":"create","slug":"a","status":3}]}})",
           R"({"tasks":[{"action":"create","slug":"a","title":"a","status":""}]})"},
      });
  // The list length is checked before bad entries are removed: four entries give none although
  // just one is usable, while three are accepted and cut down to the valid one. The action dropped
  // there is 41 characters long. Without the top-level human sender there are no suggestions at
  // all.
  run("suggestions", suggestions_from_content,
      {
          {R"({"tamsi.suggestions":{"for_event_id":"$e","items":[{"action":"a"},{},{},{}]},"tamsi.initial_human_sender":"@h:x"})",
           "null"},
          {R"({"tamsi.suggestions":{"for_event_id":"$e","items":[{"action":"a"},{},{"action":"0123456789012345678901234567890123456789x"}]},"tamsi.initial_human_sender":"@h:x"})",
           R"({"forEventId":"$e","initialHumanSender":"@h:x","items":[{"action":"a"}]})"},
          {R"({"tamsi.suggestions":{"for_event_id":"$e","items":[{"action":"a"}]}})", "null"},
      });
  run("invite prompt", workspace_assistant_invite_prompt_from_content,
      {
          {R"({"tamsi.workspace_assistant_invite_prompt":{"source_type":"tamsi","workspace_id":"w"}})",
           "null"},
          {R"({"tamsi.workspace_assistant_invite_prompt":{"source_type":"wexel","workspace_id":"w 1"}})",
           "null"},
      });
  // The source type "tamsi" is enough here, whereas the invite prompt above gives none for it even
  // with a workspace id.
  run("binding prompt", workspace_binding_prompt_from_content,
      {
          {R"({"tamsi.workspace_binding_prompt":{"source_type":"tamsi"}})",
           R"({"sourceType":"tamsi"})"},
      });
  // Only the boolean true counts, not the string "true", and the result is a bare JSON true
  // instead of a record.
  run("markdown html", markdown_html_from_content,
      {
          {R"({"tamsi.markdown":{"html":"true"}})", "null"},
          {R"({"tamsi.markdown":{"html":true}})", "true"},
      });
}

TEST(ContentReaders, QuestionsAndAnswers) {
  // Answers come out ordered by key, so "a" precedes "b" whatever the input order. Items that are
  // not strings are dropped singly: ["x",1] becomes ["x"], and the field n is lost. An `answers`
  // value of 3 is omitted while the fields beside it stay. If no usable answer is left, or the
  // question id is blank, there is no record.
  run("answers message", ask_user_question_answers_from_content,
      {
          {R"({"tamsi.ask_user_question_answers":{"question_event_id":"$q","answers":{"b":{"answers":["x",1]},"a":{"answers":3,"fields":{"f":"v","n":1}}}}})",
           R"({"questionEventId":"$q","answers":{"a":{"fields":{"f":"v"}},"b":{"answers":["x"]}}})"},
          {R"({"tamsi.ask_user_question_answers":{"question_event_id":"$q","answers":{"a":"x"}}})",
           "null"},
          {R"({"tamsi.ask_user_question_answers":{"question_event_id":"$q","answers":{}}})",
           "null"},
          {R"({"tamsi.ask_user_question_answers":{"question_event_id":" ","answers":{"a":{"answers":[]}}}})",
           "null"},
      });
  // This reader also takes a user id and a display name, while run() passes the content alone, so
  // the lambda fixes both. The id equals the assignee in the last row, where "Agent" comes out as
  // the assignee's display name.
  auto ask = [](const Value* c) {
    return ask_user_from_content(c, "@_agent_a:x", std::string("Agent"));
  };
  // The second question is refused for its missing header and not for its empty options, since the
  // last row has empty options and passes. An unknown field type such as "date" refuses the whole
  // record. In the last row the odd mode " async" does no harm, the string "true" leaves
  // multiSelect false, and the option 1 is dropped from the select list.
  run("ask user", ask,
      {
          {R"({"tamsi.ask_user":{"questions":[]}})", "null"},
          {R"({"tamsi.ask_user":{"questions":[{"type":"choice","id":"q","question":"Q","options":[]}]}})",
           "null"},
          {R"({"tamsi.ask_user":{"questions":[{"type":"form","id":"q","question":"Q","header":"H","fields":[{"type":"date","name":"n","label":"l"}]}]}})",
           "null"},
          {R"({"tamsi.ask_user":{"mode":" async","questions":[{"type":"choice","id":"q","question":"Q","header":"H","options":[],"multiSelect":"true"},{"type":"form","id":"f","question":"Q","header":"H","fields":[{"type":"select","name":"n","label":"l","options":["a",1,"b"]}]}]},"tamsi.initial_human_sender":"@_agent_a:x"})",
           R"({"questions":[{"type":"choice","id":"q","question":"Q","header":"H","multiSelect":false,"options":[]},{"type":"form","id":"f","question":"Q","header":"H","fields":[{"name":"n","label":"l","fieldType":"select","required":false,"placeholder":null,"options":["a","b"],"description":null,"defaultValue":null}]}],"answers":null,"assignee":"@_agent_a:x","assigneeDisplayName":"Agent"})"},
      });
}

TEST(ContentReaders, MeetingProposalNotification) {
  // The version must be a number, not "1". The join URL is written back unchanged, upper-case host
  // included, but a trailing slash or a fragment after the code refuses the meeting.
  run("meeting", meeting_from_content,
      {
          {R"({"tamsi.meeting":{"version":1,"code":"abc","join_url":"https://M.EXAMPLE.org/j/abc"}})",
           R"({"version":1,"code":"abc","joinUrl":"https://M.EXAMPLE.org/j/abc"})"},
          {R"({"tamsi.meeting":{"version":"1","code":"abc","join_url":"https://m.example.org/j/abc"}})",
           "null"},
          {R"({"tamsi.meeting":{"version":1,"code":"abc","join_url":"https://m.example.org/j/abc/"}})",
           "null"},
          {R"({"tamsi.meeting":{"version":1,"code":"abc","join_url":"https://m.example.org/j/abc#x"}})",
           "null"},
      });
  // The blank nextRunAt and the absent effectiveTimezone both come out as null, and the proposal
  // still stands.
  const char* snapshot =
      R"("snapshot":{"message":"m","mentionUserIds":[],"normalizedRuleSummary":"daily","nextRunAt":" "})";
  // The first part ends in a comma so that the snapshot can follow, and "}}" then closes the
  // proposal and the content.
  std::string ok =
      std::string(
          R"({"tamsi.schedule_proposal":{"proposalVersion":1,"operation":"create","proposalId":"p","proposalDigest":"d","assignee":"@a:x","expiresAt":"t",)") +
      snapshot + "}}";
  std::string del = ok;
  // The first "create" in the text is the operation value, and 6 is its length. Text added before
  // it that contains the same word would be changed instead.
  del.replace(del.find("create"), 6, "delete");
  // The second row differs from the first in its operation alone, so the null is due to "delete".
  // The rows point into `ok` and `del`, which must stay unchanged until run() returns.
  run("proposal", schedule_proposal_from_content,
      {
          {ok.c_str(),
           R"({"proposalVersion":1,"proposalId":"p","proposalDigest":"d","operation":"create","assignee":"@a:x","expiresAt":"t","snapshot":{"message":"m","mentionUserIds":[],"normalizedRuleSummary":"daily","effectiveTimezone":null,"nextRunAt":null}})"},
          {del.c_str(), "null"},
      });
  // Both key spellings are read, but giving notificationId and notification_id together refuses
  // the record even when the values agree. The tool call reader, by contrast, picks one. In the
  // accepted meeting row the snake_case keys come out in camelCase. Without an action the
  // meetingAction key is left out, while an absent url is written as null. A notification found
  // only inside m.new_content is not read.
  run("notification", service_notification_from_content,
      {
          {R"({"tamsi.service_notification":{"version":1,"notificationId":"n","serviceId":"s","title":"T","url":"https://x.org/a?b=1"}})",
           R"({"version":1,"notificationId":"n","serviceId":"s","title":"T","fields":[],"url":"https://x.org/a?b=1","createdAt":null})"},
          {R"({"tamsi.service_notification":{"version":1,"notificationId":"n","notification_id":"n","serviceId":"s","title":"T"}})",
           "null"},
          {R"({"tamsi.service_notification":{"version":1,"notificationId":"n","serviceId":"s","title":"T","meetingAction":{"type":"minutes","meetingId":"123e4567-e89b-12d3-a456-426614174000","state":"no_transcript"}}})",
           "null"},
          {R"({"tamsi.service_notification":{"version":1,"notificationId":"n","serviceId":"meeting","title":"T","meeting_action":{"type":"minutes","meeting_id":"123e4567-e89b-12d3-a456-426614174000","state":"failed","failure_reason":"why"}}})",
           R"({"version":1,"notificationId":"n","serviceId":"meeting","title":"T","fields":[],"url":null,"meetingAction":{"type":"minutes","meetingId":"123e4567-e89b-12d3-a456-426614174000","state":"failed","preview":null,"failureReason":"why"},"createdAt":null})"},
          {R"({"m.new_content":{"tamsi.service_notification":{"version":1,"notificationId":"n","serviceId":"s","title":"T"}}})",
           "null"},
      });
}

}  // namespace
