// Reading chat through the commands: the room list, a room's timeline scrolled back to its start,
// reactions, read marks reaching the homeserver, the event source and message media, with bob
// writing through the test homeserver and alice reading in the application.

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "account_cmds_fixture.hpp"
#include "base/fs/fault_injection.hpp"
#include "synced_rooms.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "ui_services_start.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Seeds rooms on the test homeserver, drives the application through named commands with JSON
// arguments, and checks both the answers and what reached the homeserver or the client's store.
// The tests run inside with_app, and the helpers below read the room named by room_, so that is
// set before bodies, snapshot or paginate is used. shared_room sets it together with last_event_
// and starts the UI services, whose handle the tests pass to stop_ui_services when they shut them
// down. What arrives by sync is asynchronous, so it is polled for with pump_until rather than read
// once.
class TimelineCommandsTest : public AccountCommandsTest {
 protected:
  // Bob's room with alice in it and `messages` texts of bob's, synced into alice's room list.
  void shared_room(shell::FakeApp& app, int messages) {
    // An ASSERT here returns from this helper alone, not from the test, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE to stop on a failed set-up.
    auto room = hs_->create_room("@bob:localhost", Value::object({{"name", "Plans"}}));
    ASSERT_TRUE(room) << room.error();
    room_ = *room;
    // Alice joins on bob's invitation, so the invitation has to come first.
    ASSERT_TRUE(hs_->invite("@bob:localhost", room_, "@alice:localhost"));
    ASSERT_TRUE(hs_->join_room("@alice:localhost", room_));
    // The texts are numbered from zero: 75 messages run from "message 0" to "message 74".
    // last_event_ is overwritten on each pass and ends as the newest one's id.
    for (int i = 0; i < messages; ++i) {
      auto sent = hs_->send_text("@bob:localhost", room_, "message " + std::to_string(i));
      ASSERT_TRUE(sent) << sent.error();
      last_event_ = *sent;
    }
    // The room has to be in alice's synced list under its name before the services start and the
    // commands ask for it.
    ASSERT_TRUE(wait_room_synced(app, room_, "Plans"));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
  }

  // Being a set, the result counts distinct bodies, so callers that compare its size rely on the
  // texts differing. Records without a string body are left out.
  std::set<std::string> bodies(shell::FakeApp& app) {
    std::set<std::string> out;
    auto c = call(app, "matrix_get_room_timeline", Value::object({{"roomId", room_}}).to_string());
    // The check is not fatal because the function has to return a set. Inside a pump_until
    // predicate a refused read therefore still fails the test, even if a later poll succeeds.
    EXPECT_TRUE(c.ok()) << c.json();
    auto records = answer_value(c);
    // An answer that is not a list gives an empty set, which a polling caller takes as "not there
    // yet".
    if (!records.as_array()) return out;
    for (const auto& m : *records.as_array()) {
      const Value* body = m.find("body");
      if (body && body->as_string()) out.insert(*body->as_string());
    }
    return out;
  }

  // The limit is sent as an explicit null here, whereas bodies leaves the key out, so the two
  // helpers also exercise both ways of giving no limit.
  Value snapshot(shell::FakeApp& app) {
    auto c = call(app, "matrix_get_room_timeline_snapshot",
                  Value::object({{"roomId", room_}, {"limit", Value()}}).to_string());
    EXPECT_TRUE(c.ok()) << c.json();
    return answer_value(c);
  }

  // Both arguments are raw JSON values so that a test can send shapes a typed helper would rule
  // out, such as an object for the direction or a negative limit.
  std::string paginate(const Value& direction, const Value& limit) {
    return Value::object({{"roomId", room_}, {"direction", direction}, {"limit", limit}})
        .to_string();
  }

  // The room the helpers ask about. It is set by shared_room, or by the test itself when it needs
  // a room with other settings.
  std::string room_;
  // Id of the last text shared_room sent. It stays empty if that was asked for no messages.
  std::string last_event_;
};

