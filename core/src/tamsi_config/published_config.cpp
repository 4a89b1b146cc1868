#include "matrix_core/tamsi_config/published_config.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "base/text/text.hpp"
#include "matrix_core/tamsi_config/front_end_config.hpp"

namespace matrix_core {
namespace {

using base::json::Value;

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = base::text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Trimmed, null and blank entries dropped, sorted, duplicates removed.
void normalize_ids(RawTextList& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) {
    if (auto t = trimmed(id)) out.push_back(std::move(*t));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  ids.assign(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
}

void normalize_ids(std::optional<RawTextList>& ids) {
  if (ids) normalize_ids(*ids);
}

// A Minutes service stands only on a service origin (https, or http on a private address).
void normalize_minutes(std::optional<RawTamsiMinutesConfig>& minutes) {
  if (!minutes) return;
  auto origin = minutes->base_url ? normalize_minutes_origin(*minutes->base_url) : std::nullopt;
  if (!origin) {
    minutes.reset();
    return;
  }
  minutes->base_url = std::move(*origin);
  normalize_ids(minutes->allowed_organization_ids);
}

template <class Platform>
void normalize_platform(std::optional<Platform>& platform) {
  if (!platform) return;
  normalize_ids(platform->allowed_organization_ids);
  normalize_ids(platform->blocked_organization_ids);
  normalize_ids(platform->workspace_bots);
  normalize_minutes(platform->minutes);
  if (platform->allowed_organization_ids.empty() && platform->workspace_bots.empty() &&
      !platform->minutes && !platform->blocked_organization_ids) {
    platform.reset();
  }
}

template <class Section>
void drop_empty_allow_list(std::optional<Section>& section) {
  if (!section) return;
  normalize_ids(section->allowed_organization_ids);
  if (section->allowed_organization_ids.empty()) section.reset();
}

// Both id and name trimmed; without either there is no provider.
bool normalize_provider(RawBridgeProviderConfig& provider) {
  provider.id = trimmed(provider.id);
  provider.name = trimmed(provider.name);
  return provider.id && provider.name;
}

void normalize_provider(std::optional<RawBridgeProviderConfig>& provider) {
  if (provider && !normalize_provider(*provider)) provider.reset();
}

// In document order; an entry without id or name, or with an id taken before, is dropped. The
// bot prefixes keep their order, blank and repeated ones dropped.
void normalize_bridges(std::vector<RawTamsiBridgeConfig>& bridges) {
  std::vector<RawTamsiBridgeConfig> out;
  std::set<std::string> ids;
  for (auto& bridge : bridges) {
    auto id = trimmed(bridge.id);
    auto name = trimmed(bridge.name);
    if (!id || !name || !ids.insert(*id).second) continue;
    RawTamsiBridgeConfig kept{.id = std::move(id), .name = std::move(name), .bot_prefixes = {}};
    std::set<std::string> seen;
    for (const auto& prefix : bridge.bot_prefixes) {
      auto p = trimmed(std::optional<std::string>(prefix));
      if (p && seen.insert(*p).second) kept.bot_prefixes.push_back(std::move(*p));
    }
    out.push_back(std::move(kept));
  }
  bridges = std::move(out);
}

// The general provider is one of the listed providers too (appended when the list lacks its
// id); a section that offers no provider at all is dropped with its options.
void normalize_workspaces(std::optional<RawTamsiWorkspacesConfig>& workspaces) {
  if (!workspaces) return;
  auto& w = *workspaces;
  normalize_provider(w.bridge_provider);
  std::vector<RawBridgeProviderConfig> listed;
  std::set<std::string> taken;
  for (auto& p : w.bridge_providers) {
    if (normalize_provider(p) && taken.insert(*p.id).second) listed.push_back(std::move(p));
  }
  if (w.bridge_provider && !taken.contains(*w.bridge_provider->id)) {
    listed.push_back(*w.bridge_provider);
  }
  w.bridge_providers = std::move(listed);
  normalize_provider(w.wexel_provider);
  normalize_provider(w.tovra_provider);
  normalize_provider(w.tamsi_provider);
  if (w.bridge_providers.empty() && !w.wexel_provider && !w.tovra_provider && !w.tamsi_provider) {
    workspaces.reset();
  }
}

// "/deploy", "//deploy" and " deploy " are all "deploy".
std::optional<std::string> command_key(std::string_view raw) {
  std::string_view t = base::text::trim(raw);
  while (t.starts_with('/')) t.remove_prefix(1);
  t = base::text::trim(t);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Each command under its key as {"name", "description"}; the wildcard, blank keys and values
// that are not objects are skipped. Of two raw keys with the same command key one remains.
void normalize_commands(std::map<std::string, Value>& commands) {
  std::map<std::string, Value> out;
  for (const auto& [raw_key, value] : commands) {
    auto key = command_key(raw_key);
    if (!key || *key == "*" || !value.is_object()) continue;
    std::string name = *key;
    if (const Value* n = value.find("name"); n && n->as_string()) {
      if (auto own = command_key(n->as_string()->view())) name = std::move(*own);
    }
    // A command without a description says so with null: the key is always there.
    Value command = Value::object({{"name", Value(std::move(name))}, {"description", Value()}});
    if (const Value* d = value.find("description"); d && d->as_string()) {
      std::string_view t = base::text::trim(d->as_string()->view());
      if (!t.empty()) command.set("description", Value(std::string(t)));
    }
    out.insert_or_assign(std::move(*key), std::move(command));
  }
  commands = std::move(out);
}

// Keys stay as written; a client without a client id is no client.
void normalize_oidc_clients(std::map<std::string, RawOidcStaticClient>& clients) {
  for (auto it = clients.begin(); it != clients.end();) {
    it->second.client_id = trimmed(it->second.client_id);
    it = it->second.client_id ? std::next(it) : clients.erase(it);
  }
}

}  // namespace

void normalize_published_tamsi_config(RawTamsiConfig& config) {
  config.tamsi_contacts_room_id = trimmed(config.tamsi_contacts_room_id);
  if (config.meeting) {
    auto origin = config.meeting->base_url ? normalize_secure_origin(*config.meeting->base_url)
                                           : std::nullopt;
    if (origin) {
      config.meeting->base_url = std::move(*origin);
    } else {
      config.meeting.reset();
    }
  }
  normalize_minutes(config.minutes);
  if (config.analytics) {
    auto url = config.analytics->base_url ? normalize_service_url(*config.analytics->base_url)
                                          : std::nullopt;
    if (url) {
      config.analytics->base_url = std::move(*url);
    } else {
      config.analytics.reset();
    }
  }
  if (config.messenger) normalize_ids(config.messenger->allowed_organization_ids);
  normalize_platform(config.wexel);
  normalize_platform(config.tovra);
  drop_empty_allow_list(config.tamsi);
  drop_empty_allow_list(config.dingtalk);
  normalize_oidc_clients(config.oidc_static_clients);
  normalize_bridges(config.bridges);
  normalize_workspaces(config.workspaces);
  normalize_commands(config.commands);
}

std::expected<TamsiConfig, base::json::Error> read_published_tamsi_config(std::string_view body) {
  auto config = read_raw_tamsi_config(body);
  if (!config) return std::unexpected(std::move(config.error()));
  return front_end_tamsi_config(*config);
}

}  // namespace matrix_core
