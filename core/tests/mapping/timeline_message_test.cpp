// Message-like items without a content kind of their own: what each field of the "unsupported"
// message is filled with, by item kind (remote, local echo in each send state), by sender class
// and by builder.
#include <gtest/gtest.h>

#include <memory>

#include "base/json/codec.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/mapping/task_readers.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace {

using namespace matrix_core;
using base::json::Value;

// The three senders share the server name that the fixture's policy is built for and differ only
// in the part before it. That part puts them into the ordinary, agent and relay classes.
constexpr std::string_view kOrdinary = "@alice:example.org";
constexpr std::string_view kAgent = "@_agent_coder:example.org";
constexpr std::string_view kRelay = "@_dingtalk_relay1:example.org";

// Parts that only a trusted agent may carry, and parts any sender may carry.
constexpr std::string_view kPartsContent =
    R"({"msgtype":"m.location","body":"here",)"
    R"("tamsi.tool_call":{"name":"ls","status":"completed"},"tamsi.diff":{"rawDiff":"+x"},)"
    R"("tamsi.agent_session":{"provider":"coding-agent","agentType":"claude","sessionId":"s",)"
    R"("messageId":"m"},"tamsi.dingtalk":{"owner_matrix_user_id":" @owner:example.org "},)"
    R"("tamsi.forward_bundle":{"version":1,"title":"T","items":[]},)"
    R"("m.relates_to":{"m.in_reply_to":{"event_id":"$parent"}}})";

// The failure is recorded and a default Value returned, because the macro that stops a test cannot
// be used in a function that returns a value.
Value parse(std::string_view text) {
  auto v = base::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// An event as it comes back from the server: it has an event id and no send state. The sender is
// set on the item only and is not in the raw JSON. The content is pasted in as it is, so it must
// be JSON text already.
mxc::ui::EventItem remote(std::string_view sender, std::string_view type,
                          std::string_view content) {
  mxc::ui::EventItem item;
  item.event_id = "$e1";
  item.sender = std::string(sender);
  item.timestamp = 1700;
  item.event_type = std::string(type);
  item.raw = std::make_shared<Value>(parse(std::string(R"({"type":")") + std::string(type) +
                                           R"(","event_id":"$e1","content":)" +
                                           std::string(content) + "}"));
  return item;
}

// Turns the remote item into an echo by taking away its event id and giving it a transaction id
// and a send state. "is_own" is not set, so where a test expects an own message, that follows from
// its being an echo. The raw event stays, and a test that needs an echo without one has to reset
// it.
mxc::ui::EventItem echo(mxc::ui::SendState state) {
  mxc::ui::EventItem item = remote(kOrdinary, "m.room.message", R"({"msgtype":"m.audio"})");
  item.event_id.reset();
  item.transaction_id = "txn1";
  item.send_state = std::move(state);
  return item;
}

// The message of a message item.
TimelineMessage message_of(TimelineItemDto item) {
  // The pointer refers into the parameter, which is this function's own copy, so the message can
  // be moved out of it. Another kind of item fails the test and gives a default message, so the
  // caller can still go on.
  auto* m = std::get_if<timeline_item::Message>(&item);
  EXPECT_TRUE(m) << "not a message item";
  return m ? std::move(m->message) : TimelineMessage{};
}

// The context keeps a pointer to the policy next to it. The policy must therefore be declared
// first, and a copied Fixture would still point at the policy of the one it was copied from.
struct Fixture {
  trust::SenderTrustPolicy policy =
      trust::SenderTrustPolicy::from_config("example.org", RawTamsiConfig{});
  // The two null pointers are the maps of local content and of retryable echoes. Tests that need
  // either pass it to the builder as an argument.
  mapping::MappingContext ctx{"!room:example.org", "@me:example.org", nullptr, nullptr, &policy};

  // The message written to JSON, read back, so that fields compare by their JSON form.
  Value room_message(const mxc::ui::EventItem& item, std::string_view msgtype,
                     bool retryable = false, const Value* local = nullptr) {
    // Goes through the builder for room messages, which is given a message type, the local content
    // and the retry flag directly.
    auto m = message_of(mapping::timeline_message_from_message_content(
        ctx, "item-1", item, local, std::string(msgtype), retryable));
    return parse(base::json::to_json(m));
  }
  Value other_event(const mxc::ui::EventItem& item, std::string_view type,
                    std::optional<std::string> msgtype = std::nullopt) {
    // Goes through the builder for other items, which is given the event type and, if there is
    // one, a message type. There is no local content here, and the item is not retryable.
    auto m = message_of(mapping::timeline_message_from_item(ctx, "item-1", item, nullptr,
                                                            std::string(type), msgtype, false));
    return parse(base::json::to_json(m));
  }
};

