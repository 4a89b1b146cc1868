/*
 * Turns raw events and the user's own unsent messages into an ordered list of display items and
 * reports its changes as diffs. Events enter through add_event, which stores an Entry by id and by
 * seq, indexes its relation and marks what it affects as dirty. Local echoes and reactions are
 * kept apart until their synced copies replace them. Items are built in take_diffs, which rebuilds
 * dirty visible entries, compares the new list with the last one and keeps it. Nothing here locks,
 * so the caller must serialise the calls.
 */
#include "mxc/ui/timeline_state.hpp"

#include <algorithm>
#include <ctime>
#include <utility>

#include "event_fields.hpp"
#include "mxc/types/ids.hpp"

namespace mxc::ui {

using base::json::Value;

namespace {

bool is_poll_start(std::string_view type) {
  return type == "m.poll.start" || type == "org.matrix.msc3381.poll.start";
}

// Types the timeline shows as items; other non-state events (calls, unknown types) stay hidden.
bool shown_type(std::string_view type, bool is_state) {
  return is_state || type == "m.room.message" || type == "m.sticker" || is_poll_start(type) ||
         type == "m.room.encrypted";
}

// Derives the change from the membership before and after the event; `self` says whether the
// sender is the member concerned. For prev "invite" and cur "leave" the result is
// InvitationRejected if self, else InvitationRevoked. A repeated membership gives None, and
// joining, inviting or knocking straight from a ban gives Error.
MembershipChange membership_change(std::string_view prev, std::string_view cur, bool self) {
  if (cur == "join") {
    if (prev == "invite") return MembershipChange::InvitationAccepted;
    if (prev == "ban") return MembershipChange::Error;
    if (prev == "join") return MembershipChange::None;
    return MembershipChange::Joined;
  }
  if (cur == "leave") {
    if (prev == "join") return self ? MembershipChange::Left : MembershipChange::Kicked;
    if (prev == "invite") {
      return self ? MembershipChange::InvitationRejected : MembershipChange::InvitationRevoked;
    }
    if (prev == "knock")
      return self ? MembershipChange::KnockRetracted : MembershipChange::KnockDenied;
    if (prev == "ban") return MembershipChange::Unbanned;
    return MembershipChange::None;
  }
  if (cur == "ban") {
    if (prev == "ban") return MembershipChange::None;
    return prev == "join" ? MembershipChange::KickedAndBanned : MembershipChange::Banned;
  }
  if (cur == "invite") {
    if (prev == "knock") return MembershipChange::KnockAccepted;
    if (prev == "ban") return MembershipChange::Error;
    if (prev == "invite") return MembershipChange::None;
    return MembershipChange::Invited;
  }
  if (cur == "knock") {
    if (prev == "ban") return MembershipChange::Error;
    if (prev == "knock") return MembershipChange::None;
    return MembershipChange::Knocked;
  }
  return MembershipChange::NotImplemented;
}

// The local calendar day of a time stamp, as yyyymmdd. The hours of one day but its first and
// last (where a clock change could move the date) are remembered, as events come day by day.
int local_day(std::uint64_t ts_ms) {
  constexpr std::uint64_t kHour = 3600'000;
  // The range starts empty (from 1, to 0), so a thread's first call goes through localtime_r. Each
  // thread has its own copy, which needs no lock.
  thread_local std::uint64_t known_from = 1, known_to = 0;
  thread_local int known_day = 0;
  if (ts_ms >= known_from && ts_ms < known_to) return known_day;
  std::time_t t = static_cast<std::time_t>(ts_ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  int day = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
  // Milliseconds since local midnight by the clock reading; for 12:00:30.250 this is 43230250.
  std::uint64_t into_day =
      static_cast<std::uint64_t>((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000 +
      ts_ms % 1000;
  // Guards the unsigned subtraction below: time stamp 0 in a zone one hour east of UTC is 3600000
  // ms into its day, so midnight lies before the epoch. Such a day is returned but not remembered.
  if (ts_ms >= into_day) {
    known_from = ts_ms - into_day + kHour;
    known_to = ts_ms - into_day + 23 * kHour;
    known_day = day;
  }
  return day;
}

Mentions mentions_of(const Value& content) {
  Mentions m;
  const Value* mm = content.find("m.mentions");
  if (!mm || !mm->is_object()) return m;
  if (const Value* ids = mm->find("user_ids"); ids && ids->as_array()) {
    for (const auto& id : *ids->as_array()) {
      if (id.as_string() && UserId::parse(*id.as_string())) m.user_ids.push_back(*id.as_string());
    }
  }
  if (const Value* room = mm->find("room"); room && room->as_bool()) m.room = *room->as_bool();
  return m;
}

const Value& empty_object() {
  static const Value kEmpty = Value::empty_object();
  return kEmpty;
}

}  // namespace

// An event focus also has a thread once thread_root is set, which changes what shown() lets
// through.
const std::string* TimelineFocus::thread() const {
  if (kind == Kind::Thread) return &event_id;
  if (kind == Kind::Event && thread_root) return &*thread_root;
  return nullptr;
}

// Tries the edit's m.new_content, then the original content, then an empty object, so callers need
// no null check. The reference points into the item's JSON and must not outlive it.
const Value& EventItem::content() const {
  if (is_redacted()) return empty_object();
  if (latest_edit_raw) {
    if (const Value* c = field::object(latest_edit_raw.get(), "content")) {
      if (const Value* n = field::object(c, "m.new_content")) return *n;
    }
  }
  if (const Value* c = field::object(raw.get(), "content")) return *c;
  return empty_object();
}

// A local echo may have no event_id of its own, but once sent its send state carries the one it
// was sent as.
std::optional<std::string> EventItem::known_event_id() const {
  if (event_id) return event_id;
  if (send_state && send_state->kind == SendState::Kind::Sent) return send_state->event_id;
  return std::nullopt;
}

// One event the timeline holds, shown or not (relations and redactions are held too, so that
// their targets can be rebuilt when one of them is redacted).
struct TimelineState::Entry {
  std::string event_id;
  std::shared_ptr<const Value> raw;
  std::string type, sender;
  std::uint64_t ts = 0;
  // Position in order_: counts up for events added at the back and down for those at the front,
  // whatever their time stamps say.
  std::int64_t seq = 0;
  // The call that brought it: a server's summaries cover what it sent up to then.
  std::uint64_t batch = 0;
  bool from_back = false;
  bool is_state = false;
  // Non-empty when a required member is missing; such an entry has no relation and is built as
  // FailedToParse.
  std::string parse_error;
  std::string unique_id;
  std::optional<std::string> transaction_id;
  // Stays None for an event already redacted or malformed on arrival; a later redaction leaves it
  // as it is, so the target can still be found.
  field::Relation rel;
  bool redacted = false;
  int day = 0;
  // Set once in add_event, as it depends only on the event and the focus.
  bool visible = false;
  // The item last built. take_diffs compares items by pointer, so an unchanged entry must keep
  // this same pointer.
  TimelineItemPtr item;
  bool dirty = true;
};

TimelineState::TimelineState(TimelineFocus focus, std::string own_user_id)
    : focus_(std::move(focus)), own_user_id_(std::move(own_user_id)) {}

// Defined here, where Entry is complete, because destroying a unique_ptr to an Entry needs the
// full type. A move leaves the entries at their heap addresses, so plain pointers to them stay
// valid.
TimelineState::~TimelineState() = default;
TimelineState::TimelineState(TimelineState&&) noexcept = default;
TimelineState& TimelineState::operator=(TimelineState&&) noexcept = default;

std::string TimelineState::next_unique_id() {
  return "e" + std::to_string(next_id_++);
}

// Takes events oldest first. Each call is one batch, whatever its size; thread_summary_of compares
// batches to tell which replies came after a root. A skipped duplicate leaves a gap in seq, where
// only the order counts.
void TimelineState::push_back_events(std::span<const Event> events) {
  ++batch_;
  for (const auto& e : events) add_event(e.json(), back_seq_++, true);
}

void TimelineState::push_back_events(std::vector<Event>&& events) {
  ++batch_;
  for (auto& e : events) add_event(std::move(e.json()), back_seq_++, true);
}

// Also takes events oldest first, but walks them from the end so that the newest lands next to
// what is held. With front_seq_ at 0, the events a, b, c get -3, -2 and -1.
void TimelineState::push_front_events(std::span<const Event> events) {
  ++batch_;
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    add_event(it->json(), --front_seq_, false);
  }
}

void TimelineState::push_front_events(std::vector<Event>&& events) {
  ++batch_;
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    add_event(std::move(it->json()), --front_seq_, false);
  }
}

// Drops an event with no valid id or one already held, but stores a malformed one so that it can
// be shown as such. The event then replaces its local echo or reaction and takes effect on others,
// whose entries are only marked dirty here.
void TimelineState::add_event(Value event, std::int64_t seq, bool from_back) {
  const auto* id = field::string(&event, "event_id");
  if (!id || !EventId::parse(*id) || entries_.contains(*id)) return;

  auto owned = std::make_unique<Entry>();
  Entry& e = *owned;
  // Copied before the move below, which leaves `id` pointing into a moved-from value. After it,
  // everything is read from e.raw.
  e.event_id = *id;
  e.raw = std::make_shared<const Value>(std::move(event));
  const Value& json = *e.raw;
  e.seq = seq;
  e.batch = batch_;
  e.from_back = from_back;
  if (const auto* t = field::string(&json, "type")) e.type = *t;
  const auto* sender = field::string(&json, "sender");
  if (sender) e.sender = *sender;
  const Value* ts = json.find("origin_server_ts");
  if (ts && ts->as_u64()) e.ts = *ts->as_u64();
  e.day = local_day(e.ts);
  e.is_state = field::string(&json, "state_key") != nullptr;
  if (e.type.empty()) {
    e.parse_error = "the event has no type";
  } else if (!sender || !UserId::parse(*sender)) {
    e.parse_error = "the event has no valid sender";
  } else if (!ts || !ts->as_u64()) {
    e.parse_error = "the event has no valid origin_server_ts";
  } else if (const Value* c = json.find("content"); !c || !c->is_object()) {
    e.parse_error = "the event has no content object";
  }
  const Value* unsigned_data = field::object(&json, "unsigned");
  // A redaction that came before its target waits in pending_redactions_ and is taken up here.
  e.redacted = field::object(unsigned_data, "redacted_because") != nullptr ||
               pending_redactions_.erase(e.event_id) > 0;
  if (e.parse_error.empty() && !e.redacted) e.rel = field::relation_of(json);
  if (const auto* txn = field::string(unsigned_data, "transaction_id");
      txn && e.sender == own_user_id_) {
    e.transaction_id = *txn;
  }

  // The remote echo of a local echo takes its place and its unique id.
  auto echo = std::find_if(echoes_.begin(), echoes_.end(), [&](const LocalEchoEntry& l) {
    return (e.transaction_id && l.echo.transaction_id == *e.transaction_id) ||
           (l.state.kind == SendState::Kind::Sent && l.state.event_id == e.event_id);
  });
  if (echo != echoes_.end()) {
    e.unique_id = std::move(echo->unique_id);
    if (!e.transaction_id) e.transaction_id = echo->echo.transaction_id;
    echoes_.erase(echo);
  } else {
    e.unique_id = next_unique_id();
  }
  // Remembered so that add_local_echo refuses an echo whose event has already come.
  if (e.transaction_id) remote_txns_[*e.transaction_id] = e.event_id;
  if (e.type == "m.reaction") {
    // The user withdrew this reaction before its event came; hiding it at once keeps it from
    // showing up again.
    if (e.transaction_id && withdrawn_reactions_.contains(*e.transaction_id)) {
      hidden_reactions_.insert(e.event_id);
    }
    std::erase_if(local_reactions_, [&](const LocalReaction& l) {
      bool same = (e.transaction_id && l.transaction_id == *e.transaction_id) ||
                  (l.event_id && *l.event_id == e.event_id);
      if (same) mark_dirty(l.target);
      return same;
    });
  }

  e.visible = shown(e);
  Entry* raw_entry = owned.get();
  // From here on entries_ owns the entry; order_ and relations_ hold plain pointers to it and must
  // drop them before it is erased.
  entries_.emplace(e.event_id, std::move(owned));
  order_.emplace(seq, raw_entry);
  index_relation(*raw_entry);
  if (raw_entry->type == "m.room.redaction" && raw_entry->parse_error.empty() &&
      !raw_entry->redacted) {
    if (auto redacts = field::redacts(json)) apply_redaction(*redacts);
  }
  if (raw_entry->type == "m.room.member" && raw_entry->parse_error.empty()) {
    // Only an event at the back may overwrite a known profile; one paged in at the front is older.
    learn_member(*raw_entry->raw, from_back);
  }
  // A root that arrives after its replies counts them from its own summary.
  if (relations_.contains(raw_entry->event_id)) raw_entry->dirty = true;
  // Maps the reply that a root's bundled summary names as latest to that root, so that decrypting
  // or editing the reply can refresh the root even when the reply is not held.
  const Value* bundled = field::object(field::object(unsigned_data, "m.relations"), "m.thread");
  if (const auto* latest = field::string(field::object(bundled, "latest_event"), "event_id")) {
    bundled_latest_roots_[*latest] = raw_entry->event_id;
  }
}

void TimelineState::index_relation(Entry& e) {
  using K = field::Relation::Kind;
  switch (e.rel.kind) {
    case K::None:
      return;
    case K::Replace:
      relations_[e.rel.target].edits.push_back(&e);
      mark_edit_target_dirty(e.rel.target);
      break;
    case K::Annotation:
      if (e.type != "m.reaction") return;
      relations_[e.rel.target].reactions.push_back(&e);
      break;
    case K::Thread:
      relations_[e.rel.target].thread_replies.push_back(&e);
      break;
  }
  mark_dirty(e.rel.target);
}

// Must run before the entry is erased, or the lists keep a dangling pointer. All three lists are
// swept, though an entry is in one at most.
void TimelineState::unindex_relation(Entry& e) {
  if (e.rel.kind == field::Relation::Kind::None) return;
  auto it = relations_.find(e.rel.target);
  if (it == relations_.end()) return;
  for (auto* list : {&it->second.edits, &it->second.reactions, &it->second.thread_replies}) {
    std::erase(*list, &e);
  }
  if (e.rel.kind == field::Relation::Kind::Replace) mark_edit_target_dirty(e.rel.target);
  mark_dirty(e.rel.target);
}

// An edit can show in up to three places: on the edited event, in the summary of the thread that
// event belongs to, and on a root whose bundled latest reply it is.
void TimelineState::mark_edit_target_dirty(const std::string& target) {
  mark_dirty(target);
  if (auto it = entries_.find(target);
      it != entries_.end() && it->second->rel.kind == field::Relation::Kind::Thread) {
    mark_dirty(it->second->rel.target);
  }
  if (auto it = bundled_latest_roots_.find(target); it != bundled_latest_roots_.end()) {
    mark_dirty(it->second);
  }
}

// Swaps a held encrypted event for its readable form in the same place. It goes through add_event
// again, because the readable event may have a type or relation that changes whether it is shown
// and what it affects.
bool TimelineState::replace_encrypted_event(const Event& decrypted) {
  auto id = decrypted.event_id();
  if (!id) return false;
  auto it = entries_.find(std::string(*id));
  if (it == entries_.end() || it->second->type != "m.room.encrypted") return false;
  if (decrypted.type() == "m.room.encrypted") return false;
  Entry& old = *it->second;
  const std::int64_t seq = old.seq;
  const bool from_back = old.from_back;
  const std::uint64_t batch = old.batch;
  std::string unique_id = old.unique_id;
  // A redaction seen meanwhile still holds for the readable event.
  if (old.redacted) pending_redactions_.insert(old.event_id);
  // add_event ignores an id it already holds, so the old entry must leave entries_ first, and the
  // indexes that point to it before that.
  unindex_relation(old);
  order_.erase(seq);
  entries_.erase(it);

  // The event keeps its first batch. With a root from batch 3 and this reply from batch 2, a new
  // batch of 9 could make thread_summary_of add the reply to a bundled count that already has it.
  const std::uint64_t current_batch = batch_;
  batch_ = batch;
  add_event(decrypted.json(), seq, from_back);
  batch_ = current_batch;
  auto added = entries_.find(std::string(*id));
  if (added == entries_.end()) return false;
  // add_event made a new unique id; the old one goes back so that the diff, keyed by unique id,
  // still sees the same item.
  added->second->unique_id = std::move(unique_id);
  added->second->dirty = true;
  return true;
}

// Keeps the readable form of a root's bundled latest reply when the timeline does not hold the
// reply itself; a held one is the business of replace_encrypted_event.
bool TimelineState::open_bundled_latest(const Event& decrypted) {
  auto id = decrypted.event_id();
  if (!id || decrypted.type() == "m.room.encrypted") return false;
  auto root = bundled_latest_roots_.find(std::string(*id));
  if (root == bundled_latest_roots_.end() || entries_.contains(root->first)) return false;
  opened_latest_[root->first] = std::make_shared<const Value>(decrypted.json());
  mark_dirty(root->second);
  return true;
}

void TimelineState::apply_redaction(const std::string& redacted_id) {
  auto it = entries_.find(redacted_id);
  // An unknown target may still be paged in, so its id is kept for add_event to find.
  if (it == entries_.end()) {
    pending_redactions_.insert(redacted_id);
    return;
  }
  Entry& e = *it->second;
  if (e.redacted) return;
  // The entry stays in relations_, whose readers skip redacted entries, so marking the targets
  // dirty is enough to take away an edit, reaction or reply.
  e.redacted = true;
  e.dirty = true;
  hidden_reactions_.erase(redacted_id);
  if (e.rel.kind == field::Relation::Kind::Replace) mark_edit_target_dirty(e.rel.target);
  if (e.rel.kind != field::Relation::Kind::None) mark_dirty(e.rel.target);
}

void TimelineState::mark_dirty(const std::string& event_id) {
  if (auto it = entries_.find(event_id); it != entries_.end()) it->second->dirty = true;
}

void TimelineState::apply_state_events(std::span<const Event> events) {
  for (const auto& e : events) {
    if (e.type() == "m.room.member") learn_member(e.json(), true);
  }
}

void TimelineState::learn_member(const Value& raw, bool newest) {
  const Value* content = field::object(&raw, "content");
  const auto* membership = field::string(content, "membership");
  const auto* target = field::string(&raw, "state_key");
  // Only join and invite update the profile; after a leave or ban the last known one stays, for
  // the events the member sent.
  if (!membership || !target || (*membership != "join" && *membership != "invite")) return;
  // Older member events only fill in members nobody told of yet.
  if (!newest && member_profiles_.contains(*target)) return;
  Profile p;
  if (const auto* n = field::string(content, "displayname")) p.display_name = *n;
  if (const auto* a = field::string(content, "avatar_url")) p.avatar_url = *a;
  // Read before the new profile is stored, since update_name_index needs the name the user has
  // been filed under, which may come from store_profiles_.
  std::optional<Profile> before = profile_of(*target);
  if (auto it = member_profiles_.find(*target); it != member_profiles_.end() && it->second == p) {
    return;
  }
  member_profiles_[*target] = p;
  update_name_index(*target, before ? before->display_name : std::nullopt, p.display_name);
}

// Keeps users_by_name_ in step with the profiles and marks the users whose name turns ambiguous or
// stops being so. If two users share a name and one drops it, both are marked.
void TimelineState::update_name_index(const std::string& user,
                                      const std::optional<std::string>& old_name,
                                      const std::optional<std::string>& new_name) {
  dirty_senders_.insert(user);
  if (old_name == new_name) return;
  if (old_name) {
    auto it = users_by_name_.find(*old_name);
    if (it != users_by_name_.end()) {
      it->second.erase(user);
      // The one left with the name is no longer ambiguous.
      if (it->second.size() == 1) dirty_senders_.insert(*it->second.begin());
      if (it->second.empty()) users_by_name_.erase(it);
    }
  }
  if (new_name) {
    auto& users = users_by_name_[*new_name];
    users.insert(user);
    // At two users the first one becomes ambiguous as well; from three on, the earlier ones
    // already are.
    if (users.size() == 2) dirty_senders_.insert(users.begin(), users.end());
  }
}

void TimelineState::set_member_profiles(const std::map<std::string, Profile>& profiles) {
  for (const auto& [user, p] : profiles) {
    // Profiles learned from member events win over these.
    if (member_profiles_.contains(user)) continue;
    std::optional<std::string> old_name;
    if (auto it = store_profiles_.find(user); it != store_profiles_.end()) {
      old_name = it->second.display_name;
    }
    store_profiles_[user] = p;
    update_name_index(user, old_name, p.display_name);
  }
}

// Ambiguity is worked out at each read from users_by_name_ and not stored, so it follows changes
// in other members' names.
std::optional<Profile> TimelineState::profile_of(const std::string& user_id) const {
  const Profile* p = nullptr;
  if (auto it = member_profiles_.find(user_id); it != member_profiles_.end()) {
    p = &it->second;
  } else if (auto st = store_profiles_.find(user_id); st != store_profiles_.end()) {
    p = &st->second;
  }
  if (!p) return std::nullopt;
  Profile out = *p;
  if (out.display_name) {
    auto it = users_by_name_.find(*out.display_name);
    out.display_name_ambiguous = it != users_by_name_.end() && it->second.size() > 1;
  }
  return out;
}

// The order of the tests matters: even the focused event must not be a redaction, reaction or
// edit, and a malformed event skips the type test so that it can show as FailedToParse. After
// that, a focus with a thread admits the root and its replies, and one without hides thread
// replies.
bool TimelineState::shown(const Entry& e) const {
  using K = field::Relation::Kind;
  if (e.type == "m.room.redaction" || e.type == "m.reaction") return false;
  if (e.rel.kind == K::Replace || e.rel.kind == K::Annotation) return false;
  if (e.parse_error.empty() && !shown_type(e.type, e.is_state)) return false;
  if (focus_.kind == TimelineFocus::Kind::Event && e.event_id == focus_.event_id) return true;
  if (const std::string* root = focus_.thread()) {
    return e.event_id == *root || (e.rel.kind == K::Thread && e.rel.target == *root);
  }
  return e.rel.kind != K::Thread;
}

// order_ and relations_ point into entries_, so they are emptied together. Local echoes, local
// reactions and profiles stay. cleared_ tells the next take_diffs to start the list over.
void TimelineState::clear_events() {
  entries_.clear();
  order_.clear();
  relations_.clear();
  bundled_latest_roots_.clear();
  opened_latest_.clear();
  pending_redactions_.clear();
  start_reached_ = false;
  cleared_ = true;
}

void TimelineState::set_start_reached(bool reached) {
  start_reached_ = reached;
}

void TimelineState::set_read_marker(std::optional<std::string> event_id) {
  read_marker_ = std::move(event_id);
}

// ---- local echoes ----

void TimelineState::add_local_echo(LocalEcho echo) {
  // The event itself has already come back from the server, so an echo would show it twice.
  if (remote_txns_.contains(echo.transaction_id)) return;
  for (const auto& l : echoes_) {
    if (l.echo.transaction_id == echo.transaction_id) return;
  }
  LocalEchoEntry l;
  l.raw = std::make_shared<const Value>(
      Value::object({{"type", echo.event_type}, {"content", echo.content}}));
  l.state = echo.state;
  l.echo = std::move(echo);
  l.unique_id = next_unique_id();
  l.day = local_day(l.echo.created_at_ms);
  echoes_.push_back(std::move(l));
}

void TimelineState::set_local_echo_state(const std::string& transaction_id, SendState state) {
  for (auto it = echoes_.begin(); it != echoes_.end(); ++it) {
    if (it->echo.transaction_id != transaction_id) continue;
    // The remote echo may have come first, without its transaction id.
    if (state.kind == SendState::Kind::Sent && entries_.contains(state.event_id)) {
      // The held event already shows the message, so the echo goes; the erase invalidates `it`,
      // hence the return.
      echoes_.erase(it);
      return;
    }
    it->state = std::move(state);
    // A null item makes take_diffs build a new one, as `dirty` does for an Entry.
    it->item = nullptr;
    return;
  }
}

void TimelineState::replace_local_echo_content(const std::string& transaction_id, Value content) {
  for (auto& l : echoes_) {
    if (l.echo.transaction_id != transaction_id) continue;
    l.raw = std::make_shared<const Value>(
        Value::object({{"type", l.echo.event_type}, {"content", content}}));
    l.echo.content = std::move(content);
    l.item = nullptr;
    return;
  }
}

std::vector<std::string> TimelineState::local_echo_transaction_ids() const {
  std::vector<std::string> out;
  for (const auto& l : echoes_) out.push_back(l.echo.transaction_id);
  return out;
}

bool TimelineState::remove_local_echo(const std::string& transaction_id) {
  return std::erase_if(echoes_, [&](const LocalEchoEntry& l) {
           return l.echo.transaction_id == transaction_id;
         }) > 0;
}

void TimelineState::add_local_reaction(const std::string& target_event_id, std::string key,
                                       std::string transaction_id, std::uint64_t now_ms) {
  local_reactions_.push_back(
      {target_event_id, std::move(key), std::move(transaction_id), {}, now_ms});
  mark_dirty(target_event_id);
}

void TimelineState::set_local_reaction_sent(const std::string& transaction_id,
                                            std::string event_id) {
  for (auto& l : local_reactions_) {
    if (l.transaction_id != transaction_id) continue;
    if (entries_.contains(event_id)) {
      // Copied first, because remove_local_reaction destroys `l`.
      std::string target = l.target;
      remove_local_reaction(transaction_id);
      mark_dirty(target);
      return;
    }
    l.event_id = std::move(event_id);
    mark_dirty(l.target);
    return;
  }
}

void TimelineState::remove_local_reaction(const std::string& transaction_id) {
  std::erase_if(local_reactions_, [&](const LocalReaction& l) {
    if (l.transaction_id != transaction_id) return false;
    mark_dirty(l.target);
    return true;
  });
}

// For a reaction whose send may be under way: it goes from view now, and the remembered id lets
// add_event hide the event if it still arrives.
void TimelineState::withdraw_local_reaction(const std::string& transaction_id) {
  remove_local_reaction(transaction_id);
  withdrawn_reactions_.insert(transaction_id);
}

bool TimelineState::take_withdrawn_reaction(const std::string& transaction_id) {
  return withdrawn_reactions_.erase(transaction_id) > 0;
}

void TimelineState::hide_reaction(const std::string& reaction_event_id) {
  auto it = entries_.find(reaction_event_id);
  if (it == entries_.end()) return;
  hidden_reactions_.insert(reaction_event_id);
  mark_dirty(it->second->rel.target);
}

void TimelineState::show_reaction(const std::string& reaction_event_id) {
  if (hidden_reactions_.erase(reaction_event_id) == 0) return;
  if (auto it = entries_.find(reaction_event_id); it != entries_.end()) {
    mark_dirty(it->second->rel.target);
  }
}

// ---- items ----

std::vector<ReactionGroup> TimelineState::reactions_of(const std::string& event_id) const {
  std::vector<ReactionGroup> groups;
  // Key -> group, and (key, sender) pairs already counted: linear however many react.
  std::unordered_map<std::string_view, std::size_t> group_of;
  // The views point to strings in the entries and local reactions, which stay put during the call;
  // views into `groups` would break when it grows.
  std::set<std::pair<std::string_view, std::string_view>> seen;
  auto add = [&](const std::string& key, const std::string& sender, ReactionSender s) {
    if (!seen.emplace(key, sender).second) return;
    auto [it, fresh] = group_of.try_emplace(key, groups.size());
    if (fresh) groups.push_back({key, {}});
    groups[it->second].senders.push_back(std::move(s));
  };
  if (auto it = relations_.find(event_id); it != relations_.end()) {
    std::vector<const Entry*> sorted(it->second.reactions.begin(), it->second.reactions.end());
    // The list is in order of arrival, in which paged-in events come backwards; sorting by seq
    // puts the groups in order of their first reaction.
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry* a, const Entry* b) { return a->seq < b->seq; });
    for (const Entry* r : sorted) {
      if (r->redacted || hidden_reactions_.contains(r->event_id)) continue;
      add(r->rel.key, r->sender, {r->sender, r->ts, r->event_id, r->transaction_id});
    }
  }
  // Local reactions come last, so one whose synced copy is already counted is dropped by `seen`.
  for (const auto& l : local_reactions_) {
    if (l.target != event_id) continue;
    add(l.key, own_user_id_, {own_user_id_, l.ts, l.event_id, l.transaction_id});
  }
  return groups;
}

