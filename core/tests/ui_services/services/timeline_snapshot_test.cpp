/*
 * Checks, on timeline items built by hand and without a homeserver, how a snapshot drops doubled
 * entries and how local echoes are tracked around a send. The first test compares the surviving
 * bodies as one string. The echo tests build items with a send handle or an event id and pass them
 * to the functions that collect retry flags, prune kept content and look up item ids. Maps handed
 * to two calls in a row show what carries over between snapshots, and a clock that does not really
 * wait makes the polling countable.
 */
#include "matrix_core/ui_services/timeline_snapshot.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "base/runtime/clock.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"

#include "matrix_core/dto/timeline.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace matrix_core::ui_services {
namespace {

using Entry = SnapshotEntry<TimelineItemDto>;

// The id is copied into the message first and moved into the entry last, so both hold the same
// value; moving it earlier could leave one of them without it.
Entry entry(std::string item_id, std::optional<std::string> event_id,
            std::optional<std::string> txn, bool local, std::string body) {
  TimelineMessage m;
  m.item_id = item_id;
  m.body = std::move(body);
  return Entry{timeline_item::Message{std::move(m)}, std::move(item_id), std::move(event_id),
               std::move(txn), local};
}

// Joins the bodies with commas, so content, order and number of the survivors are compared at
// once. std::get throws for a variant other than Message, which is fine here because entry()
// builds nothing else.
std::string bodies(const std::vector<TimelineItemDto>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ",") + std::get<timeline_item::Message>(i).message.body;
  return out;
}

TEST(SnapshotDeduplicationTest, RemoteCopiesWinAndSurvivorsKeepTheFirstPosition) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({"no doubles",
                   {entry("a", "$a", {}, false, "A"), entry("b", "$b", {}, false, "B")},
                   "A,B"});
  cases.push_back({"sent echo then its remote event: the remote one at the echo's place",
                   {entry("e", "$x", "t1", true, "echo"), entry("m", "$m", {}, false, "M"),
                    entry("r", "$x", {}, false, "remote")},
                   "remote,M"});
  cases.push_back({"remote then echo of the same event: the remote stays",
                   {entry("r", "$x", {}, false, "remote"), entry("e", "$x", "t1", true, "echo")},
                   "remote"});
  cases.push_back({"two remote items of one event: the first stays",
                   {entry("r1", "$x", {}, false, "first"), entry("r2", "$x", {}, false, "second")},
                   "first"});
  cases.push_back({"same item id, same locality: the later content at the earlier place",
                   {entry("a", "$a", {}, false, "old"), entry("b", "$b", {}, false, "B"),
                    entry("a", "$a", {}, false, "new")},
                   "new,B"});
  // The local copy has no event id, so the shared item id is what links the two, and coming later
  // does not help it against the remote copy.
  cases.push_back({"same item id, a local copy after a remote one: the remote stays",
                   {entry("a", "$a", {}, false, "remote"), entry("a", {}, "t", true, "local")},
                   "remote"});
  cases.push_back({"two echoes of one transaction: the later stays",
                   {entry("e1", {}, "t", true, "first"), entry("e2", {}, "t", true, "second")},
                   "second"});
  cases.push_back({"three copies of one item: the last at the first place",
                   {entry("a", "$a", {}, false, "old"), entry("b", "$b", {}, false, "B"),
                    entry("a", "$a", {}, false, "mid"), entry("a", "$a", {}, false, "new")},
                   "new,B"});
  // echo1 and echo2 share item id e, echo3 joins them through transaction t, and the remote item
  // through $x. The place of echo1 has to pass along the whole chain, or M would come out first.
  cases.push_back({"one echo doubled by item, then by transaction, then by its remote event",
                   {entry("e", "$x", "t", true, "echo1"), entry("e", "$x", "t", true, "echo2"),
                    entry("f", "$x", "t", true, "echo3"), entry("m", "$m", {}, false, "M"),
                    entry("r", "$x", {}, false, "remote")},
                   "remote,M"});
  // Both event ids are absent. Taking two absent ids as equal would merge unrelated messages and
  // leave one body instead of two.
  cases.push_back({"echoes not yet sent are never compared by event",
                   {entry("e1", {}, "t1", true, "one"), entry("e2", {}, "t2", true, "two")},
                   "one,two"});
  for (auto& c : cases) {
    EXPECT_EQ(bodies(deduplicate_snapshot_entries("!r:x", std::move(c.entries))), c.expected)
        << c.name;
  }
}

