#pragma once
// The typed contract of the saved phrases' commands: each answers with the list as it stands.

#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/dto/saved_phrases.hpp"

namespace app::commands::saved_phrase_contract {

struct PhraseRequest {
  matrix_core::SavedPhraseDto phrase;
};

using Phrases = std::vector<matrix_core::SavedPhraseDto>;
inline constexpr ipc::TypedCommand<ipc::NoArgs, Phrases> kGetSavedPhrases{
    "matrix_get_saved_phrases"};
inline constexpr ipc::TypedCommand<PhraseRequest, Phrases> kRecordSavedPhrase{
    "matrix_record_saved_phrase"};
inline constexpr ipc::TypedCommand<PhraseRequest, Phrases> kRemoveSavedPhrase{
    "matrix_remove_saved_phrase"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kGetSavedPhrases);
  visit(kRecordSavedPhrase);
  visit(kRemoveSavedPhrase);
}

}  // namespace app::commands::saved_phrase_contract

template <>
struct base::json::Codec<app::commands::saved_phrase_contract::PhraseRequest>
    : base::json::Record<app::commands::saved_phrase_contract::PhraseRequest> {
  using R = app::commands::saved_phrase_contract::PhraseRequest;
  static constexpr std::string_view name = "SavedPhraseRequest";
  static constexpr auto fields = Fields{field("phrase", &R::phrase)};
};
extern template struct base::json::Record<app::commands::saved_phrase_contract::PhraseRequest>;
