// What an agent's run looks like in a timeline item: its reasoning, token usage, context
// compaction, the agent session it belongs to, the error that stopped it and the process whose
// output streams on a workspace bridge; and the stage conclusion a thread summary carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/json/codec.hpp"
#include "matrix_core/dto/mentions.hpp"

namespace matrix_core {

// Where the reasoning text is kept: the front end fetches it from the bridge.
struct TimelineReasoningRef {
  // Both members are plain strings in an aggregate, so positional initialisation such as {path,
  // bridge} depends on this order; swapping the two lines would still compile and silently
  // exchange the values.
  std::string reasoning_path;
  std::string bridge_id;
};

// The members are independent: nothing here forces a ref when empty is false, or a duration once
// streaming has ended. Code that fills or reads this must handle each combination.
struct TimelineReasoning {
  std::optional<std::uint64_t> duration_ms;
  // There are three states: absent, false and true. Writing `if (r.streaming)` asks only whether a
  // value is present, so it also succeeds for a stored false; use `r.streaming == true` or
  // `value_or(false)` to test the flag itself. The same goes for `empty`.
  std::optional<bool> streaming;
  std::optional<bool> empty;
  std::optional<TimelineReasoningRef> ref;
};

// The total is stored, not computed. Setting input_tokens to 1200 and output_tokens to 300 leaves
// total_tokens at 0 until the caller sets it as well.
struct TimelineTokenCounts {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t total_tokens = 0;
};

// With 50000 used of a 200000 window, a quarter of the window is taken. The window starts at 0, so
// code that computes this share has to check for zero before dividing.
struct TimelineTokenContext {
  std::uint64_t used_tokens = 0;
  std::uint64_t window_tokens = 0;
};

struct TimelineTokenUsage {
  // Each part can be absent by itself, and an absent part is different from one whose counts are
  // all 0: the first means no figures were given, the second means the figures are zero.
  std::optional<TimelineTokenCounts> last;
  std::optional<TimelineTokenCounts> total;
  std::optional<TimelineTokenContext> context;
};

// An enumerator added to one of these four enums also needs an entry in the `texts` array of its
// codec below, since the JSON text comes from there and not from the enumerator's name.
enum class AgentActivityKind { Compact };
enum class AgentActivityPhase { Start, End };
enum class AgentActivityStatus { Completed, Failed };
enum class AgentActivityTrigger { Auto, Manual };

// A default-constructed value describes the start of a compaction. The optional members are not
// tied to the phase by the type: a Start that carries a status or an error can be represented, so
// the code that fills this decides which combinations occur.
struct TimelineAgentActivity {
  AgentActivityKind kind = AgentActivityKind::Compact;
  AgentActivityPhase phase = AgentActivityPhase::Start;
  std::optional<std::string> activity_id;
  std::optional<AgentActivityStatus> status;
  std::optional<AgentActivityTrigger> trigger;
  std::optional<std::uint64_t> pre_tokens;
  std::optional<std::uint64_t> post_tokens;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::string> error;
};

// The shapes of an agent session; the keys tell them apart, no tag is written.
namespace agent_session {
// A coding agent identified by its thread and turn ("provider" is "coding-agent").
struct CodingAgentThread {
  // The provider is an ordinary string and is not checked against the text named above. What
  // selects this shape is the type held in the variant, so whoever builds one must set the
  // matching provider text.
  std::string provider;
  std::string thread_id;
  std::string turn_id;
};
// A coding agent identified by session and message ("agentType" is "claude").
struct CodingAgentMessage {
  std::string provider;
  std::string agent_type;
  std::string session_id;
  std::string message_id;
};
// A workspace agent identified by its conversation ("provider" is "wexel-workspace").
struct WorkspaceAgent {
  std::string provider;
  std::string conversation_id;
};
}  // namespace agent_session

using TimelineAgentSession =
    std::variant<agent_session::CodingAgentThread, agent_session::CodingAgentMessage,
                 agent_session::WorkspaceAgent>;

struct TimelineAgentError {
  std::string code;
  std::string message;
  std::optional<std::string> details;
};

// process_id and event_id are plain strings, so an unset one is an empty string and not an absent
// value; only bridge_id can say that it was not given.
struct TimelineProcessRef {
  std::optional<std::string> bridge_id;
  std::string process_id;
  std::string event_id;
};

// A message's link to the streamed output of a process.
struct TimelineProcessSse {
  std::optional<std::string> bridge_id;
  std::string process_id;
  // These three flags separate "not known" from "known to be false". A consumer that treats them
  // alike loses that difference, for example between a process with no response content and one
  // for which nothing was reported.
  std::optional<bool> streaming;
  std::optional<bool> has_process_content;
  std::optional<bool> has_response_content;
};

// The message that concluded the latest stage of the agent's work in a thread.
struct TimelineStageConclusion {
  std::string event_id;
  std::string sender;
  // Matrix gives origin_server_ts in milliseconds since the Unix epoch, so 1000 means one second
  // after it. The default 0 is itself a valid time and cannot be told apart from a value that was
  // never set.
  std::int64_t origin_server_ts = 0;
  std::string body;
  std::optional<std::string> formatted_body;
  bool markdown = false;
  // Unlike `markdown`, which is always true or false, this flag can also be absent, and its codec
  // entry then leaves the key out. Test the contained value, not just its presence.
  std::optional<bool> markdown_html;
  std::optional<MessageMentionsDto> mentions;
  std::optional<TimelineAgentSession> agent_session;
};

}  // namespace matrix_core