// Joins the server's bundled count with the replies held: a bundled count of 5 and two later
// replies give 7, and without a bundled count the held replies are counted. The latest reply is
// sought among the later ones, then in the bundle, then among those held.
std::optional<ThreadSummary> TimelineState::thread_summary_of(const Entry& root) const {
  const Value* bundled = field::object(
      field::object(field::object(root.raw.get(), "unsigned"), "m.relations"), "m.thread");
  std::vector<const Entry*> replies, later;
  if (auto it = relations_.find(root.event_id); it != relations_.end()) {
    for (const Entry* r : it->second.thread_replies) {
      if (r->redacted) continue;
      replies.push_back(r);
      // Replies synced after the root came are not in its bundled summary.
      if (r->from_back && r->batch > root.batch) later.push_back(r);
    }
  }
  ThreadSummary s;
  const Value* count = bundled ? bundled->find("count") : nullptr;
  if (bundled && count && count->as_u64()) {
    s.reply_count = *count->as_u64() + later.size();
  } else {
    s.reply_count = replies.size();
  }
  if (s.reply_count == 0) return std::nullopt;
  auto newest = [](const std::vector<const Entry*>& v) {
    // Dereferences max_element, so the list must not be empty; both calls below check this.
    return *std::max_element(v.begin(), v.end(),
                             [](const Entry* a, const Entry* b) { return a->seq < b->seq; });
  };
  const Entry* latest = nullptr;
  if (!later.empty()) {
    latest = newest(later);
  } else if (const Value* ev = field::object(bundled, "latest_event")) {
    const auto* id = field::string(ev, "event_id");
    const auto* sender = field::string(ev, "sender");
    auto held = id ? entries_.find(*id) : entries_.end();
    if (held != entries_.end() && !held->second->redacted && held->second->parse_error.empty()) {
      // The timeline holds the reply itself, as it stands now: opened once its key came.
      latest = held->second.get();
    } else if (id && sender) {
      ThreadLatestEvent l;
      l.event_id = *id;
      l.sender = *sender;
      l.sender_profile = profile_of(*sender);
      if (const Value* t = ev->find("origin_server_ts"); t && t->as_u64())
        l.timestamp = *t->as_u64();
      auto opened = opened_latest_.find(*id);
      l.raw = as_edited(l.event_id, opened != opened_latest_.end()
                                        ? opened->second
                                        : std::make_shared<const Value>(*ev));
      s.latest_event = std::move(l);
    }
  } else if (!replies.empty()) {
    latest = newest(replies);
  }
  if (latest) {
    s.latest_event = ThreadLatestEvent{latest->event_id, latest->sender, profile_of(latest->sender),
                                       latest->ts, as_edited(latest->event_id, latest->raw)};
  }
  return s;
}

