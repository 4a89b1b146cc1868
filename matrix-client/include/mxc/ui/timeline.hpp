// A room's timeline as the user sees it: live (fed by the client's sync responses, thread replies
// hidden, thread summaries on their roots), focused on one thread, or focused on one event (with
// pagination both ways). items() is a cheap snapshot; subscribe() gives the items of the moment
// and then every batch of changes, so that a subscriber applying them in order always holds what
// items() holds. Safe to use from any task.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime/task.hpp"
#include "mxc/client/receipt_type.hpp"
#include "mxc/types/error.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/ui/diff_stream.hpp"
#include "mxc/ui/timeline_focus.hpp"

namespace base::broadcast {
template <class T>
class Receiver;
}  // namespace base::broadcast

namespace mxc {
class Client;
class Event;
struct LateDecryption;
struct LocalEcho;
struct SendQueueUpdate;
struct SyncResponse;
namespace store {
struct CachedPage;
}
}  // namespace mxc

namespace mxc::ui {

struct TimelineItem;
using TimelineItemPtr = std::shared_ptr<const TimelineItem>;
using TimelineItems = std::shared_ptr<const std::vector<TimelineItemPtr>>;

using TimelineSubscription = DiffSubscription<TimelineItemPtr>;
using TimelineSubscribed = Subscribed<TimelineItemPtr>;

struct TimelineOptions {
  // Events read from the event cache when a live timeline opens (no network needed); events
  // around the focus of an event-focused one; replies of a thread-focused one.
  std::uint16_t initial_events = 50;
};

// What marking a timeline read did.
enum class ReadMarking : std::uint8_t {
  Sent,         // a receipt (or the fully-read marker) went to the server
  AlreadyRead,  // the server has it already, or there is nothing to mark
  Unsupported,  // a thread on a server without threaded receipts: nothing could be sent
};

class Timeline : public std::enable_shared_from_this<Timeline> {
 public:
  // Opens a timeline of a room the client knows; a thread focus loads its root, an event focus
  // the events around it.
  static base::Task<std::expected<std::shared_ptr<Timeline>, Error>> build(
      std::shared_ptr<Client> client, RoomId room_id, TimelineFocus focus = {},
      TimelineOptions options = {});
  Timeline(std::shared_ptr<Client> client, RoomId room_id, TimelineFocus focus);
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  const std::string& room_id() const;
  const TimelineFocus& focus() const;

  TimelineItems items() const;
  TimelineSubscribed subscribe();
  // Ends the subscriptions taken so far (their streams end); the timeline itself goes on, and a
  // follower that wants it further subscribes again.
  void end_subscriptions();

  // Loads up to `count` older events; true once the start of the room (or of the thread) is
  // reached. Calls one after another wait for each other.
  base::Task<std::expected<bool, Error>> paginate_backwards(std::uint16_t count);
  // Event-focused timelines: loads up to `count` newer events; true once the live end is reached.
  base::Task<std::expected<bool, Error>> paginate_forwards(std::uint16_t count);
  bool start_reached() const;
  bool end_reached() const;

  std::optional<std::string> latest_event_id() const;
  // Sends a receipt to the newest event shown unless the server has it already (or moves the
  // fully-read marker there). Where the server has threaded receipts, a receipt is for its
  // thread only (the main timeline's too); elsewhere the main timeline's is for the whole room
  // and a thread's is not sent (it would mark the room read up to the thread's reply): the
  // answer says so.
  base::Task<std::expected<ReadMarking, Error>> mark_as_read(ReceiptType type = ReceiptType::Read);
  // Adds the own reaction with `key` to the item (by event or transaction id), or takes it away.
  base::Task<std::expected<void, Error>> toggle_reaction(std::string item_id, std::string key);

  // Applies one sync response (the client's room sync listener calls this).
  void receive_sync(const SyncResponse& response);
  // Shows these events, undecryptable until their keys came, in place of their encrypted form
  // (the client's late decryption listener calls this).
  void receive_late_decryptions(const std::vector<LateDecryption>& late);

 private:
  // What the timeline holds and publishes, and its locks (ui/live/timeline_private.hpp).
  struct State;

  // Publishes what changed; under the state's lock.
  void flush_locked();
  // Changes the model under the lock, then publishes.
  template <class F>
  void change(F&& f);
  base::Task<std::expected<void, Error>> load_initial(TimelineOptions options);
  // Local echoes: the room's queued requests, then the send queue's updates.
  void reset_local_echoes(const std::vector<mxc::LocalEcho>& echoes);
  void apply_send_queue_update(const SendQueueUpdate& update);
  static base::Task<void> follow_send_queue(std::weak_ptr<Timeline> timeline,
                                            base::broadcast::Receiver<SendQueueUpdate> updates);
  base::Task<std::expected<bool, Error>> paginate_live_backwards(std::uint16_t count);
  // Older events from the event cache; true when the page reached the room's start. A page read
  // before a restart (`restarts` is the count when it was asked for) is dropped.
  base::Task<bool> prepend_cached(store::CachedPage page, std::uint64_t restarts);
  // The m.room.encrypted events among these in their decrypted form where the client has their
  // key; the others stay as they came and are replaced when their key arrives.
  base::Task<std::vector<Event>> decrypted(std::vector<Event> events);
  // `restarts`: the count of restarts when the caller began the page (the current one if none).
  base::Task<std::expected<bool, Error>> paginate_messages_backwards(
      std::uint16_t count, std::optional<std::uint64_t> restarts = std::nullopt);
  base::Task<std::expected<bool, Error>> paginate_thread_backwards(std::uint16_t count);

  std::shared_ptr<Client> client_;
  const RoomId room_id_;
  const TimelineFocus focus_;
  // The focus's event, parsed once when the timeline is built (none for live timelines).
  std::optional<EventId> focus_event_;
  std::optional<std::uint64_t> listener_, late_listener_;
  const std::unique_ptr<State> s_;
};

}  // namespace mxc::ui
