// Read receipts, reactions and the local echoes of the send queue in a timeline.
#include <chrono>
#include <variant>

#include "base/crypto/uuid.hpp"
#include "mxc/api/api.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/event_options.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/ui/timeline.hpp"
#include "ui/live/timeline_private.hpp"
#include "ui/live/timeline_support.hpp"

namespace mxc::ui {

using base::json::Value;
using timeline_support::invalid;

namespace {

// Wall-clock milliseconds since the Unix epoch, used as the timestamp of a local reaction. The
// system clock can be set back, so two calls need not give rising values.
std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

// ---- receipts and reactions ----

base::Task<std::expected<ReadMarking, Error>> Timeline::mark_as_read(ReceiptType type) {
  // With no receipt to send the room is read all the same: it is no longer marked unread (a
  // receipt sent clears the mark by itself).
  auto unmarked = [this](ReadMarking marking) -> base::Task<std::expected<ReadMarking, Error>> {
    auto clearing = client_->set_unread_flag(room_id_, false);
    if (auto cleared = co_await std::move(clearing); !cleared) {
      co_return std::unexpected(std::move(cleared.error()));
    }
    co_return marking;
  };
  // Nothing is held in the timeline yet when this is empty, so there is no event to point a
  // receipt at, and only the unread mark is cleared.
  auto latest = latest_event_id();
  if (!latest) co_return co_await unmarked(ReadMarking::AlreadyRead);
  auto event_id = EventId::parse(*latest);
  if (!event_id) co_return std::unexpected(invalid("invalid event id: " + *latest));
  // The fully read marker takes its own path: it is set through the read markers request, without
  // asking for the server's versions or comparing with an earlier receipt.
  if (type == ReceiptType::FullyRead) {
    ReadMarkers markers;
    markers.fully_read = *event_id;
    auto request = client_->set_read_markers(room_id_, std::move(markers));
    if (auto set = co_await std::move(request); !set) co_return std::unexpected(set.error());
    co_return ReadMarking::Sent;
  }
  auto versions_request = client_->api().versions();
  auto versions = co_await std::move(versions_request);
  // A failed versions request counts as no thread support here. A whole-room timeline then still
  // sends its receipt, without a thread, while a thread timeline gives up with the error below.
  bool threaded = versions && versions->has_threaded_receipts();
  std::optional<std::string> thread;
  if (const std::string* root = focus_.thread()) {
    if (!versions) co_return std::unexpected(std::move(versions.error()));
    // A server without threaded receipts would keep this one for the whole room, and reading
    // a thread would mark the main timeline read up to the thread's reply: none is sent.
    if (!threaded) co_return co_await unmarked(ReadMarking::Unsupported);
    thread = *root;
  } else if (threaded) {
    // On a server with threaded receipts the thread is always named: the root's id for a thread
    // timeline, "main" for any other. Without that support it stays unset and the receipt is
    // unthreaded.
    thread = "main";
  }
  // FullyRead has returned above, so whatever is not Read here is the private receipt.
  std::string_view name = type == ReceiptType::Read ? "m.read" : "m.read.private";
  if (auto info = client_->room(room_id_)) {
    auto have = info->own_receipt(name, thread.value_or(""));
    // Only an own receipt on exactly the latest event spares the request; one on another event, or
    // none at all, leads to sending.
    if (have && have->event_id == *latest) co_return co_await unmarked(ReadMarking::AlreadyRead);
  }
  auto request = client_->send_receipt(room_id_, type, std::move(*event_id), std::move(thread));
  if (auto sent = co_await std::move(request); !sent) co_return std::unexpected(sent.error());
  co_return ReadMarking::Sent;
}

// Adds the user's reaction `key` to an item, or takes it back if there is one. The choice and the
// local change are made under the lock, and the requests run after it is released, so another
// toggle can come in between; the transaction id is what lets the two calls find each other.
base::Task<std::expected<void, Error>> Timeline::toggle_reaction(std::string item_id,
                                                                 std::string key) {
  std::optional<std::string> target;
  std::optional<ReactionSender> own;
  std::optional<EventId> own_reaction;
  {
    std::lock_guard lock(s_->mu_);
    auto item = s_->state_.find_item(item_id);
    if (!item) co_return std::unexpected(invalid("no item " + item_id + " in the timeline"));
    target = item->as_event()->known_event_id();
    if (!target) co_return std::unexpected(invalid("the item has not been sent yet"));
    own = s_->state_.own_reaction(*target, key);
    if (own && own->transaction_id && !own->event_id) {
      // Still on its way: dropped here; the toggle that sends it redacts it once it is sent.
      s_->state_.withdraw_local_reaction(*own->transaction_id);
      flush_locked();
      co_return std::expected<void, Error>{};
    }
    if (own) {
      // Parsed before anything is changed, so an id that does not parse leaves the timeline as it
      // was.
      auto reaction = EventId::parse(*own->event_id);
      if (!reaction) co_return std::unexpected(invalid("invalid event id: " + *own->event_id));
      own_reaction = std::move(*reaction);
      // A reaction sent from here can carry both ids. Its local entry goes as well as the event,
      // or the reaction would still show.
      if (own->transaction_id) s_->state_.remove_local_reaction(*own->transaction_id);
      s_->state_.hide_reaction(*own->event_id);
      flush_locked();
    }
  }
  if (own) {
    auto request = client_->redact(room_id_, *own_reaction);
    auto r = co_await std::move(request);
    if (!r) {
      // The redaction failed, so the reaction still stands on the server and is shown again.
      change([&](TimelineState& s) { s.show_reaction(*own->event_id); });
      co_return std::unexpected(std::move(r.error()));
    }
    co_return std::expected<void, Error>{};
  }
  auto uuid = base::crypto::Uuid::generate();
  if (!uuid) co_return std::unexpected(Error::make(ErrorKind::Store, "no random transaction id"));
  // One id for the local reaction, the request and the clean-up after it. It is generated before
  // anything is shown, so a failure to generate it leaves nothing to undo.
  std::string txn = "tovra-r-" + uuid->to_string();
  // Shown before the request goes out. Until the answer arrives the reaction has a transaction id
  // but no event id, which is the state a second toggle recognises as still on its way.
  change([&](TimelineState& s) { s.add_local_reaction(*target, key, txn, now_ms()); });
  Value content = Value::object(
      {{"m.relates_to",
        Value::object({{"rel_type", "m.annotation"}, {"event_id", *target}, {"key", key}})}});
  auto request = client_->send_raw(room_id_, "m.reaction", std::move(content), txn);
  auto sent = co_await std::move(request);
  if (!sent) {
    // Nothing was sent, so there is nothing to redact even if the reaction was withdrawn
    // meanwhile; the result of the take is ignored on purpose.
    change([&](TimelineState& s) {
      s.remove_local_reaction(txn);
      s.take_withdrawn_reaction(txn);
    });
    co_return std::unexpected(std::move(sent.error()));
  }
  // The remote echo may have come before this answer and taken the local reaction's place: only
  // a toggle that took it back withdraws it.
  bool withdrawn = false;
  change([&](TimelineState& s) {
    withdrawn = s.take_withdrawn_reaction(txn);
    if (withdrawn) {
      // Hidden by its event id as well, since a sync can deliver the reaction before the redaction
      // below has gone through.
      s.hide_reaction(*sent);
    } else {
      s.set_local_reaction_sent(txn, *sent);
    }
  });
  if (withdrawn) {
    // Taken back while it was sent.
    auto sent_id = EventId::parse(*sent);
    if (!sent_id) co_return std::unexpected(invalid("invalid event id: " + *sent));
    auto undo_request = client_->redact(room_id_, std::move(*sent_id));
    auto undone = co_await std::move(undo_request);
    if (!undone) co_return std::unexpected(std::move(undone.error()));
  }
  co_return std::expected<void, Error>{};
}

// ---- local echoes ----

namespace {

// Any state that is neither failed nor sent counts as not sent yet.
SendState send_state_of(const EchoSendState& s) {
  if (const auto* f = std::get_if<EchoSendFailed>(&s))
    return SendState::failed(f->error, f->recoverable);
  if (const auto* sent = std::get_if<EchoSent>(&s)) return SendState::sent(sent->event_id);
  return SendState::not_sent_yet();
}

// Converts the send queue's echo to the timeline's own type of the same name. The values are
// positional and must follow that type's field order. A negative creation time is raised to 0
// first: cast directly, -5 would become a huge unsigned number.
LocalEcho echo_of(const mxc::LocalEcho& e) {
  return {e.transaction_id, e.event_type,
          e.content,        static_cast<std::uint64_t>(std::max<std::int64_t>(e.created_at, 0)),
          e.handle,         send_state_of(e.state)};
}

}  // namespace

// Makes the timeline's echoes match the queue's full list, both when a timeline is built and after
// updates were lost. With a and b held and b and c queued, a is removed, b is refreshed and c is
// added.
void Timeline::reset_local_echoes(const std::vector<mxc::LocalEcho>& echoes) {
  change([&](TimelineState& s) {
    for (const auto& txn : s.local_echo_transaction_ids()) {
      bool queued = std::any_of(echoes.begin(), echoes.end(),
                                [&](const mxc::LocalEcho& e) { return e.transaction_id == txn; });
      if (!queued) s.remove_local_echo(txn);
    }
    for (const auto& e : echoes) {
      s.add_local_echo(echo_of(e));
      // Content and state are set again after the add, so that an echo held from before also takes
      // an edit or a state change whose update never arrived.
      s.replace_local_echo_content(e.transaction_id, e.content);
      s.set_local_echo_state(e.transaction_id, send_state_of(e.state));
    }
  });
}

void Timeline::apply_send_queue_update(const SendQueueUpdate& update) {
  change([&](TimelineState& s) {
    std::visit(
        [&](const auto& u) {
          using U = std::decay_t<decltype(u)>;
          // An update type without a branch here compiles to nothing and is silently ignored, so a
          // new one that should alter items needs its own branch.
          if constexpr (std::is_same_v<U, NewLocalEvent>) {
            s.add_local_echo(echo_of(u.echo));
          } else if constexpr (std::is_same_v<U, RetryEvent>) {
            s.set_local_echo_state(u.transaction_id, SendState::not_sent_yet());
          } else if constexpr (std::is_same_v<U, SentEvent>) {
            // The echo is kept and given its event id; it is not removed at this point.
            s.set_local_echo_state(u.transaction_id, SendState::sent(u.event_id));
          } else if constexpr (std::is_same_v<U, SendErrorUpdate>) {
            s.set_local_echo_state(u.transaction_id, SendState::failed(u.error, u.recoverable));
          } else if constexpr (std::is_same_v<U, CancelledLocalEvent>) {
            s.remove_local_echo(u.transaction_id);
          } else if constexpr (std::is_same_v<U, ReplacedLocalEvent>) {
            s.replace_local_echo_content(u.transaction_id, u.content);
          }
          // Upload progress changes nothing the items show.
        },
        update.update);
  });
}

// Runs until the channel closes or the timeline is gone. It holds only a weak pointer while
// waiting, so the task does not keep the timeline alive; the strong one lasts for a single pass of
// the loop.
base::Task<void> Timeline::follow_send_queue(std::weak_ptr<Timeline> weak,
                                             base::broadcast::Receiver<SendQueueUpdate> updates) {
  for (;;) {
    auto update = co_await updates.recv();
    auto timeline = weak.lock();
    if (!timeline) co_return;
    if (!update) {
      if (std::holds_alternative<base::broadcast::Closed>(update.error())) co_return;
      // Updates were lost: the queue's own list of the room's requests stands in for them.
      timeline->reset_local_echoes(
          timeline->client_->send_queue().local_echoes(timeline->room_id_));
      continue;
    }
    // Updates name their room, and those of other rooms are passed over.
    if (update->room_id == timeline->room_id_.str())
      timeline->apply_send_queue_update(*update);
  }
}

}  // namespace mxc::ui