namespace {

void classify_content(EventItem& it, const Value& content) {
  const std::string& type = it.event_type;
  if (type == "m.room.message") {
    const auto* msgtype = field::string(&content, "msgtype");
    if (!msgtype || !field::string(&content, "body")) {
      it.kind = ContentKind::FailedToParse;
      it.parse_error = "the message has no msgtype or body";
      return;
    }
    it.kind = ContentKind::Message;
    it.msgtype = *msgtype;
  } else if (type == "m.sticker") {
    it.kind = ContentKind::Sticker;
  } else if (is_poll_start(type)) {
    it.kind = ContentKind::Poll;
  } else if (type == "m.room.encrypted") {
    it.kind = ContentKind::UnableToDecrypt;
  } else {
    it.kind = ContentKind::OtherState;
  }
}

}  // namespace

// Makes a new item each time instead of changing the old one, which may already be handed out. The
// early returns leave malformed and redacted events without mentions, reactions or thread data.
TimelineItemPtr TimelineState::build_item(Entry& e) {
  e.dirty = false;
  auto item = std::make_shared<TimelineItem>();
  item->unique_id = e.unique_id;
  EventItem& it = item->value.emplace<EventItem>();
  it.event_id = e.event_id;
  it.transaction_id = e.transaction_id;
  it.sender = e.sender;
  it.is_own = e.sender == own_user_id_;
  it.sender_profile = profile_of(e.sender);
  it.timestamp = e.ts;
  it.event_type = e.type;
  it.raw = e.raw;
  if (const auto* key = field::string(e.raw.get(), "state_key")) it.state_key = *key;
  if (!e.parse_error.empty()) {
    it.kind = ContentKind::FailedToParse;
    it.parse_error = e.parse_error;
    return item;
  }
  // The dereference relies on the return above: an empty parse_error means that add_event found a
  // content object.
  const Value& original = *field::object(e.raw.get(), "content");
  const auto* membership =
      e.type == "m.room.member" ? field::string(&original, "membership") : nullptr;
  // A redaction keeps a member event's membership, so its change is still told (without the
  // name it gave); every other redacted event is only redacted.
  it.redacted = e.redacted;
  if (e.redacted && (!membership || !it.state_key)) {
    it.kind = ContentKind::Redacted;
    return item;
  }
  if (e.type == "m.room.message") {
    it.latest_edit_raw = newest_edit(e);
  }
  if (e.type == "m.room.member") {
    if (!membership || !it.state_key) {
      it.kind = ContentKind::FailedToParse;
      it.parse_error = "the member event has no membership";
      return item;
    }
    const Value* prev = field::object(field::object(e.raw.get(), "unsigned"), "prev_content");
    const auto* prev_m = field::string(prev, "membership");
    // With no previous content the member counts as having been outside, so a first join gives
    // Joined.
    std::string_view prev_membership = prev_m ? std::string_view(*prev_m) : "leave";
    it.membership_change =
        membership_change(prev_membership, *membership, e.sender == *it.state_key);
    it.kind = ContentKind::MembershipChange;
    if (e.redacted) return item;
    // Such a change has no membership step to tell, so it becomes a ProfileChange, even if both
    // flags come out false.
    if (prev_membership == "join" && *membership == "join") {
      ProfileChangeDetails d;
      auto opt = [](const Value* v, std::string_view k) -> std::optional<std::string> {
        if (const auto* s = field::string(v, k)) return *s;
        return std::nullopt;
      };
      d.old_display_name = opt(prev, "displayname");
      d.new_display_name = opt(&original, "displayname");
      d.old_avatar_url = opt(prev, "avatar_url");
      d.new_avatar_url = opt(&original, "avatar_url");
      d.display_name_changed = d.old_display_name != d.new_display_name;
      d.avatar_url_changed = d.old_avatar_url != d.new_avatar_url;
      it.kind = ContentKind::ProfileChange;
      it.profile_change = std::move(d);
    }
  } else {
    classify_content(it, it.content());
    // An edit that names no msgtype keeps the original's.
    if (it.kind == ContentKind::FailedToParse && it.latest_edit_raw) {
      // content() prefers the edit, so dropping it makes the second call read the original.
      // parse_error has to be cleared by hand, because classify_content sets it but never resets
      // it.
      it.latest_edit_raw = nullptr;
      it.parse_error.clear();
      classify_content(it, it.content());
    }
  }
  it.mentions = mentions_of(it.content());
  if (e.rel.in_reply_to) it.in_reply_to = e.rel.in_reply_to;
  if (e.rel.kind == field::Relation::Kind::Thread) it.thread_root = e.rel.target;
  it.reactions = reactions_of(e.event_id);
  if (!focus_.thread() || focus_.kind == TimelineFocus::Kind::Thread) {
    if (focus_.kind != TimelineFocus::Kind::Thread) it.thread_summary = thread_summary_of(e);
  }
  return item;
}

