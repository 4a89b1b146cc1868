/*
 * Feeds small batches of hand-made Matrix events to a TimelineState and checks the items it then
 * shows. A test builds a state from a focus and the own user id, pushes events at the back (sync)
 * or at the front (older pages), takes the diffs and reads the items. Later tests cover local
 * echoes, the JSON form of items, day dividers in local time and events decrypted late. The
 * constants and helpers at the top serve the later blocks too, because a reopened unnamed
 * namespace is the same one within a source file.
 */
#include "mxc/ui/timeline_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events.hpp"

namespace mxc::ui {
namespace {

using namespace test_events;

// In milliseconds, like Matrix timestamps: 24 * 3,600,000 = 86,400,000.
constexpr std::uint64_t kDay = 24 * 3600'000;
// 14 November 2023, 22:13:20 UTC. Tests add small offsets to it to order their events; in a time
// zone whose offset is a whole number of quarter hours, no midnight falls within the minute after
// it.
constexpr std::uint64_t kT0 = 1'700'000'000'000;

// The event items of a state, after taking its diffs.
std::vector<const EventItem*> events_of(TimelineState& s) {
  // The pointers borrow from the state and own nothing, so the tests fetch a new list after each
  // change. Virtual items are left out, which makes index 0 the first event even when a day
  // divider stands before it.
  s.take_diffs();
  std::vector<const EventItem*> out;
  for (const auto& i : s.items()) {
    if (const EventItem* e = i->as_event()) out.push_back(e);
  }
  return out;
}

std::string body(const EventItem& e) {
  // A missing body and one that is not a string both give an empty text, so a wrong item fails the
  // comparison instead of dereferencing null.
  const auto* b = e.content().find("body");
  return b && b->as_string() ? *b->as_string() : "";
}

TEST(TimelineState, TheNewestEditOfTheSenderIsShownWhicheverArrivesFirst) {
  TimelineState s(TimelineFocus::live(), "@me:x");
  // The edits come before $m is known, newest first, so the state has to hold them until their
  // target arrives. Bob's has the latest timestamp, kT0 + 3, yet loses because Ann sent the
  // message; of Ann's two, kT0 + 2 beats kT0 + 1.
  std::vector<Event> sync = {edit("$e2", "@ann:x", kT0 + 2, "$m", "second"),
                             edit("$e1", "@ann:x", kT0 + 1, "$m", "first"),
                             edit("$bob", "@bob:x", kT0 + 3, "$m", "not allowed")};
  s.push_back_events(sync);
  std::vector<Event> older = {text("$m", "@ann:x", kT0, "original")};
  s.push_front_events(older);
  auto items = events_of(s);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(body(*items[0]), "second");
  ASSERT_TRUE(items[0]->is_edited());
  // The JSON of the edit is kept apart from that of the message: raw still names $m although the
  // shown text comes from $e2.
  EXPECT_EQ(*items[0]->latest_edit_raw->find("event_id")->as_string(), "$e2");
  EXPECT_EQ(*items[0]->raw->find("event_id")->as_string(), "$m");

  // Redacting the newest edit falls back to the one before it; redacting the message hides all.
  std::vector<Event> r = {redaction("$r1", "@ann:x", kT0 + 4, "$e2")};
  s.push_back_events(r);
  EXPECT_EQ(body(*events_of(s)[0]), "first");
  r = {redaction("$r2", "@ann:x", kT0 + 5, "$m")};
  s.push_back_events(r);
  items = events_of(s);
  // $e1 was not redacted itself, yet it must not bring any text back: the redacted message has
  // empty content and no longer counts as edited.
  EXPECT_EQ(items[0]->kind, ContentKind::Redacted);
  EXPECT_TRUE(items[0]->content().as_object()->empty());
  EXPECT_FALSE(items[0]->is_edited());
}

TEST(TimelineState, ARedactionThatComesBeforeItsEventStillApplies) {
  TimelineState s(TimelineFocus::live(), "@me:x");
  // The target is not loaded yet and the redaction makes no item of its own, so the state has to
  // remember it until the older page brings $old.
  std::vector<Event> sync = {redaction("$r", "@ann:x", kT0 + 9, "$old")};
  s.push_back_events(sync);
  std::vector<Event> older = {text("$old", "@ann:x", kT0, "secret"),
                              text("$keep", "@ann:x", kT0 + 1, "kept")};
  // The page is passed oldest first and keeps that order at the front, so $old becomes item 0 and
  // $keep item 1.
  s.push_front_events(older);
  auto items = events_of(s);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->kind, ContentKind::Redacted);
  EXPECT_EQ(items[1]->kind, ContentKind::Message);
}

TEST(TimelineState, ReactionsAreGroupedByKeyWithOneEntryPerSender) {
  TimelineState s(TimelineFocus::live(), "@me:x");
  // Reactions attach to $m instead of becoming items. Groups stand in the order in which their
  // keys were first used, and Ann's second thumbs-up, $a2, adds nothing: her entry keeps $a1 and
  // the group has two senders, not three.
  std::vector<Event> sync = {
      text("$m", "@ann:x", kT0, "hi"), reaction("$a1", "@ann:x", kT0 + 1, "$m", "👍"),
      reaction("$b1", "@bob:x", kT0 + 2, "$m", "🎉"), reaction("$b2", "@bob:x", kT0 + 3, "$m", "👍"),
      reaction("$a2", "@ann:x", kT0 + 4, "$m", "👍")};
  s.push_back_events(sync);
  auto r = events_of(s)[0]->reactions;
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].key, "👍");
  ASSERT_EQ(r[0].senders.size(), 2u);
  EXPECT_EQ(r[0].senders[0].sender, "@ann:x");
  EXPECT_EQ(r[0].senders[0].event_id, "$a1");
  EXPECT_EQ(r[0].senders[1].sender, "@bob:x");
  EXPECT_EQ(r[1].key, "🎉");

  // An own reaction shows while it is sent, and its remote echo takes its place.
  s.add_local_reaction("$m", "🎉", "t1", kT0 + 5);
  r = events_of(s)[0]->reactions;
  ASSERT_EQ(r[1].senders.size(), 2u);
  EXPECT_TRUE(r[1].senders[1].is_local());
  s.set_local_reaction_sent("t1", "$mine");
  Event echo = reaction("$mine", "@me:x", kT0 + 6, "$m", "🎉");
  // The echo carries the transaction id of the local reaction as well as the event id reported
  // when it was sent, which ties it to the entry already there.
  echo.json().set("unsigned", Value::object({{"transaction_id", "t1"}}));
  std::vector<Event> more = {echo, redaction("$rb", "@bob:x", kT0 + 7, "$b1")};
  s.push_back_events(more);
  r = events_of(s)[0]->reactions;
  // One batch makes two changes: Bob's $b1 is redacted and the echo replaces the local entry, so 2
  // - 1 = 1 sender is left. An echo added beside the local entry would give 2.
  ASSERT_EQ(r[1].senders.size(), 1u);
  EXPECT_EQ(r[1].senders[0].event_id, "$mine");
  EXPECT_EQ(s.own_reaction("$m", "🎉")->event_id, "$mine");
}

