#include "matrix_core/ui_services/thread_list_stream.hpp"

#include "base/log/log.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services";

}  // namespace

void UiServices::spawn_thread_list_stream(const std::string& room_id) const {
  auto parsed = mxc::RoomId::parse(room_id);
  if (!parsed) return;
  auto created = mxc::ui::ThreadListService::create(client, *parsed);
  if (!created) return;
  auto service = *created;
  bool inserted = thread_list_services->with([&](auto& map) {
    return map.emplace(room_id, service).second;
  });
  if (!inserted) return;
  auto body = [](std::string room_id, std::shared_ptr<mxc::ui::ThreadListService> service,
                 ThreadSnapshotState writer, ThreadRoom room, SharedReadModel read_model,
                 std::shared_ptr<EventSink> sink, base::Clock* clock) -> base::Task<void> {
    auto subscribed = service->subscribe_items();
    auto first = write_thread_snapshot(writer, room, subscribed.initial);
    co_await std::move(first);
    write_thread_pagination_state(read_model, *sink, room_id, service->pagination_state(),
                                  std::nullopt);
    auto initial = paginate_initial_room_threads(service, *clock);
    auto loaded = co_await std::move(initial);
    std::optional<std::string> error;
    if (!loaded) {
      error = loaded.error().full_message();
      base::log::warn(kLog, "failed to load Matrix thread list",
                      {{"error", std::string_view(*error)}, {"room_id", std::string_view(room_id)}});
    }
    write_thread_pagination_state(read_model, *sink, room_id, service->pagination_state(), error);
    auto items = std::move(subscribed.initial);
    auto states = service->subscribe_pagination_state();
    for (;;) {
      auto next = subscribed.batches.next();
      auto changed = states.changed();
      auto raced = base::race(std::move(next), std::move(changed));
      auto r = co_await std::move(raced);
      if (r.index() == 1) {
        if (!std::get<1>(r)) {
          base::log::warn(kLog, "thread list pagination stream ended unexpectedly",
                          {{"room_id", std::string_view(room_id)}});
          co_return;
        }
        auto state = states.borrow_and_update();
        read_model->with([&](store::ReadModel& model) {
          auto record = model.thread_list_pagination_state(room_id);
          auto updated = thread_list_pagination_record(state, record.load_more_error);
          model.set_thread_list_pagination(room_id, std::move(updated));
        });
        sink->threads_updated(room_id);
        continue;
      }
      auto& batch = std::get<0>(r);
      if (!batch) {
        base::log::warn(kLog, "thread list item stream ended unexpectedly",
                        {{"room_id", std::string_view(room_id)}});
        co_return;
      }
      mxc::ui::apply_diffs(items, *batch);
      auto written = write_thread_snapshot(writer, room, items);
      co_await std::move(written);
    }
  };
  ThreadSnapshotState writer{.read_model = read_model,
                             .event_sink = event_sink,
                             .media_store = media_store,
                             .sender_profiles = sender_profiles,
                             .thread_topics = thread_topics,
                             .thread_first_replies = thread_first_replies,
                             .reply_summaries = reply_summaries,
                             .thread_root_reply_summaries = thread_root_reply_summaries,
                             .policy = sender_trust_policy->get()};
  ThreadRoom room{client, *parsed, client->user_id().value_or("")};
  task_supervisor.spawn(body(room_id, std::move(service), std::move(writer), std::move(room),
                             read_model, event_sink, clock));
}

}  // namespace matrix_core::ui_services
