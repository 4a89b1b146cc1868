// The model under a timeline, without I/O: the room's events as they arrive (newer ones from sync
// or forward pagination at the back, older ones from back pagination at the front), local echoes
// of what the user sends, and what the timeline shows of them as items. Edits, redactions,
// reactions and thread replies are applied to the events they relate to, whichever arrives
// first. After each round of changes, take_diffs() gives the changes of the item list since the
// last call; applied in order to the list of the previous call they give items().
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mxc/types/event.hpp"
#include "mxc/ui/timeline_focus.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace mxc::ui {

// A message queued for sending, shown at the end of the timeline until its remote echo comes.
struct LocalEcho {
  std::string transaction_id;
  std::string event_type;
  base::json::Value content;
  std::uint64_t created_at_ms = 0;
  std::optional<SendHandle> handle;
  SendState state;
};

class TimelineState {
 public:
  TimelineState(TimelineFocus focus, std::string own_user_id);
  ~TimelineState();
  TimelineState(TimelineState&&) noexcept;
  TimelineState& operator=(TimelineState&&) noexcept;

  const TimelineFocus& focus() const { return focus_; }

  // Events newer than every held one, oldest first. Events already held are skipped.
  void push_back_events(std::span<const Event> events);
  void push_back_events(std::vector<Event>&& events);
  // Events older than every held one, oldest first.
  void push_front_events(std::span<const Event> events);
  void push_front_events(std::vector<Event>&& events);
  // Forgets every event (a gap the timeline cannot bridge); local echoes stay. The next diffs
  // report it as a clear followed by what the timeline holds then, so that a subscriber can tell
  // a timeline started again from one that lost a few items.
  void clear_events();
  // The decrypted form of a held m.room.encrypted event, whose key came after it: it takes the
  // encrypted event's place and item (same unique id). False when no such event is held.
  bool replace_encrypted_event(const Event& decrypted);
  // A thread's latest reply that a root's summary bundles, and that the timeline does not hold,
  // decrypted: the summary shows it opened. False when no held root bundles it.
  bool open_bundled_latest(const Event& decrypted);
  void set_start_reached(bool reached);
  bool start_reached() const { return start_reached_; }
  // The event after which the read marker stands (m.fully_read).
  void set_read_marker(std::optional<std::string> event_id);
  // Profiles of room members, as the store has them; member events seen later override them.
  void set_member_profiles(const std::map<std::string, Profile>& profiles);
  // State events newer than the held ones (a sync's state section): member profiles.
  void apply_state_events(std::span<const Event> events);

  void add_local_echo(LocalEcho echo);
  void set_local_echo_state(const std::string& transaction_id, SendState state);
  // The queued request was edited before it went out.
  void replace_local_echo_content(const std::string& transaction_id, base::json::Value content);
  bool remove_local_echo(const std::string& transaction_id);
  std::vector<std::string> local_echo_transaction_ids() const;

  // A reaction of the own user being sent, shown at once.
  void add_local_reaction(const std::string& target_event_id, std::string key,
                          std::string transaction_id, std::uint64_t now_ms);
  // The server took it: `event_id` until its remote echo replaces it.
  void set_local_reaction_sent(const std::string& transaction_id, std::string event_id);
  void remove_local_reaction(const std::string& transaction_id);
  // The user took back a reaction still being sent: it goes from the item now, its remote echo
  // stays hidden, and take_withdrawn_reaction tells the sender to redact it once sent.
  void withdraw_local_reaction(const std::string& transaction_id);
  // Whether the reaction was taken back while it was sent; forgets it.
  bool take_withdrawn_reaction(const std::string& transaction_id);
  // Hides a remote reaction whose redaction is being sent; show_reaction undoes it.
  void hide_reaction(const std::string& reaction_event_id);
  void show_reaction(const std::string& reaction_event_id);

  // The changes of the item list since the last call.
  std::vector<TimelineDiff> take_diffs();
  // The items as of the last take_diffs().
  const std::vector<TimelineItemPtr>& items() const { return items_; }

  // The oldest event held, shown or not.
  std::optional<std::string> oldest_event_id() const;
  // The newest event shown (remote, or a sent local echo).
  std::optional<std::string> latest_event_id() const;
  // The event item shown for an event id (remote, or a sent local echo), or one for a
  // transaction id (a local echo).
  TimelineItemPtr find_item(std::string_view event_or_transaction_id) const;
  std::size_t event_count() const { return entries_.size(); }
  // Whether the event is held, shown or not.
  bool holds_event(const std::string& event_id) const { return entries_.contains(event_id); }
  // The own user's remote reaction with this key on the event, if any.
  // (A local one being sent has a transaction id and, once the server took it, an event id.)
  std::optional<ReactionSender> own_reaction(const std::string& target_event_id,
                                             std::string_view key) const;

