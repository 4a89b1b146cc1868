/*
 * Turns the raw published configuration into the TamsiConfig handed to the front end, and holds
 * the URL rules that decide which service addresses are accepted. front_end_tamsi_config first
 * runs normalize_published_tamsi_config, which calls back into the normalize functions here, and
 * then copies the surviving sections across. The helpers rely on that order: they test for missing
 * values but do no trimming, sorting or URL checking of their own. Rejected input shows up as an
 * empty optional, not as an error.
 */
#include "matrix_core/tamsi_config/front_end_config.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/text/text.hpp"
#include "base/url/url.hpp"
#include "matrix_core/tamsi_config/published_config.hpp"

namespace matrix_core {
namespace {

using base::json::Value;

// Decides whether plain http is acceptable for a host. Only literal addresses can qualify; a host
// name such as "localhost" falls through to false.
bool private_address(const base::url::Url& url) {
  auto kind = url.host_kind();
  std::string_view host = url.hostname();
  if (kind == base::url::HostKind::kIpv4) {
    // Relies on the parsed URL giving an IPv4 host as four decimal numbers with dots, so there is
    // no check for other characters.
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
    // The private range fc00::/7 needs a first group of four digits. Leading zeros are dropped in
    // this form, so "[fd::1]" means 00fd and must not match, while "[fd00::1]" does. An empty
    // group comes from addresses that start with "::".
    if (first.empty() || first.size() < 4) return false;
    char c0 = first[0];
    char c1 = first[1];
    return (c0 == 'f' || c0 == 'F') && (c1 == 'c' || c1 == 'd' || c1 == 'C' || c1 == 'D');
  }
  return false;
}

// Shared entry check of the normalize functions. Credentials, a query or a fragment make the whole
// address unusable; they are not stripped off.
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

// The entries of a normalised list (it holds no null entry any more).
std::vector<std::string> texts(const RawTextList& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& entry : list) {
    if (entry) out.push_back(*entry);
  }
  return out;
}

// Keeps an absent list apart from an empty one, a difference that normalize_platform also respects
// for blocked organisations.
std::optional<std::vector<std::string>> texts(const std::optional<RawTextList>& list) {
  if (!list) return std::nullopt;
  return texts(*list);
}

std::optional<MinutesSection> minutes_section(const std::optional<RawTamsiMinutesConfig>& raw) {
  if (!raw || !raw->base_url) return std::nullopt;
  return MinutesSection{*raw->base_url, texts(raw->allowed_organization_ids)};
}

std::optional<PlatformSection> platform_section(const std::optional<RawTamsiPlatformConfig>& raw) {
  if (!raw) return std::nullopt;
  return PlatformSection{.allowed_organization_ids = texts(raw->allowed_organization_ids),
                         .blocked_organization_ids = texts(raw->blocked_organization_ids),
                         .workspace_bots = texts(raw->workspace_bots),
                         .minutes = minutes_section(raw->minutes)};
}

template <class Raw>
std::optional<OrganizationSection> organization_section(const std::optional<Raw>& raw) {
  if (!raw) return std::nullopt;
  return OrganizationSection{texts(raw->allowed_organization_ids)};
}

std::optional<BridgeProviderConfig> provider(const std::optional<RawBridgeProviderConfig>& raw) {
  if (!raw || !raw->id || !raw->name) return std::nullopt;
  return BridgeProviderConfig{*raw->id, *raw->name};
}

}  // namespace

// Stricter than normalize_minutes_origin: http is refused even on a private address.
std::optional<std::string> normalize_secure_origin(std::string_view text) {
  auto url = parsed(text);
  if (!url || url->scheme() != "https") return std::nullopt;
  return origin_of(*url);
}

std::optional<std::string> normalize_minutes_origin(std::string_view text) {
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

TamsiConfig front_end_tamsi_config(const RawTamsiConfig& published) {
  // Normalising works in place, so it is done on a copy and the caller's configuration stays as it
  // was.
  RawTamsiConfig raw = published;
  normalize_published_tamsi_config(raw);
  TamsiConfig out;
  out.tamsi_contacts_room_id = raw.tamsi_contacts_room_id;
  if (raw.meeting && raw.meeting->base_url) {
    out.meeting = MeetingSection{*raw.meeting->base_url, raw.meeting->seamless_login};
  }
  out.minutes = minutes_section(raw.minutes);
  if (raw.analytics && raw.analytics->base_url) {
    out.analytics = AnalyticsSection{*raw.analytics->base_url};
  }
  // An empty allow list still yields a messenger section, because normalising leaves that section
  // in place. For tamsi and dingtalk a section with an empty list has already been dropped.
  out.messenger = organization_section(raw.messenger);
  out.wexel = platform_section(raw.wexel);
  out.tovra = platform_section(raw.tovra);
  out.tamsi = organization_section(raw.tamsi);
  out.dingtalk = organization_section(raw.dingtalk);
  // Set explicitly so that having no clients gives an empty object.
  out.oidc_static_clients = Value::empty_object();
  for (const auto& [name, client] : raw.oidc_static_clients) {
    if (client.client_id) {
      // Only the client id is carried over, under the key "clientId".
      out.oidc_static_clients.set(name, Value::object({{"clientId", Value(*client.client_id)}}));
    }
  }
  for (const auto& bridge : raw.bridges) {
    if (bridge.id && bridge.name) {
      out.bridges.push_back({*bridge.id, *bridge.name, bridge.bot_prefixes});
    }
  }
  // Normalising has removed a section that offers no provider, so the two flags below reach the
  // front end only alongside at least one provider.
  if (raw.workspaces) {
    WorkspacesSection w;
    w.bridge_provider = provider(raw.workspaces->bridge_provider);
    for (const auto& p : raw.workspaces->bridge_providers) {
      if (auto kept = provider(p)) w.bridge_providers.push_back(std::move(*kept));
    }
    w.wexel_provider = provider(raw.workspaces->wexel_provider);
    w.tovra_provider = provider(raw.workspaces->tovra_provider);
    w.tamsi_provider = provider(raw.workspaces->tamsi_provider);
    w.allow_developer_image_profile = raw.workspaces->allow_developer_image_profile;
    w.allow_public_workspace = raw.workspaces->allow_public_workspace;
    out.workspaces = std::move(w);
  }
  // The published configuration has given every command its name and a description or null.
  for (const auto& [key, command] : raw.commands) {
    TamsiCommandConfig c;
    if (const Value* n = command.find("name"); n && n->as_string()) {
      c.name = std::string(n->as_string()->view());
    }
    // A null description is not a string, so c.description keeps its initial value.
    if (const Value* d = command.find("description"); d && d->as_string()) {
      c.description = std::string(d->as_string()->view());
    }
    out.commands.emplace(key, std::move(c));
  }
  return out;
}

}  // namespace matrix_core