mxc::ui::TimelineItemPtr echo(const std::string& unique_id, const mxc::SendHandle& handle,
                              mxc::ui::SendState state) {
  mxc::ui::EventItem e;
  e.transaction_id = handle.transaction_id();
  e.send_handle = handle;
  e.send_state = std::move(state);
  return std::make_shared<const mxc::ui::TimelineItem>(mxc::ui::TimelineItem{unique_id, e});
}
// Carries an event id but no handle, and no send state is set. The unique id for $r is u$r, which
// matches none of the echo names used below.
mxc::ui::TimelineItemPtr remote(const std::string& event_id) {
  mxc::ui::EventItem e;
  e.event_id = event_id;
  return std::make_shared<const mxc::ui::TimelineItem>(mxc::ui::TimelineItem{"u" + event_id, e});
}

TEST(LocalEchoBookkeepingTest, RetryFlagsNeedARecoverableOrParkedFailureAndAHandle) {
  mxc::SendHandle handle;  // no transaction: every echo below shares it, which is enough here
  // The parked and the refused failure are both built as not recoverable, so the message text is
  // what separates them.
  auto failure = [](bool recoverable, std::string message) {
    return mxc::ui::SendState::failed(mxc::Error::make(mxc::ErrorKind::Http, std::move(message)),
                                      recoverable);
  };
  std::vector<mxc::ui::TimelineItemPtr> items{
      echo("recoverable", handle, failure(true, "rate limited")),
      echo("parked", handle, failure(false, "held: tamsi-manual-retry: rate limited")),
      echo("refused", handle, failure(false, "forbidden")),
      echo("sending", handle, mxc::ui::SendState::not_sent_yet()),
      echo("sent", handle, mxc::ui::SendState::sent("$s")), remote("$r")};
  auto handles = make_shared_locked<std::unordered_map<std::string, mxc::SendHandle>>();
  auto retryable = make_shared_locked<std::unordered_map<std::string, bool>>();
  auto flags = update_retryable_timeline_items(handles, retryable, items);
  EXPECT_EQ(flags, (std::unordered_map<std::string, bool>{{"recoverable", true}, {"parked", true}}));
  // The sending and sent echoes have a handle too, yet none is kept for them; a failure that can
  // be retried is needed as well.
  EXPECT_EQ(handles->with([](auto& m) { return m.size(); }), 2u);
  EXPECT_EQ(retryable->with([](auto& m) { return m.size(); }), 2u);
  // Nothing is forgotten by a later snapshot without failures.
  update_retryable_timeline_items(handles, retryable, {remote("$r")});
  EXPECT_EQ(retryable->with([](auto& m) { return m.size(); }), 2u);
}

TEST(LocalEchoBookkeepingTest, ContentsAreKeptWhileTheirEchoOrItsFallbackIdIsShown) {
  mxc::SendHandle handle;
  auto contents = make_shared_locked<std::unordered_map<std::string, base::json::Value>>();
  contents->with([&](auto& m) {
    m.emplace(fallback_local_echo_item_id(handle), base::json::Value("fallback"));
    m.emplace("gone", base::json::Value("gone"));
    m.emplace("shown", base::json::Value("shown"));
  });
  prune_local_echo_content(contents, {remote("$r")});
  EXPECT_EQ(contents->with([](auto& m) { return m.size(); }), 3u)
      << "a list without any echo prunes nothing";
  std::vector<mxc::ui::TimelineItemPtr> items{
      echo("shown", handle, mxc::ui::SendState::not_sent_yet())};
  prune_local_echo_content(contents, items);
  // The entry "shown" stays through its unique id and the fallback key through the handle of that
  // same echo; "gone" matches neither, so three become two.
  EXPECT_EQ(contents->with([](auto& m) { return m.size(); }), 2u);
  EXPECT_FALSE(contents->with([](auto& m) { return m.contains("gone"); }));
  EXPECT_EQ(find_local_echo_item_id_in_items(items, handle), "shown");
  EXPECT_EQ(find_local_echo_item_id_in_items({remote("$r")}, handle), std::nullopt);
}

// A clock whose waits end at once and are counted, with the length each asked for.
class CountingClock final : public base::Clock {
 public:
  WallTime wall_now() const override { return WallTime{}; }
  MonotonicTime monotonic_now() const override { return MonotonicTime{}; }
  // With now fixed at zero, the deadline minus zero is the length asked for: a deadline 20 ms
  // ahead is stored as 20. A clock that moved would add the elapsed time to it.
  base::Task<void> sleep_until(MonotonicTime deadline) override {
    waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - MonotonicTime{}));
    co_return;
  }
  std::vector<std::chrono::milliseconds> waits;
};

