#include <optional>
#include <string>
#include <vector>

#include "app/commands/account/session_commands.hpp"
#include "app/commands/account/session_contract.hpp"
#include "base/json/codec.hpp"
#include "app/commands/account/session_commands_parts.hpp"
#include "matrix_core/accounts/discovery.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "mxc/client/client.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using namespace session_contract;
template <class T>
using Reply = ipc::Reply<T>;
using namespace session_parts;

// The collector an application configuration names (its address passed the service-address
// rule when the configuration was read).
std::optional<std::string> analytics_collector(const matrix_core::TamsiConfig& config) {
  if (!config.analytics) return std::nullopt;
  return config.analytics->base_url;
}

// While nobody is signed in, usage analytics follow the configuration of the homeserver being
// discovered (and are cleared when it cannot be discovered); a signed-in account's collector
// stays in force whatever is discovered.
base::Task<Reply<DiscoveredHomeserver>> matrix_discover_homeserver(std::shared_ptr<Call> call,
                                                                   HomeserverRequest request) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  bool signed_in = false;
  {
    auto inner = co_await context->core.lock_inner();
    signed_in = inner->client != nullptr && inner->client->session().has_value();
  }
  auto analytics = signed_in ? nullptr : analytics_of(call->app);
  if (auto allowed = check_homeserver_scheme(request.homeserver); !allowed) {
    if (analytics) analytics->clear_configuration();
    co_return core_failure(allowed.error());
  }
  auto discover = matrix_core::accounts::discover_homeserver(context->core, request.homeserver);
  auto found = co_await std::move(discover);
  if (!found) {
    if (analytics) analytics->clear_configuration();
    co_return core_failure(found.error());
  }
  // Usage analytics start with a sign-in, not with a homeserver typed into the sign-in form: the
  // collector the discovered configuration names is taken when the account signs in.
  co_return DiscoveredHomeserver{.homeserver = std::move(found->homeserver),
                                 .tamsi_config = std::move(found->config),
                                 .oidc_available = found->supports_sso,
                                 .oidc_client_id = std::nullopt};
}

// The signed-in account's application configuration, read afresh (a homeserver that cannot give
// it gives the empty one); usage analytics follow the collector it names (none when it names
// none), and are cleared when the configuration cannot be had.
base::Task<Reply<matrix_core::TamsiConfig>> matrix_get_tamsi_config(std::shared_ptr<Call> call,
                                                                    ipc::NoArgs) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  auto analytics = analytics_of(call->app);
  // A configuration the homeserver cannot give now is the empty one, not an error.
  auto read = matrix_core::accounts::effective_tamsi_config(context->core);
  auto config = co_await std::move(read);
  if (!config) {
    if (analytics) analytics->clear_configuration();
    co_return core_failure(config.error());
  }
  if (analytics) analytics->configure(analytics_collector(*config));
  co_return std::move(*config);
}

}  // namespace

namespace session_parts {

void register_config_commands(ipc::CommandTable& table) {
  table.add(kDiscoverHomeserver, matrix_discover_homeserver);
  table.add(kGetTamsiConfig, matrix_get_tamsi_config);
}

}  // namespace session_parts
}  // namespace app::commands
