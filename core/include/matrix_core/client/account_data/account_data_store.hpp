// Reading and replacing the preferences of account_data.hpp in the account's global account data
// on the homeserver, each in its canonical form. A stored list that cannot be read is an error,
// and is never written over.
#pragma once

#include <memory>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/account_data/account_data.hpp"

namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core {

base::Task<CoreResult<std::vector<StarredThreadEntry>>> load_starred_threads(
    std::shared_ptr<mxc::Client> client);
base::Task<CoreResult<std::vector<StarredThreadEntry>>> store_starred_threads(
    std::shared_ptr<mxc::Client> client, std::vector<StarredThreadEntry> threads);

base::Task<CoreResult<std::vector<ArchivedRoomThreads>>> load_archived_threads(
    std::shared_ptr<mxc::Client> client, std::uint64_t now_ms);
base::Task<CoreResult<std::vector<ArchivedRoomThreads>>> store_archived_threads(
    std::shared_ptr<mxc::Client> client, std::vector<ArchivedRoomThreads> rooms,
    std::uint64_t now_ms);

// The saved phrases from one immediate /sync that carries only account data, normalised.
base::Task<CoreResult<std::vector<SavedPhraseDto>>> load_saved_phrases(
    std::shared_ptr<mxc::Client> client);
// Every global account data event as the homeserver holds it, from one immediate /sync that
// carries only account data and leaves the user's presence offline. Sent beside the client's own
// sync, so that neither its sync token nor its stored state moves.
base::Task<CoreResult<std::vector<base::json::Value>>> load_global_account_data_events(
    std::shared_ptr<mxc::Client> client);
// Records the phrase into the stored list and writes it when that changed it; the new list.
base::Task<CoreResult<std::vector<SavedPhraseDto>>> save_phrase(std::shared_ptr<mxc::Client> client,
                                                                SavedPhraseDto phrase,
                                                                std::uint64_t now_ms);

}  // namespace matrix_core