// A field of the message as JSON text (objects with their keys sorted), or "<missing>".
std::string field(const Value& message, std::string_view key, std::string_view inner = {}) {
  // Keeps two kinds of absence apart: a key that is written with null gives "null", and a key that
  // is left out gives "<missing>". With an inner key, either level can be the one that is missing.
  const Value* v = message.find(key);
  if (v && !inner.empty()) v = v->find(inner);
  return v ? base::json::to_json(*v) : "<missing>";
}

// The text shown is made from a type name in brackets and not from the body the sender wrote:
// "here" and "b" appear nowhere in the results.
TEST(TimelineMessageBuilding, FallbackTextTypeAndMsgtypeByBuilder) {
  Fixture f;
  Value location = f.room_message(remote(kOrdinary, "m.room.message", kPartsContent), "m.location");
  EXPECT_EQ(field(location, "eventType"), R"("m.room.message")");
  EXPECT_EQ(field(location, "msgtype"), R"("m.location")");
  EXPECT_EQ(field(location, "body"), R"("[m.location]")");
  EXPECT_EQ(field(location, "content"), R"({"fallback":"[m.location]","kind":"unsupported"})");
  EXPECT_EQ(field(location, "formattedBody"), "null");
  EXPECT_EQ(field(location, "markdown"), "false");
  EXPECT_EQ(field(location, "mentions"), "null");

  // An event that is no room message has no message type, so the event type takes its place in the
  // text and "msgtype" is written as null.
  Value custom =
      f.other_event(remote(kOrdinary, "org.example.poke", R"({"body":"b"})"), "org.example.poke");
  EXPECT_EQ(field(custom, "eventType"), R"("org.example.poke")");
  EXPECT_EQ(field(custom, "msgtype"), "null");
  EXPECT_EQ(field(custom, "body"), R"("[org.example.poke]")");
  EXPECT_EQ(field(custom, "content"), R"({"fallback":"[org.example.poke]","kind":"unsupported"})");
}

TEST(TimelineMessageBuilding, IdentityAndSendStateOfRemoteEventsAndLocalEchoes) {
  Fixture f;
  struct Row {
    const char* name;
    mxc::ui::EventItem item;
    // Handed to the builder and expected back unchanged. The failed row passes true although its
    // send state was made with false, so the field follows this argument and not the state.
    bool retryable;
    // An echo that has no event id yet uses its item id in that place. Once the server has
    // accepted it, the id from the send state is shown.
    const char* event_id;
    // The render key of an echo stays "local:item-1" while its event id changes from "item-1" to
    // "$accepted", so it is the same before and after sending.
    const char* render_key;
    const char* send_state;
    const char* local_origin;
    const char* is_own;
  };
  // A remote event can still have the transaction id it was sent with. It must not be taken for an
  // echo because of that: its key is made from the event id and its local origin is false.
  mxc::ui::EventItem own_remote = remote(kOrdinary, "m.room.message", "{}");
  own_remote.is_own = true;
  own_remote.transaction_id = "came-back";
  Row rows[] = {
      {"remote", remote(kOrdinary, "m.room.message", "{}"), false, R"("$e1")", R"("event:$e1")",
       R"("sent")", "false", "false"},
      {"own remote", own_remote, false, R"("$e1")", R"("event:$e1")", R"("sent")", "false", "true"},
      {"not sent yet", echo(mxc::ui::SendState::not_sent_yet()), false, R"("item-1")",
       R"("local:item-1")", R"("sending")", "true", "true"},
      {"sent", echo(mxc::ui::SendState::sent("$accepted")), false, R"("$accepted")",
       R"("local:item-1")", R"("sent")", "true", "true"},
      {"failed",
       echo(mxc::ui::SendState::failed(mxc::Error::make(mxc::ErrorKind::Transport, "x"), false)),
       true, R"("item-1")", R"("local:item-1")", R"("failed")", "true", "true"},
  };
  for (const Row& row : rows) {
    // The message type comes from the argument, so the remote rows can do with an empty content.
    Value m = f.room_message(row.item, "m.audio", row.retryable);
    EXPECT_EQ(field(m, "itemId"), R"("item-1")") << row.name;
    EXPECT_EQ(field(m, "eventId"), row.event_id) << row.name;
    EXPECT_EQ(field(m, "renderKey"), row.render_key) << row.name;
    EXPECT_EQ(field(m, "sendState"), row.send_state) << row.name;
    EXPECT_EQ(field(m, "sendStateRetryable"), row.retryable ? "true" : "false") << row.name;
    EXPECT_EQ(field(m, "localOrigin"), row.local_origin) << row.name;
    EXPECT_EQ(field(m, "isOwn"), row.is_own) << row.name;
    EXPECT_EQ(field(m, "originServerTs"), "1700") << row.name;
    // The order timestamp equals the event's own in every row, echoes included.
    EXPECT_EQ(field(m, "displayOrderTs"), "1700") << row.name;
    EXPECT_EQ(field(m, "roomId"), R"("!room:example.org")") << row.name;
  }
}