TEST(TimelineState, TheLiveTimelineHidesThreadRepliesAndSummarisesThemOnTheRoot) {
  // Two of the four events are replies in the thread of $root. The same list goes to a live state
  // and to a thread state, so that the two views can be compared.
  std::vector<Event> sync = {text("$root", "@ann:x", kT0, "topic"),
                             thread_reply("$t1", "@bob:x", kT0 + 1, "$root", "one"),
                             text("$main", "@ann:x", kT0 + 2, "main"),
                             thread_reply("$t2", "@ann:x", kT0 + 3, "$root", "two")};
  TimelineState live(TimelineFocus::live(), "@me:x");
  live.push_back_events(sync);
  auto items = events_of(live);
  // $root and $main are shown. The hidden replies $t1 and $t2 still count on the root, and the
  // later one is its latest event.
  ASSERT_EQ(items.size(), 2u);
  ASSERT_TRUE(items[0]->thread_summary);
  EXPECT_EQ(items[0]->thread_summary->reply_count, 2u);
  EXPECT_EQ(items[0]->thread_summary->latest_event->event_id, "$t2");
  EXPECT_FALSE(items[1]->thread_summary);

  TimelineState thread(TimelineFocus::thread("$root"), "@me:x");
  thread.push_back_events(sync);
  items = events_of(thread);
  // The root and its two replies; $main is not part of the thread and stays out.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1]->thread_root, "$root");
  EXPECT_FALSE(items[1]->in_reply_to);  // the fallback reply is no reply

  // A root that comes with the server's summary counts from it, plus what syncs after it.
  TimelineState paged(TimelineFocus::live(), "@me:x");
  Event root = text("$root", "@ann:x", kT0, "topic");
  root.json().set(
      "unsigned",
      Value::object(
          {{"m.relations",
            Value::object({{"m.thread",
                            Value::object({{"count", 5}, {"latest_event", sync[3].json()}})}})}}));
  std::vector<Event> page = {root};
  paged.push_front_events(page);
  // No reply was pushed to this state, so the 5 can come from the server's count alone. $t3 then
  // makes it 5 + 1 = 6 and takes over from $t2 as the latest event.
  EXPECT_EQ(events_of(paged)[0]->thread_summary->reply_count, 5u);
  std::vector<Event> next = {thread_reply("$t3", "@bob:x", kT0 + 9, "$root", "three")};
  paged.push_back_events(next);
  EXPECT_EQ(events_of(paged)[0]->thread_summary->reply_count, 6u);
  EXPECT_EQ(events_of(paged)[0]->thread_summary->latest_event->event_id, "$t3");
}

