/*
 * Turns off one push rule through the client and treats a rule that doesn't exist as success,
 * since it can't fire either way. Other errors go back to the caller, converted by from_mxc.
 */
#include "matrix_core/push_rules/disable_rule.hpp"

#include <utility>

#include "base/log/log.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::push_rules {
namespace {
constexpr std::string_view kLogTarget = "matrix_core::push_rules";
}  // namespace

base::Task<CoreResult<void>> disable_rule(std::shared_ptr<mxc::Client> client, std::string kind,
                                          std::string rule_id) {
  // The kind is moved, but rule_id is passed without a move because the logs and error text below
  // still need it.
  auto disable = client->set_push_rule_enabled(std::move(kind), rule_id, false);
  auto disabled = co_await std::move(disable);
  if (disabled) {
    base::log::debug(kLogTarget, "disabled text-based mention push rule",
                     {{"rule_id", std::string_view(rule_id)}});
    co_return CoreResult<void>{};
  }
  if (disabled.error().is("M_NOT_FOUND")) {
    base::log::debug(kLogTarget, "text-based mention push rule does not exist",
                     {{"rule_id", std::string_view(rule_id)}});
    co_return CoreResult<void>{};
  }
  co_return std::unexpected(from_mxc("disable push rule " + rule_id, disabled.error()));
}

}  // namespace matrix_core::push_rules