 private:
  struct Entry;
  struct Relations {
    std::vector<Entry*> edits;
    std::vector<Entry*> reactions;
    std::vector<Entry*> thread_replies;
  };
  struct LocalEchoEntry {
    LocalEcho echo;
    SendState state;
    std::string unique_id;
    std::shared_ptr<const base::json::Value> raw;
    int day = 0;
    TimelineItemPtr item;
  };
  struct LocalReaction {
    std::string target, key, transaction_id;
    std::optional<std::string> event_id;
    std::uint64_t ts = 0;
  };

  void add_event(base::json::Value event, std::int64_t seq, bool from_back);
  void index_relation(Entry& e);
  void unindex_relation(Entry& e);
  void apply_redaction(const std::string& redacted_id);
  void mark_dirty(const std::string& event_id);
  void learn_member(const base::json::Value& raw, bool newest);
  void update_name_index(const std::string& user, const std::optional<std::string>& old_name,
                         const std::optional<std::string>& new_name);
  bool shown(const Entry& e) const;
  bool echo_shown(const LocalEchoEntry& l) const;
  TimelineItemPtr build_item(Entry& e);
  TimelineItemPtr build_echo_item(LocalEchoEntry& echo);
  TimelineItemPtr virtual_item(const std::string& unique_id, VirtualItemKind kind,
                               std::uint64_t ts);
  std::shared_ptr<const base::json::Value> newest_edit(const Entry& e) const;
  // The newest edit of the event `raw` by its sender, of its type: those the timeline holds and
  // the one the server bundled with it.
  std::shared_ptr<const base::json::Value> newest_edit(const std::string& event_id,
                                                       const std::string& sender,
                                                       const std::string& type,
                                                       const base::json::Value& raw) const;
  // A thread's latest reply as it shows: with its newest edit bundled, as a server bundles one.
  std::shared_ptr<const base::json::Value> as_edited(
      const std::string& event_id, std::shared_ptr<const base::json::Value> raw) const;
  // An edit (or its redaction) changed `target`: it, and the summary of the thread whose
  // latest reply it is, are built again.
  void mark_edit_target_dirty(const std::string& target);
  std::vector<ReactionGroup> reactions_of(const std::string& event_id) const;
  std::optional<ThreadSummary> thread_summary_of(const Entry& root) const;
  std::optional<Profile> profile_of(const std::string& user_id) const;
  std::string next_unique_id();

  TimelineFocus focus_;
  std::string own_user_id_;
  std::uint64_t next_id_ = 0;
  std::uint64_t batch_ = 0;
  std::int64_t front_seq_ = 0, back_seq_ = 0;

  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
  std::map<std::int64_t, Entry*> order_;
  std::unordered_map<std::string, Relations> relations_;
  // Events a redaction named before the event itself arrived.
  std::unordered_set<std::string> pending_redactions_;
  // Transaction ids of own events already held as remote events.
  std::unordered_map<std::string, std::string> remote_txns_;

  std::vector<LocalEchoEntry> echoes_;
  std::vector<LocalReaction> local_reactions_;
  std::unordered_set<std::string> hidden_reactions_;
  // The latest reply a root's bundled summary names -> that root.
  std::unordered_map<std::string, std::string> bundled_latest_roots_;
  // Those of them opened by a key that came later, by event id.
  std::unordered_map<std::string, std::shared_ptr<const base::json::Value>> opened_latest_;
  // Transaction ids of own reactions taken back while they were sent.
  std::unordered_set<std::string> withdrawn_reactions_;

  std::map<std::string, Profile> store_profiles_;
  std::map<std::string, Profile> member_profiles_;
  std::map<std::string, std::set<std::string>> users_by_name_;
  // Senders whose items need rebuilding (their profile or its ambiguity changed).
  std::unordered_set<std::string> dirty_senders_;

  std::optional<std::string> read_marker_;
  bool start_reached_ = false;
  // The events were forgotten since the last diffs were taken.
  bool cleared_ = false;

  std::vector<TimelineItemPtr> items_;
  std::map<std::string, TimelineItemPtr> virtual_items_;
};

}  // namespace mxc::ui
