// The account's saved phrases in global account data ("tamsi.saved_phrases"): read from the
// client's local state store (the copy sync and this device's writes keep there), fetched afresh
// from the homeserver before a change, and stored back whole. Lists come back as stored, not
// normalised, so that a change can tell whether the stored list must be written again.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/runtime/task.hpp"
#include "matrix_core/dto/saved_phrases.hpp"
#include "matrix_core/error/core_error.hpp"

namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core {

// The phrases of the local store's copy; empty when the store holds none.
base::Task<CoreResult<std::vector<SavedPhraseDto>>> stored_saved_phrases(
    std::shared_ptr<mxc::Client> client);

// The phrases of one /sync that carries only account data (the client's own sync state does not
// move); none when the account has no saved phrases.
base::Task<CoreResult<std::optional<std::vector<SavedPhraseDto>>>> read_saved_phrases(
    std::shared_ptr<mxc::Client> client);

// Stores {"phrases": [...]} on the homeserver, then in the local store (a failure of that is
// only logged).
base::Task<CoreResult<void>> write_saved_phrases(std::shared_ptr<mxc::Client> client,
                                                 std::vector<SavedPhraseDto> phrases);

}  // namespace matrix_core
