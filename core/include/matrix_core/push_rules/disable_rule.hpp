// One step of the push-rule change of an account: turning one predefined rule off on the
// homeserver, where a rule the homeserver does not know counts as off.
#pragma once

#include <memory>
#include <string>

#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"

namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core::push_rules {

// Sets the rule's `enabled` to false; "disable push rule {rule id}: {error}" when the homeserver
// refuses it otherwise than with M_NOT_FOUND.
base::Task<CoreResult<void>> disable_rule(std::shared_ptr<mxc::Client> client, std::string kind,
                                          std::string rule_id);

}  // namespace matrix_core::push_rules
