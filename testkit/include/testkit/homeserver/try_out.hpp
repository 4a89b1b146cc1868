#pragma once
// What testkit-homeserver sets up for trying the app by hand: the application configuration it
// publishes for the services it runs, and rooms with schedules in them.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace testkit {

class Homeserver;

// The coding bridge provider of the published configuration: the agent and workspace pages use
// it, and the schedule rooms are reached through it.
inline constexpr std::string_view kTryOutCodingProvider = "tovra";
inline constexpr std::string_view kTryOutScheduleProvider = kTryOutCodingProvider;
// The provider of the Wexel workspaces (the Spaces page and the minutes window list them below
// it through the bridge; their files and tasks come from the platform).
inline constexpr std::string_view kTryOutWexelProvider = "wexel";
// The Matrix user (by localpart) that posts the scheduled messages.
inline constexpr std::string_view kTryOutScheduleBot = "schedulebot";
// The proposal of a schedule room, waiting for confirmation.
inline constexpr std::string_view kTryOutProposalId = "p-1";
inline constexpr std::string_view kTryOutProposalDigest = "d-1";

// The application configuration for the services beside the homeserver: the Wexel section with
// the minutes service's base URL and the Wexel workspaces when it runs, and the coding bridge
// provider (the agent, workspace and bot pages; the schedule rooms) with either; std::nullopt
// when there is neither.
std::optional<std::string> try_out_app_config(const std::optional<std::string>& minutes_base_url,
                                              bool schedule_rooms);

// A room of `owner` named `name` whose schedule service lets its members do everything, holding
// one active schedule and one proposal waiting for confirmation. The schedule bot is a user of
// the homeserver (made on first use, kept in the data folder); it is not in the room, so that
// confirming invites it as against a real service. The proposal is announced in the room by a
// message of `proposer` (invited and joined; the owner when none), whose event the proposal names
// as its source. Gives the room's id, and the announcement's event id in `announcement` when
// asked.
std::expected<std::string, std::string> make_schedule_room(
    Homeserver& server, const std::string& owner, const std::string& name,
    const std::optional<std::string>& proposer = std::nullopt, std::string* announcement = nullptr);

// The schedule service's side of a room made by make_schedule_room: its capabilities, its
// schedule, and the proposal that the message `announcement` announced. The service keeps none of
// it across runs, so a room kept in a data folder has it put back at every start.
std::expected<void, std::string> seed_schedule_service(Homeserver& server, const std::string& room,
                                                       const std::string& owner,
                                                       const std::string& announcement);

}  // namespace testkit