TEST(TimelineState, ALocalEchoKeepsItsUniqueIdWhenItsRemoteEchoComes) {
  TimelineState s(TimelineFocus::live(), "@me:x");
  std::vector<Event> sync = {text("$a", "@ann:x", kT0, "hi")};
  s.push_back_events(sync);
  SendHandle handle;
  // The values are the transaction id, the event type, the content, the timestamp, the send handle
  // and the send state, which is left at its default here.
  s.add_local_echo({"txn1",
                    "m.room.message",
                    Value::object({{"msgtype", "m.text"}, {"body", "mine"}}),
                    kT0 + 1,
                    handle,
                    {}});
  s.add_local_echo({"txn2",
                    "m.room.message",
                    Value::object({{"msgtype", "m.text"},
                                   {"body", "in thread"},
                                   {"m.relates_to", Value::object({{"rel_type", "m.thread"},
                                                                   {"event_id", "$a"}})}}),
                    kT0 + 2,
                    std::nullopt,
                    {}});
  auto items = events_of(s);
  ASSERT_EQ(items.size(), 2u);  // the thread echo shows in the thread only
  ASSERT_TRUE(items[1]->is_local_echo());
  EXPECT_EQ(items[1]->send_handle, handle);
  s.replace_local_echo_content("txn1", Value::object({{"msgtype", "m.text"}, {"body", "edited"}}));
  EXPECT_EQ(body(*events_of(s)[1]), "edited");
  // Kept for comparison after each step: the item turns from an echo into a sent one and then into
  // the remote event, and must stay the same item for whoever tracks it by this id.
  std::string uid = s.items().back()->unique_id;
  // The echo has no event id until its send is reported, so the latest id is still that of $a.
  EXPECT_EQ(s.latest_event_id(), "$a");

  s.set_local_echo_state("txn1", SendState::sent("$mine"));
  // Called for its take_diffs() alone; the returned list is not needed.
  events_of(s);
  EXPECT_EQ(s.latest_event_id(), "$mine");
  EXPECT_EQ(s.find_item("$mine")->unique_id, uid);

  Event remote = text("$mine", "@me:x", kT0 + 3, "mine");
  // The transaction id marks this event as the return of txn1. It takes the echo's place, so there
  // are still two items, not three.
  remote.json().set("unsigned", Value::object({{"transaction_id", "txn1"}}));
  std::vector<Event> echo = {remote};
  s.push_back_events(echo);
  items = events_of(s);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[1]->is_local_echo());
  EXPECT_EQ(items[1]->transaction_id, "txn1");
  EXPECT_EQ(s.items().back()->unique_id, uid);
  // A late echo of a transaction that already came back is not shown again.
  s.add_local_echo({"txn1", "m.room.message", Value::empty_object(), kT0 + 4, std::nullopt, {}});
  EXPECT_EQ(events_of(s).size(), 2u);
}