// The message type given to the builder goes before the event type when the text is made, while
// the event type field keeps its own value.
TEST(TimelineMessageBuilding, AMsgtypeGivenForAnotherEventTypeNamesTheFallback) {
  Fixture f;
  Value m = f.other_event(remote(kOrdinary, "org.example.poke", R"({"body":"b"})"),
                          "org.example.poke", "org.example.tap");
  EXPECT_EQ(field(m, "eventType"), R"("org.example.poke")");
  EXPECT_EQ(field(m, "msgtype"), R"("org.example.tap")");
  EXPECT_EQ(field(m, "body"), R"("[org.example.tap]")");
  EXPECT_EQ(field(m, "content"), R"({"fallback":"[org.example.tap]","kind":"unsupported"})");
}

TEST(TimelineMessageBuilding, SenderProfileFieldsEachOnTheirOwn) {
  Fixture f;
  mxc::ui::EventItem unknown = remote(kOrdinary, "m.room.message", "{}");
  // A copy that differs in the profile alone, so a difference between the two messages can only
  // come from there.
  mxc::ui::EventItem avatar_only = unknown;
  avatar_only.sender_profile = mxc::ui::Profile{std::nullopt, "mxc://example.org/a", false};
  Value a = f.room_message(unknown, "m.audio");
  Value b = f.room_message(avatar_only, "m.audio");
  EXPECT_EQ(field(a, "senderDisplayName"), "null");
  EXPECT_EQ(field(a, "senderAvatarUrl"), "null");
  // A missing display name is written as null. It is not filled in with the sender id, and the
  // avatar is shown without it.
  EXPECT_EQ(field(b, "senderDisplayName"), "null");
  EXPECT_EQ(field(b, "senderAvatarUrl"), R"("mxc://example.org/a")");
  EXPECT_EQ(field(b, "sender"), R"("@alice:example.org")");
}

TEST(TimelineMessageBuilding, PartsBySenderClass) {
  Fixture f;
  // The agent session of a trusted sender is read only for events of type "m.text" that are no
  // room message.
  Value ordinary = f.room_message(remote(kOrdinary, "m.room.message", kPartsContent), "m.location");
  // All the messages are built from the same content, so what one has and another lacks depends on
  // the sender's class or on the event type.
  Value agent = f.room_message(remote(kAgent, "m.room.message", kPartsContent), "m.location");
  Value relay = f.room_message(remote(kRelay, "m.room.message", kPartsContent), "m.location");
  Value agent_text_event = f.other_event(remote(kAgent, "m.text", kPartsContent), "m.text");
  // One letter more than "m.text": the type must match exactly, and a common beginning is not
  // enough.
  Value agent_other_event = f.other_event(remote(kAgent, "m.texts", kPartsContent), "m.texts");

  // The relay counts as an ordinary sender for these parts. Being known to the policy does not
  // make it an agent.
  for (const Value* m : {&ordinary, &relay}) {
    EXPECT_EQ(field(*m, "toolCall"), "null");
    EXPECT_EQ(field(*m, "diff"), "null");
  }
  EXPECT_NE(field(agent, "toolCall"), "null");
  EXPECT_NE(field(agent, "diff"), "null");
  // The session is in the content and the sender is an agent, yet a room message does not show it.
  EXPECT_EQ(field(agent, "agentSession"), "null");
  EXPECT_EQ(field(agent_text_event, "agentSession"),
            R"({"agentType":"claude","messageId":"m","provider":"coding-agent","sessionId":"s"})");
  EXPECT_EQ(field(agent_other_event, "agentSession"), "null");
  // Only the session depends on the event type. The agent's tool call is shown for this type too,
  // which rules out that the content was not read at all.
  EXPECT_NE(field(agent_other_event, "toolCall"), "null");

  // The content has blanks around the owner id, and they are trimmed. The ordinary sender and the
  // agent carry the same block and get no owner from it.
  EXPECT_EQ(field(relay, "dingtalkRelayOwnerId"), R"("@owner:example.org")");
  EXPECT_EQ(field(ordinary, "dingtalkRelayOwnerId"), "<missing>");  // left out when absent
  EXPECT_EQ(field(agent, "dingtalkRelayOwnerId"), "<missing>");

  // Whatever the class: the forwarded bundle and the reply target.
  for (const Value* m : {&ordinary, &agent, &relay}) {
    EXPECT_EQ(field(*m, "forwardBundle"), R"({"items":[],"title":"T","version":1})");
    EXPECT_EQ(field(*m, "replySummary", "eventId"), R"("$parent")");
  }
}

// A schedule relay block is kept (in memory only) for every sender's message, with either builder.
TEST(TimelineMessageBuilding, EverySendersMessageCarriesItsSchedule) {
  Fixture f;
  // The block and its payload agree with each other: schedule "s1", revision 3 and the same
  // creator in both, and the room is that of the fixture's context. Keep them in step when
  // changing one.
  const std::string content =
      R"({"msgtype":"m.location","body":"here","tamsi.schedule":{"version":2,)"
      R"("kind":"scheduled_command","deliveryMode":"bot_relay",)"
      R"("scheduledAt":"2026-01-01T09:00:00Z","scheduleId":"s1","occurrenceId":"o1",)"
      R"("scheduleRevision":3,"createdBy":"@carol:example.org","authorizationDigest":"ad",)"
      R"("authorizationPayload":{"contractVersion":2,"mentionUserIds":[],"scheduleId":"s1",)"
      R"("revision":3,"createdBy":"@carol:example.org","roomId":"!room:example.org",)"
      R"("messageDigest":"md"}}})";
  struct Case {
    std::string_view sender;
    bool room_message;
    bool schedule;
  };
  const Case cases[] = {
      {kAgent, true, true},     {kAgent, false, true}, {kOrdinary, true, true},
      {kOrdinary, false, true}, {kRelay, true, true},  {kRelay, false, true},
  };
  // Three sender classes with two builders each. The sender is not the schedule's creator in any
  // of the six, and the claim is there all the same.
  for (const Case& c : cases) {
    auto item = remote(c.sender, c.room_message ? "m.room.message" : "m.custom", content);
    // The builders are called directly here because the fixture's helpers return the message's
    // JSON, and the claim is not written to it.
    auto m = message_of(c.room_message ? mapping::timeline_message_from_message_content(
                                             f.ctx, "item-1", item, nullptr, "m.location", false)
                                       : mapping::timeline_message_from_item(
                                             f.ctx, "item-1", item, nullptr, "m.custom",
                                             std::nullopt, false));
    EXPECT_EQ(m.schedule_relay_claim.has_value(), c.schedule)
        << c.sender << (c.room_message ? " room message" : " other event");
    // A missing claim has already failed the check above. The condition keeps the test from
    // reading an empty optional and lets the other cases run.
    if (m.schedule_relay_claim) {
      EXPECT_EQ(m.schedule_relay_claim->occurrence_id, "o1");
    }
  }
}

TEST(TimelineMessageBuilding, AnEditGivesThePartsAndTheOriginalTheReplyTarget) {
  Fixture f;
  // The original has the reply target and no diff. The edit below has the diff and no reply
  // target, so each expected value has one possible source.
  mxc::ui::EventItem item = remote(kAgent, "m.room.message",
                                   R"({"msgtype":"m.location","body":"here",)"
                                   R"("m.relates_to":{"m.in_reply_to":{"event_id":"$parent"}}})");
  // The diff stands inside "m.new_content", as the edit's replacement content. The outer relation
  // names the edited event and must not be taken for a reply.
  item.latest_edit_raw = std::make_shared<Value>(
      parse(R"({"type":"m.room.message","content":{"msgtype":"m.location","body":"* x",)"
            R"("m.new_content":{"msgtype":"m.location","body":"x",)"
            R"("tamsi.diff":{"rawDiff":"+edited"}},)"
            R"("m.relates_to":{"rel_type":"m.replace","event_id":"$e1"}}})"));
  Value m = f.room_message(item, "m.location");
  // Setting the edit's raw event does not mark the message as edited. The edit's parts are used
  // all the same.
  EXPECT_EQ(field(m, "edited"), "false");
  EXPECT_NE(field(m, "diff").find("+edited"), std::string::npos);
  EXPECT_EQ(field(m, "replySummary", "eventId"), R"("$parent")");

  // Without a raw event the local content is read.
  mxc::ui::EventItem bare = echo(mxc::ui::SendState::not_sent_yet());
  // The echo helper leaves a raw event in place, which has to go before the local content can be
  // the only one there is.
  bare.raw.reset();
  Value local = parse(R"({"msgtype":"m.audio","tamsi.forward_bundle":{"version":1,"title":"L",)"
                      R"("items":[]}})");
  Value with_local = f.room_message(bare, "m.audio", false, &local);
  EXPECT_EQ(field(with_local, "forwardBundle"), R"({"items":[],"title":"L","version":1})");
  // Neither a raw event nor local content: the optional parts are left out, the text still follows
  // from the message type given, and the reactions are an empty list and not null.
  Value without = f.room_message(bare, "m.audio");
  EXPECT_EQ(field(without, "forwardBundle"), "<missing>");  // left out when absent
  EXPECT_EQ(field(without, "body"), R"("[m.audio]")");
  EXPECT_EQ(field(without, "reactions"), "[]");
}

// An agent's item that the content readers leave with nothing to show is hidden whatever kind of
// message carries it; the same item from anyone else is shown without those parts.
TEST(TimelineMessageBuilding, AgentItemsLeftEmptyByTheReadersAreHiddenForEveryKind) {
  Fixture f;
  struct Case {
    const char* name;
    // Pasted into the content object behind the message type and body, so it must be one or more
    // complete members with no comma at the end.
    const char* extra;
  };
  // Each value has the right key and a form the readers get nothing from, such as a word where
  // token usage or suggestions belong.
  const Case cases[] = {
      {"rejected token usage", R"("tamsi.token_usage":{"last":"many"})"},
      {"unread compaction activity", R"("tamsi.agent_activity":{"kind":"compaction"})"},
      {"unread suggestions", R"("tamsi.suggestions":"soon")"},
  };
  for (const Case& c : cases) {
    // Each of the three cases runs four times: two kinds of event, each from an agent and from an
    // ordinary sender. The ordinary sender is the counterproof that the content alone does not
    // hide an item.
    for (bool room_message : {true, false}) {
      for (std::string_view sender : {kAgent, kOrdinary}) {
        const std::string content = std::string(R"({"msgtype":"m.location","body":"here",)") +
                                    c.extra + "}";
        // Both kinds get the same content, message type included. Only the event type and the kind
        // set below differ.
        auto item = remote(sender, room_message ? "m.room.message" : "org.example.poke", content);
        if (room_message) {
          // The remote helper sets neither the kind nor the message type, and this entry point
          // gets no type argument as the builders do, so both must be on the item.
          item.kind = mxc::ui::ContentKind::Message;
          item.msgtype = "m.location";
        } else {
          item.kind = mxc::ui::ContentKind::OtherState;
        }
        auto dto = mapping::message_item_to_dto(f.ctx, "item-1", item, nullptr, false);
        // An item is expected exactly when the sender is the ordinary one. An agent's hidden item
        // is an empty optional and not an empty message.
        EXPECT_EQ(dto.has_value(), sender == kOrdinary)
            << c.name << (room_message ? " in m.location" : " in another event type") << " from "
            << sender;
      }
    }
  }
}

}  // namespace

