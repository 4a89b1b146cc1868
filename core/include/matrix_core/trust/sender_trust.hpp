// Which kind of account a sender is: an agent or bridge bot, an organisation bot, the homeserver's
// service-notification account, a DingTalk relay, or an ordinary (untrusted) account. Custom
// content that drives the interface is honoured only from the right kind of account, since anyone
// can put the same keys into a message. Only accounts of the signed-in user's own server are
// ever trusted.
#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace matrix_core {
struct RawTamsiConfig;
}  // namespace matrix_core

namespace matrix_core::trust {

enum class SenderTrustClass {
  TrustedAgent,
  OrganizationBot,
  ServiceNotification,
  DingtalkRelay,
  Untrusted
};

struct SenderTrustPolicy {
  // The built-in local-part prefixes, then the configured bot prefixes; trimmed, no blanks, no
  // repeats. A prefix that begins with "@" is matched against the whole user identifier.
  std::vector<std::string> trusted_prefixes;
  // The signed-in account's server name; without one nobody is trusted.
  std::optional<std::string> server_name;

  // Of the configuration only the bot prefixes of its bridges are read, of every bridge entry as
  // published (with or without an id or a name).
  static SenderTrustPolicy from_config(std::optional<std::string_view> server_name,
                                       const RawTamsiConfig& config);
  SenderTrustClass classify(std::string_view sender) const;
};

// The policy an account's mappers share; replaced whole when the homeserver's configuration
// arrives.
class SharedSenderTrustPolicy {
 public:
  explicit SharedSenderTrustPolicy(SenderTrustPolicy policy) : policy_(std::move(policy)) {}
  SenderTrustPolicy get() const {
    std::shared_lock lock(mu_);
    return policy_;
  }
  SenderTrustClass classify(std::string_view sender) const {
    std::shared_lock lock(mu_);
    return policy_.classify(sender);
  }
  void replace(SenderTrustPolicy policy) {
    std::unique_lock lock(mu_);
    policy_ = std::move(policy);
  }

 private:
  mutable std::shared_mutex mu_;
  SenderTrustPolicy policy_;
};

}  // namespace matrix_core::trust