TEST(TimelineState, MemberEventsTellTheirKindOfChange) {
  // self tells whether the sender changes their own membership. The same step reads differently by
  // it: from join to leave is Left for oneself and Kicked when done to another.
  struct Case {
    const char* prev;
    const char* cur;
    bool self;
    MembershipChange want;
  };
  // A null prev means no earlier membership is given. The earlier value matters as well: a ban
  // after join is KickedAndBanned, after leave just Banned. The last two rows cover input outside
  // the normal steps: a banned user who joins gives Error, an unknown membership word
  // NotImplemented.
  const Case cases[] = {
      {nullptr, "join", true, MembershipChange::Joined},
      {"invite", "join", true, MembershipChange::InvitationAccepted},
      {"join", "leave", true, MembershipChange::Left},
      {"join", "leave", false, MembershipChange::Kicked},
      {"join", "ban", false, MembershipChange::KickedAndBanned},
      {"leave", "ban", false, MembershipChange::Banned},
      {"ban", "leave", false, MembershipChange::Unbanned},
      {"leave", "invite", false, MembershipChange::Invited},
      {"invite", "leave", true, MembershipChange::InvitationRejected},
      {"invite", "leave", false, MembershipChange::InvitationRevoked},
      {"leave", "knock", true, MembershipChange::Knocked},
      {"knock", "invite", false, MembershipChange::KnockAccepted},
      {"knock", "leave", true, MembershipChange::KnockRetracted},
      {"knock", "leave", false, MembershipChange::KnockDenied},
      {"ban", "join", true, MembershipChange::Error},
      {"join", "frobnicate", true, MembershipChange::NotImplemented},
  };
  int n = 0;
  for (const auto& c : cases) {
    TimelineState s(TimelineFocus::live(), "@me:x");
    std::string target = c.self ? "@ann:x" : "@bob:x";
    std::optional<std::string> prev;
    // A null pointer must not reach the std::string constructor, so the optional stays empty for
    // that row.
    if (c.prev) prev = c.prev;
    std::vector<Event> e = {member("$m" + std::to_string(n++), "@ann:x", kT0, target, c.cur, prev)};
    s.push_back_events(e);
    auto items = events_of(s);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->kind, ContentKind::MembershipChange) << c.cur;
    EXPECT_EQ(items[0]->membership_change, c.want) << (c.prev ? c.prev : "-") << " -> " << c.cur;
  }
  TimelineState s(TimelineFocus::live(), "@me:x");
  // Membership is join before and after, which leaves the name as the change to report. The new
  // name, Ann, is passed before the old one, Anna, and the sender's profile already shows the new
  // one.
  std::vector<Event> rename = {
      member("$n", "@ann:x", kT0, "@ann:x", "join", "join", "Ann", "Anna")};
  s.push_back_events(rename);
  auto items = events_of(s);
  EXPECT_EQ(items[0]->kind, ContentKind::ProfileChange);
  EXPECT_TRUE(items[0]->profile_change->display_name_changed);
  EXPECT_EQ(items[0]->profile_change->old_display_name, "Anna");
  EXPECT_EQ(items[0]->sender_profile->display_name, "Ann");
}

