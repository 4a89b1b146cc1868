// The account's UI services for the stream tests (ui_services_setup.hpp): the one source of the
// folder's helpers that builds them and drives them directly.
#include "ui_services_setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/ui/timeline.hpp"

namespace matrix_core::ui_services::streams_testing {

// The model and the sink are moved into the inputs, while the client is only copied: the caller
// keeps its handle and passes the same client to the functions below that open timelines.
std::shared_ptr<UiServices> make_ui_services(base::Runtime& rt,
                                             const std::shared_ptr<mxc::Client>& client,
                                             SharedReadModel model, std::shared_ptr<EventSink> sink,
                                             const std::filesystem::path& account_dir) {
  return matrix_core::testing::make_ui_services(
      rt, matrix_core::testing::UiServicesInputs{.client = client,
                                                 .read_model = std::move(model),
                                                 .event_sink = std::move(sink),
                                                 .account_dir = account_dir});
}

std::shared_ptr<mxc::ui::Timeline> open_main_timeline(base::Runtime& rt, UiServices& services,
                                                      const std::shared_ptr<mxc::Client>& client,
                                                      const std::string& room_id) {
  // Expectations rather than assertions, because a fatal gtest assertion needs a function
  // returning void; failures are reported and the null return tells the caller.
  EXPECT_EQ(services.client, client) << "the services follow another client";
  // The result holds a message only on failure, so an empty one means success. Returning early
  // keeps the lookup by room id from running on a room whose timeline was never stored.
  auto failed = matrix_core::testing::open_main_timeline(rt, services, room_id);
  EXPECT_FALSE(failed) << *failed;
  if (failed) return nullptr;
  return services.room_timelines.at(room_id);
}

std::shared_ptr<mxc::ui::Timeline> open_thread_timeline(base::Runtime& rt, UiServices& services,
                                                        const std::shared_ptr<mxc::Client>& client,
                                                        const std::string& room_id,
                                                        const std::string& root) {
  // Precondition: `room_id` must be well formed, since the parse result is dereferenced without a
  // test. Only a failure of the build itself reaches the null return.
  auto built =
      base::testing::block_on(rt, mxc::ui::Timeline::build(client, *mxc::RoomId::parse(room_id),
                                                           mxc::ui::TimelineFocus::thread(root)));
  EXPECT_TRUE(built) << built.error().full_message();
  if (!built) return nullptr;
  // The key is the room and the root together, so threads of one room stay apart and opening the
  // same thread again replaces its entry.
  services.thread_timelines[{room_id, root}] = *built;
  services.spawn_thread_timeline_stream(*built);
  return *built;
}

void follow_thread_list(UiServices& services, const std::string& room_id) {
  services.spawn_thread_list_stream(room_id);
}

// Blocks the calling thread until the shutdown task completes, so `rt` must still be running at
// this point.
void shut_down(base::Runtime& rt, UiServices& services) {
  base::testing::block_on(rt, services.task_supervisor.shutdown());
}

}  // namespace matrix_core::ui_services::streams_testing
