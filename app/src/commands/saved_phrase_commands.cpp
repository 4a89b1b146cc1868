#include "app/commands/saved_phrase_commands.hpp"

#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "base/text/text.hpp"
#include "core_call.hpp"
#include "matrix_core/client/account_data/account_data.hpp"
#include "matrix_core/client/account_data/saved_phrases_store.hpp"

namespace app::commands {
namespace {

using ipc::Outcome;
using matrix_core::SavedPhraseDto;

std::string phrases_json(const std::vector<SavedPhraseDto>& phrases) {
  return base::json::to_json(phrases);
}

base::Task<Outcome> matrix_get_saved_phrases(std::shared_ptr<ipc::Call> call) {
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto read = matrix_core::stored_saved_phrases(active->active.client);
  auto stored = co_await std::move(read);
  if (!stored) co_return core_failure(stored.error());
  matrix_core::normalize_saved_phrases(*stored);
  co_return phrases_json(*stored);
}

enum class Change { Record, Remove };

// Fetches the homeserver's list, records or removes the phrase and writes the list back when that
// changed it.
base::Task<Outcome> change_saved_phrases(std::shared_ptr<ipc::Call> call, Change change,
                                         SavedPhraseDto phrase) {
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto fetch = matrix_core::read_saved_phrases(active->active.client);
  auto phrases = co_await std::move(fetch);
  if (!phrases) co_return core_failure(phrases.error());
  const std::uint64_t now_ms = matrix_core::current_timestamp_millis(active->core.clock());
  const bool changed = change == Change::Record
                           ? matrix_core::record_saved_phrase(*phrases, std::move(phrase), now_ms)
                           : matrix_core::remove_saved_phrase(*phrases, phrase, now_ms);
  if (changed) {
    auto write = matrix_core::write_saved_phrases(active->active.client, *phrases);
    if (auto written = co_await std::move(write); !written) co_return core_failure(written.error());
  }
  co_return phrases_json(*phrases);
}

base::Task<Outcome> matrix_record_saved_phrase(std::shared_ptr<ipc::Call> call) {
  auto phrase = call->args.required<SavedPhraseDto>("phrase");
  if (!phrase) co_return ipc::fail_text(phrase.error());
  if (base::text::trim(phrase->body).empty()) {
    co_return core_failure(matrix_core::CoreError::invalid_argument("saved phrase is empty"));
  }
  auto run = change_saved_phrases(call, Change::Record, std::move(*phrase));
  co_return co_await std::move(run);
}

base::Task<Outcome> matrix_remove_saved_phrase(std::shared_ptr<ipc::Call> call) {
  auto phrase = call->args.required<SavedPhraseDto>("phrase");
  if (!phrase) co_return ipc::fail_text(phrase.error());
  auto run = change_saved_phrases(call, Change::Remove, std::move(*phrase));
  co_return co_await std::move(run);
}

}  // namespace

void register_saved_phrase_commands(ipc::CommandTable& table) {
  table.add_async("matrix_get_saved_phrases", matrix_get_saved_phrases);
  table.add_async("matrix_record_saved_phrase", matrix_record_saved_phrase);
  table.add_async("matrix_remove_saved_phrase", matrix_remove_saved_phrase);
}

}  // namespace app::commands
