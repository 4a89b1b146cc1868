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
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace matrix_core::accounts {

struct HomeserverDiscovery {
  std::string homeserver;
  TamsiConfig config;
  bool supports_sso = false;
};

base::Task<CoreResult<HomeserverDiscovery>> discover_homeserver(MatrixCore core,
                                                                std::string homeserver);

// The homeserver's address with its path replaced by "/.well-known/tamsi-messenger/config".
CoreResult<std::string> tamsi_config_url(const base::url::Url& homeserver);
// The application configuration of a document (`read_published_tamsi_config`); the empty one,
// silently, for anything unreadable.
TamsiConfig parse_tamsi_config_bytes(std::string_view bytes);

// The published configuration, fetched afresh with one request; every failure is the empty
// configuration after one warning.
base::Task<TamsiConfig> fetch_tamsi_config_for_homeserver(base::url::Url homeserver);
// The same for an address as text; one that does not parse is the empty configuration too.
base::Task<TamsiConfig> fetch_tamsi_config_for_homeserver(std::string homeserver);
// The same, told apart from a fetch that failed: std::nullopt when the homeserver could not be
// reached or answered a server error (5xx, 429), so that what it publishes is not known; the
// empty configuration when it publishes none (any other refusal) or an unreadable one.
base::Task<std::optional<TamsiConfig>> fetch_published_tamsi_config(base::url::Url homeserver);
// The published document as read, before it is normalised (what the sender trust policy is built
// from), fetched afresh with one request; every failure, and an unreadable document, is the empty
// configuration.
base::Task<RawTamsiConfig> fetch_raw_tamsi_config_for_homeserver(base::url::Url homeserver);

// The configuration the signed-in account's homeserver publishes, fetched afresh (no cache), with
// the core's Minutes backend overrides laid over it. Fails only without a signed-in account (`NotLoggedIn`); a homeserver address that does not
// parse and an unusable or unreachable document are the empty configuration, as above.
base::Task<CoreResult<TamsiConfig>> effective_tamsi_config(MatrixCore core);

}  // namespace matrix_core::accounts