// Seventy-five messages are more than one page of 40, so reaching "message 0" depends on scrolling
// back and not just on opening the room.
TEST_F(TimelineCommandsTest, ARoomIsListedOpenedAndScrolledBackToItsStart) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app, 75));
    auto list = answer_value(call(app, "matrix_list_rooms"));
    ASSERT_TRUE(list.find("rooms") && list.find("rooms")->as_array());
    EXPECT_EQ(*list.find("ready")->as_bool(), true);
    bool listed = false;
    for (const auto& r : *list.find("rooms")->as_array()) {
      listed |= *r.find("roomId")->as_string() == room_;
    }
    EXPECT_TRUE(listed);
    auto one =
        answer_value(call(app, "matrix_get_room", Value::object({{"roomId", room_}}).to_string()));
    EXPECT_EQ(*one.find("roomId")->as_string(), room_);
    // The id with a space after it matches no room. It is not trimmed to the real id, and the
    // answer is null.
    EXPECT_TRUE(answer_value(call(app, "matrix_get_room",
                                  Value::object({{"roomId", room_ + " "}}).to_string()))
                    .is_null());

    // The first read opens the room's timeline; the newest messages come first.
    ASSERT_TRUE(pump_until(app, [&] { return bodies(app).contains("message 74"); }));
    // A page asked for while one is still loading is skipped, so each waits for the last.
    auto paginating = [&] {
      return *snapshot(app).find("pagination")->find("isBackPaginating")->as_bool();
    };
    // The bound keeps a timeline that never reports its start from looping for ever. Twenty pages
    // of 40 ask for up to 800 events, far more than the 75 messages, so the loop is expected to
    // leave through the break.
    for (int page = 0; page < 20; ++page) {
      ASSERT_TRUE(pump_until(app, [&] { return !paginating(); }));
      // Taken after the wait, so hasReachedStart reflects the finished page and not one still
      // loading.
      auto s = snapshot(app);
      if (*s.find("pagination")->find("hasReachedStart")->as_bool()) break;
      // The direction is written as an object with one null member here, while the argument checks
      // below write it as a plain string.
      auto p = call(app, "matrix_paginate_room_timeline",
                    paginate(Value::object({{"backward", Value()}}), Value(std::uint64_t{40})));
      ASSERT_TRUE(p.ok()) << p.json();
      // Paginating hands back no messages. What it loaded is seen by reading the timeline again.
      EXPECT_EQ(p.json(), "null");
    }
    // The last page may still be arriving, so the count is polled for. The 75 bodies all differ,
    // which lets the size of the set stand for the number of messages.
    ASSERT_TRUE(pump_until(app, [&] { return bodies(app).size() >= 75; }));
    EXPECT_TRUE(bodies(app).contains("message 0"));
    auto s = snapshot(app);
    // Scrolling back must not move the live end: the latest event is still the last one bob sent.
    EXPECT_EQ(*s.find("latestLiveEventId")->as_string(), last_event_);
    // With the whole history loaded, a limit of 1 still has to cut the answer to a single record.
    auto last =
        call(app, "matrix_get_room_timeline",
             Value::object({{"roomId", room_}, {"limit", Value(std::uint64_t{1})}}).to_string());
    ASSERT_EQ(answer_value(last).as_array()->size(), 1u);
    stop_ui_services(app, services_);
  });
}

TEST_F(TimelineCommandsTest, PaginationArgumentsAreCheckedInOrder) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app, 1));
    struct Case {
      Value direction;
      Value limit;
      std::string code;  // empty: an argument error
      std::string arg;
    };
    // Each row has one bad value beside a good one. The first two fail while the arguments are
    // being read. The last two are well formed and are refused by the command with its own code
    // and text.
    const Case cases[] = {
        {Value("sideways"), Value(std::uint64_t{10}), "", ""},
        {Value("backward"), Value(std::int64_t{-1}), "", ""},
        {Value("forward"), Value(std::uint64_t{10}), "InvalidArgument",
         "live timeline forward pagination is not supported"},
        {Value("backward"), Value(std::uint64_t{70000}), "InvalidArgument",
         "pagination limit is too large"},
    };
    for (const Case& c : cases) {
      auto answered = call(app, "matrix_paginate_room_timeline", paginate(c.direction, c.limit));
      ASSERT_FALSE(answered.ok()) << answered.json();
      // The two kinds of refusal differ in shape: an argument error is a bare JSON string, while
      // the command's own failure carries a code and a message, which failure takes apart.
      if (c.code.empty()) {
        EXPECT_TRUE(answer_value(answered).is_string()) << answered.json();
        EXPECT_NE(answered.json().find("invalid args `"), std::string::npos) << answered.json();
      } else {
        EXPECT_EQ(failure(answered), std::make_pair(c.code, c.arg));
      }
    }
    stop_ui_services(app, services_);
  });
}