std::shared_ptr<const Value> TimelineState::newest_edit(const Entry& e) const {
  return newest_edit(e.event_id, e.sender, e.type, *e.raw);
}

// Returns the event with its newest edit bundled as m.replace under unsigned. The input comes back
// as it is if it has no sender or type, is redacted, has no edit or already bundles that very
// edit.
std::shared_ptr<const Value> TimelineState::as_edited(const std::string& event_id,
                                                      std::shared_ptr<const Value> raw) const {
  const auto* sender = field::string(raw.get(), "sender");
  const auto* type = field::string(raw.get(), "type");
  if (!sender || !type || field::object(field::object(raw.get(), "unsigned"), "redacted_because"))
    return raw;
  auto edit = newest_edit(event_id, *sender, *type, *raw);
  if (!edit) return raw;
  const Value* bundled = field::object(
      field::object(field::object(raw.get(), "unsigned"), "m.relations"), "m.replace");
  const auto* bundled_id = field::string(bundled, "event_id");
  const auto* edit_id = field::string(edit.get(), "event_id");
  if (bundled_id && edit_id && *bundled_id == *edit_id) return raw;
  // The shared JSON is const, so copies are changed from the inside out: the edit goes into
  // m.relations, that into unsigned, and that into the event. Other bundled relations survive.
  Value bundle = *edit;
  bundle.erase("unsigned");
  const Value* u = field::object(raw.get(), "unsigned");
  Value unsigned_data = u ? *u : Value::empty_object();
  const Value* relations = field::object(u, "m.relations");
  Value relations_data = relations ? *relations : Value::empty_object();
  relations_data.set("m.replace", std::move(bundle));
  unsigned_data.set("m.relations", std::move(relations_data));
  Value out = *raw;
  out.set("unsigned", std::move(unsigned_data));
  return std::make_shared<const Value>(std::move(out));
}

