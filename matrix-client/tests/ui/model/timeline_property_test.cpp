// Random sequences of syncs, back paginations, edits, redactions, reactions, thread replies,
// profile changes and local echoes: after every batch, each subscriber that applied the diffs to
// the items it started from holds exactly items().
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "events.hpp"
#include "mxc/ui/timeline_state.hpp"

namespace mxc::ui {
namespace {

using namespace test_events;

// Draws all choices of a run from one seeded generator, so a failing seed can be run again with
// the same build. Adding or removing a draw changes everything that follows it for that seed.
class RandomRoom {
 public:
  explicit RandomRoom(unsigned seed) : rng_(seed) {}

  std::string sender() { return kSenders[rng_() % 3]; }
  bool chance(int one_in) { return rng_() % one_in == 0; }
  // Zero gives 0 without a draw, which is no valid index into an empty vector, so callers check
  // for emptiness before indexing.
  std::size_t below(std::size_t n) { return n ? rng_() % n : 0; }
  // Events, remote echoes and sent local echoes and reactions share this counter, so no id is
  // handed out twice in a run. The tests' "$e0" and "$e3" rely on this format.
  std::string new_id() { return "$e" + std::to_string(next_++); }
  // An event id that exists, or sometimes one the timeline has never seen.
  std::string target() {
    // Just five unknown ids exist, so several events can point at the same missing one.
    if (ids_.empty() || chance(8)) return "$unknown" + std::to_string(below(5));
    return ids_[below(ids_.size())];
  }

  Event random_event(std::uint64_t ts) {
    std::string id = new_id();
    Event e = [&] {
      // Values 5 to 8 fall to the default, so about four in nine events are plain messages and the
      // other kinds have one in nine each.
      switch (below(9)) {
        case 0:
          return reaction(id, sender(), ts, target(), kKeys[below(3)]);
        case 1: {
          // An edit by the target's own sender or someone else.
          return edit(id, sender(), ts, target(), "edited " + id);
        }
        case 2:
          return redaction(id, sender(), ts, target());
        case 3:
          return thread_reply(id, sender(), ts,
                              roots_.empty() ? target() : roots_[below(roots_.size())],
                              "reply " + id);
        case 4: {
          std::string who = sender();
          // Both memberships are "join", so this is a profile change; the names are drawn
          // separately and can be equal, which makes it no change at all.
          return member(id, who, ts, who, "join", "join", kNames[below(3)], kNames[below(3)]);
        }
        default: {
          Event m = text(id, sender(), ts, "message " + id);
          if (chance(3)) roots_.push_back(id);
          return m;
        }
      }
    }();
    if (chance(20)) e.json().erase("sender");  // fails to parse
    // Added only after the event is built, so an event can't target itself. Events without a
    // sender are added too, so later ones can refer to an event that failed to parse.
    ids_.push_back(id);
    return e;
  }

