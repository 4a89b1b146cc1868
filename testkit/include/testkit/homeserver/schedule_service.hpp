#pragma once
// The room schedule service beside the test homeserver, served below
// "{provider}/schedule/api/v1|v2/rooms/{room}/..." when the published application configuration
// names a bridge provider (the workspaces section's `bridge_provider`, else its first
// `bridge_providers` entry, else the first `bridges` entry). It takes the homeserver's access
// tokens (401 M_UNKNOWN_TOKEN like every route), serves joined members of the room only, keeps
// each room's schedules, proposals and capabilities in memory, pages lists with opaque cursors,
// confirms or dismisses a proposal only against its current digest, and refuses what a real
// service refuses: unknown or repeated query keys, limits out of range, bad cursors, bodies with
// missing, extra or mistyped members. Errors are {"error": {"code", "message"}}.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"

namespace testkit {

class ScheduleService {
 public:
  // Test hooks. Records are kept as given (camelCase JSON objects with at least "id"; schedules
  // with "revision" and "status", proposals with "proposalDigest" and "status"); a record with
  // the id of an earlier one replaces it, keeping its place in the list order.
  void put_schedule(std::string_view room_id, base::json::Value schedule);
  void put_proposal(std::string_view room_id, base::json::Value proposal);
  void put_calendar_item(std::string_view room_id, base::json::Value item);
  void put_occurrence(std::string_view room_id, base::json::Value occurrence);
  // A room without capabilities answers schedules switched off.
  void set_capabilities(std::string_view room_id, base::json::Value capabilities);
  // What the service has on record for a relay it posted (a ScheduleRelayProjectionDto object
  // with its "eventId"); a later one for the same event replaces it.
  void put_relay_projection(std::string_view room_id, base::json::Value projection);
  std::optional<base::json::Value> schedule(std::string_view room_id, std::string_view id) const;
  std::optional<base::json::Value> proposal(std::string_view room_id, std::string_view id) const;

  // The next request for `method` whose path below the room (e.g. "schedule-proposals/p1/confirm",
  // "schedules/s1:pause") matches the ECMAScript regex `pattern` is answered with `status` and
  // `body` (application/json) after the token check, and changes nothing. It stands in for the
  // service whether or not the caller is a member of the room (a room this homeserver does not
  // hold, say).
  void answer_once(std::string method, std::string pattern, int status, std::string body);
  // The next matching request is served (its change made) and its answer held for `hold`, or
  // until release_held() or the server stops.
  void hold_answer_once(std::string method, std::string pattern, std::chrono::milliseconds hold);
  void release_held();

  // Used by the routes.
  struct Room {
    std::vector<base::json::Value> schedules;
    std::vector<base::json::Value> proposals;
    std::vector<base::json::Value> calendar;
    std::vector<base::json::Value> occurrences;
    std::optional<base::json::Value> capabilities;
    std::vector<base::json::Value> relay_projections;
  };
  struct Scripted {
    std::string method;
    std::string pattern;
    int status = 0;
    std::string body;
    std::optional<std::chrono::milliseconds> hold;
    // release_held() calls before the hold was scripted.
    std::uint64_t releases = 0;
  };
  // With `answers_only`, held answers are passed over (they are served to members only).
  std::optional<Scripted> take_scripted(const std::string& method, const std::string& below_room,
                                        bool answers_only = false);
  // Waits out a held answer; a release_held() since it was scripted ends the wait at once.
  void wait_held(const Scripted& scripted);
  std::mutex& mutex() const { return mutex_; }
  Room& room_locked(const std::string& room_id) { return rooms_[room_id]; }
  std::uint64_t next_id_locked() { return ++counter_; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Room> rooms_;
  std::vector<Scripted> scripted_;
  std::uint64_t counter_ = 0;
  std::condition_variable held_cv_;
  std::uint64_t release_generation_ = 0;
};

}  // namespace testkit