TEST(TimelineState, SendersWithTheSameDisplayNameAreAmbiguousUntilOneRenames) {
  TimelineState s(TimelineFocus::live(), "@me:x");
  // The names come from the member profiles, not from events; two members called Sam make each
  // other ambiguous.
  s.set_member_profiles(
      {{"@ann:x", Profile{"Sam", {}, false}}, {"@bob:x", Profile{"Sam", {}, false}}});
  std::vector<Event> sync = {text("$1", "@ann:x", kT0, "a"), text("$2", "@bob:x", kT0 + 1, "b")};
  s.push_back_events(sync);
  auto items = events_of(s);
  EXPECT_TRUE(items[0]->sender_profile->display_name_ambiguous);
  EXPECT_TRUE(items[1]->sender_profile->display_name_ambiguous);
  std::vector<Event> rename = {
      member("$3", "@bob:x", kT0 + 2, "@bob:x", "join", "join", "Bob", "Sam")};
  s.push_back_events(rename);
  items = events_of(s);
  // The rename reaches items already in the list: Ann's message loses its ambiguity though nothing
  // of hers changed, and Bob's earlier message now carries his new name.
  EXPECT_FALSE(items[0]->sender_profile->display_name_ambiguous);
  EXPECT_EQ(items[1]->sender_profile->display_name, "Bob");
}

TEST(TimelineState, VirtualItemsMarkDaysTheReadMarkerAndTheStart) {
  TimelineState s(TimelineFocus::live(), "@me:x");
  // $2 falls on the same day as $1, a minute later, and $3 comes two days after $1.
  std::vector<Event> sync = {text("$1", "@ann:x", kT0, "a"),
                             text("$2", "@ann:x", kT0 + 60'000, "b"),
                             text("$3", "@ann:x", kT0 + 2 * kDay, "c")};
  s.push_back_events(sync);
  s.set_read_marker("$2");
  s.set_start_reached(true);
  s.take_diffs();
  std::vector<std::string> shape;
  for (const auto& i : s.items()) {
    if (const VirtualItem* v = i->as_virtual()) {
      shape.push_back(v->kind == VirtualItemKind::DayDivider   ? "day"
                      : v->kind == VirtualItemKind::ReadMarker ? "marker"
                                                               : "start");
    } else {
      // event_id can be dereferenced because this state holds no local echo, which may have none.
      shape.push_back(*i->as_event()->event_id);
    }
  }
  // The marker follows the last read event, $2, and comes before the divider of the next day
  // shown. The gap of two days gives one divider, with none for the empty day between.
  EXPECT_EQ(shape, (std::vector<std::string>{"start", "day", "$1", "$2", "marker", "day", "$3"}));
  // A marker on the newest event is not shown.
  s.set_read_marker("$3");
  s.take_diffs();
  for (const auto& i : s.items()) {
    EXPECT_FALSE(i->as_virtual() && i->as_virtual()->kind == VirtualItemKind::ReadMarker);
  }
}

TEST(TimelineState, BadEventsCostOnlyThemselves) {
  TimelineState s(TimelineFocus::live(), "@me:x");
  Event no_sender = text("$1", "@ann:x", kT0, "a");
  no_sender.json().erase("sender");
  Event no_body =
      event("$2", "m.room.message", "@ann:x", kT0, Value::object({{"msgtype", "m.text"}}));
  // Matrix event ids begin with a dollar sign, and this one does not.
  Event no_id = text("not-an-id", "@ann:x", kT0, "dropped");
  Event call = event("$4", "m.call.invite", "@ann:x", kT0, Value::empty_object());
  std::vector<Event> sync = {no_sender,
                             no_body,
                             no_id,
                             call,
                             text("$5", "@ann:x", kT0, "fine"),
                             text("$5", "@ann:x", kT0, "duplicate")};
  s.push_back_events(sync);
  auto items = events_of(s);
  // Six events go in and three items come out. The first two could not be parsed but keep a place
  // in the list; of the two events with the id $5, the first to arrive is kept.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->kind, ContentKind::FailedToParse);
  EXPECT_EQ(items[1]->kind, ContentKind::FailedToParse);
  EXPECT_EQ(body(*items[2]), "fine");
}

TEST(TimelineState, AnEventFocusShowsItsTargetAndAThreadFocusOnlyItsThread) {
  std::vector<Event> around = {text("$a", "@ann:x", kT0, "a"),
                               thread_reply("$t", "@ann:x", kT0 + 1, "$a", "in thread"),
                               text("$b", "@ann:x", kT0 + 2, "b")};
  TimelineState on_reply(TimelineFocus::event("$t"), "@me:x");
  on_reply.push_back_events(around);
  // Unlike the live focus, an event focus shows the thread reply among the main messages;
  // otherwise its own target would be hidden.
  EXPECT_EQ(events_of(on_reply).size(), 3u);
  TimelineState in_thread(TimelineFocus::event("$t", "$a"), "@me:x");
  in_thread.push_back_events(around);
  // Naming the root $a as well narrows the view to that thread: $a and $t stay, $b goes.
  EXPECT_EQ(events_of(in_thread).size(), 2u);
}

}  // namespace
}  // namespace mxc::ui

