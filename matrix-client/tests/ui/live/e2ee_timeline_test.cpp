// Timelines and the thread list of an encrypted room read events from the server (/context,
// /messages through the event cache's gaps, /threads) and show them decrypted; one whose key comes
// later opens when it comes.
#include <gtest/gtest.h>

#include <map>

#include "mxc/client/client.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/store/event_cache.hpp"
#include "mxc/ui/thread_list.hpp"
#include "mxc/ui/timeline.hpp"
#include "mxc/ui/timeline_item.hpp"
#include "two_users.hpp"

namespace mxc::ui {
namespace {

using base::json::Value;

using Shown = std::pair<std::string, std::string>;

// An event's type and body.
Shown shown(const Value* event) {
  const Value* type = event ? event->find("type") : nullptr;
  const Value* content = event ? event->find("content") : nullptr;
  const Value* text = content ? content->find("body") : nullptr;
  return {type && type->as_string() ? type->as_string()->str() : "",
          text && text->as_string() ? text->as_string()->str() : ""};
}

class EncryptedTimeline : public fixtures::TwoUsersInARoom {
 protected:
  // Alice's encrypted room, Bob joined, both synced once.
  void use_encrypted_room() {
    Value create = Value::object(
        {{"name", "Secret"},
         {"initial_state",
          Value::array({Value::object(
              {{"type", "m.room.encryption"},
               {"state_key", ""},
               {"content", Value::object({{"algorithm", "m.megolm.v1.aes-sha2"}})}})})}});
    auto room = run(alice_->create_room(create));
    ASSERT_TRUE(room) << room.error().full_message();
    room_ = *room;
    ASSERT_TRUE(
        run(alice_->invite_user(testkit::room_id(room_), testkit::user_id(*bob_->user_id()))));
    sync(bob_);
    ASSERT_TRUE(run(bob_->join_room(room_)));
    sync(alice_);
    sync(bob_);
  }
  std::string send_encrypted(const std::string& text, const std::string& thread_root = "") {
    Value content = Value::object({{"msgtype", "m.text"}, {"body", text}});
    if (!thread_root.empty()) {
      content.set("m.relates_to",
                  Value::object({{"rel_type", "m.thread"}, {"event_id", thread_root}}));
    }
    auto enc = run(alice_->encrypt_room_event(testkit::room_id(room_), "m.room.message",
                                              std::move(content)));
    EXPECT_TRUE(enc) << enc.error().full_message();
    if (!enc) return "";
    auto id = run(alice_->send_raw(testkit::room_id(room_), enc->type, enc->content));
    EXPECT_TRUE(id) << id.error().full_message();
    return id ? *id : "";
  }
  // The latest reply that the root's thread summary shows.
  static Shown summary_latest(const TimelineItems& items, const std::string& root) {
    const EventItem* r = find(items, root);
    if (!r || !r->thread_summary || !r->thread_summary->latest_event) return {"<none>", ""};
    return shown(r->thread_summary->latest_event->raw.get());
  }
  static std::size_t undecrypted(const TimelineItems& items) {
    std::size_t n = 0;
    for (const auto& i : *items) {
      if (i->as_event() && i->as_event()->kind == ContentKind::UnableToDecrypt) ++n;
    }
    return n;
  }
};


TEST_F(EncryptedTimeline, EventsReadFromTheServerAreDecryptedAndOpenWhenTheirKeyArrives) {
  use_encrypted_room();
  // Bob reads the event before the sync that brings him its key.
  std::string first = send_encrypted("first");
  auto around = open(bob_, TimelineFocus::event(first));
  ASSERT_TRUE(around);
  auto sub = around->subscribe();
  const EventItem* item = find(around->items(), first);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->kind, ContentKind::UnableToDecrypt);

  sync(bob_, 1);
  item = find(around->items(), first);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->kind, ContentKind::Message);
  EXPECT_EQ(body(*item), "first");
  drain(sub);
  expect_same(sub.initial, around->items());

  // With the key: a gap before the newest event is filled from /messages, decrypted.
  std::string second = send_encrypted("second");
  std::string third = send_encrypted("third");
  send_encrypted("fourth");
  sync(bob_, 1);
  auto live = open(bob_);
  ASSERT_TRUE(live);
  EXPECT_EQ(bodies(live->items()), (std::vector<std::string>{"fourth"}));
  for (int i = 0; i < 5 && !find(live->items(), second); ++i) {
    ASSERT_TRUE(run(live->paginate_backwards(2)));
  }
  ASSERT_TRUE(find(live->items(), second));
  ASSERT_TRUE(find(live->items(), third));
  auto shown = bodies(live->items());
  EXPECT_EQ(std::vector<std::string>(shown.end() - 3, shown.end()),
            (std::vector<std::string>{"second", "third", "fourth"}));
  EXPECT_EQ(undecrypted(live->items()), 0u);
}