namespace base::json {

// Record is instantiated as a base class while this Codec is still incomplete. It can therefore
// reach `name` and `fields` only from code instantiated later, such as member function bodies, and
// not from its own class-level declarations.
template <>
struct Codec<matrix_core::TimelineReasoningRef> : Record<matrix_core::TimelineReasoningRef> {
  using R = matrix_core::TimelineReasoningRef;
  static constexpr std::string_view name = "TimelineReasoningRef";
  // The quoted keys are the JSON contract with the front end. A C++ member can be renamed freely
  // as long as its pointer here follows, but changing a key changes the data exchanged.
  static constexpr auto fields = Fields{
      field("reasoningPath", &R::reasoning_path),
      field("bridgeId", &R::bridge_id),
  };
};
// An extern template declaration relies on a matching explicit instantiation definition in one
// source file; without it, code that needs the instantiated members can fail to link. A codec
// added with such a line needs that definition too, and so does each similar line below.
extern template struct Record<matrix_core::TimelineReasoningRef>;

template <>
struct Codec<matrix_core::TimelineReasoning> : Record<matrix_core::TimelineReasoning> {
  using R = matrix_core::TimelineReasoning;
  static constexpr std::string_view name = "TimelineReasoning";
  // None of these optional members carries omit_when_absent, so their keys stay in the output even
  // when there is no value. Adding that mark would change the shape the front end receives.
  static constexpr auto fields = Fields{
      field("durationMs", &R::duration_ms),
      field("streaming", &R::streaming),
      field("empty", &R::empty),
      field("ref", &R::ref),
  };
};
extern template struct Record<matrix_core::TimelineReasoning>;

template <>
struct Codec<matrix_core::TimelineTokenCounts> : Record<matrix_core::TimelineTokenCounts> {
  using R = matrix_core::TimelineTokenCounts;
  static constexpr std::string_view name = "TimelineTokenCounts";
  static constexpr auto fields = Fields{
      field("inputTokens", &R::input_tokens),
      field("outputTokens", &R::output_tokens),
      field("totalTokens", &R::total_tokens),
  };
};
extern template struct Record<matrix_core::TimelineTokenCounts>;

template <>
struct Codec<matrix_core::TimelineTokenContext> : Record<matrix_core::TimelineTokenContext> {
  using R = matrix_core::TimelineTokenContext;
  static constexpr std::string_view name = "TimelineTokenContext";
  static constexpr auto fields = Fields{
      field("usedTokens", &R::used_tokens),
      field("windowTokens", &R::window_tokens),
  };
};
extern template struct Record<matrix_core::TimelineTokenContext>;

template <>
struct Codec<matrix_core::TimelineTokenUsage> : Record<matrix_core::TimelineTokenUsage> {
  using R = matrix_core::TimelineTokenUsage;
  static constexpr std::string_view name = "TimelineTokenUsage";
  static constexpr auto fields = Fields{
      field("last", &R::last),
      field("total", &R::total),
      field("context", &R::context),
  };
};
extern template struct Record<matrix_core::TimelineTokenUsage>;

template <>
struct Codec<matrix_core::AgentActivityKind> : UnitEnum<matrix_core::AgentActivityKind> {
  static constexpr std::string_view name = "AgentActivityKind";
  // Class template argument deduction takes the array's element type and size from the list, so
  // adding an entry needs no count to be updated.
  static constexpr std::array texts = {text(matrix_core::AgentActivityKind::Compact, "compact")};
};
extern template struct UnitEnum<matrix_core::AgentActivityKind>;
template <>
struct Codec<matrix_core::AgentActivityPhase> : UnitEnum<matrix_core::AgentActivityPhase> {
  using E = matrix_core::AgentActivityPhase;
  static constexpr std::string_view name = "AgentActivityPhase";
  static constexpr std::array texts = {text(E::Start, "start"), text(E::End, "end")};
};
extern template struct UnitEnum<matrix_core::AgentActivityPhase>;
template <>
struct Codec<matrix_core::AgentActivityStatus> : UnitEnum<matrix_core::AgentActivityStatus> {
  using E = matrix_core::AgentActivityStatus;
  static constexpr std::string_view name = "AgentActivityStatus";
  static constexpr std::array texts = {text(E::Completed, "completed"), text(E::Failed, "failed")};
};
extern template struct UnitEnum<matrix_core::AgentActivityStatus>;
template <>
struct Codec<matrix_core::AgentActivityTrigger> : UnitEnum<matrix_core::AgentActivityTrigger> {
  using E = matrix_core::AgentActivityTrigger;
  static constexpr std::string_view name = "AgentActivityTrigger";
  static constexpr std::array texts = {text(E::Auto, "auto"), text(E::Manual, "manual")};
};
extern template struct UnitEnum<matrix_core::AgentActivityTrigger>;

template <>
struct Codec<matrix_core::TimelineAgentActivity> : Record<matrix_core::TimelineAgentActivity> {
  using R = matrix_core::TimelineAgentActivity;
  static constexpr std::string_view name = "TimelineAgentActivity";
  // Only activityId is dropped when absent; the other optional members keep their keys. A start
  // without an identifier therefore has no activityId key but still has status, trigger, the token
  // counts, durationMs and error.
  static constexpr auto fields = Fields{
      field("kind", &R::kind),
      field("phase", &R::phase),
      field("activityId", &R::activity_id, omit_when_absent),
      field("status", &R::status),
      field("trigger", &R::trigger),
      field("preTokens", &R::pre_tokens),
      field("postTokens", &R::post_tokens),
      field("durationMs", &R::duration_ms),
      field("error", &R::error),
  };
};
extern template struct Record<matrix_core::TimelineAgentActivity>;

template <>
struct Codec<matrix_core::agent_session::CodingAgentThread>
    : Record<matrix_core::agent_session::CodingAgentThread> {
  using R = matrix_core::agent_session::CodingAgentThread;
  static constexpr std::string_view name = "CodingAgentThread";
  // Of these keys, provider is shared with the other two session shapes, while threadId and turnId
  // occur only here. Keep at least one required key unique to each shape, because an untagged
  // reader has nothing else to go by.
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("threadId", &R::thread_id),
      field("turnId", &R::turn_id),
  };
};
extern template struct Record<matrix_core::agent_session::CodingAgentThread>;
template <>
struct Codec<matrix_core::agent_session::CodingAgentMessage>
    : Record<matrix_core::agent_session::CodingAgentMessage> {
  using R = matrix_core::agent_session::CodingAgentMessage;
  static constexpr std::string_view name = "CodingAgentMessage";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("agentType", &R::agent_type),
      field("sessionId", &R::session_id),
      field("messageId", &R::message_id),
  };
};
extern template struct Record<matrix_core::agent_session::CodingAgentMessage>;
template <>
struct Codec<matrix_core::agent_session::WorkspaceAgent>
    : Record<matrix_core::agent_session::WorkspaceAgent> {
  using R = matrix_core::agent_session::WorkspaceAgent;
  static constexpr std::string_view name = "WorkspaceAgent";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("conversationId", &R::conversation_id),
  };
};
extern template struct Record<matrix_core::agent_session::WorkspaceAgent>;
template <>
struct Codec<matrix_core::TimelineAgentSession> : UntaggedEnum<matrix_core::TimelineAgentSession> {
  static constexpr std::string_view name = "TimelineAgentSession";
  // One entry per alternative, in the order of the variant. True means the shape is accepted only
  // as a JSON object and not as an array of its values; as an array, three strings would no longer
  // show by their keys which shape they belong to. A new alternative needs its own entry.
  static constexpr std::array<bool, 3> objects_only = {true, true, true};
};
extern template struct UntaggedEnum<matrix_core::TimelineAgentSession>;