namespace mxc::ui {
namespace {

TEST(TimelineItemJson, ItemsReadBackAsJsonWithTheirFacts) {
  TimelineState s(TimelineFocus::live(), "@me:x");
  std::vector<Event> sync = {test_events::text("$m", "@ann:x", kT0, "hi \"there\""),
                             test_events::reaction("$r", "@me:x", kT0 + 1, "$m", "👍"),
                             test_events::edit("$e", "@ann:x", kT0 + 2, "$m", "hello")};
  s.push_back_events(sync);
  s.add_local_echo({"t1", "m.room.message",
                    Value::object({{"msgtype", "m.text"}, {"body", "mine"}}), kT0 + 3, std::nullopt,
                    SendState::failed(Error::make(ErrorKind::Http, "refused"), false)});
  s.take_diffs();
  std::string out = "[";
  for (const auto& i : s.items()) {
    // out starts as a lone bracket of length 1, so the first item gets no comma before it.
    if (out.size() > 1) out += ',';
    write_item_json(out, *i);
  }
  out += ']';
  // Parsing the whole list back checks the quoting and nesting of everything write_item_json
  // appended; the text is printed if that fails.
  auto parsed = base::json::parse(out);
  ASSERT_TRUE(parsed) << out;
  const auto& items = *parsed->as_array();
  ASSERT_EQ(items.size(), 3u);  // a day divider, the message, the echo
  EXPECT_EQ(*items[0].find("virtual")->as_string(), "day_divider");
  const Value& msg = items[1];
  EXPECT_EQ(*msg.find("content_kind")->as_string(), "message");
  // The text of the edit, not the original one with the quotes.
  EXPECT_EQ(*msg.find("content")->find("body")->as_string(), "hello");
  EXPECT_TRUE(*msg.find("edited")->as_bool());
  EXPECT_EQ(*(*msg.find("reactions")->as_array())[0].find("key")->as_string(), "👍");
  const Value& echo = items[2];
  EXPECT_EQ(*echo.find("send_state")->find("state")->as_string(), "failed");
  // The star matters: without it, a false that is present would count as true. The value is the
  // false given to SendState::failed above.
  EXPECT_FALSE(*echo.find("send_state")->find("recoverable")->as_bool());
}

}  // namespace
}  // namespace mxc::ui