TEST_F(EncryptedTimeline, KeysRestoredFromTheBackupOpenTheEventsOfOpenTimelines) {
  use_encrypted_room();
  auto recovery = run(bob_->create_key_backup());
  ASSERT_TRUE(recovery) << recovery.error().full_message();
  std::string root = send_encrypted("backed up");
  auto in_thread = run(alice_->encrypt_room_event(
      testkit::room_id(room_), "m.room.message",
      Value::object(
          {{"msgtype", "m.text"},
           {"body", "backed up reply"},
           {"m.relates_to", Value::object({{"rel_type", "m.thread"}, {"event_id", root}})}})));
  ASSERT_TRUE(in_thread) << in_thread.error().full_message();
  auto reply = run(alice_->send_raw(testkit::room_id(room_), in_thread->type, in_thread->content));
  ASSERT_TRUE(reply) << reply.error().full_message();
  sync(bob_);  // the key arrives and goes into the backup

  // Another device of Bob's holds the events but not their key.
  auto fresh = login("bob", "pw-b", {}, "bob-new");
  ASSERT_TRUE(fresh);
  sync(fresh);
  auto live = open(fresh);
  auto thread = open(fresh, TimelineFocus::thread(root));
  ASSERT_TRUE(live && thread);
  auto live_sub = live->subscribe();
  auto thread_sub = thread->subscribe();
  EXPECT_EQ(undecrypted(live->items()), 1u);
  EXPECT_EQ(undecrypted(thread->items()), 2u);
  EXPECT_EQ(summary_latest(live->items(), root).first, "m.room.encrypted");

  // The restored key opens them where they are shown, without another sync.
  auto restored = run(fresh->restore_key_backup(*recovery));
  ASSERT_TRUE(restored) << restored.error().full_message();
  EXPECT_EQ(undecrypted(live->items()), 0u);
  EXPECT_EQ(bodies(live->items()), (std::vector<std::string>{"backed up"}));
  EXPECT_EQ(summary_latest(live->items(), root), (Shown{"m.room.message", "backed up reply"}));
  EXPECT_EQ(undecrypted(thread->items()), 0u);
  EXPECT_EQ(bodies(thread->items()), (std::vector<std::string>{"backed up", "backed up reply"}));
  drain(live_sub);
  expect_same(live_sub.initial, live->items());
  drain(thread_sub);
  expect_same(thread_sub.initial, thread->items());

  // The cache holds them opened, the copy bundled with the root too: what reads it later (the
  // room's preview, the timeline opened again when the room is shown again) reads them opened.
  auto cached = fresh->event_cache()->events(room_);
  ASSERT_TRUE(cached) << cached.error().full_message();
  std::map<std::string, Shown> opened;
  for (const auto& e : *cached) {
    const Value& json = e.event.json();
    if (auto id = e.event.event_id()) opened[std::string(*id)] = shown(&json);
    if (e.event.event_id() == root) {
      const Value* u = json.find("unsigned");
      const Value* rel = u ? u->find("m.relations") : nullptr;
      const Value* thread_bundle = rel ? rel->find("m.thread") : nullptr;
      ASSERT_TRUE(thread_bundle && thread_bundle->find("latest_event"));
      EXPECT_EQ(shown(thread_bundle->find("latest_event")),
                (Shown{"m.room.message", "backed up reply"}));
    }
  }
  EXPECT_EQ(opened[root], (Shown{"m.room.message", "backed up"}));
  EXPECT_EQ(opened[*reply], (Shown{"m.room.message", "backed up reply"}));
  live.reset();
  auto again = open(fresh);
  ASSERT_TRUE(again);
  EXPECT_EQ(undecrypted(again->items()), 0u);
  EXPECT_EQ(summary_latest(again->items(), root), (Shown{"m.room.message", "backed up reply"}));
}

// A device that quit before the key came: the backup restored after the restart opens what its
// cache kept encrypted, though nothing of it was read into memory in this run; the thread list
// read from the server and the timeline opened again show it opened.
TEST_F(EncryptedTimeline, KeysRestoredAfterARestartOpenWhatTheCacheKeptEncrypted) {
  use_encrypted_room();
  auto recovery = run(bob_->create_key_backup());
  ASSERT_TRUE(recovery) << recovery.error().full_message();
  std::string root = send_encrypted("kept root");
  std::string reply = send_encrypted("kept reply", root);
  sync(bob_);  // the key arrives and goes into the backup

  auto fresh = login("bob", "pw-b", {}, "bob-new");
  ASSERT_TRUE(fresh);
  sync(fresh);
  auto session = fresh->session();
  ASSERT_TRUE(session);
  fresh.reset();
  fresh = login("bob", "pw-b", session, "bob-new");
  ASSERT_TRUE(fresh);
  auto cached = [&](const std::string& id) {
    auto found = fresh->event_cache()->find_event(room_, id);
    EXPECT_TRUE(found && *found) << id;
    return found && *found ? shown(&(*found)->event.json()) : Shown{};
  };
  EXPECT_EQ(cached(root).first, "m.room.encrypted");
  EXPECT_EQ(cached(reply).first, "m.room.encrypted");

  auto restored = run(fresh->restore_key_backup(*recovery));
  ASSERT_TRUE(restored) << restored.error().full_message();
  std::map<std::string, Shown> late;
  for (const auto& l : restored->late_decryptions) {
    late[std::string(l.event.event.event_id().value_or(""))] = shown(&l.event.event.json());
  }
  EXPECT_EQ(late, (std::map<std::string, Shown>{{root, {"m.room.message", "kept root"}},
                                                {reply, {"m.room.message", "kept reply"}}}));
  EXPECT_EQ(cached(root), (Shown{"m.room.message", "kept root"}));
  EXPECT_EQ(cached(reply), (Shown{"m.room.message", "kept reply"}));

  auto live = open(fresh);
  ASSERT_TRUE(live);
  EXPECT_EQ(undecrypted(live->items()), 0u);
  EXPECT_EQ(summary_latest(live->items(), root), (Shown{"m.room.message", "kept reply"}));
}