// The message a reply quote names: the fork source before the reply target, ids trimmed and
// blank ones refused, and a thread reply's target only where it says it is no fallback.
TEST(TimelineMessageBuilding, TheReplyTargetPrefersTheForkSourceAndSkipsThreadFallbacks) {
  // Each relation is the whole "m.relates_to" object as JSON text. The quoted id is compared in
  // its JSON form, quotes included, and "<missing>" stands for no reply target.
  struct Case {
    std::string_view relation;
    std::string_view quoted;
  };
  // A fork source that is blank or no object does not block the reply target: both rows fall back
  // to "$reply". Trimming covers line breaks, tabs and the wide blank U+3000, and an id that is
  // empty after it names nothing. In the last row the fork source counts inside a thread without
  // any flag, since the flag only governs the reply target.
  const Case cases[] = {
      {R"({"m.in_reply_to":{"event_id":"$reply"},"tamsi.forks_from":{"event_id":"$fork"}})",
       R"("$fork")"},
      {R"({"m.in_reply_to":{"event_id":"$reply"},"tamsi.forks_from":{"event_id":"  "}})",
       R"("$reply")"},
      {R"({"m.in_reply_to":{"event_id":"$reply"},"tamsi.forks_from":"$fork"})", R"("$reply")"},
      {R"({"m.in_reply_to":{"event_id":" $reply\n"}})", R"("$reply")"},
      {R"({"m.in_reply_to":{"event_id":" \t "}})", "<missing>"},
      {R"({"tamsi.forks_from":{"event_id":"\u3000$fork "}})", R"("$fork")"},
      // A thread reply quotes only when its flag is plainly false.
      {R"({"rel_type":"m.thread","event_id":"$root","m.in_reply_to":{"event_id":"$reply"}})",
       "<missing>"},
      {R"({"rel_type":"m.thread","event_id":"$root","is_falling_back":true,)"
       R"("m.in_reply_to":{"event_id":"$reply"}})",
       "<missing>"},
      {R"({"rel_type":"m.thread","event_id":"$root","is_falling_back":"false",)"
       R"("m.in_reply_to":{"event_id":"$reply"}})",
       "<missing>"},
      {R"({"rel_type":"m.thread","event_id":"$root","is_falling_back":false,)"
       R"("m.in_reply_to":{"event_id":"$reply"}})",
       R"("$reply")"},
      // Outside a thread the flag does not count.
      {R"({"is_falling_back":true,"m.in_reply_to":{"event_id":"$reply"}})", R"("$reply")"},
      {R"({"rel_type":"m.thread","event_id":"$root","tamsi.forks_from":{"event_id":"$fork"}})",
       R"("$fork")"},
  };
  Fixture f;
  for (const auto& c : cases) {
    std::string content =
        R"({"msgtype":"m.text","body":"b","m.relates_to":)" + std::string(c.relation) + "}";
    // The relation sits in the raw event of a remote item, so no edit and no local content can
    // supply another one.
    Value m = f.room_message(remote(kOrdinary, "m.room.message", content), "m.text");
    EXPECT_EQ(field(m, "replySummary", "eventId"), c.quoted) << c.relation;
  }
}

