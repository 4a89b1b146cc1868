// The JSON form of a timeline item: the item's facts under stable keys, with the shown content
// and the raw events as they are.
#include <string_view>

#include "base/json/write.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace mxc::ui {

namespace {

using base::json::write_string;
using base::json::write_u64;
using base::json::write_value;

// write_event indexes this table with the numeric value of ContentKind, so the names must stand in
// the enum's order with one for each enumerator; otherwise items get wrong names or the read runs
// past the end.
constexpr std::string_view kContentKinds[] = {
    "message",           "sticker",        "poll",        "redacted",       "unable_to_decrypt",
    "membership_change", "profile_change", "other_state", "failed_to_parse"};

// Indexed by the numeric value of MembershipChange, under the same rule of order.
constexpr std::string_view kMembershipChanges[] = {"none",
                                                   "error",
                                                   "joined",
                                                   "left",
                                                   "banned",
                                                   "unbanned",
                                                   "kicked",
                                                   "invited",
                                                   "kicked_and_banned",
                                                   "invitation_accepted",
                                                   "invitation_rejected",
                                                   "invitation_revoked",
                                                   "knocked",
                                                   "knock_accepted",
                                                   "knock_retracted",
                                                   "knock_denied",
                                                   "not_implemented"};

// Indexed by the numeric value of VirtualItemKind.
constexpr std::string_view kVirtualKinds[] = {"day_divider", "read_marker", "timeline_start"};

// Writes `"key":` after a comma unless it is the first member.
struct Obj {
  // Nested objects refer to the same string, so their text lands in the order of the calls, and an
  // inner Obj must be destroyed before the outer one writes its next member.
  std::string& out;
  bool first = true;
  explicit Obj(std::string& o) : out(o) { out += '{'; }
  // Returns the buffer right after the colon; the caller must append exactly one value, or the
  // JSON is broken.
  std::string& key(std::string_view k) {
    if (!first) out += ',';
    first = false;
    write_string(out, k);
    out += ':';
    return out;
  }
  void str(std::string_view k, std::string_view v) { write_string(key(k), v); }
  // An absent value leaves the key out instead of writing null.
  void opt(std::string_view k, const std::optional<std::string>& v) {
    if (v) str(k, *v);
  }
  void u64(std::string_view k, std::uint64_t v) { write_u64(key(k), v); }
  void boolean(std::string_view k, bool v) { base::json::write_bool(key(k), v); }
  // Closing in the destructor covers early returns too: for {"a":1} the constructor writes the
  // opening brace, u64 the member and the end of the scope the closing brace.
  ~Obj() { out += '}'; }
};

void write_profile(std::string& out, const Profile& p) {
  Obj o(out);
  o.opt("display_name", p.display_name);
  o.opt("avatar_url", p.avatar_url);
  // Written only when true, so a reader takes a missing key as false.
  if (p.display_name_ambiguous) o.boolean("display_name_ambiguous", true);
}

void write_send_state(std::string& out, const SendState& s) {
  Obj o(out);
  switch (s.kind) {
    case SendState::Kind::NotSentYet:
      o.str("state", "not_sent_yet");
      break;
    case SendState::Kind::Failed:
      o.str("state", "failed");
      // The error text is optional, whereas recoverable is written for each failure.
      if (s.error) o.str("error", s.error->full_message());
      o.boolean("recoverable", s.recoverable);
      break;
    case SendState::Kind::Sent:
      o.str("state", "sent");
      o.str("event_id", s.event_id);
      break;
  }
}

void write_event(Obj& o, const EventItem& e) {
  std::string& out = o.out;
  o.opt("event_id", e.event_id);
  o.opt("transaction_id", e.transaction_id);
  if (e.send_state) write_send_state(o.key("send_state"), *e.send_state);
  if (e.send_handle) {
    // The end of the block closes this object before the sender is written to the outer one.
    Obj h(o.key("send_handle"));
    h.str("transaction_id", e.send_handle->transaction_id());
    base::json::write_i64(h.key("created_at"), e.send_handle->created_at());
  }
  o.str("sender", e.sender);
  if (e.sender_profile) write_profile(o.key("sender_profile"), *e.sender_profile);
  o.boolean("is_own", e.is_own);
  o.u64("timestamp", e.timestamp);
  o.str("event_type", e.event_type);
  o.opt("state_key", e.state_key);
  o.str("content_kind", kContentKinds[static_cast<int>(e.kind)]);
  if (e.kind == ContentKind::Message) o.str("msgtype", e.msgtype);
  if (e.kind == ContentKind::MembershipChange) {
    o.str("membership_change", kMembershipChanges[static_cast<int>(e.membership_change)]);
  }
  if (e.kind == ContentKind::FailedToParse) o.str("parse_error", e.parse_error);
  // A redacted member event keeps its membership kind, so this flag is what tells of the redaction
  // there; for the kind Redacted it would repeat content_kind.
  if (e.redacted && e.kind != ContentKind::Redacted) o.boolean("redacted", true);
  // content() puts an edit's new content before the original, so readers get the text as it now
  // stands.
  write_value(o.key("content"), e.content());
  if (e.is_edited()) o.boolean("edited", true);
  if (!e.reactions.empty()) {
    // key() returns the buffer, so the bracket goes straight after the colon.
    o.key("reactions") += '[';
    for (std::size_t i = 0; i < e.reactions.size(); ++i) {
      if (i) out += ',';
      Obj g(out);
      g.str("key", e.reactions[i].key);
      g.key("senders") += '[';
      for (std::size_t j = 0; j < e.reactions[i].senders.size(); ++j) {
        if (j) out += ',';
        const auto& s = e.reactions[i].senders[j];
        // Ends with each pass of the loop, so its closing brace precedes the next comma.
        Obj so(out);
        so.str("sender", s.sender);
        so.u64("timestamp", s.timestamp);
        so.opt("event_id", s.event_id);
        so.opt("transaction_id", s.transaction_id);
      }
      out += ']';
    }
    out += ']';
  }
  // With no user ids but room set, this gives {"user_ids":[],"room":true}; with neither, the key
  // is left out.
  if (!e.mentions.user_ids.empty() || e.mentions.room) {
    Obj m(o.key("mentions"));
    m.key("user_ids") += '[';
    for (std::size_t i = 0; i < e.mentions.user_ids.size(); ++i) {
      if (i) out += ',';
      write_string(out, e.mentions.user_ids[i]);
    }
    out += ']';
    m.boolean("room", e.mentions.room);
  }
  o.opt("in_reply_to", e.in_reply_to);
  o.opt("thread_root", e.thread_root);
  if (e.thread_summary) {
    Obj t(o.key("thread_summary"));
    t.u64("reply_count", e.thread_summary->reply_count);
    if (const auto& l = e.thread_summary->latest_event) {
      Obj le(t.key("latest_event"));
      le.str("event_id", l->event_id);
      le.str("sender", l->sender);
      if (l->sender_profile) write_profile(le.key("sender_profile"), *l->sender_profile);
      le.u64("timestamp", l->timestamp);
    }
  }
}

}  // namespace

void write_item_json(std::string& out, const TimelineItem& item) {
  Obj o(out);
  o.str("unique_id", item.unique_id);
  if (const VirtualItem* v = item.as_virtual()) {
    o.str("virtual", kVirtualKinds[static_cast<int>(v->kind)]);
    if (v->kind == VirtualItemKind::DayDivider) o.u64("timestamp", v->timestamp);
    return;
  }
  // An item holds either a virtual or an event value, so past the return above as_event() is
  // dereferenced unchecked.
  write_event(o, *item.as_event());
}

}  // namespace mxc::ui
