// The room requests the UI layer makes: pages of events (/messages, /context, thread relations,
// /threads), one event, receipts and read markers. Answers are read leniently, one event at a
// time: an entry that is no object is skipped, and a page holds at most kMaxPageEvents events.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime/task.hpp"
#include "mxc/api/api.hpp"
#include "mxc/types/event.hpp"

namespace mxc::ui::requests {

inline constexpr std::size_t kMaxPageEvents = 5000;

struct EventPage {
  // In the order the server gave them.
  std::vector<Event> chunk;
  // /messages: `end` (the next token in the same direction); relations and /threads: next_batch.
  std::optional<std::string> next;
  std::vector<Event> state;
};

// GET /rooms/{roomId}/messages; `backwards` gives newest first.
base::Task<std::expected<EventPage, Error>> messages(api::Api& api, std::string room_id,
                                                     bool backwards,
                                                     std::optional<std::string> from,
                                                     std::uint16_t limit);

struct ContextPage {
  Event event;
  std::vector<Event> before;  // newest first
  std::vector<Event> after;   // oldest first
  std::optional<std::string> start, end;
  std::vector<Event> state;
};

base::Task<std::expected<ContextPage, Error>> context(api::Api& api, std::string room_id,
                                                      std::string event_id, std::uint16_t limit);

// Thread replies of a root, newest first (GET /v1/rooms/{roomId}/relations/{root}/m.thread).
base::Task<std::expected<EventPage, Error>> thread_replies(api::Api& api, std::string room_id,
                                                           std::string root,
                                                           std::optional<std::string> from,
                                                           std::uint16_t limit);

// Thread roots, by latest activity (GET /v1/rooms/{roomId}/threads).
base::Task<std::expected<EventPage, Error>> threads(api::Api& api, std::string room_id,
                                                    bool only_participated,
                                                    std::optional<std::string> from,
                                                    std::uint16_t limit);

base::Task<std::expected<Event, Error>> event(api::Api& api, std::string room_id,
                                              std::string event_id);

// POST /rooms/{roomId}/receipt/{type}/{eventId}, with a thread id where given.
base::Task<std::expected<void, Error>> receipt(api::Api& api, std::string room_id,
                                               std::string type, std::string event_id,
                                               std::optional<std::string> thread_id);

// POST /rooms/{roomId}/read_markers with m.fully_read.
base::Task<std::expected<void, Error>> fully_read(api::Api& api, std::string room_id,
                                                  std::string event_id);

}  // namespace mxc::ui::requests