template <>
struct Codec<matrix_core::TimelineAgentError> : Record<matrix_core::TimelineAgentError> {
  using R = matrix_core::TimelineAgentError;
  static constexpr std::string_view name = "TimelineAgentError";
  // An error without details is written with just code and message, because the details key is
  // left out.
  static constexpr auto fields = Fields{
      field("code", &R::code),
      field("message", &R::message),
      field("details", &R::details, omit_when_absent),
  };
};
extern template struct Record<matrix_core::TimelineAgentError>;

template <>
struct Codec<matrix_core::TimelineProcessRef> : Record<matrix_core::TimelineProcessRef> {
  using R = matrix_core::TimelineProcessRef;
  static constexpr std::string_view name = "TimelineProcessRef";
  static constexpr auto fields = Fields{
      field("bridgeId", &R::bridge_id),
      field("processId", &R::process_id),
      field("eventId", &R::event_id),
  };
};
extern template struct Record<matrix_core::TimelineProcessRef>;

template <>
struct Codec<matrix_core::TimelineProcessSse> : Record<matrix_core::TimelineProcessSse> {
  using R = matrix_core::TimelineProcessSse;
  static constexpr std::string_view name = "TimelineProcessSse";
  // The absent flags and an absent bridgeId keep their keys here, so the set of keys is the same
  // for each process link whatever is known about it.
  static constexpr auto fields = Fields{
      field("bridgeId", &R::bridge_id),
      field("processId", &R::process_id),
      field("streaming", &R::streaming),
      field("hasProcessContent", &R::has_process_content),
      field("hasResponseContent", &R::has_response_content),
  };
};
extern template struct Record<matrix_core::TimelineProcessSse>;

template <>
struct Codec<matrix_core::TimelineStageConclusion> : Record<matrix_core::TimelineStageConclusion> {
  using R = matrix_core::TimelineStageConclusion;
  static constexpr std::string_view name = "TimelineStageConclusion";
  // formattedBody and mentions keep their keys when absent, while markdownHtml and agentSession
  // disappear. A consumer has to accept both forms: a key without a value and no key at all.
  static constexpr auto fields = Fields{
      field("eventId", &R::event_id),
      field("sender", &R::sender),
      field("originServerTs", &R::origin_server_ts),
      field("body", &R::body),
      field("formattedBody", &R::formatted_body),
      field("markdown", &R::markdown),
      field("markdownHtml", &R::markdown_html, omit_when_absent),
      field("mentions", &R::mentions),
      field("agentSession", &R::agent_session, omit_when_absent),
  };
};
extern template struct Record<matrix_core::TimelineStageConclusion>;

}  // namespace base::json