  std::mt19937 rng_;
  std::vector<std::string> ids_, roots_;
  int next_ = 0;
  static constexpr const char* kSenders[] = {"@me:x", "@ann:x", "@bob:x"};
  static constexpr const char* kKeys[] = {"👍", "🎉", "x"};
  static constexpr const char* kNames[] = {"Ann", "Bob", "Sam"};
};

// Compares the item pointers themselves and not the fields behind them. A failed ASSERT leaves
// just this function, so the caller has to check for it.
void expect_equal(const std::vector<TimelineItemPtr>& got, const std::vector<TimelineItemPtr>& want,
                  const std::string& where) {
  ASSERT_EQ(got.size(), want.size()) << where;
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << where << " at " << i;
}

void run_focus(TimelineFocus focus, unsigned seed) {
  RandomRoom room(seed);
  TimelineState state(focus, "@me:x");
  std::vector<std::vector<TimelineItemPtr>> subscribers;
  // Syncs move newest forward and paginations move oldest back from the same start, so paginated
  // events are never later than synced ones.
  std::uint64_t newest = 1'700'000'000'000, oldest = newest;
  int txn = 0;
  std::vector<std::string> echoes;
  for (int batch = 0; batch < 250; ++batch) {
    std::string where = "seed " + std::to_string(seed) + " batch " + std::to_string(batch);
    // Joins between batches, after the last diffs were taken. A copy made after this batch's
    // changes would already contain them and get them a second time from the diffs.
    if (subscribers.size() < 6 && room.chance(10)) subscribers.push_back(state.items());
    switch (room.below(8)) {
      case 0:
      case 1:
      case 2: {  // a sync
        // Forgets the timeline's events while the room keeps their ids, so later edits, reactions
        // and redactions can target events that were cleared.
        if (room.chance(25)) state.clear_events();
        std::vector<Event> events;
        for (std::size_t i = 0, n = 1 + room.below(6); i < n; ++i) {
          newest += room.below(4 * 3600'000);
          events.push_back(room.random_event(newest));
          // The remote echo of a local echo.
          if (!echoes.empty() && room.chance(4)) {
            std::size_t k = room.below(echoes.size());
            Event echo = text(room.new_id(), "@me:x", newest, "sent");
            // The transaction id ties this event to the local echo. Erasing it from echoes below
            // means the same transaction comes back at most once.
            echo.json().set("unsigned", Value::object({{"transaction_id", echoes[k]}}));
            events.push_back(std::move(echo));
            echoes.erase(echoes.begin() + static_cast<std::ptrdiff_t>(k));
          }
        }
        state.push_back_events(events);
        break;
      }
      case 3: {  // a back pagination
        std::vector<Event> events;
        for (std::size_t i = 0, n = 1 + room.below(8); i < n; ++i) {
          oldest -= room.below(6 * 3600'000);
          // Times are drawn going back, so inserting at the front leaves the batch oldest first:
          // from 1000, steps of 100 and 50 give 850, 900.
          events.insert(events.begin(), room.random_event(oldest));
        }
        state.push_front_events(events);
        if (room.chance(5)) state.set_start_reached(true);
        break;
      }
      case 4: {  // local echoes
        std::string t = "txn" + std::to_string(txn++);
        Value content = Value::object({{"msgtype", "m.text"}, {"body", "local"}});
        if (!room.roots_.empty() && room.chance(3)) {
          content.set("m.relates_to",
                      Value::object({{"rel_type", "m.thread"}, {"event_id", room.roots_.front()}}));
        }
        // One millisecond after the newest synced event so far; newest itself stays, so a later
        // sync can bring an event with an earlier time than the echo.
        state.add_local_echo({t, "m.room.message", content, newest + 1, std::nullopt, {}});
        echoes.push_back(t);
        if (room.chance(2)) {
          // May pick an older echo as well as the new one, so an echo can go from failed to sent
          // or back.
          std::string some = echoes[room.below(echoes.size())];
          if (room.chance(2)) {
            state.set_local_echo_state(
                some, SendState::failed(Error::make(ErrorKind::Http, "no"), room.chance(2)));
          } else {
            state.set_local_echo_state(some, SendState::sent(room.new_id()));
          }
        }
        if (room.chance(6)) {
          // echoes can't be empty here, as this case has just added one.
          state.remove_local_echo(echoes.front());
          echoes.erase(echoes.begin());
        }
        break;
      }
      case 5: {  // own reactions on the way
        std::string t = "r" + std::to_string(txn++);
        std::string target = room.target();
        state.add_local_reaction(target, "👍", t, newest);
        if (room.chance(2)) state.set_local_reaction_sent(t, room.new_id());
        if (room.chance(3)) state.remove_local_reaction(t);
        // Looks at a newly drawn target and at key "x", which the local reactions above don't use,
        // so a match comes from a reaction event sent by @me:x.
        if (auto own = state.own_reaction(room.target(), "x"); own && own->event_id) {
          state.hide_reaction(*own->event_id);
          if (room.chance(2)) state.show_reaction(*own->event_id);
        }
        break;
      }
      case 6:
        state.set_read_marker(room.target());
        break;
      default: {
        std::map<std::string, Profile> profiles;
        profiles["@" + std::string(room.chance(2) ? "ann" : "bob") + ":x"] =
            Profile{RandomRoom::kNames[room.below(3)], std::nullopt, false};
        state.set_member_profiles(profiles);
        break;
      }
    }
    // Taken once per batch and applied to every subscriber, so that all copies advance by the same
    // diffs before being compared.
    auto diffs = state.take_diffs();
    for (auto& s : subscribers) apply_diffs(s, diffs);
    for (const auto& s : subscribers) {
      expect_equal(s, state.items(), where);
      if (::testing::Test::HasFatalFailure()) return;
    }
    std::set<std::string> ids;
    for (const auto& item : state.items()) {
      // insert() reports false for a duplicate, so two items sharing a unique_id fail even while
      // there are no subscribers.
      ASSERT_TRUE(ids.insert(item->unique_id).second) << where << ": " << item->unique_id;
    }
  }
}

TEST(TimelineProperty, SubscribersThatApplyEveryBatchHoldTheItemsLive) {
  for (unsigned seed = 1; seed <= 25; ++seed) {
    run_focus(TimelineFocus::live(), seed);
    // Stops at the first failing seed; the message names the seed and batch to replay.
    if (HasFatalFailure()) return;
  }
}

TEST(TimelineProperty, SubscribersThatApplyEveryBatchHoldTheItemsInAThread) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    // "$e0" is the first id a run hands out. Nothing makes it a thread root, so some seeds may
    // give the thread few replies or none.
    run_focus(TimelineFocus::thread("$e0"), seed);
    if (HasFatalFailure()) return;
  }
}

TEST(TimelineProperty, SubscribersThatApplyEveryBatchHoldTheItemsAroundAnEvent) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    // "$e3" is the fourth id handed out, so the first batches can run before the focused event has
    // turned up.
    run_focus(TimelineFocus::event("$e3"), seed);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace mxc::ui