// A held edit counts only with the same sender, the same type and an m.new_content. The latest
// time stamp wins, and on a tie the higher seq: of two edits at 100 with seq 4 and 7, the second
// is taken.
std::shared_ptr<const Value> TimelineState::newest_edit(const std::string& event_id,
                                                        const std::string& sender,
                                                        const std::string& type,
                                                        const Value& raw) const {
  const Entry* best = nullptr;
  if (auto it = relations_.find(event_id); it != relations_.end()) {
    for (const Entry* edit : it->second.edits) {
      if (edit->redacted || edit->sender != sender || edit->type != type) continue;
      if (!field::object(field::object(edit->raw.get(), "content"), "m.new_content")) continue;
      if (!best || edit->ts > best->ts || (edit->ts == best->ts && edit->seq > best->seq)) {
        best = edit;
      }
    }
  }
  // The server's own aggregation stands in for an edit the timeline has not seen.
  const Value* bundled =
      field::object(field::object(field::object(&raw, "unsigned"), "m.relations"), "m.replace");
  if (bundled && field::object(field::object(bundled, "content"), "m.new_content")) {
    const auto* edit_sender = field::string(bundled, "sender");
    const Value* ts = bundled->find("origin_server_ts");
    const auto* id = field::string(bundled, "event_id");
    bool seen = id && entries_.contains(*id);
    // An edit held by the timeline was judged in the loop above and may since be redacted, so its
    // bundled copy is ignored. On equal time stamps the held edit wins.
    if (!seen && edit_sender && *edit_sender == sender && ts && ts->as_u64() &&
        (!best || *ts->as_u64() > best->ts)) {
      return std::make_shared<const Value>(*bundled);
    }
  }
  return best ? best->raw : nullptr;
}

