/*
 * Writes one JSON object whose "global" member holds the arrays override, content, room, sender
 * and underride, in that order. A few lambdas share one JsonOut by reference, so the order of the
 * calls is the order of the output. Clients evaluate the kinds and the rules within them from
 * first to last and stop at the first match, so moving a rule changes which events notify. The
 * three room lists feed the override and room arrays; the rest is fixed apart from the user id.
 */
#include "push_rules.hpp"

#include "json_out.hpp"

namespace bench_sync {

std::string push_rules_content(std::string_view me, const std::vector<std::string>& muted,
                               const std::vector<std::string>& mentions_only,
                               const std::vector<std::string>& all_messages) {
  JsonOut j;
  auto cond_match = [&](std::string_view key, std::string_view pattern) {
    j.object().field("kind", "event_match").field("key", key).field("pattern", pattern);
    j.end_object();
  };
  auto sound = [&](std::string_view value) {
    j.object().field("set_tweak", "sound").field("value", value).end_object();
  };
  // A highlight tweak without a value counts as true in Matrix, so only the off case writes one.
  auto highlight = [&](bool on) {
    j.object().field("set_tweak", "highlight");
    if (!on) j.field("value", false);
    j.end_object();
  };
  // Leaves the rule's object open: the caller adds conditions or a pattern, then actions, and must
  // close it with end_object().
  auto rule = [&](std::string_view id, bool is_default, bool enabled) {
    j.object().field("rule_id", id).field("default", is_default).field("enabled", enabled);
  };
  j.object().key("global").object();

  j.key("override").array();
  // With no conditions this rule matches every event, and with no actions it silences them, so it
  // stands first and is written disabled.
  rule(".m.rule.master", true, false);
  j.key("conditions").array().end_array().key("actions").array().end_array().end_object();
  rule(".m.rule.suppress_notices", true, true);
  j.key("conditions").array();
  cond_match("content.msgtype", "m.notice");
  j.end_array().key("actions").array().end_array().end_object();
  rule(".m.rule.invite_for_me", true, true);
  j.key("conditions").array();
  cond_match("type", "m.room.member");
  cond_match("content.membership", "invite");
  cond_match("state_key", me);
  j.end_array().key("actions").array().str("notify");
  sound("default");
  j.end_array().end_object();
  rule(".m.rule.member_event", true, true);
  j.key("conditions").array();
  cond_match("type", "m.room.member");
  j.end_array().key("actions").array().end_array().end_object();
  rule(".m.rule.is_user_mention", true, true);
  j.key("conditions").array();
  j.object()
      .field("kind", "event_property_contains")
      .field("key", "content.m\\.mentions.user_ids")
      .field("value", me)
      .end_object();
  j.end_array().key("actions").array().str("notify");
  sound("default");
  highlight(true);
  j.end_array().end_object();
  rule(".m.rule.is_room_mention", true, true);
  j.key("conditions").array();
  j.object()
      .field("kind", "event_property_is")
      .field("key", "content.m\\.mentions.room")
      .field("value", true)
      .end_object();
  j.object().field("kind", "sender_notification_permission").field("key", "room").end_object();
  j.end_array().key("actions").array().str("notify");
  highlight(true);
  j.end_array().end_object();
  rule(".m.rule.tombstone", true, true);
  j.key("conditions").array();
  cond_match("type", "m.room.tombstone");
  cond_match("state_key", "");
  j.end_array().key("actions").array().str("notify");
  highlight(true);
  j.end_array().end_object();
  rule(".m.rule.reaction", true, true);
  j.key("conditions").array();
  cond_match("type", "m.reaction");
  j.end_array().key("actions").array().end_array().end_object();
  rule(".m.rule.room.server_acl", true, true);
  j.key("conditions").array();
  cond_match("type", "m.room.server_acl");
  cond_match("state_key", "");
  j.end_array().key("actions").array().end_array().end_object();
  rule(".m.rule.suppress_edits", true, true);
  j.key("conditions").array();
  j.object()
      .field("kind", "event_property_is")
      .field("key", "content.m\\.relates_to.rel_type")
      .field("value", "m.replace")
      .end_object();
  j.end_array().key("actions").array().end_array().end_object();
  // An override rule applies to a room only through a condition, so the room id appears twice: as
  // rule_id and as the room_id pattern. Empty actions end the evaluation without a notification.
  for (const auto& room : muted) {
    rule(room, false, true);
    j.key("conditions").array();
    cond_match("room_id", room);
    j.end_array().key("actions").array().end_array().end_object();
  }
  j.end_array();

  j.key("content").array();
  rule(".m.rule.contains_user_name", true, true);
  // Content rules carry a pattern, matched against the message body, in place of a conditions
  // array.
  j.field("pattern", "alex").key("actions").array().str("notify");
  sound("default");
  highlight(true);
  j.end_array().end_object();
  for (std::string_view word : {"outage", "deploy freeze", "tovra-web"}) {
    rule(word, false, true);
    j.field("pattern", word).key("actions").array().str("notify");
    sound("default");
    highlight(true);
    j.end_array().end_object();
  }
  j.end_array();

  j.key("room").array();
  // Room rules: no actions means mentions and keywords only.
  for (const auto& room : mentions_only) {
    rule(room, false, true);
    j.key("actions").array().end_array().end_object();
  }
  for (const auto& room : all_messages) {
    rule(room, false, true);
    j.key("actions").array().str("notify");
    sound("default");
    j.end_array().end_object();
  }
  j.end_array();
  j.key("sender").array().end_array();

  j.key("underride").array();
  rule(".m.rule.call", true, true);
  j.key("conditions").array();
  cond_match("type", "m.call.invite");
  j.end_array().key("actions").array().str("notify");
  sound("ring");
  highlight(false);
  j.end_array().end_object();
  // These must precede the general message rules below, which match the same event types without a
  // member count and would win in two-person rooms, dropping the sound.
  for (std::string_view type : {"m.room.encrypted", "m.room.message"}) {
    rule(type == "m.room.message" ? ".m.rule.room_one_to_one" : ".m.rule.encrypted_room_one_to_one",
         true, true);
    j.key("conditions").array();
    // The count is a string, as the format also allows a comparison prefix such as ">2".
    j.object().field("kind", "room_member_count").field("is", "2").end_object();
    cond_match("type", type);
    j.end_array().key("actions").array().str("notify");
    sound("default");
    highlight(false);
    j.end_array().end_object();
  }
  for (std::string_view type : {"m.room.message", "m.room.encrypted"}) {
    rule(type == "m.room.message" ? ".m.rule.message" : ".m.rule.encrypted", true, true);
    j.key("conditions").array();
    cond_match("type", type);
    j.end_array().key("actions").array().str("notify");
    highlight(false);
    j.end_array().end_object();
  }
  j.end_array();

  j.end_object().end_object();
  return j.take();
}

}  // namespace bench_sync