namespace {

TEST(TimelineMessageBuilding, ReactionsAndAcknowledgementsOnEveryMessageLikeKind) {
  struct Row {
    const char* name;
    mxc::ui::EventItem item;
    // One number serves both checks: the reactions shown and the acknowledgement candidates must
    // agree on which items take reactions.
    std::size_t want;
  };
  auto custom = remote(kOrdinary, "org.example.poke", R"({"body":"b"})");
  auto beacon = remote(kOrdinary, "m.beacon_info", R"({})");
  // The live location has the same content kind as the room topic, and both have a state key. The
  // expected counts still differ, so neither of the two can decide alone: the event type has to be
  // looked at.
  beacon.kind = mxc::ui::ContentKind::OtherState;
  beacon.state_key = std::string(kOrdinary);
  // Also of the kind for other state, but without a state key: a custom event that is shown like a
  // message.
  custom.kind = mxc::ui::ContentKind::OtherState;
  auto topic = remote(kOrdinary, "m.room.topic", R"({"topic":"t"})");
  topic.kind = mxc::ui::ContentKind::OtherState;
  topic.state_key = "";
  Row rows[] = {
      {"message", remote(kOrdinary, "m.room.message", R"({"msgtype":"m.text","body":"b"})"), 1},
      {"message-like event of another type", custom, 1},
      {"live location", beacon, 1},
      {"room topic", topic, 0},
  };
  for (auto& row : rows) {
    // Each row gets the same single reaction from the agent, the topic included. A count of 0
    // there means that the reaction was passed over, not that there was none.
    row.item.reactions = {{"\xF0\x9F\x91\x80", {{std::string(kAgent), 1, "$r1", std::nullopt}}}};
    EXPECT_EQ(mapping::reactions_from_event(row.item, "@me:example.org").size(), row.want)
        << row.name;
    // The acknowledgement reader takes a whole timeline item, so the event is wrapped in one. It
    // is made after the reaction has been set, because it gets the event as it is at that point.
    mxc::ui::TimelineItem t{"item-1", row.item};
    EXPECT_EQ(mapping::agent_ack_reaction_candidates(t).size(), row.want) << row.name;
  }
}

}  // namespace
