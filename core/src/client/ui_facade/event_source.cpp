// The raw source of a message for the event source window: the event, its edits, and the same
// for the events the timeline shows merged into it. Read through the account's client (its event
// cache, else the homeserver); nothing is changed.
#include <fmt/format.h>

#include <set>

#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::client {
namespace {

void write_record(std::string& out, const EventSourceRecord& record) {
  out += "{\"event\":" + record.event.to_string() + ",\"replaceEvents\":[";
  for (std::size_t i = 0; i < record.replace_events.size(); ++i) {
    if (i) out += ',';
    out += record.replace_events[i].to_string();
  }
  out += "]";
}

base::Task<CoreResult<EventSourceRecord>> load_record(std::shared_ptr<mxc::Client> client,
                                                      mxc::RoomId room, mxc::EventId event) {
  auto loading = load_forward_event_sources(std::move(client), std::move(room), std::move(event));
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  co_return EventSourceRecord{std::move(loaded->event), std::move(loaded->edits)};
}

}  // namespace

std::string event_source_answer_json(const EventSourceAnswer& answer) {
  std::string out;
  write_record(out, answer.main);
  out += ",\"mergedEvents\":[";
  for (std::size_t i = 0; i < answer.merged.size(); ++i) {
    if (i) out += ',';
    write_record(out, answer.merged[i]);
    out += '}';
  }
  out += "]}";
  return out;
}

base::Task<CoreResult<EventSourceAnswer>> load_event_source(MatrixCore core, std::string room_id,
                                                            std::string event_id,
                                                            std::vector<std::string> merged_ids) {
  auto taking = core.active_client();
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto room = mxc::RoomId::parse(room_id);
  if (!room) {
    co_return std::unexpected(
        CoreError::invalid_argument(fmt::format("room id: {}", mxc::text(room.error()))));
  }
  auto event = mxc::EventId::parse(event_id);
  if (!event) {
    co_return std::unexpected(
        CoreError::invalid_argument(fmt::format("event id: {}", mxc::text(event.error()))));
  }
  if (!active->client->room(*room)) co_return std::unexpected(CoreError::room_not_found(room_id));
  auto loading = load_record(active->client, *room, std::move(*event));
  auto main = co_await std::move(loading);
  if (!main) co_return std::unexpected(std::move(main.error()));
  EventSourceAnswer answer{std::move(*main), {}};
  std::set<std::string> seen{event_id};
  for (const auto& text : merged_ids) {
    auto merged = mxc::EventId::parse(text);
    if (!merged) {
      co_return std::unexpected(CoreError::invalid_argument(
          fmt::format("merged event id {}: {}", text, mxc::text(merged.error()))));
    }
    if (!seen.insert(text).second) continue;
    auto loading_merged = load_record(active->client, *room, std::move(*merged));
    auto record = co_await std::move(loading_merged);
    if (!record) co_return std::unexpected(std::move(record.error()));
    answer.merged.push_back(std::move(*record));
  }
  co_return answer;
}

}  // namespace matrix_core::client
