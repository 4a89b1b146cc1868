// The fixture's helpers that follow the queue's updates and read what reached the room.
#include <thread>

#include "base/runtime/time.hpp"
#include "fixture.hpp"
#include "mxc/client/results.hpp"

namespace mxc::send_queue_test {

// Two results are nested here: the outer one tells whether the 20 seconds ran out, the inner one
// is the receiver's own. A timeout is turned into Closed, so callers can't tell the two apart,
// while other receive errors pass through unchanged.
std::expected<SendQueueUpdate, base::broadcast::RecvError> SendQueueTest::next() {
  auto r = run([&]() -> base::Task<std::expected<SendQueueUpdate, base::broadcast::RecvError>> {
    auto waiting = base::timeout(std::chrono::seconds(20), updates_->recv());
    auto got = co_await std::move(waiting);
    if (!got) co_return std::unexpected(base::broadcast::Closed{});
    co_return std::move(*got);
  }());
  EXPECT_TRUE(r.has_value()) << "no send queue update";
  return r;
}

// next_of() looks for its own type first, so next_of<RetryEvent>() still returns a retry.
bool SendQueueTest::passes_by(const SendQueueUpdate& u) {
  return std::holds_alternative<MediaUploadProgress>(u.update) ||
         std::holds_alternative<RetryEvent>(u.update) ||
         std::holds_alternative<NewLocalEvent>(u.update);
}

// Polls up to 20,000 times, 1 ms apart, so for at least 20 seconds. It leaves the clock where it
// is; the caller advances it by the returned delay to wake the queue.
std::chrono::milliseconds SendQueueTest::wait_for_backoff() {
  for (int i = 0; i < 20'000 && clock_.sleepers() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(clock_.sleepers(), 0u) << "the queue never waited";
  auto deadline = clock_.next_deadline();
  if (!deadline) return {};
  return std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - clock_.monotonic_now());
}

// Each pass does one thing: takes an update, advances the clock to the next deadline, or sleeps 1
// ms. Waits of 1 s and then 2 s return as {1000, 2000}.
std::pair<std::vector<std::chrono::milliseconds>, std::optional<SentEvent>>
SendQueueTest::drive_until_sent() {
  std::vector<std::chrono::milliseconds> waits;
  for (int i = 0; i < 20'000; ++i) {
    // Updates are emptied before the clock is moved, so a SentEvent already there ends the loop
    // without another wait. Other updates are dropped, and a later next() won't see them.
    auto u = updates_->try_recv();
    if (u) {
      if (auto* sent = std::get_if<SentEvent>(&u->update)) return {waits, *sent};
      continue;
    }
    if (auto deadline = clock_.next_deadline()) {
      auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - clock_.monotonic_now());
      waits.push_back(wait);
      clock_.advance(wait);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "nothing was sent";
  return {waits, std::nullopt};
}

std::vector<RoomEvent> SendQueueTest::room_events() {
  SyncSettings s;
  // With a zero timeout the server answers at once, even when it has nothing new.
  s.timeout = std::chrono::milliseconds(0);
  s.since = "";
  s.filter = *base::json::parse(R"({"room":{"timeline":{"limit":1000}}})");
  auto r = run(client_->sync_once(s));
  EXPECT_TRUE(r) << r.error().full_message();
  std::vector<RoomEvent> out;
  if (!r) return out;
  auto it = r->response.rooms.join.find(room_.str());
  // A room missing from the joined rooms gives an empty list, not a failure.
  if (it == r->response.rooms.join.end()) return out;
  for (const Event& e : it->second.timeline.events) {
    // Leaves out state events such as the room's name, which SetUp sets.
    if (e.is_state()) continue;
    RoomEvent ev{std::string(e.event_id().value_or("")), std::string(e.type()), e.content(), {}};
    if (const Value* u = e.unsigned_data()) {
      if (const Value* t = u->find("transaction_id"); t && t->as_string()) {
        ev.transaction_id = *t->as_string();
      }
    }
    out.push_back(std::move(ev));
  }
  return out;
}

std::vector<std::string> SendQueueTest::bodies() {
  std::vector<std::string> out;
  for (const auto& e : room_events()) {
    const Value* b = e.content.find("body");
    // An event without a text body adds "", so positions match those of room_events().
    out.push_back(b && b->as_string() ? *b->as_string() : "");
  }
  return out;
}

}  // namespace mxc::send_queue_test
