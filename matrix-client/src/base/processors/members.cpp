/*
 * Feeds a room's state events into the pending changes and gives one view of its members across
 * those events and the store. StateIntake::take records each event, applies it to the RoomInfo and
 * hands member events to MemberView. MemberView::get and all prefer these to what the store holds,
 * so lookups see members that are not yet written. For stripped state, both work on separate
 * tables.
 */
#include "base/json/write.hpp"
#include "processors.hpp"

namespace mxc::processors {

std::optional<std::string> str_of(const base::json::Value& content, std::string_view key) {
  if (auto* v = content.find(key); v && v->as_string()) return *v->as_string();
  return std::nullopt;
}

std::string membership_of(const base::json::Value& ev) {
  if (auto* c = ev.find("content")) return str_of(*c, "membership").value_or("");
  return {};
}

std::optional<std::string> displayname_of(const base::json::Value& ev) {
  if (auto* c = ev.find("content")) {
    auto n = str_of(*c, "displayname");
    // An empty display name counts as none.
    if (n && !n->empty()) return n;
  }
  return std::nullopt;
}

MemberView::MemberView(store::StateStore& store, std::string room_id, bool stripped)
    : store_(store), room_id_(std::move(room_id)), stripped_(stripped) {}

void MemberView::put(const Event& ev) {
  // Only a pointer into the event is kept, so the events must outlive the view. A later event for
  // the same user replaces the earlier one.
  if (auto key = ev.state_key()) batch_[std::string(*key)] = &ev.json();
}

// An error means the store read failed; a null value means there is no member event, or its stored
// text does not parse. The result belongs to batch_'s event or to loaded_, not to the caller.
// Store hits are not remembered by user, so asking again reads and parses again.
std::expected<const base::json::Value*, Error> MemberView::get(const std::string& user) {
  if (auto it = batch_.find(user); it != batch_.end()) return it->second;
  auto raw = stripped_ ? store_.stripped_state_event(room_id_, "m.room.member", user)
                       : store_.member(room_id_, user);
  if (!raw) return std::unexpected(raw.error());
  if (!*raw) return nullptr;
  auto v = base::json::parse(**raw);
  if (!v) return nullptr;
  return &loaded_.emplace_back(std::move(*v));
}

std::expected<std::map<std::string, const base::json::Value*>, Error> MemberView::all() {
  std::map<std::string, const base::json::Value*> out;
  auto raw = stripped_ ? store_.stripped_state_events(room_id_, "m.room.member")
                       : store_.members(room_id_);
  if (!raw) return std::unexpected(raw.error());
  for (const auto& text : *raw) {
    auto v = base::json::parse(text);
    if (!v) continue;
    if (auto* k = v->find("state_key"); k && k->as_string()) {
      // Copied first, because k points into the value that the next line moves away.
      std::string key = *k->as_string();
      out[std::move(key)] = &loaded_.emplace_back(std::move(*v));
    }
  }
  // Written last so that events of this batch override the stored ones.
  for (const auto& [k, v] : batch_) out[k] = v;
  return out;
}

StateIntake::StateIntake(std::string room_id, bool stripped, std::string own_user, RoomInfo& info,
                         MemberView& members, store::StateChanges& changes)
    : room_id_(std::move(room_id)),
      stripped_(stripped),
      own_user_(std::move(own_user)),
      info_(info),
      members_(members),
      changes_(changes) {}

bool StateIntake::take(const Event& ev) {
  auto key = ev.state_key();
  // An event without a state key or type is refused before anything is changed. An empty state key
  // is still a key and is accepted.
  if (!key) return false;
  const std::string_view type = ev.type();
  if (type.empty()) return false;
  auto& table = stripped_ ? changes_.stripped_state : changes_.state;
  // text_ is a buffer reused from event to event; the stored value gets its own copy below.
  text_.clear();
  base::json::write_value(text_, ev.json());
  store::StateValue& stored = table[{room_id_, std::string(type), std::string(*key)}];
  stored.json.assign(text_);
  // The slot may already hold an earlier event with the same type and key, whose membership must
  // not linger.
  stored.membership.reset();
  apply_state(info_, ev, type, *key, own_user_);
  if (type == "m.room.member") {
    // Read here once, so that the store does not read the text again for its member row.
    if (!stripped_) stored.membership = membership_of(ev.json());
    members_.put(ev);
    members_changed_ = true;
  }
  return true;
}

}  // namespace mxc::processors