TEST(LocalEchoBookkeepingTest, TheSendsEchoIsLookedForFiveTimesAndOnlyAsALocalEcho) {
  mxc::SendHandle handle;
  mxc::ui::EventItem came_back;  // the server's copy in the echo's place
  // Same transaction and handle as the echo, but with an event id. A lookup by handle alone would
  // accept it and return "mine" after one read, where five reads and the fallback id are expected.
  came_back.event_id = "$mine";
  came_back.transaction_id = handle.transaction_id();
  came_back.send_handle = handle;
  using Items = std::vector<mxc::ui::TimelineItemPtr>;
  struct Case {
    const char* name;
    Items items;
    std::string id;
    int reads;
    std::size_t waits;
  };
  // A read that finds nothing is followed by a wait, the fifth included, so a miss costs 5 reads
  // and 5 waits of 20 ms, 100 ms on a real clock. A hit at the first read costs no wait.
  const Case cases[] = {
      {"the echo at the first read",
       {remote("$r"), echo("mine", handle, mxc::ui::SendState::not_sent_yet())},
       "mine",
       1,
       0},
      {"an echo that never shows", {remote("$r")}, fallback_local_echo_item_id(handle), 5, 5},
      {"the server's copy already in its place",
       {std::make_shared<const mxc::ui::TimelineItem>(mxc::ui::TimelineItem{"mine", came_back})},
       fallback_local_echo_item_id(handle), 5, 5},
  };
  base::Runtime rt;
  for (const Case& c : cases) {
    CountingClock clock;
    int reads = 0;
    auto read = [&] {
      ++reads;
      return std::make_shared<const Items>(c.items);
    };
    auto id = base::testing::block_on(rt, find_local_echo_item_id_after_send(read, handle, clock));
    EXPECT_EQ(id, c.id) << c.name;
    EXPECT_EQ(reads, c.reads) << c.name;
    EXPECT_EQ(clock.waits.size(), c.waits) << c.name;
    for (auto w : clock.waits) EXPECT_EQ(w.count(), 20) << c.name;
  }
}

TEST(LocalEchoBookkeepingTest, ASentEchoIsFoundAsTheRemoteEventItsTransactionBecame) {
  auto sent_copy = [](std::string unique_id, std::optional<std::string> txn) {
    mxc::ui::EventItem e;
    e.event_id = "$" + unique_id;
    e.transaction_id = std::move(txn);
    return std::make_shared<const mxc::ui::TimelineItem>(mxc::ui::TimelineItem{unique_id, e});
  };
  // The older item also has a transaction and comes first, so stopping at the first item with any
  // transaction would give the wrong id.
  std::vector<mxc::ui::TimelineItemPtr> items{sent_copy("older", "txn-0"),
                                              sent_copy("mine", "txn-1"), remote("$r")};
  EXPECT_EQ(find_sent_item_id_in_items(items, "txn-1"), "mine");
  EXPECT_EQ(find_sent_item_id_in_items({sent_copy("other", "txn-2"), remote("$r")}, "txn-1"),
            std::nullopt);
  // An absent transaction must not equal an empty one, or an item without a transaction would be
  // taken for the sent message.
  EXPECT_EQ(find_sent_item_id_in_items({sent_copy("none", std::nullopt)}, ""), std::nullopt);
  // A local echo, even one already sent, is not the server's copy.
  mxc::ui::EventItem local;
  local.transaction_id = "txn-1";
  local.send_state = mxc::ui::SendState::sent("$mine");
  auto local_item =
      std::make_shared<const mxc::ui::TimelineItem>(mxc::ui::TimelineItem{"echo", local});
  EXPECT_EQ(find_sent_item_id_in_items({local_item}, "txn-1"), std::nullopt);
}

TEST(LocalEchoBookkeepingTest, AgentAcknowledgementsHideOnlyTheAgentsEyes) {
  const std::string eyes = "\xF0\x9F\x91\x80";
  // The first reaction has two senders and drops from 2 to 1; the second is by the agent alone but
  // under another key, so it stays.
  std::vector<TimelineReaction> reactions{
      {eyes, 2, {"@agent:x", "@human:x"}, false},
      {"👍", 1, {"@agent:x"}, false},
  };
  remove_agent_acknowledgement_reactions(reactions, {"@agent:x"});
  ASSERT_EQ(reactions.size(), 2u);
  EXPECT_EQ(reactions[0].sender_ids, (std::vector<std::string>{"@human:x"}));
  EXPECT_EQ(reactions[0].count, 1u);
  EXPECT_EQ(reactions[1].count, 1u) << "other keys keep their senders";
  // Taking away the one sender would leave a count of 0, so the whole reaction has to go.
  std::vector<TimelineReaction> only_agent{{eyes, 1, {"@agent:x"}, false}};
  remove_agent_acknowledgement_reactions(only_agent, {"@agent:x"});
  EXPECT_TRUE(only_agent.empty());
}

}  // namespace
}  // namespace matrix_core::ui_services