TimelineItemPtr TimelineState::build_echo_item(LocalEchoEntry& l) {
  auto item = std::make_shared<TimelineItem>();
  item->unique_id = l.unique_id;
  EventItem& it = item->value.emplace<EventItem>();
  it.transaction_id = l.echo.transaction_id;
  it.send_state = l.state;
  it.send_handle = l.echo.handle;
  it.sender = own_user_id_;
  it.is_own = true;
  it.sender_profile = profile_of(own_user_id_);
  it.timestamp = l.echo.created_at_ms;
  it.event_type = l.echo.event_type;
  it.raw = l.raw;
  classify_content(it, it.content());
  // An echo whose type has no kind of its own is shown as a Message.
  if (it.kind == ContentKind::OtherState) it.kind = ContentKind::Message;
  it.mentions = mentions_of(it.content());
  field::Relation rel = field::relation_of(*l.raw);
  if (rel.in_reply_to) it.in_reply_to = rel.in_reply_to;
  if (rel.kind == field::Relation::Kind::Thread) it.thread_root = rel.target;
  // Kept so that later diffs see the same pointer until the state, content or own profile changes.
  l.item = item;
  return item;
}

// Splits echoes as shown() splits events: edits and annotations are no items, and a thread reply
// goes to its thread's timeline only. An event focus shows no echoes.
bool TimelineState::echo_shown(const LocalEchoEntry& l) const {
  if (focus_.kind == TimelineFocus::Kind::Event) return false;
  field::Relation rel = field::relation_of(*l.raw);
  if (rel.kind == field::Relation::Kind::Replace || rel.kind == field::Relation::Kind::Annotation) {
    return false;
  }
  bool in_thread = rel.kind == field::Relation::Kind::Thread;
  if (const std::string* root = focus_.thread()) return in_thread && rel.target == *root;
  return !in_thread;
}

