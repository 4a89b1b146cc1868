#include "matrix_core/client/pinned_rooms/room_muting.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "mxc/api/api.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/error.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::client {
namespace {

using base::json::Value;

constexpr std::string_view kRules = "/_matrix/client/v3/pushrules/global/";

std::string rule_path(std::string_view kind, std::string_view rule_id) {
  return std::string(kRules) + std::string(kind) + "/" + mxc::api::segment(rule_id);
}

bool string_is(const Value* v, std::string_view expected) {
  return v && v->as_string() && *v->as_string() == expected;
}

bool enabled(const Value& rule) {
  const Value* flag = rule.find("enabled");
  return !flag || !flag->as_bool() || *flag->as_bool();
}

// The rules of `kind` that are the room's own: named after the room, or (for override rules) an
// override whose only condition is the room's id.
std::vector<std::string> room_rule_ids(const Value& global, std::string_view kind,
                                       std::string_view room_id) {
  std::vector<std::string> ids;
  const Value* rules = global.find(kind);
  if (!rules || !rules->as_array()) return ids;
  for (const auto& rule : *rules->as_array()) {
    const Value* id = rule.find("rule_id");
    if (!id || !id->as_string() || id->as_string()->starts_with('.')) continue;
    bool own = *id->as_string() == room_id;
    if (!own && kind == "override") {
      const Value* conditions = rule.find("conditions");
      if (conditions && conditions->as_array() && conditions->as_array()->size() == 1) {
        const Value& c = conditions->as_array()->front();
        own = string_is(c.find("kind"), "event_match") && string_is(c.find("key"), "room_id") &&
              string_is(c.find("pattern"), room_id);
      }
    }
    if (own) ids.emplace_back(*id->as_string());
  }
  return ids;
}

bool master_rule_enabled(const Value& global) {
  const Value* rules = global.find("override");
  if (!rules || !rules->as_array()) return false;
  for (const auto& rule : *rules->as_array()) {
    if (string_is(rule.find("rule_id"), ".m.rule.master")) return enabled(rule);
  }
  return false;
}

base::Task<std::expected<void, mxc::Error>> mute(mxc::Client& client, std::string room_id) {
  Value condition =
      Value::object({{"kind", "event_match"}, {"key", "room_id"}, {"pattern", room_id}});
  Value body = Value::object(
      {{"conditions", Value::array({std::move(condition)})}, {"actions", Value::array({})}});
  auto put = client.api().json("PUT", rule_path("override", room_id), std::move(body));
  if (auto done = co_await std::move(put); !done)
    co_return std::unexpected(std::move(done.error()));
  co_return std::expected<void, mxc::Error>{};
}

// Removes the room's own rules when they mute it. Every room kind (encrypted or not, one-to-one
// or not) then follows the account's default rules for it; only when those mute everything does
// the room get a rule of its own that notifies of all messages. The answer is the room's own mode
// the rules leave it with (none: the account's default).
using OwnMode = std::optional<mxc::RoomNotificationMode>;
base::Task<std::expected<OwnMode, mxc::Error>> unmute(mxc::Client& client, std::string room_id) {
  auto fetch = client.api().json("GET", "/_matrix/client/v3/pushrules/");
  auto rules = co_await std::move(fetch);
  if (!rules) co_return std::unexpected(std::move(rules.error()));
  static const Value kNone = Value::object({});
  const Value* global = rules->find("global");
  if (!global) global = &kNone;
  OwnMode own = mxc::notification_mode_from_push_rules(*rules, room_id);
  if (own == mxc::RoomNotificationMode::Mute) {
    own.reset();
    for (std::string_view kind : {"override", "room"}) {
      for (const auto& id : room_rule_ids(*global, kind, room_id)) {
        auto remove = client.api().json("DELETE", rule_path(kind, id));
        if (auto done = co_await std::move(remove); !done) {
          co_return std::unexpected(std::move(done.error()));
        }
      }
    }
  }
  if (master_rule_enabled(*global)) {
    Value body = Value::object({{"actions", Value::array({"notify"})}});
    auto put = client.api().json("PUT", rule_path("room", room_id), std::move(body));
    if (auto done = co_await std::move(put); !done) {
      co_return std::unexpected(std::move(done.error()));
    }
    own = mxc::RoomNotificationMode::AllMessages;
  }
  co_return own;
}

}  // namespace

base::Task<CoreResult<void>> set_room_muted(MatrixCore core, std::string room_id, bool muted) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto parsed = mxc::RoomId::parse(room_id);
  if (!parsed) {
    co_return std::unexpected(
        CoreError::invalid_argument("room id: " + std::string(mxc::text(parsed.error()))));
  }
  if (!active->client->room(*parsed)) co_return std::unexpected(CoreError::room_not_found(room_id));
  OwnMode mode = mxc::RoomNotificationMode::Mute;
  if (muted) {
    auto change = mute(*active->client, room_id);
    if (auto changed = co_await std::move(change); !changed) {
      co_return std::unexpected(from_mxc("set room notification mode", changed.error()));
    }
  } else {
    auto change = unmute(*active->client, room_id);
    auto changed = co_await std::move(change);
    if (!changed) co_return std::unexpected(from_mxc("set room notification mode", changed.error()));
    mode = *changed;
  }
  auto check = accounts::ensure_active_account_unchanged(core, *active);
  if (auto same = co_await std::move(check); !same)
    co_return std::unexpected(std::move(same.error()));
  // Room summaries and desktop notifications read the room's cached mode: it follows the change
  // now rather than with the push rules of the next sync. A left room keeps no mode of its own.
  if (!muted) {
    auto info = active->client->room(*parsed);
    if (!info || info->state != mxc::RoomState::Joined) mode.reset();
  }
  auto caching = active->client->set_room_notification_mode(*parsed, mode);
  // A store that cannot take it leaves the old mode until the push rules come with sync.
  (void)co_await std::move(caching);
  // Announced also when the list held the room as muted already: the push rules changed.
  if (!core.read_model()->set_room_muted(room_id, muted)) {
    core.read_model()->rooms_changed_elsewhere({room_id});
  }
  co_return CoreResult<void>{};
}

}  // namespace matrix_core::client
