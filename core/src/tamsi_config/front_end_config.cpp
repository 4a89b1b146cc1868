#include "matrix_core/tamsi_config/front_end_config.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

#include "base/text/text.hpp"
#include "base/url/url.hpp"

namespace matrix_core {
namespace {

using base::json::Value;

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = base::text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::vector<std::string> identifier_list(const std::vector<std::string>& raw) {
  std::vector<std::string> out;
  for (const auto& item : raw) {
    if (auto t = trimmed(item)) out.push_back(std::move(*t));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::string> command_key(std::string_view raw) {
  std::string_view t = base::text::trim(raw);
  while (t.starts_with('/')) t.remove_prefix(1);
  t = base::text::trim(t);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool private_address(const base::url::Url& url) {
  auto kind = url.host_kind();
  std::string_view host = url.hostname();
  if (kind == base::url::HostKind::kIpv4) {
    std::array<unsigned, 4> octets{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      unsigned value = 0;
      while (at < host.size() && host[at] != '.') value = value * 10 + (host[at++] - '0');
      ++at;
      octets[i] = value;
    }
    return octets[0] == 10 || octets[0] == 127 || (octets[0] == 169 && octets[1] == 254) ||
           (octets[0] == 172 && octets[1] >= 16 && octets[1] <= 31) ||
           (octets[0] == 192 && octets[1] == 168);
  }
  if (kind == base::url::HostKind::kIpv6) {
    // Serialised compressed and in brackets: "[::1]", "[fd00::1]".
    if (host == "[::1]") return true;
    if (host.size() < 3 || host[0] != '[') return false;
    std::string_view first = host.substr(1);
    first = first.substr(0, first.find_first_of(":]"));
    if (first.empty() || first.size() < 4) return false;
    char c0 = first[0];
    char c1 = first[1];
    return (c0 == 'f' || c0 == 'F') && (c1 == 'c' || c1 == 'd' || c1 == 'C' || c1 == 'D');
  }
  return false;
}

std::optional<base::url::Url> parsed(std::string_view text) {
  std::string_view t = base::text::trim(text);
  if (t.empty()) return std::nullopt;
  auto url = base::url::Url::parse(t);
  if (!url || !url->has_host() || url->hostname().empty() || url->has_credentials() ||
      url->query() || url->fragment()) {
    return std::nullopt;
  }
  return std::move(*url);
}

bool service_scheme(const base::url::Url& url) {
  return url.scheme() == "https" || (url.scheme() == "http" && private_address(url));
}

std::optional<std::string> origin_of(const base::url::Url& url) {
  std::string_view path = url.pathname();
  if (!(path.empty() || path == "/")) return std::nullopt;
  return url.origin().serialize() + "/";
}

std::optional<MinutesSection> minutes_section(const std::optional<RawTamsiMinutesConfig>& raw) {
  if (!raw || !raw->base_url) return std::nullopt;
  auto origin = normalize_service_origin(*raw->base_url);
  if (!origin) return std::nullopt;
  MinutesSection out{*origin, std::nullopt};
  if (raw->allowed_organization_ids) {
    out.allowed_organization_ids = identifier_list(*raw->allowed_organization_ids);
  }
  return out;
}

std::optional<PlatformSection> platform_section(const std::optional<RawTamsiPlatformConfig>& raw) {
  if (!raw) return std::nullopt;
  auto allowed = identifier_list(raw->allowed_organization_ids);
  auto bots = identifier_list(raw->workspace_bots);
  std::optional<std::vector<std::string>> blocked;
  if (raw->blocked_organization_ids) blocked = identifier_list(*raw->blocked_organization_ids);
  auto minutes = minutes_section(raw->minutes);
  if (allowed.empty() && bots.empty() && !minutes && !blocked) return std::nullopt;
  return PlatformSection{.allowed_organization_ids = std::move(allowed),
                         .blocked_organization_ids = std::move(blocked),
                         .workspace_bots = std::move(bots),
                         .minutes = std::move(minutes)};
}

template <class Raw>
std::optional<OrganizationSection> organization_section(const std::optional<Raw>& raw) {
  if (!raw) return std::nullopt;
  auto ids = identifier_list(raw->allowed_organization_ids);
  if (ids.empty()) return std::nullopt;
  return OrganizationSection{std::move(ids)};
}

std::optional<BridgeProviderConfig> provider(const std::optional<RawBridgeProviderConfig>& raw) {
  if (!raw) return std::nullopt;
  auto id = trimmed(raw->id);
  auto name = trimmed(raw->name);
  if (!id || !name) return std::nullopt;
  return BridgeProviderConfig{std::move(*id), std::move(*name)};
}

}  // namespace

std::optional<std::string> normalize_secure_origin(std::string_view text) {
  auto url = parsed(text);
  if (!url || url->scheme() != "https") return std::nullopt;
  return origin_of(*url);
}

std::optional<std::string> normalize_service_origin(std::string_view text) {
  auto url = parsed(text);
  if (!url || !service_scheme(*url)) return std::nullopt;
  return origin_of(*url);
}

std::optional<std::string> normalize_service_url(std::string_view text) {
  auto url = parsed(text);
  if (!url || !service_scheme(*url)) return std::nullopt;
  if (!url->pathname().ends_with('/')) {
    std::string path(url->pathname());
    path += '/';
    if (!url->set_pathname(path)) return std::nullopt;
  }
  return url->href();
}

TamsiConfig front_end_tamsi_config(const RawTamsiConfig& raw) {
  TamsiConfig out;
  out.tamsi_contacts_room_id = trimmed(raw.tamsi_contacts_room_id);
  if (raw.meeting && raw.meeting->base_url) {
    if (auto origin = normalize_secure_origin(*raw.meeting->base_url)) {
      out.meeting = MeetingSection{*origin, raw.meeting->seamless_login};
    }
  }
  out.minutes = minutes_section(raw.minutes);
  if (raw.analytics && raw.analytics->base_url) {
    if (auto url = normalize_service_url(*raw.analytics->base_url)) {
      out.analytics = AnalyticsSection{*url};
    }
  }
  if (raw.messenger) {
    out.messenger = OrganizationSection{identifier_list(raw.messenger->allowed_organization_ids)};
  }
  out.wexel = platform_section(raw.wexel);
  out.tovra = platform_section(raw.tovra);
  out.tamsi = organization_section(raw.tamsi);
  out.dingtalk = organization_section(raw.dingtalk);
  out.oidc_static_clients = Value::empty_object();
  for (const auto& [name, client] : raw.oidc_static_clients) {
    if (auto id = trimmed(client.client_id)) {
      out.oidc_static_clients.set(name, Value::object({{"clientId", Value(*id)}}));
    }
  }
  std::set<std::string> bridge_ids;
  for (const auto& bridge : raw.bridges) {
    auto id = trimmed(bridge.id);
    auto name = trimmed(bridge.name);
    if (!id || !name || !bridge_ids.insert(*id).second) continue;
    std::vector<std::string> prefixes;
    std::set<std::string> seen;
    for (const auto& prefix : bridge.bot_prefixes) {
      auto p = trimmed(prefix);
      if (p && seen.insert(*p).second) prefixes.push_back(std::move(*p));
    }
    out.bridges.push_back({std::move(*id), std::move(*name), std::move(prefixes)});
  }
  if (raw.workspaces) {
    WorkspacesSection w;
    w.bridge_provider = provider(raw.workspaces->bridge_provider);
    std::set<std::string> taken;
    for (const auto& p : raw.workspaces->bridge_providers) {
      auto kept = provider(p);
      if (kept && taken.insert(kept->id).second) w.bridge_providers.push_back(std::move(*kept));
    }
    if (w.bridge_provider && !taken.contains(w.bridge_provider->id)) {
      w.bridge_providers.push_back(*w.bridge_provider);
    }
    w.wexel_provider = provider(raw.workspaces->wexel_provider);
    w.tovra_provider = provider(raw.workspaces->tovra_provider);
    w.tamsi_provider = provider(raw.workspaces->tamsi_provider);
    w.allow_developer_image_profile = raw.workspaces->allow_developer_image_profile;
    w.allow_public_workspace = raw.workspaces->allow_public_workspace;
    if (!w.bridge_providers.empty() || w.wexel_provider || w.tovra_provider || w.tamsi_provider) {
      out.workspaces = std::move(w);
    }
  }
  out.commands = Value::empty_object();
  for (const auto& [raw_key, value] : raw.commands) {
    auto key = command_key(raw_key);
    if (!key || *key == "*" || !value.is_object()) continue;
    std::string name = *key;
    if (const Value* n = value.find("name"); n && n->as_string()) {
      if (auto own = command_key(n->as_string()->view())) name = *own;
    }
    Value command = Value::object({{"name", Value(name)}});
    if (const Value* d = value.find("description"); d && d->as_string()) {
      std::string_view t = base::text::trim(d->as_string()->view());
      if (!t.empty()) command.set("description", Value(std::string(t)));
    }
    out.commands.set(*key, std::move(command));
  }
  return out;
}

}  // namespace matrix_core
