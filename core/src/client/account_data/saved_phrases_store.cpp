/*
 * Reads saved phrases from the client's local store or straight from the homeserver, and writes
 * them to both. A write goes to the server first, and the local copy follows only once the server
 * has accepted it. Failing to update the local copy is logged and does not fail the write, so
 * stored_saved_phrases can lag behind the server until that copy is next updated.
 */
#include "matrix_core/client/account_data/saved_phrases_store.hpp"

#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "matrix_core/client/account_data/account_data.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core {
namespace {

using base::json::Value;

constexpr std::string_view kLog = "matrix_core::client";

}  // namespace

// Makes no sync request of its own: it asks the client for its stored copy, and gives an empty
// list when there is none.
base::Task<CoreResult<std::vector<SavedPhraseDto>>> stored_saved_phrases(
    std::shared_ptr<mxc::Client> client) {
  auto read = client->stored_global_account_data(std::string(kSavedPhrasesType));
  auto stored = co_await std::move(read);
  if (!stored) {
    co_return std::unexpected(from_mxc("get saved phrases", stored.error()));
  }
  if (!*stored) co_return std::vector<SavedPhraseDto>{};
  co_return saved_phrases_from_text(**stored);
}

// Hands on the parsed optional unchanged, so a caller can tell an answer without a phrase list
// from an empty list. Unlike load_saved_phrases, it does no normalizing of its own.
base::Task<CoreResult<std::optional<std::vector<SavedPhraseDto>>>> read_saved_phrases(
    std::shared_ptr<mxc::Client> client) {
  // Sent by hand rather than through the client's sync, so that neither its sync token nor its
  // stored state moves.
  std::string path = "/_matrix/client/v3/sync" +
                     mxc::api::query({{"timeout", "0"},
                                      {"filter", account_data_only_sync_settings().to_string()}});
  auto request = client->api().send("GET", std::move(path), std::nullopt);
  auto answered = co_await std::move(request);
  if (!answered) {
    co_return std::unexpected(from_mxc("get saved phrases", answered.error()));
  }
  // An answer that is no sync response failed as the request did.
  auto synced = mxc::parse_sync_response(answered->body);
  if (!synced) {
    co_return std::unexpected(CoreError::matrix("get saved phrases: " + synced.error().message));
  }
  co_return saved_phrases_from_sync(*synced);
}

base::Task<CoreResult<void>> write_saved_phrases(std::shared_ptr<mxc::Client> client,
                                                 std::vector<SavedPhraseDto> phrases) {
  // The user id is part of the request path, so without a login there is nowhere to write.
  auto me = client->user_id();
  if (!me) co_return std::unexpected(CoreError::matrix("set saved phrases: not logged in"));
  Value content = saved_phrases_content(phrases);
  std::string path = "/_matrix/client/v3/user/" + mxc::api::segment(*me) + "/account_data/" +
                     mxc::api::segment(kSavedPhrasesType);
  // `content` is passed without a move because the local store needs the same value afterwards.
  auto request = client->api().json("PUT", std::move(path), content);
  auto written = co_await std::move(request);
  if (!written) {
    co_return std::unexpected(from_mxc("set saved phrases", written.error()));
  }
  auto save =
      client->store_global_account_data_locally(std::string(kSavedPhrasesType), std::move(content));
  // The server already holds the new list, so reporting an error here would wrongly tell the
  // caller that the save failed.
  if (auto saved = co_await std::move(save); !saved) {
    base::log::warn(kLog, "failed to cache saved phrases in the local store",
                    {{"error", "cache saved phrases: " + saved.error().full_message()}});
  }
  co_return CoreResult<void>{};
}

}  // namespace matrix_core
