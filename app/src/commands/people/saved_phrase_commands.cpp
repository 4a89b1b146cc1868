/*
 * Serves three commands over the account's list of saved phrases: read it, record a phrase in it,
 * remove one from it. Recording and removing share one coroutine, which takes the account's lock,
 * fetches the list, edits it in memory and writes it back. Reading takes no lock here and uses a
 * different core call from the one a change fetches with. A successful command answers with the
 * whole list, and a failed step ends the command with that step's error.
 */
#include "app/commands/people/saved_phrase_commands.hpp"


#include "app/commands/core/account_data_requests.hpp"
#include "app/commands/core/core_call.hpp"
#include "app/commands/people/saved_phrase_contract.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "base/text/text.hpp"
#include "matrix_core/client/account_data/account_data.hpp"
#include "matrix_core/client/account_data/saved_phrases_store.hpp"

namespace app::commands {
namespace {

using matrix_core::SavedPhraseDto;
using saved_phrase_contract::Phrases;
using saved_phrase_contract::PhraseRequest;

base::Task<ipc::Reply<Phrases>> matrix_get_saved_phrases(std::shared_ptr<ipc::Call> call,
                                                         ipc::NoArgs) {
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto read = matrix_core::stored_saved_phrases(active->active.client);
  auto stored = co_await std::move(read);
  if (!stored) co_return core_failure(stored.error());
  // Only the copy that goes into the reply is normalized; this handler does not write the result
  // back.
  matrix_core::normalize_saved_phrases(*stored);
  co_return std::move(*stored);
}

// Selects the one step that differs between the two changes; locking, fetching and writing are the
// same for both.
enum class Change { Record, Remove };


// Fetches the homeserver's list, records or removes the phrase and writes the list back when that
// changed it.
base::Task<ipc::Reply<Phrases>> change_saved_phrases(std::shared_ptr<ipc::Call> call,
                                                     Change change, SavedPhraseDto phrase) {
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  // One change of the account's data at a time: each change fetches the whole list and writes it
  // back whole, so two at once would each write the list without the other's phrase.
  const std::string user_id = active->active.client->user_id().value_or("");
  // `held` lives until the coroutine ends, so the fetch, the edit and the write all fall within
  // its lifetime. A client without a user id asks for the lock of the empty string.
  auto locking = account_data::account_data_lock(user_id).lock();
  auto held = co_await std::move(locking);
  auto fetch = matrix_core::read_saved_phrases(active->active.client);
  auto fetched = co_await std::move(fetch);
  // A failed fetch has to stop here. Taken for an empty list, it would let the write below replace
  // the account's phrases with a list holding just the new one.
  if (!fetched) co_return core_failure(fetched.error());
  // An account that never saved a phrase starts from an empty list.
  auto phrases = std::move(*fetched).value_or(std::vector<SavedPhraseDto>{});
  const std::uint64_t now_ms = matrix_core::current_timestamp_millis(active->core.clock());
  // Both functions edit `phrases` in place and report whether it changed.
  const bool changed = change == Change::Record
                           ? matrix_core::record_saved_phrase(phrases, std::move(phrase), now_ms)
                           : matrix_core::remove_saved_phrase(phrases, phrase, now_ms);
  if (changed) {
    auto write = matrix_core::write_saved_phrases(active->active.client, phrases);
    if (auto written = co_await std::move(write); !written) co_return core_failure(written.error());
  }
  co_return std::move(phrases);
}

base::Task<ipc::Reply<Phrases>> matrix_record_saved_phrase(std::shared_ptr<ipc::Call> call,
                                                           PhraseRequest request) {
  // Trimming serves the test alone: a body of three spaces is refused, while " hi " is passed on
  // with its spaces.
  if (base::text::trim(request.phrase.body).empty()) {
    co_return core_failure(matrix_core::CoreError::invalid_argument("saved phrase is empty"));
  }
  auto run = change_saved_phrases(call, Change::Record, std::move(request.phrase));
  co_return co_await std::move(run);
}

base::Task<ipc::Reply<Phrases>> matrix_remove_saved_phrase(std::shared_ptr<ipc::Call> call,
                                                           PhraseRequest request) {
  // No test for an empty body here: such a phrase goes to the removal like any other.
  auto run = change_saved_phrases(call, Change::Remove, std::move(request.phrase));
  co_return co_await std::move(run);
}

}  // namespace

void register_saved_phrase_commands(ipc::CommandTable& table) {
  using namespace saved_phrase_contract;
  table.add(kGetSavedPhrases, matrix_get_saved_phrases);
  table.add(kRecordSavedPhrase, matrix_record_saved_phrase);
  table.add(kRemoveSavedPhrase, matrix_remove_saved_phrase);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::saved_phrase_contract::PhraseRequest>;
