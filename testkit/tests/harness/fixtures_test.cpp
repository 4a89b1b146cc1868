// The temporary folder and the event and sync response builders.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "base/json/value.hpp"
#include "testkit/events.hpp"
#include "testkit/sync_response.hpp"
#include "testkit/temp_dir.hpp"

namespace testkit {
namespace {

using base::json::Value;

TEST(TempDir, EachIsNewAndEmptyAndGoesWithItsContents) {
  // Declared outside the block so that the path outlives both folders, whose destructors run at
  // the closing brace.
  std::filesystem::path kept;
  {
    TempDir a("fixtures/test");
    TempDir b("fixtures/test");
    EXPECT_NE(a.path(), b.path());
    // The "/" in the prefix must not turn into a subfolder, so the new folder sits directly in the
    // system's temporary directory.
    EXPECT_EQ(a.path().parent_path(), std::filesystem::temp_directory_path())
        << "a separator in the prefix stays in the name";
    EXPECT_TRUE(std::filesystem::is_empty(a.path()));
    // Nested content makes the cleanup prove that it is recursive, as a plain remove fails on a
    // folder that is not empty.
    std::filesystem::create_directories(a / "store" / "deep");
    std::ofstream(a / "store" / "deep" / "file") << "x";
    kept = a.path();
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

// Fork copies the object, so parent and child both hold one path. Only the process that made the
// folder may remove it.
TEST(TempDir, AForkedChildThatEndsLeavesItsParentsFolder) {
  TempDir dir("fixtures-fork");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit destroys no locals, hence the explicit destructor call. It also keeps the child from
  // running the remaining tests and from flushing stdio buffers copied from the parent.
  if (child == 0) {
    // What a child that unwinds its stack runs on its copy of the parent's object.
    dir.~TempDir();
    ::_exit(0);
  }
  int status = 0;
  // Waiting first ensures that the child's destructor has run. Without it the folder could still
  // be there merely because the child was slow.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(std::filesystem::exists(dir.path()));
}

TEST(EventBuilder, GivesTheFieldsOfAServersEvent) {
  auto a = text_message("@a:x", "hi");
  auto b = text_message("@a:x", "hi");
  // Equal arguments still give distinct ids, which is why the expected JSON below splices in
  // a.event_id().
  EXPECT_NE(a.event_id(), b.event_id());
  Value v = a.room("!r:x").ts(42).unsigned_field("age", 5).json();
  EXPECT_EQ(v, *base::json::parse(R"({"type":"m.room.message","sender":"@a:x",
      "content":{"msgtype":"m.text","body":"hi"},"event_id":")" +
                                  a.event_id() +
                                  R"(","origin_server_ts":42,"room_id":"!r:x",
      "unsigned":{"age":5}})"));

  struct Case {
    EventBuilder event;
    std::string want;
  };
  // Fixed ids make the JSON predictable, and the timestamp is 1 unless ts() sets it. stripped()
  // leaves out both event_id and origin_server_ts. In the invite, the last argument becomes the
  // sender while state_key stays "@b:x", and the empty display name yields no displayname key.
  Case cases[] = {
      {member_event("@b:x", "join", "Bee").id("$m"),
       R"({"type":"m.room.member","sender":"@b:x","state_key":"@b:x","event_id":"$m",
           "origin_server_ts":1,"content":{"membership":"join","displayname":"Bee"}})"},
      {member_event("@b:x", "invite", {}, "@a:x").stripped(),
       R"({"type":"m.room.member","sender":"@a:x","state_key":"@b:x",
           "content":{"membership":"invite"}})"},
      {reaction("@a:x", "$t", "👍").id("$r"),
       R"({"type":"m.reaction","sender":"@a:x","event_id":"$r","origin_server_ts":1,
           "content":{"m.relates_to":{"rel_type":"m.annotation","event_id":"$t","key":"👍"}}})"},
      {edit("@a:x", "$t", "new").id("$n"),
       R"({"type":"m.room.message","sender":"@a:x","event_id":"$n","origin_server_ts":1,
           "content":{"msgtype":"m.text","body":"* new",
             "m.new_content":{"msgtype":"m.text","body":"new"},
             "m.relates_to":{"rel_type":"m.replace","event_id":"$t"}}})"},
      {redaction("@a:x", "$t").id("$x"),
       R"({"type":"m.room.redaction","sender":"@a:x","redacts":"$t","event_id":"$x",
           "origin_server_ts":1,"content":{"redacts":"$t"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.event.json(), *base::json::parse(c.want)) << c.want;
}

TEST(SyncResponseBuilder, PutsEachPartWhereTheResponseHasIt) {
  SyncResponseBuilder sync("s2");
  sync.joined("!r:x").timeline(text_message("@a:x", "one").id("$1")).limited("p1");
  // Asking for the same room again extends its entry: "$2" follows "$1" in one timeline, and
  // limited and "p1" from the first call remain.
  sync.joined("!r:x").timeline(text_message("@a:x", "two").id("$2")).unread(3, 1);
  sync.left("!l:x");
  sync.invited("!i:x", {member_event("@me:x", "invite", {}, "@a:x").stripped()});
  sync.account_data(Value::object({{"type", "m.direct"}, {"content", Value::empty_object()}}));
  Value want = *base::json::parse(R"({"next_batch":"s2","rooms":{
      "join":{"!r:x":{"timeline":{"events":[
        {"type":"m.room.message","sender":"@a:x","event_id":"$1","origin_server_ts":1,
         "content":{"msgtype":"m.text","body":"one"}},
        {"type":"m.room.message","sender":"@a:x","event_id":"$2","origin_server_ts":1,
         "content":{"msgtype":"m.text","body":"two"}}],"limited":true,"prev_batch":"p1"},
        "unread_notifications":{"notification_count":3,"highlight_count":1}}},
      "leave":{"!l:x":{}},
      "invite":{"!i:x":{"invite_state":{"events":[{"type":"m.room.member","sender":"@a:x",
        "state_key":"@me:x","content":{"membership":"invite"}}]}}}},
      "account_data":{"events":[{"type":"m.direct","content":{}}]}})");
  EXPECT_EQ(sync.json(), want);
  // Sections that were never filled are left out rather than written as empty objects.
  EXPECT_EQ(SyncResponseBuilder("s1").text(), R"({"next_batch":"s1"})");
}

}  // namespace
}  // namespace testkit
