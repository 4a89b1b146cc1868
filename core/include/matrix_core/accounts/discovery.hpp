// What lies behind the homeserver text the user typed, before signing in: the homeserver it
// resolves to, the application configuration that homeserver publishes at its well-known
// address, and whether it offers single sign-on. The configuration fetch never fails: a missing
// or unreadable document is the empty configuration and a warning.
#pragma once

#include <optional>
#include <string>

#include "base/runtime/task.hpp"
#include "base/url/url.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace matrix_core::accounts {

struct HomeserverDiscovery {
  std::string homeserver;
  RawTamsiConfig config;
  bool supports_sso = false;
};

base::Task<CoreResult<HomeserverDiscovery>> discover_homeserver(MatrixCore core,
                                                                std::string homeserver);

// ".well-known/tamsi-messenger/config" resolved against the homeserver address: below its path
// when that ends in "/", in place of its last segment otherwise.
CoreResult<std::string> tamsi_config_url(const base::url::Url& homeserver);
// The configuration in a document, normalised for every reader
// (`normalize_published_tamsi_config`); the empty one, silently, for anything unreadable.
RawTamsiConfig parse_tamsi_config_bytes(std::string_view bytes);

inline constexpr std::string_view kConfigUnreachable =
    "the platform configuration could not be fetched";

// The published configuration. When the homeserver cannot give it now (no answer, 5xx, 429),
// the last one it gave in this process stands in (the empty one when none was had), so that an
// outage does not read as "nothing offered".
base::Task<RawTamsiConfig> fetch_tamsi_config_for_homeserver(base::url::Url homeserver);
// The same, told apart from a fetch that failed: std::nullopt when the homeserver could not be
// reached or answered a server error (5xx, 429), so that what it publishes is not known; the
// empty configuration when it publishes none (any other refusal) or an unreadable one.
base::Task<std::optional<RawTamsiConfig>> fetch_published_tamsi_config(base::url::Url homeserver);

// The configuration the signed-in account's homeserver publishes, fetched afresh (no cache).
// Fails only without a signed-in account (`NotLoggedIn`) or with a homeserver address that does
// not parse; an unusable document is the empty configuration, as above.
base::Task<CoreResult<RawTamsiConfig>> effective_tamsi_config(MatrixCore core);
// The same, told apart from an outage: Other(kConfigUnreachable) when the homeserver could not
// give its configuration now, so that a caller can say so and ask again.
base::Task<CoreResult<RawTamsiConfig>> reachable_tamsi_config(MatrixCore core);

}  // namespace matrix_core::accounts