// Reuses the stored item while kind and time stamp are unchanged, so that it is not reported as a
// change. When an older event becomes the first of its day, the divider is made anew under the
// same id.
TimelineItemPtr TimelineState::virtual_item(const std::string& unique_id, VirtualItemKind kind,
                                            std::uint64_t ts) {
  auto& slot = virtual_items_[unique_id];
  const VirtualItem* have = slot ? slot->as_virtual() : nullptr;
  if (!have || have->kind != kind || have->timestamp != ts) {
    auto item = std::make_shared<TimelineItem>();
    item->unique_id = unique_id;
    item->value = VirtualItem{kind, ts};
    slot = std::move(item);
  }
  return slot;
}

// Lists the start marker, the events by seq and then the echoes, with dividers between days. The
// list is put together anew each time, but only dirty entries get new items.
std::vector<TimelineDiff> TimelineState::take_diffs() {
  std::vector<TimelineItemPtr> desired;
  desired.reserve(order_.size() + echoes_.size() + 8);
  if (start_reached_) {
    desired.push_back(virtual_item("timeline-start", VirtualItemKind::TimelineStart, 0));
  }
  int prev_day = -1;
  std::map<int, int> day_runs;
  auto push = [&](const TimelineItemPtr& item, std::uint64_t ts, int day) {
    if (day != prev_day) {
      // A day can come back, as events stand by seq and not by time. Days 20240301, 20240302,
      // 20240301 give day-20240301, day-20240302 and day-20240301-2, so no id occurs twice.
      int run = ++day_runs[day];
      std::string id = "day-" + std::to_string(day);
      if (run > 1) id += "-" + std::to_string(run);
      desired.push_back(virtual_item(id, VirtualItemKind::DayDivider, ts));
      prev_day = day;
    }
    desired.push_back(item);
  };
  std::optional<std::size_t> marker_at;
  const bool senders_changed = !dirty_senders_.empty();
  for (auto& [seq, e] : order_) {
    if (!e->visible) continue;
    if (senders_changed && dirty_senders_.contains(e->sender)) e->dirty = true;
    if (e->dirty || !e->item) e->item = build_item(*e);
    push(e->item, e->ts, e->day);
    // The index just past the event; later pushes only append, so it holds until the marker is
    // inserted.
    if (read_marker_ && e->event_id == *read_marker_) marker_at = desired.size();
  }
  for (auto& l : echoes_) {
    if (!echo_shown(l)) continue;
    if (dirty_senders_.contains(own_user_id_)) l.item = nullptr;
    push(l.item ? l.item : build_echo_item(l), l.echo.created_at_ms, l.day);
  }
  // Cleared only now, since both loops above consult it.
  dirty_senders_.clear();
  // The read marker stands only where newer events follow.
  if (marker_at) {
    // Local echoes count as following events, dividers do not.
    bool events_follow =
        std::any_of(desired.begin() + static_cast<std::ptrdiff_t>(*marker_at), desired.end(),
                    [](const TimelineItemPtr& i) { return !i->is_virtual(); });
    if (events_follow) {
      desired.insert(desired.begin() + static_cast<std::ptrdiff_t>(*marker_at),
                     virtual_item("read-marker", VirtualItemKind::ReadMarker, 0));
    }
  }
  std::vector<TimelineDiff> diffs;
  // exchange resets the flag even when there is nothing to clear; with an empty old list the
  // ordinary diff covers everything.
  if (std::exchange(cleared_, false) && !items_.empty()) {
    // Started again: everything goes, then what the timeline holds now.
    diffs.push_back(TimelineDiff::clear());
    if (!desired.empty()) diffs.push_back(TimelineDiff::append(desired));
  } else {
    // Items are matched by unique id and count as unchanged only if the pointers are equal, which
    // is why untouched items must be reused above.
    diffs = diff_lists(
        items_, desired, [](const TimelineItemPtr& i) -> std::string_view { return i->unique_id; },
        [](const TimelineItemPtr& a, const TimelineItemPtr& b) { return a == b; });
  }
  items_ = std::move(desired);
  return diffs;
}

