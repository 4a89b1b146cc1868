// The readers of agent activity in event contents: token counts and usage, compaction and agent
// errors. The tool, diff and file readers are in agent_readers.cpp.
#include <algorithm>
#include <limits>

#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/content_access.hpp"
#include "matrix_core/mapping/json_rules.hpp"
#include "matrix_core/trust/sender_trust.hpp"

namespace matrix_core::mapping {

namespace {

// The largest count a JSON number carries exactly (2^53).
constexpr std::uint64_t kTokenLimit = 9007199254740992ULL;

}  // namespace

// Separates absent from wrong: a missing key gives nullopt and leaves the flag alone, a present
// but unusable value also sets it. The flag is never cleared here, so one variable can collect the
// verdict over several calls.
std::optional<std::uint64_t> token_count_member(const Value& object, std::string_view key,
                                                bool& invalid) {
  const Value* v = object.find(key);
  if (!v) return std::nullopt;
  // The limit itself is refused, so the largest accepted count is 9007199254740991.
  if (!v->as_u64() || *v->as_u64() >= kTokenLimit) {
    invalid = true;
    return std::nullopt;
  }
  return *v->as_u64();
}

// Same convention as token_count_member: no key is fine, a key that json_string cannot read sets
// the flag.
std::optional<std::string> activity_error_text(const Value& object, bool& invalid) {
  const Value* v = object.find("error");
  if (!v) return std::nullopt;
  auto text = json_string(v);
  if (!text) invalid = true;
  return text;
}

namespace {

// A present "last" or "total": nullopt with `invalid` set when it breaks a rule.
std::optional<TimelineTokenCounts> token_counts(const Value& counts, bool& invalid) {
  if (!counts.is_object()) {
    invalid = true;
    return std::nullopt;
  }
  // A local flag gathers the three reads; the caller's flag is set once below, also when input or
  // output is merely missing.
  bool bad = false;
  auto in = token_count_member(counts, "input_tokens", bad);
  auto out = token_count_member(counts, "output_tokens", bad);
  auto total = token_count_member(counts, "total_tokens", bad);
  if (bad || !in || !out) {
    invalid = true;
    return std::nullopt;
  }
  if (!total) {
    // Both counts are below 2^53, so the sum cannot overflow 64 bits, but it can still pass the
    // limit. Counts of 120 and 30 give a total of 150; a total that was sent is kept without
    // comparing it to the sum.
    if (*in + *out >= kTokenLimit) {
      invalid = true;
      return std::nullopt;
    }
    total = *in + *out;
  }
  return TimelineTokenCounts{*in, *out, *total};
}

}  // namespace

// The context is optional and judged by itself, while a fault in either "last" or "total" discards
// the whole usage.
std::optional<TimelineTokenUsage> token_usage_from_content(const Value* content) {
  const Value* u = top_level_key_object(content, "tamsi.token_usage");
  if (!u) return std::nullopt;
  TimelineTokenUsage out;
  if (const Value* c = u->find("context"); c && c->is_object()) {
    // This flag stays inside the block, so a bad context is dropped without harming the counts
    // below.
    bool bad = false;
    auto used = token_count_member(*c, "used_tokens", bad);
    auto window = token_count_member(*c, "window_tokens", bad);
    // A window of 0 is refused, so whoever divides used by window gets at least 1 as divisor.
    if (!bad && used && window && *window >= 1) out.context = TimelineTokenContext{*used, *window};
  }
  bool invalid = false;
  if (const Value* last = u->find("last")) out.last = token_counts(*last, invalid);
  if (const Value* total = u->find("total")) out.total = token_counts(*total, invalid);
  // At least one set of counts is needed; a context alone does not make a usage.
  if (invalid || (!out.last && !out.total)) return std::nullopt;
  return out;
}

// Strict reader: one unknown key, unknown word or bad count rejects the whole activity. It returns
// either a start, which has no outcome yet, or an end, which must have one.
std::optional<TimelineAgentActivity> compaction_activity_from_content(const Value* content) {
  const Value* a = member(content, "tamsi.agent_activity");
  if (!a || !a->as_object() || a->as_object()->empty()) return std::nullopt;
  auto kind = json_text(a->find("kind"));
  auto phase = json_text(a->find("phase"));
  if (!kind || !phase) return std::nullopt;
  TimelineAgentActivity out;
  if (const Value* id = a->find("activityId")) {
    out.activity_id = json_string(id);
    // The id may be missing, but one that is present and unreadable rejects the activity.
    if (!out.activity_id) return std::nullopt;
  }
  // A status that is not a string is skipped here and stays unset. The phase check below then
  // rejects an end, and the key check rejects a start.
  if (const Value* s = a->find("status"); s && s->as_string()) {
    if (*s->as_string() == "completed") {
      out.status = AgentActivityStatus::Completed;
    } else if (*s->as_string() == "failed") {
      out.status = AgentActivityStatus::Failed;
    } else {
      return std::nullopt;
    }
  }
  // A trigger that is not a string counts as not given, whereas an unknown word is refused.
  if (const Value* t = a->find("trigger"); t && t->as_string()) {
    if (*t->as_string() == "manual") {
      out.trigger = AgentActivityTrigger::Manual;
    } else if (*t->as_string() == "auto") {
      out.trigger = AgentActivityTrigger::Auto;
    } else {
      return std::nullopt;
    }
  }
  if (*kind != "compact") return std::nullopt;
  bool end = *phase == "end";
  // An end needs a status and a start must not have one. Phase "end" without a status fails here,
  // as does "start" with "completed", or a phase such as "middle".
  if (end ? !out.status : (*phase != "start" || out.status)) return std::nullopt;
  out.phase = end ? AgentActivityPhase::End : AgentActivityPhase::Start;
  static constexpr std::string_view kEndKeys[] = {"kind",       "phase",      "activityId",
                                                  "status",     "trigger",    "preTokens",
                                                  "postTokens", "durationMs", "error"};
  // Counts, duration and error are missing from this list, so the reads after the loop can find
  // them only on an end.
  static constexpr std::string_view kStartKeys[] = {"kind", "phase", "activityId", "trigger"};
  for (const auto& m : *a->as_object()) {
    auto allowed = [&](auto& list) {
      return std::find(std::begin(list), std::end(list), m.key) != std::end(list);
    };
    if (end ? !allowed(kEndKeys) : !allowed(kStartKeys)) return std::nullopt;
  }
  bool invalid = false;
  // All four reads share one flag, and a single bad value rejects the activity instead of leaving
  // a gap.
  out.pre_tokens = token_count_member(*a, "preTokens", invalid);
  out.post_tokens = token_count_member(*a, "postTokens", invalid);
  out.duration_ms = token_count_member(*a, "durationMs", invalid);
  out.error = activity_error_text(*a, invalid);
  if (invalid) return std::nullopt;
  return out;
}

// Code and message are both required; details may be absent.
std::optional<TimelineAgentError> agent_error_from_content(const Value* content) {
  const Value* e = effective_key_object(content, "tamsi.agent_error");
  if (!e) return std::nullopt;
  auto code = text_member(e, "code");
  auto message = text_member(e, "message");
  if (!code || !message) return std::nullopt;
  return TimelineAgentError{std::move(*code), std::move(*message), text_member(e, "details")};
}

bool is_process_sse_event(std::string_view sender, const Value* raw_event,
                          const trust::SenderTrustPolicy& policy) {
  // Trust is settled from the sender before the content is looked at, so an event from anyone else
  // is refused whatever it carries.
  if (sender.empty() || policy.classify(sender) != trust::SenderTrustClass::TrustedAgent) {
    return false;
  }
  const Value* content = member(raw_event, "content");
  if (!content) return false;
  return process_sse_from_content(content).has_value();
}

// Tells whether the event is the acknowledgement expected from this candidate: a reaction sent by
// that user, who must be classified as a trusted agent, marked with the ack key and pointing at
// the candidate's event.
bool is_agent_ack_reaction(const Value& event, const AgentAckCandidate& candidate,
                           const trust::SenderTrustPolicy& policy) {
  if (!string_equals(event.find("type"), "m.reaction")) return false;
  if (!string_equals(event.find("sender"), candidate.user_id)) return false;
  if (policy.classify(candidate.user_id) != trust::SenderTrustClass::TrustedAgent) return false;
  const Value* content = event.find("content");
  if (!top_level_key_object(content, "tamsi.agent_ack")) return false;
  const Value* rel = top_level_key_object(content, "m.relates_to");
  // The relation must match in type, target event and key together, so another reaction by the
  // same agent, or one on another message, does not count.
  return string_equals(member(rel, "rel_type"), "m.annotation") &&
         string_equals(member(rel, "event_id"), candidate.event_id) &&
         string_equals(member(rel, "key"), "\xF0\x9F\x91\x80");
}

// Builds one entry per reaction key, most used first. Items that are not message-like give an
// empty list.
std::vector<TimelineReaction> reactions_from_event(const mxc::ui::EventItem& item,
                                                   std::string_view own_user_id) {
  std::vector<TimelineReaction> out;
  if (message_like_view(item).kind == MessageLikeKind::None) return out;
  for (const auto& group : item.reactions) {
    TimelineReaction r;
    r.key = group.key;
    r.count = to_count32(group.senders.size());
    for (const auto& s : group.senders) {
      r.sender_ids.push_back(s.sender);
      // One match among the senders is enough, and the flag keeps its default otherwise.
      if (s.sender == own_user_id) r.has_own_reaction = true;
    }
    out.push_back(std::move(r));
  }
  // Equal counts are ordered by key so that the order does not depend on how the groups arrive: a
  // with 1, c with 3 and b with 3 become b, c, a.
  std::stable_sort(out.begin(), out.end(),
                   [](const TimelineReaction& a, const TimelineReaction& b) {
                     if (a.count != b.count) return a.count > b.count;
                     return a.key < b.key;
                   });
  return out;
}

}  // namespace matrix_core::mapping
