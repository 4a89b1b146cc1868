/*
 * Writes the app configuration for trying the app out, and fills a test homeserver's rooms with
 * sample schedule data: capabilities naming a bot, one active schedule and one pending proposal.
 * seed_schedule_service works on a room and an announcement the caller already has;
 * make_schedule_room creates the room, seeds it, sends the announcement and stores the proposal
 * last, because the proposal records the announcement's event id. The first failure ends either
 * path, and what was done before it stays on the server.
 */
#include "testkit/homeserver/try_out.hpp"

#include <random>

#include "base/json/value.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/schedule_service.hpp"

namespace testkit {
namespace {

using base::json::Value;

// Nobody signs in as the bot: its password is random and forgotten.
std::string random_password() {
  std::random_device device;
  std::string out;
  for (int i = 0; i < 32; ++i) out.push_back("0123456789abcdef"[device() % 16]);
  return out;
}

// The bot's user id, registering it unless an earlier run kept it.
std::expected<std::string, std::string> schedule_bot(Homeserver& server) {
  // Registering comes first and the error tells whether the bot exists: M_USER_IN_USE means it
  // does, and its id is then put together from the name and the server name. Seeding a second room
  // in the same run takes that path too, since each seeding asks for the bot again.
  auto bot = server.register_user(kTryOutScheduleBot, random_password(), "ScheduleBot");
  if (bot) return bot->user_id;
  if (bot.error().find("M_USER_IN_USE") == std::string::npos) return std::unexpected(bot.error());
  return "@" + std::string(kTryOutScheduleBot) + ":" + server.server_name();
}

}  // namespace

std::optional<std::string> try_out_app_config(const std::optional<std::string>& minutes_base_url,
                                              bool schedule_rooms) {
  // With neither a minutes service nor schedule rooms there is nothing to publish, so the caller
  // gets no document at all rather than an empty one.
  if (!minutes_base_url && !schedule_rooms) return std::nullopt;
  Value config = Value::object({});
  Value workspaces = Value::object({});
  if (minutes_base_url) {
    config.set("wexel",
               Value::object({{"allowed_organization_ids", Value::array({Value("org-main")})},
                              {"minutes", Value::object({{"base_url", *minutes_base_url}})}}));
    workspaces.set("wexel_provider",
                   Value::object({{"id", std::string(kTryOutWexelProvider)}, {"name", "Wexel"}}));
  }
  // The coding provider goes into each document made here, with minutes or without. The same value
  // serves as bridge_provider and as the single entry of "bridges", which keeps the two ids equal.
  const Value coding =
      Value::object({{"id", std::string(kTryOutCodingProvider)}, {"name", "Coding"}});
  workspaces.set("bridge_provider", coding);
  config.set("workspaces", std::move(workspaces));
  config.set("bridges", Value::array({coding}));
  return config.to_string();
}

namespace {

// Built on the first call and shared by the schedule and the proposal. Its time is repeated by
// hand as their nextRunAt and in the "once on 1 February 2027" summaries, also in the
// announcement, so a change here has to be made there as well.
const Value& once_trigger() {
  static const Value trigger = Value::object({{"type", "once"}, {"at", "2027-02-01T09:00:00Z"}});
  return trigger;
}

// The room's capabilities and its one active schedule.
std::expected<void, std::string> seed_capabilities_and_schedule(Homeserver& server,
                                                                const std::string& room,
                                                                const std::string& owner) {
  // The bot has to exist first, because the capabilities carry its user id.
  auto bot = schedule_bot(server);
  if (!bot) return std::unexpected(bot.error());
  auto& service = server.schedule_service();
  // The versions listed here match the documents stored below: contractVersion 1 on the schedule,
  // proposalVersion 2 on the proposal.
  service.set_capabilities(room, Value::object({{"enabled", true},
                                                {"contractVersions", Value::array({1})},
                                                {"proposalVersions", Value::array({2})},
                                                {"scheduleBotUserId", *bot},
                                                {"canRead", true},
                                                {"canPropose", true},
                                                {"canConfirm", true},
                                                {"canDismissProposal", true},
                                                {"canInvite", true},
                                                {"proposalTtlSeconds", 600},
                                                {"listLimit", 100}}));
  const Value& trigger = once_trigger();
  service.put_schedule(
      room, Value::object(
                {{"contractVersion", 1},
                 {"id", "sch-1"},
                 {"roomId", room},
                 {"createdBy", owner},
                 {"createdAt", "2026-12-01T00:00:00Z"},
                 {"updatedAt", "2026-12-01T00:00:00Z"},
                 {"revision", 1},
                 {"status", "active"},
                 {"trigger", trigger},
                 {"message", "Weekly stand-up notes"},
                 {"mentionUserIds", Value::array({})},
                 {"misfirePolicy", Value::object({{"type", "skip"}})},
                 {"normalizedRuleSummary", "once on 1 February 2027"},
                 {"nextRunAt", "2027-02-01T09:00:00Z"},
                 {"health", Value::object({{"status", "healthy"}, {"consecutiveFailures", 0}})}}));
  return {};
}

// The proposal waiting for confirmation that the message `announcement` announced.
void put_proposal(Homeserver& server, const std::string& room, const std::string& owner,
                  const std::string& announcement) {
  const Value& trigger = once_trigger();
  // sourceEventId ties the proposal to its message, and the id and digest are the same constants
  // the announcement in make_schedule_room carries, so the two can be matched. The message text
  // and summary are written out in both places and have to be kept equal. The expiry in 2099 keeps
  // the sample from lapsing while somebody tries it.
  server.schedule_service().put_proposal(
      room, Value::object(
                {{"proposalVersion", 2},
                 {"id", std::string(kTryOutProposalId)},
                 {"roomId", room},
                 {"createdBy", owner},
                 {"operation", "create"},
                 {"scheduleId", ""},
                 {"sourceEventId", announcement},
                 {"proposalDigest", std::string(kTryOutProposalDigest)},
                 {"snapshot", Value::object({{"trigger", trigger},
                                             {"message", "Send the release checklist"},
                                             {"mentionUserIds", Value::array({})},
                                             {"misfirePolicy", Value::object({{"type", "skip"}})},
                                             {"normalizedRuleSummary", "once on 1 February 2027"},
                                             {"nextRunAt", "2027-02-01T09:00:00Z"}})},
                 {"status", "pending"},
                 {"createdAt", "2026-12-01T00:00:00Z"},
                 {"expiresAt", "2099-01-01T00:00:00Z"}}));
}

}  // namespace

std::expected<void, std::string> seed_schedule_service(Homeserver& server, const std::string& room,
                                                       const std::string& owner,
                                                       const std::string& announcement) {
  // The announcement id is stored as given; nothing here checks that it names an event of this
  // room.
  if (auto seeded = seed_capabilities_and_schedule(server, room, owner); !seeded) return seeded;
  put_proposal(server, room, owner, announcement);
  return {};
}

std::expected<std::string, std::string> make_schedule_room(
    Homeserver& server, const std::string& owner, const std::string& name,
    const std::optional<std::string>& proposer, std::string* announcement) {
  auto room = server.create_room(owner, Value::object({{"name", name}}));
  if (!room) return room;
  if (auto seeded = seed_capabilities_and_schedule(server, *room, owner); !seeded) {
    return std::unexpected(seeded.error());
  }
  // The announcement the owner confirms or dismisses in the timeline.
  const std::string author = proposer.value_or(owner);
  // A proposer other than the owner has to be in the room before sending to it: the owner invites,
  // then the proposer joins. Without a proposer, or with the owner as proposer, both steps are
  // skipped.
  if (author != owner) {
    if (auto invited = server.invite(owner, *room, author); !invited) {
      return std::unexpected(invited.error());
    }
    if (auto joined = server.join_room(author, *room); !joined) {
      return std::unexpected(joined.error());
    }
  }
  auto announced = server.send_event(
      author, *room, "m.room.message",
      Value::object(
          {{"msgtype", "m.notice"},
           {"body", "Proposed schedule: \"Send the release checklist\", once on 1 February 2027."},
           {"tamsi.schedule_proposal",
            Value::object(
                {{"proposalVersion", 1},
                 {"proposalId", std::string(kTryOutProposalId)},
                 {"proposalDigest", std::string(kTryOutProposalDigest)},
                 {"operation", "create"},
                 {"assignee", owner},
                 {"expiresAt", "2099-01-01T00:00:00Z"},
                 {"snapshot", Value::object({{"message", "Send the release checklist"},
                                             {"mentionUserIds", Value::array({})},
                                             {"normalizedRuleSummary", "once on 1 February 2027"},
                                             {"nextRunAt", "2027-02-01T09:00:00Z"}})}})}}));
  if (!announced) return std::unexpected(announced.error());
  // This has to follow the send, whose result is the event id the proposal records.
  put_proposal(server, *room, owner, *announced);
  // The out parameter is optional: null skips it, and it is written only once everything before
  // has succeeded.
  if (announcement) *announcement = *announced;
  return room;
}

}  // namespace testkit
