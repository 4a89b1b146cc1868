// The codecs declared in matrix_core/dto/saved_phrases.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/saved_phrases.hpp"

template struct base::json::Record<matrix_core::SavedPhraseDto>;
template struct base::json::Record<matrix_core::SavedPhrasesContent>;