// ---- queries ----

std::optional<std::string> TimelineState::oldest_event_id() const {
  // Hidden entries count too, so this may be an id that no item shows.
  if (order_.empty()) return std::nullopt;
  return order_.begin()->second->event_id;
}

std::optional<std::string> TimelineState::latest_event_id() const {
  // Echoes stand after the held events, so the last one sent is the latest event until its synced
  // copy arrives.
  for (auto it = echoes_.rbegin(); it != echoes_.rend(); ++it) {
    if (echo_shown(*it) && it->state.kind == SendState::Kind::Sent) return it->state.event_id;
  }
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    if (it->second->visible) return it->second->event_id;
  }
  return std::nullopt;
}

// Searches the list from the last take_diffs, so later changes are not seen. The id may be an
// event id, which also finds a sent echo, or an echo's transaction id.
TimelineItemPtr TimelineState::find_item(std::string_view id) const {
  for (const auto& item : items_) {
    const EventItem* e = item->as_event();
    if (!e) continue;
    if (e->known_event_id() == id) return item;
    if (e->is_local_echo() && e->transaction_id == id) return item;
  }
  return nullptr;
}

std::optional<ReactionSender> TimelineState::own_reaction(const std::string& target_event_id,
                                                          std::string_view key) const {
  // Local reactions are looked at first, and their event id is absent until they are sent. Held
  // ones follow, without those redacted or hidden, as in reactions_of.
  for (const auto& l : local_reactions_) {
    if (l.target == target_event_id && l.key == key) {
      return ReactionSender{own_user_id_, l.ts, l.event_id, l.transaction_id};
    }
  }
  auto it = relations_.find(target_event_id);
  if (it == relations_.end()) return std::nullopt;
  for (const Entry* r : it->second.reactions) {
    if (r->redacted || hidden_reactions_.contains(r->event_id)) continue;
    if (r->sender == own_user_id_ && r->rel.key == key) {
      return ReactionSender{r->sender, r->ts, r->event_id, r->transaction_id};
    }
  }
  return std::nullopt;
}

}  // namespace mxc::ui
