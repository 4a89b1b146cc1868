/*
 * Builds a repeatable room history in which the loop index alone decides each event's kind,
 * sender, id and time; nothing is random. The kinds cycle every 16 events. Some branches record
 * their event id in a list, and later reactions, replies, edits, thread messages and redactions
 * point back into that list. The order of the cases and which of them record an id therefore
 * decide what every later event refers to. A branch whose condition does not hold falls through to
 * a later kind, so each index still yields exactly one event.
 */
#include "timeline_events.hpp"

#include <cstdint>
#include <optional>

#include "base/json/value.hpp"

namespace bench_mapping {
namespace {

using base::json::Value;

// Twelve senders take turns, so person(12) is user0 again. user0 is also the account the bench
// opens the timeline as, which makes part of the traffic its own.
std::string person(std::size_t i) {
  return "@user" + std::to_string(i % 12) + ":example.org";
}

// The mentioned user is the sender's successor and so never the sender. Event 47, sent by user11,
// mentions user0, the bench's own account.
Value message_content(std::size_t i) {
  return Value::object(
      {{"msgtype", "m.text"},
       {"body",
        "Message " + std::to_string(i) + ": hello [@Bob](@bob:example.org), a line of chat."},
       {"format", "org.matrix.custom.html"},
       {"formatted_body", "<p>Message " + std::to_string(i) + "</p>"},
       {"m.mentions", Value::object({{"user_ids", Value::array({person(i + 1)})}})}});
}

}  // namespace

std::vector<mxc::Event> generate() {
  std::vector<mxc::Event> out;
  std::vector<std::string> messages;
  // Milliseconds, advanced by 60'000 per event: events lie one minute apart, strictly increasing,
  // and 700 of them span a little over eleven and a half hours.
  std::uint64_t ts = 1'700'000'000'000;
  for (std::size_t i = 0; i < kEvents; ++i, ts += 60'000) {
    std::string id = "$event" + std::to_string(i) + "abcdefghijklmnopqrstuvwxyz012";
    std::string type = "m.room.message";
    std::string who = person(i);
    std::optional<std::string> state_key;
    Value content;
    // Copied before the switch, so it names an earlier event even after a branch has pushed the
    // current id.
    std::string last = messages.empty() ? std::string() : messages.back();
    switch (i % 16) {
      case 1:
        if (!last.empty()) {
          type = "m.reaction";
          content = Value::object(
              {{"m.relates_to",
                Value::object({{"rel_type", "m.annotation"}, {"event_id", last}, {"key", "👍"}})}});
          // The id is not recorded, so nothing later targets a reaction. Event 17 reacts to event
          // 16, and the reply in event 18 still answers event 16.
          break;
        }
        [[fallthrough]];
      case 2:
        content = message_content(i);
        if (!last.empty()) {
          content.set("m.relates_to",
                      Value::object({{"m.in_reply_to", Value::object({{"event_id", last}})}}));
        }
        messages.push_back(id);
        break;
      case 3:
        // Guards the unsigned size() - 2 below. At i = 3 only events 0 and 2 are recorded, so a
        // tool call is emitted instead. The first edit is event 19, where the list ends in 16 and
        // 18 and the edit replaces 16.
        if (messages.size() > 2) {
          who = "@_agent_coder:example.org";
          content = Value::object(
              {{"msgtype", "m.text"},
               {"body", "* edited"},
               {"m.new_content", Value::object({{"msgtype", "m.text"}, {"body", "edited text"}})},
               {"m.relates_to", Value::object({{"rel_type", "m.replace"},
                                               {"event_id", messages[messages.size() - 2]}})}});
          break;
        }
        [[fallthrough]];
      case 4:
        who = "@_agent_coder:example.org";
        content = Value::object(
            {{"msgtype", "m.text"},
             {"body", "Running the tests"},
             {"tamsi.initial_human_sender", person(i)},
             {"tamsi.tool_call",
              Value::object({{"name", "shell"},
                             {"status", "completed"},
                             {"tool_call_id", "call-" + std::to_string(i)},
                             {"input", Value::object({{"command", "make test"}})},
                             {"output", Value::object({{"exitCode", 0}, {"stdout", "ok"}})}})},
             {"tamsi.agent_session",
              Value::object({{"provider", "coding-agent"}, {"threadId", "t"}, {"turnId", "u"}})}});
        messages.push_back(id);
        break;
      case 5:
        // Each event gets its own processId, so the streams stay distinct although they share one
        // bridge.
        who = "@_agent_coder:example.org";
        content =
            Value::object({{"msgtype", "m.text"},
                           {"body", "streaming"},
                           {"tamsi.sse", Value::object({{"kind", "agent-process"},
                                                        {"processId", "p" + std::to_string(i)},
                                                        {"bridgeId", "bridge-1"},
                                                        {"streaming", true}})},
                           {"tamsi.markdown", Value::object({{"html", false}})}});
        messages.push_back(id);
        break;
      case 6:
        content = Value::object(
            {{"msgtype", "m.image"},
             {"body", "photo.png"},
             {"url", "mxc://example.org/img" + std::to_string(i)},
             {"info", Value::object(
                          {{"mimetype", "image/png"}, {"size", 12345}, {"w", 640}, {"h", 480}})}});
        messages.push_back(id);
        break;
      case 7:
        // The URL sits inside a file object, the place Matrix uses for encrypted attachments,
        // whereas the image above has it at the top level.
        content = Value::object(
            {{"msgtype", "m.file"},
             {"body", "report.pdf"},
             {"filename", "report.pdf"},
             {"file", Value::object({{"url", "mxc://example.org/f" + std::to_string(i)}})},
             {"info", Value::object({{"mimetype", "application/pdf"}, {"size", 99999}})}});
        messages.push_back(id);
        break;
      case 8:
        who = "@_agent_coder:example.org";
        content = Value::object(
            {{"msgtype", "m.text"},
             {"body", "Approve the deploy?"},
             {"tamsi.card",
              Value::object(
                  {{"title", "Deploy"},
                   {"blocks",
                    Value::array({Value::object({{"type", "markdown"}, {"markdown", "**prod**"}}),
                                  Value::object({{"type", "divider"}})})},
                   {"actions",
                    Value::array({Value::object(
                        {{"action_id", "ok"}, {"label", "Deploy"}, {"style", "primary"}})})}})}});
        messages.push_back(id);
        break;
      case 9:
        who = "@_service_notification:example.org";
        content = Value::object(
            {{"msgtype", "m.notice"},
             {"body", "Minutes ready"},
             {"tamsi.service_notification",
              Value::object({{"version", 1},
                             {"notificationId", "n" + std::to_string(i)},
                             {"serviceId", "meeting"},
                             {"title", "Minutes"},
                             {"fields", Value::array({Value::object(
                                            {{"label", "Room"}, {"value", "A"}})})}})}});
        messages.push_back(id);
        break;
      case 10:
        type = "m.room.member";
        // The subject differs from the sender: event 10 is sent by user10 about user1. Event 58
        // concerns user1 again with another displayname, so a repeated join carries a rename.
        state_key = person(i + 3);
        content =
            Value::object({{"membership", "join"}, {"displayname", "User " + std::to_string(i)}});
        break;
      case 11:
        if (!last.empty()) {
          content = Value::object({{"msgtype", "m.text"},
                                   {"body", "in the thread"},
                                   {"m.relates_to", Value::object({{"rel_type", "m.thread"},
                                                                   {"event_id", last},
                                                                   {"is_falling_back", true}})}});
          break;
        }
        [[fallthrough]];
      case 12:
        // True on every fourth visit: 12, 76, 140. Cases 10 and 11 record nothing, so last is the
        // service notification three events back, the same one the thread message just before
        // points at. On other visits i % 48 cannot be 13, so the event ends up as plain chat.
        if (!last.empty() && i % 64 == 12) {
          type = "m.room.redaction";
          content = Value::object({{"redacts", last}});
          break;
        }
        [[fallthrough]];
      case 13:
        // True on every third visit, at 13, 61 and 109; the visits between, such as 29, become
        // plain chat.
        if (i % 48 == 13) {
          type = "m.room.name";
          state_key = "";
          content = Value::object({{"name", "Room " + std::to_string(i)}});
          break;
        }
        [[fallthrough]];
      default:
        content = message_content(i);
        messages.push_back(id);
        break;
    }
    Value event = Value::object({{"event_id", id},
                                 {"type", type},
                                 {"sender", who},
                                 {"origin_server_ts", ts},
                                 {"room_id", kRoom},
                                 {"content", std::move(content)},
                                 {"unsigned", Value::object({{"age", 1234}})}});
    // Only the member and room name branches set the optional, so only their events become state
    // events.
    if (state_key) event.set("state_key", Value(*state_key));
    // The target is repeated at the top level because Matrix room versions differ on whether it
    // belongs there or in content.
    if (type == "m.room.redaction") event.set("redacts", Value(last));
    out.emplace_back(std::move(event));
  }
  return out;
}

}  // namespace bench_mapping