TEST_F(TimelineCommandsTest, ReactionsReadMarksAndTheEventSourceReachTheHomeserver) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app, 2));
    // The event to react to must be in the timeline before the command names it.
    ASSERT_TRUE(pump_until(app, [&] { return bodies(app).contains("message 1"); }));
    auto toggle = Value::object({{"roomId", room_},
                                 {"threadRootEventId", Value()},
                                 {"eventId", last_event_},
                                 {"key", "+1"}});
    auto added = call(app, "matrix_toggle_timeline_reaction", toggle.to_string());
    ASSERT_TRUE(added.ok()) << added.json();
    EXPECT_EQ(added.json(), "true");
    // The request is waited for, up to ten seconds, so the test does not depend on it having
    // reached the homeserver by the time the command answered.
    EXPECT_TRUE(hs_->wait_for_requests("PUT", "/_matrix/client/v3/rooms/.*/send/m.reaction/.*", 1,
                                       std::chrono::seconds(10)));
    // The other fields stay as in the accepted request, so the refusal can come from the empty key
    // alone.
    toggle.set("key", "");
    EXPECT_EQ(failure(call(app, "matrix_toggle_timeline_reaction", toggle.to_string())),
              std::make_pair(std::string("InvalidArgument"), std::string("reaction key is empty")));

    // Forgetting the earlier requests makes the exact count below cover this read mark and nothing
    // before it.
    hs_->clear_requests();
    auto marked =
        call(app, "matrix_mark_room_timeline_read", Value::object({{"roomId", room_}}).to_string());
    ASSERT_TRUE(marked.ok()) << marked.json();
    EXPECT_EQ(marked.json(), "true");
    // Unlike the reaction this is not waited for: the receipt must have been sent by the time the
    // command has answered, and sent once.
    EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/receipt/m.read/.*").size(), 1u);

    // The event is also named as merged into itself. mergedEvents must still come back empty, so
    // the main event is not repeated there, and replaceEvents is empty because nothing edited it.
    auto source = call(app, "matrix_get_event_source",
                       Value::object({{"roomId", room_},
                                      {"eventId", last_event_},
                                      {"mergedEventIds", Value::array({last_event_})}})
                           .to_string());
    ASSERT_TRUE(source.ok()) << source.json();
    auto answer = answer_value(source);
    EXPECT_EQ(*answer.find("event")->find("event_id")->as_string(), last_event_);
    EXPECT_TRUE(answer.find("replaceEvents")->as_array()->empty());
    EXPECT_TRUE(answer.find("mergedEvents")->as_array()->empty());
    stop_ui_services(app, services_);
  });
}

// A picture that cannot be written for want of space is refused as the storage failure it is,
// with what was being written and the file system's own reason; once there is room it is stored.
TEST_F(TimelineCommandsTest, MessageMediaThatFindsTheDiskFullIsAStorageFailure) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app, 1));
    // The picture goes straight to the homeserver with alice's token and not through the
    // application, so the download commands have to fetch and write it themselves.
    httplib::Client c(hs_->base_url());
    httplib::Headers headers{{"Authorization", "Bearer " + alice_token_}};
    auto r =
        c.Post("/_matrix/media/v3/upload?filename=p.png", headers, "\x89PNG-bytes", "image/png");
    ASSERT_TRUE(r && r->status == 200);
    auto v = base::json::read<Value>(r->body);
    ASSERT_TRUE(v && v->find("content_uri"));
    const std::string uri = v->find("content_uri")->as_string()->str();
    auto media = Value::object({{"roomId", room_},
                                {"mxcUri", uri},
                                {"createdAtMs", std::int64_t{1700000000000}},
                                {"mimetype", "image/png"},
                                {"filename", "p.png"}});
    // The thumbnail request is the media request with a size added, so both commands work on the
    // same uploaded picture.
    auto thumbnail = media;
    thumbnail.set("width", std::uint64_t{64});
    thumbnail.set("height", std::uint64_t{64});
    const std::pair<const char*, Value> downloads[] = {
        {"matrix_download_message_thumbnail", thumbnail}, {"matrix_download_message_media", media}};
    for (const auto& [command, request] : downloads) {
      SCOPED_TRACE(command);
      const std::string args = Value::object({{"request", request}}).to_string();
      {
        // The fault makes writes fail with ENOSPC for as long as this object lives. The inner
        // block ends its life before the second call, which then writes normally.
        base::fs::testing::ScopedFault full(base::fs::testing::FaultPoint::kWrite, ENOSPC);
        auto refused = call(app, command, args);
        auto [code, text] = failure(refused);
        EXPECT_EQ(code, "Storage") << refused.json();
        EXPECT_TRUE(text.starts_with("write message media: ")) << text;
        // The reason is compared with strerror and not with a fixed text, since its wording
        // depends on the platform.
        EXPECT_NE(text.find(std::strerror(ENOSPC)), std::string::npos) << text;
      }
      // The same arguments are used again, so this also shows that the refused write left nothing
      // behind that blocks a retry.
      auto stored = call(app, command, args);
      EXPECT_TRUE(stored.ok()) << stored.json();
    }
  });
}