// A root read around itself without its thread's latest reply: the reply bundled with it shows
// opened, whether the key is held when the root is read or comes later.
TEST_F(EncryptedTimeline, ARootReadWithoutItsReplyShowsTheBundledReplyOpenedNowAndWhenItsKeyComes) {
  use_encrypted_room();
  auto recovery = run(bob_->create_key_backup());
  ASSERT_TRUE(recovery) << recovery.error().full_message();
  std::string root = send_encrypted("the root");
  for (const char* text : {"one", "two", "three"}) send_encrypted(text);
  std::string reply = send_encrypted("the reply", root);
  send_encrypted("four");
  sync(bob_);
  // Another device of Bob's, whose sync brings the newest event alone: what it holds of the
  // thread is what it reads around the root.
  auto fresh = login("bob", "pw-b", {}, "bob-new");
  ASSERT_TRUE(fresh);
  sync(fresh, 1);
  auto around = [&](const std::shared_ptr<Client>& c) -> std::shared_ptr<Timeline> {
    auto t = run(Timeline::build(c, testkit::room_id(room_), TimelineFocus::event(root), {2}));
    EXPECT_TRUE(t) << t.error().full_message();
    return t ? *t : nullptr;
  };
  auto held = around(bob_);
  ASSERT_TRUE(held);
  ASSERT_TRUE(find(held->items(), root));
  ASSERT_FALSE(find(held->items(), reply));
  EXPECT_EQ(summary_latest(held->items(), root), (Shown{"m.room.message", "the reply"}));

  auto waiting = around(fresh);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(summary_latest(waiting->items(), root).first, "m.room.encrypted");
  auto restored = run(fresh->restore_key_backup(*recovery));
  ASSERT_TRUE(restored) << restored.error().full_message();
  EXPECT_EQ(summary_latest(waiting->items(), root), (Shown{"m.room.message", "the reply"}));
}

// What a thread list entry shows: its event's type and body.
Shown shown(const ThreadEventDetails& d) { return shown(d.raw.get()); }

TEST_F(EncryptedTimeline, ThreadListShowsItsRootsAndRepliesDecryptedAndOpensThemWhenTheirKeyArrives) {
  use_encrypted_room();
  // Bob lists the thread before the sync that brings him its key.
  std::string root = send_encrypted("the root");
  std::string reply = send_encrypted("the reply", root);
  auto threads = ThreadListService::create(bob_, testkit::room_id(room_));
  ASSERT_TRUE(threads);
  auto sub = (*threads)->subscribe_items();
  ASSERT_TRUE(run((*threads)->paginate()));
  auto items = (*threads)->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(shown(items[0]->root).first, "m.room.encrypted");

  // The key's sync opens the listed root and its latest reply in place.
  sync(bob_);
  items = (*threads)->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(shown(items[0]->root), (Shown{"m.room.message", "the root"}));
  ASSERT_TRUE(items[0]->latest_event);
  EXPECT_EQ(items[0]->latest_event->event_id, reply);
  EXPECT_EQ(shown(*items[0]->latest_event), (Shown{"m.room.message", "the reply"}));
  EXPECT_EQ(items[0]->reply_count, 1u);
  drain(sub);
  expect_same(sub.initial, items);

  // With the key held, a page read from the server is decrypted before it is listed, and so is
  // a page of the sender's participated listing.
  std::string second = send_encrypted("second root");
  send_encrypted("second reply", second);
  sync(bob_);
  for (auto [reader, include] : {std::pair{bob_, ThreadListInclude::All},
                                 std::pair{alice_, ThreadListInclude::Participated}}) {
    auto fresh = ThreadListService::create(reader, testkit::room_id(room_), {include, 20});
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(run((*fresh)->paginate()));
    items = (*fresh)->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(shown(items[0]->root), (Shown{"m.room.message", "second root"}));
    ASSERT_TRUE(items[0]->latest_event);
    EXPECT_EQ(shown(*items[0]->latest_event), (Shown{"m.room.message", "second reply"}));
    EXPECT_EQ(shown(items[1]->root), (Shown{"m.room.message", "the root"}));
  }
}

}  // namespace
}  // namespace mxc::ui
