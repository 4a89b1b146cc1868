/*
 * Sorts senders into classes by their user id. from_config gathers the built-in and the bridges'
 * prefixes and the given server name into a policy, which classify then only reads. The server is
 * tested first, the prefixes next and the fixed localparts last, so a prefix match wins over the
 * other classes.
 */
#include "matrix_core/trust/sender_trust.hpp"

#include <algorithm>

#include "base/text/text.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::trust {

namespace {

constexpr std::string_view kBuiltInPrefixes[] = {"_agent_", "_wexel_", "_tovra_"};

void add_prefix(std::vector<std::string>& out, std::string_view raw) {
  auto p = base::text::trim(raw);
  // An empty prefix would match nearly every localpart, so blank entries are dropped.
  if (p.empty()) return;
  if (std::find(out.begin(), out.end(), p) != out.end()) return;
  out.emplace_back(p);
}

}  // namespace

SenderTrustPolicy SenderTrustPolicy::from_config(std::optional<std::string_view> server_name,
                                                 const RawTamsiConfig& config) {
  SenderTrustPolicy policy;
  for (auto p : kBuiltInPrefixes) add_prefix(policy.trusted_prefixes, p);
  for (const auto& bridge : config.bridges) {
    for (const auto& p : bridge.bot_prefixes) add_prefix(policy.trusted_prefixes, p);
  }
  if (server_name) {
    auto name = base::text::trim(*server_name);
    if (!name.empty()) policy.server_name = std::string(name);
  }
  return policy;
}

SenderTrustClass SenderTrustPolicy::classify(std::string_view sender) const {
  // Without a server name there is nothing to compare a sender with, so all come out as Untrusted.
  if (!server_name) return SenderTrustClass::Untrusted;
  auto id = mxc::UserId::parse(sender);
  if (!id || id->server_name() != *server_name) return SenderTrustClass::Untrusted;
  std::string_view local = id->localpart();
  for (const auto& prefix : trusted_prefixes) {
    // A prefix with a leading @ is compared with the whole id, the others with the localpart,
    // which must be longer than the prefix: _agent_x matches _agent_, but _agent_ alone does not.
    if (prefix.starts_with('@')) {
      if (sender.starts_with(prefix)) return SenderTrustClass::TrustedAgent;
    } else if (local.size() > prefix.size() && local.starts_with(prefix)) {
      return SenderTrustClass::TrustedAgent;
    }
  }
  if (local.size() > 8 && local.starts_with("_orgbot_")) return SenderTrustClass::OrganizationBot;
  if (local == "_service_notification") return SenderTrustClass::ServiceNotification;
  if (local.size() > 10 && local.starts_with("_dingtalk_")) return SenderTrustClass::DingtalkRelay;
  return SenderTrustClass::Untrusted;
}

}  // namespace matrix_core::trust