// This device's store fills up while a sync brings a new topic, bob's message and alice's own:
// the sync state is an error with the store's own text, and once there is room again the next sync
// stores what the failed one brought, the state is syncing again and the client goes on, without a
// restart.
TEST_F(TimelineCommandsTest, WhatASyncBroughtOntoAFullDiskIsStoredOnceThereIsRoomAgain) {
  with_app([&](shell::FakeApp& app) {
    // Anyone in the room may set its topic, alice's other device too.
    room_ = bobs_room_with_alice(
        app, Value::object({{"name", "Plans"},
                            {"power_level_content_override",
                             Value::object({{"state_default", std::uint64_t{0}}})}}));
    ASSERT_FALSE(room_.empty());
    ASSERT_TRUE(hs_->send_text("@bob:localhost", room_, "before"));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    ASSERT_TRUE(pump_until(app, [&] { return bodies(app).contains("before"); }));
    // The sync states told from `from` on, as (status, error).
    auto sync_states = [&](std::size_t from) {
      std::vector<std::pair<std::string, std::string>> out;
      // A copy of its own, so the loop runs over a fixed list whatever is emitted afterwards.
      const auto emitted = app.emitted();
      for (std::size_t i = from; i < emitted.size(); ++i) {
        if (emitted[i].event != "matrix:sync-state") continue;
        auto v = base::json::read<Value>(emitted[i].payload);
        if (!v) continue;
        const Value* status = v->find("status");
        const Value* error = v->find("error");
        out.emplace_back(status && status->as_string() ? status->as_string()->str() : "",
                         error && error->as_string() ? error->as_string()->str() : "");
      }
      return out;
    };
    // Marks where the states of interest begin, so that those told before the store was full are
    // not looked at.
    const std::size_t told_from = app.emitted().size();

    // The store is filled before anything is sent, so the sync response carrying the topic and the
    // messages is the one that cannot be stored.
    ASSERT_TRUE(fill_client_store(app, true));
    ASSERT_TRUE(http("PUT", "/_matrix/client/v3/rooms/" + room_ + "/state/m.room.topic/",
                     R"({"topic":"Written on a full disk"})"));
    ASSERT_TRUE(hs_->send_text("@bob:localhost", room_, "from bob on a full disk"));
    auto sent = call(app, "matrix_send_text_message",
                     Value::object({{"roomId", room_},
                                    {"content", Value::object({{"body", "from alice"}})}})
                         .to_string());
    // Sending must still succeed while the store is full, as only then is there a message of
    // alice's own for the later sync to store.
    ASSERT_TRUE(sent.ok()) << sent.json();
    // The next response finds the store full (the one that brought them could not be stored)
    // and the sync state says so. Account data wakes the long poll until it does.
    std::size_t full_at = 0;
    // Counted up for each wake so that the account data differs from the last time it was set.
    int wakes = 0;
    // Despite its name this holds the time the next wake is due. Starting at the present, it lets
    // the first poll send one at once.
    auto woken = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump_until(app, [&] {
      auto states = sync_states(told_from);
      // The first matching error is kept by its position. The list starts at a fixed point and
      // only grows, so that position stays valid for the later check.
      for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i].first == "error" &&
            states[i].second.find("database or disk is full") != std::string::npos) {
          full_at = i;
          return true;
        }
      }
      // The predicate runs over and over, so the wakes are spaced at least 500 milliseconds apart
      // instead of being sent on each poll.
      if (std::chrono::steady_clock::now() >= woken) {
        woken = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        (void)http("PUT", "/_matrix/client/v3/user/@alice:localhost/account_data/test.wake",
                   Value::object({{"n", ++wakes}}).to_string());
      }
      return false;
    }));
    // The topic must not be in the store yet, otherwise finding it after the recovery would prove
    // nothing.
    EXPECT_NE(stored_state_content(app, room_, "m.room.topic"),
              R"({"topic":"Written on a full disk"})");

    ASSERT_TRUE(fill_client_store(app, false));
    // Something must follow the error, and the newest state must be syncing. If the states were
    // syncing then error, full_at is 1, so at least three states are needed and the last has to be
    // syncing.
    ASSERT_TRUE(pump_until(app, [&] {
      auto states = sync_states(told_from);
      return states.size() > full_at + 1 && states.back().first == "syncing";
    })) << "the sync state still says the store is full";
    // The topic was not sent a second time, so it can only come from what the failed sync had
    // brought.
    EXPECT_EQ(stored_state_content(app, room_, "m.room.topic"),
              R"({"topic":"Written on a full disk"})");
    auto seen = bodies(app);
    EXPECT_TRUE(seen.contains("from bob on a full disk"));
    EXPECT_TRUE(seen.contains("from alice"));
    // The client goes on: what comes next is stored too.
    ASSERT_TRUE(http("PUT", "/_matrix/client/v3/rooms/" + room_ + "/state/m.room.topic/",
                     R"({"topic":"Room again"})"));
    ASSERT_TRUE(pump_until(app, [&] {
      return stored_state_content(app, room_, "m.room.topic") == R"({"topic":"Room again"})";
    }));
    stop_ui_services(app, services_);
  });
}