namespace mxc::ui {
namespace {

// Days are the user's local calendar days, also on the day the clocks go forward.
TEST(TimelineDays, DayDividersFollowLocalDaysAcrossAClockChange) {
  // The zone is set for the whole process, and tzset() makes the C library read the new value
  // before any local day is worked out.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  TimelineState s(TimelineFocus::live(), "@me:x");
  // In Berlin this 31 March jumps from 02:00 to 03:00 and has 23 hours. Days counted in UTC would
  // put the first two events together on 30 March (22:50 and 23:10), and a fixed offset of one
  // hour would leave the last event at 23:05 on 31 March, without its April divider.
  const std::uint64_t times[] = {1711839000000,   // 30 March, 23:50
                                 1711840200000,   // 31 March, 00:10
                                 1711846740000,   // 01:59, before the change
                                 1711846860000,   // 03:01, after it
                                 1711922100000,   // 23:55
                                 1711922700000};  // 1 April, 00:05
  std::vector<Event> sync;
  for (std::size_t i = 0; i < std::size(times); ++i) {
    sync.push_back(test_events::text("$" + std::to_string(i), "@ann:x", times[i], "m"));
  }
  s.push_back_events(sync);
  s.take_diffs();
  std::vector<std::string> shape;
  // A divider's unique id holds its local date, so comparing ids checks both where a day begins
  // and which day it is.
  for (const auto& i : s.items()) shape.push_back(i->is_virtual() ? i->unique_id : "e");
  EXPECT_EQ(shape, (std::vector<std::string>{"day-20240330", "e", "day-20240331", "e", "e", "e",
                                             "e", "day-20240401", "e"}));
}

TEST(TimelineState, AnEventDecryptedLateTakesTheEncryptedItemsPlace) {
  TimelineState s(TimelineFocus::live(), "@me:x");
  auto encrypted = [](const std::string& id, std::uint64_t ts, Value relates_to) {
    Value content = Value::object(
        {{"algorithm", "m.megolm.v1.aes-sha2"}, {"ciphertext", "AwgA"}, {"session_id", "s1"}});
    // The relation stands beside the ciphertext in the clear, so a thread reply can be recognised
    // before it is decrypted. A null value means no relation.
    if (!relates_to.is_null()) content.set("m.relates_to", std::move(relates_to));
    return event(id, "m.room.encrypted", "@ann:x", ts, std::move(content));
  };
  std::vector<Event> sync = {
      text("$root", "@ann:x", kT0, "root"), encrypted("$a", kT0 + 1, Value()),
      encrypted("$reply", kT0 + 2,
                Value::object({{"rel_type", "m.thread"}, {"event_id", "$root"}})),
      encrypted("$gone", kT0 + 3, Value())};
  s.push_back_events(sync);
  std::vector<Event> later = {redaction("$r", "@ann:x", kT0 + 4, "$gone")};
  s.push_back_events(later);
  auto items = events_of(s);
  // Four messages give three items: $reply is kept off the live list by its readable relation,
  // while $gone stays as a redacted item.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1]->kind, ContentKind::UnableToDecrypt);
  auto unique_id_of = [&](const std::string& event_id) {
    for (const auto& i : s.items()) {
      if (i->as_event() && i->as_event()->event_id == event_id) return i->unique_id;
    }
    return std::string();
  };
  const std::string unique_id = unique_id_of("$a");
  // The lookup returns an empty string when it finds nothing; without this check the comparison
  // further down could pass on two empty strings.
  ASSERT_FALSE(unique_id.empty());

  // True means that a held encrypted event was replaced, whether it is visible or not: $reply is
  // hidden and $gone is redacted, and both count. $root was not encrypted and $unknown is not
  // held, so both are refused.
  EXPECT_TRUE(s.replace_encrypted_event(text("$a", "@ann:x", kT0 + 1, "readable now")));
  EXPECT_TRUE(s.replace_encrypted_event(thread_reply("$reply", "@ann:x", kT0 + 2, "$root", "r")));
  EXPECT_TRUE(s.replace_encrypted_event(text("$gone", "@ann:x", kT0 + 3, "redacted before")));
  EXPECT_FALSE(s.replace_encrypted_event(text("$root", "@ann:x", kT0, "not encrypted")));
  EXPECT_FALSE(s.replace_encrypted_event(text("$unknown", "@ann:x", kT0, "not held")));
  // events_of() already took the earlier diffs, so this batch holds just what the replacements
  // changed. With Set alone, nothing is removed or inserted and the items keep their positions.
  auto diffs = s.take_diffs();
  ASSERT_FALSE(diffs.empty());
  for (const auto& d : diffs) EXPECT_EQ(d.kind, DiffKind::Set);
  items = events_of(s);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(body(*items[0]), "root");
  ASSERT_TRUE(items[0]->thread_summary);
  // The reply came once encrypted and once readable, and must count once.
  EXPECT_EQ(items[0]->thread_summary->reply_count, 1u);
  EXPECT_EQ(unique_id_of("$a"), unique_id);
  EXPECT_EQ(items[1]->kind, ContentKind::Message);
  EXPECT_EQ(body(*items[1]), "readable now");
  EXPECT_EQ(items[2]->kind, ContentKind::Redacted) << "the redaction still holds";
  // $a is readable by now, so there is no encrypted event left to replace.
  EXPECT_FALSE(s.replace_encrypted_event(text("$a", "@ann:x", kT0 + 1, "twice")));
}

}  // namespace
}  // namespace mxc::ui
