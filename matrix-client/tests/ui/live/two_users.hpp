// Alice and Bob on a test homeserver, both joined to one room Alice created, each with a client
// on its own store folder; helpers to sync, send and inspect items (defined in two_users.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime/testing.hpp"
#include "mxc/api/session.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/ui/timeline.hpp"
#include "mxc/ui/timeline_item.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc::ui::fixtures {

using base::json::Value;

class TwoUsersInARoom : public ::testing::Test {
 protected:
  void SetUp() override;
  // The homeserver's options: a test of an older server changes its versions.
  virtual testkit::HomeserverOptions server_options() const { return {}; }

  template <class T>
  T run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }
  // Applies batches to the subscriber's copy, waiting for each, until `done` holds for it.
  template <class F>
  void wait_for(TimelineSubscribed& sub, F done) {
    while (!done(sub.initial)) {
      auto batch = run(sub.batches.next());
      ASSERT_TRUE(batch);
      apply_diffs(sub.initial, *batch);
    }
  }
  static const EventItem* last_event(const std::vector<TimelineItemPtr>& items);
  // A client on the user's store folder (or `folder`, for another device of the user), logged
  // in, or restored from `session`.
  std::shared_ptr<Client> login(const std::string& name, const std::string& pw,
                                std::optional<Session> session = {}, std::string folder = {});
  void sync(const std::shared_ptr<Client>& c, std::optional<std::uint64_t> limit = {});
  std::string send_text(const std::shared_ptr<Client>& c, const std::string& body,
                        std::optional<Value> relates_to = {});
  std::shared_ptr<Timeline> open(const std::shared_ptr<Client>& c,
                                 TimelineFocus focus = TimelineFocus::live());
  // Pages back `count` events at a time, at most `pages` times, until the start of the room;
  // whether it was reached (a failed page is a test failure and ends the paging).
  bool page_to_start(Timeline& timeline, std::uint16_t count, int pages = 10);
  // The subscriber's copy after applying every batch so far.
  template <class T>
  static void drain(Subscribed<T>& sub) {
    while (auto batch = sub.batches.try_next()) apply_diffs(sub.initial, *batch);
  }
  template <class T>
  static void expect_same(const std::vector<T>& copy, const std::vector<T>& items) {
    ASSERT_EQ(copy.size(), items.size());
    for (std::size_t i = 0; i < copy.size(); ++i) EXPECT_EQ(copy[i], items[i]) << i;
  }
  static void expect_same(const std::vector<TimelineItemPtr>& copy, const TimelineItems& items) {
    expect_same(copy, *items);
  }
  static const EventItem* find(const TimelineItems& items, const std::string& event_id);
  static std::string body(const EventItem& e);
  static std::vector<std::string> bodies(const TimelineItems& items);

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::TempDir dir_{"mxc-ui"};
  std::shared_ptr<Client> alice_, bob_;
  std::string room_;
};

}  // namespace mxc::ui::fixtures
