/*
 * Lets a test treat the client's asynchronous calls as plain steps: `run` drives one task to its
 * end on the shared runtime and returns its result. Tests send events as one user, sync the other,
 * and compare the ids that come back, in order, with the ids they sent.
 */
#pragma once
// The fixture and helpers shared by the test files of client_events_test; the members are
// defined once, in client_events_fixture.cpp.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/runtime/testing.hpp"
#include "mxc/api/events.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/store/event_cache.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc {
namespace client_events_testing {

using base::json::Value;
using Ids = std::vector<std::string>;

// Works on plain events and on records that hold one in an `event` field. An event without an id
// becomes "?", so the list keeps its length and a comparison still shows where it stood.
template <class T>
std::vector<std::string> ids(const std::vector<T>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if constexpr (std::is_same_v<T, Event>) {
      out.emplace_back(e.event_id().value_or("?"));
    } else {
      out.emplace_back(e.event.event_id().value_or("?"));
    }
  }
  return out;
}

Value rel(std::string_view type, std::string_view target);

Value text(const std::string& body, std::optional<Value> relates_to = {});

// Alice's room with Bob in it, both with stores on disk.
class ClientEventsTest : public ::testing::Test {
 protected:
  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }

  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<Client> build(const std::string& name);
  std::shared_ptr<Client> login(const std::string& name, const std::string& pw);
  std::string send(Client& who, Value content, const std::string& type = "m.room.message");
  void sync(Client& who, std::optional<Value> filter = {});
  // The string must be a well-formed event id, since the parse result is dereferenced unchecked.
  EventId event_id(const std::string& id) { return *EventId::parse(id); }

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::TempDir dir_{"mxc-client-events"};
  // Declared after the runtime, server and folder, so these pointers are released before those are
  // destroyed.
  std::shared_ptr<Client> alice_, bob_;
  RoomId room_id_;
};

}  // namespace client_events_testing
}  // namespace mxc