TEST_F(TimelineCommandsTest, MessageMediaIsStoredInsideTheMediaStoreAndBadRequestsAreRefused) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app, 1));
    // The lambda returns a string, and a fatal assertion can only be used where the return type is
    // void. It therefore records a failure and returns an empty uri, reading "{}" when there was
    // no response at all.
    auto upload = [&] {
      httplib::Client c(hs_->base_url());
      httplib::Headers headers{{"Authorization", "Bearer " + alice_token_}};
      auto r =
          c.Post("/_matrix/media/v3/upload?filename=p.png", headers, "\x89PNG-bytes", "image/png");
      EXPECT_TRUE(r && r->status == 200);
      auto v = base::json::read<Value>(r ? r->body : "{}");
      return v && v->find("content_uri") ? v->find("content_uri")->as_string()->str() : std::string();
    };
    const std::string uri = upload();
    auto request = Value::object({{"roomId", room_},
                                  {"mxcUri", uri},
                                  {"createdAtMs", std::int64_t{1700000000000}},
                                  {"mimetype", "image/png"},
                                  {"filename", "../../x.png"},
                                  {"width", std::uint64_t{64}},
                                  {"height", std::uint64_t{64}}});
    auto thumb = call(app, "matrix_download_message_thumbnail",
                      Value::object({{"request", request}}).to_string());
    ASSERT_TRUE(thumb.ok()) << thumb.json();
    const std::string path = *answer_value(thumb).as_string();
    // The directory follows the message's creation time and not the day of the download:
    // 1700000000000 milliseconds is 22:13:20 UTC on 14 November 2023.
    EXPECT_NE(path.find("/media-store/objects/message-media/2023/11/14/"), std::string::npos)
        << path;
    // The file name asked for climbs two directories, and no part of that may survive in the
    // stored path.
    EXPECT_EQ(path.find(".."), std::string::npos) << path;

    // A width of zero counts as no width. The height stays at 64, so the error is about the width
    // alone.
    request.set("width", std::uint64_t{0});
    EXPECT_EQ(
        failure(call(app, "matrix_download_message_thumbnail",
                     Value::object({{"request", request}}).to_string())),
        std::make_pair(std::string("InvalidArgument"), std::string("thumbnail width is required")));
    auto media = Value::object({{"roomId", room_},
                                {"mxcUri", "https://evil.example/x"},
                                {"createdAtMs", std::int64_t{0}}});
    EXPECT_EQ(failure(call(app, "matrix_download_message_media",
                           Value::object({{"request", media}}).to_string())),
              std::make_pair(std::string("InvalidArgument"),
                             std::string("message media source must be an mxc uri")));
    // The request lacks its source, and the refusal has to name the missing key in the form the
    // front end sends it.
    auto missing =
        call(app, "matrix_download_message_media",
             Value::object({{"request", Value::object({{"roomId", room_}})}}).to_string());
    EXPECT_NE(missing.json().find("missing field `mxcUri`"), std::string::npos) << missing.json();
    // Only the source changes from the refused request. Its success shows that the type and file
    // name may be left out and that a creation time of zero is accepted.
    media.set("mxcUri", uri);
    auto file =
        call(app, "matrix_download_message_media", Value::object({{"request", media}}).to_string());
    ASSERT_TRUE(file.ok()) << file.json();
    const std::string stored = *answer_value(file).as_string();
    EXPECT_NE(stored.find("/media-store/"), std::string::npos);

    // The page reads the stored file's bytes, within its limit, and nothing outside the store.
    auto read = [&](const std::string& at, Value max) {
      return call(app, "media_read_file_bytes",
                  Value::object({{"path", at}, {"maxBytes", std::move(max)}}).to_string());
    };
    auto bytes = read(stored, Value(std::uint64_t{1024}));
    ASSERT_TRUE(bytes.ok()) << bytes.json();
    // Held in a variable so that begin and end below come from the same byte container.
    const shell::Answer answered = bytes.answer();
    ASSERT_EQ(answered.kind, shell::Answer::Kind::Bytes);
    EXPECT_EQ(std::string(answered.bytes.begin(), answered.bytes.end()), "\x89PNG-bytes");
    EXPECT_TRUE(read(stored, Value()).ok());
    struct Refused {
      std::string path;
      Value max;
      std::pair<std::string, std::string> error;
    };
    // The path begins inside the store as text but leaves it once resolved: a root of /data would
    // give /data/media-store/../accounts.json, which is /data/accounts.json.
    const std::string escape =
        stored.substr(0, stored.find("/media-store/")) + "/media-store/../accounts.json";
    // The stored file has ten bytes, so a limit of 3 is refused outright and not answered with the
    // first three. The other rows are a file outside the store, a missing file inside it, and a
    // directory.
    for (const Refused& r : std::vector<Refused>{
             {stored, Value(std::uint64_t{3}), {"InvalidArgument", "PREVIEW_TOO_LARGE"}},
             {"/etc/hostname", Value(), {"InvalidArgument", "media path is outside media-store"}},
             {stored + ".missing",
              Value(),
              {"InvalidArgument", "media path: No such file or directory"}},
             {stored.substr(0, stored.rfind('/')),
              Value(),
              {"InvalidArgument", "media path is not a file"}},
         }) {
      EXPECT_EQ(failure(read(r.path, r.max)), r.error) << r.path;
    }
    // Just the common part of the text is checked, as the refusal may say that the path is outside
    // the store or that there is no such file.
    auto outside = failure(read(escape, Value()));
    EXPECT_NE(outside.second.find("media path"), std::string::npos) << outside.second;
    EXPECT_FALSE(read(stored, Value(-1)).ok());
    // The file's first byte, 0x89, cannot begin a UTF-8 sequence, so the content is refused as
    // text although its bytes could be read.
    EXPECT_EQ(
        failure(call(app, "media_read_text_file", Value::object({{"path", stored}}).to_string())),
        std::make_pair(std::string("InvalidArgument"), std::string("text preview requires UTF-8")));
    stop_ui_services(app, services_);
  });
}

TEST_F(TimelineCommandsTest, SignedOutTheListIsEmptyAndTimelinesAnswerNotLoggedIn) {
  with_app(
      [&](shell::FakeApp& app) {
        // The whole text is compared, so the key names, their order and both readiness flags are
        // fixed here. With nobody signed in the list is an ordinary answer and not a failure.
        EXPECT_EQ(call(app, "matrix_list_rooms").json(),
                  R"({"rooms":[],"ready":false,"roomListReady":false})");
        auto read = call(app, "matrix_get_room_timeline_snapshot",
                         R"({"roomId":"!a:localhost","limit":null})");
        // The room id need not exist: the missing session is reported before anything is said
        // about the room.
        EXPECT_EQ(failure(read).first, "NotLoggedIn");
        EXPECT_EQ(read.json(), R"({"code":"NotLoggedIn","message":"not logged in"})");
        EXPECT_EQ(
            failure(call(app, "matrix_mark_room_and_threads_read", R"({"roomId":"!a:x"})")).first,
            "NotLoggedIn");
      },
      false);
}

}  // namespace
}  // namespace app::testing
