// The codecs declared in matrix_core/dto/bot_card.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/bot_card.hpp"

// The order of these lines does not matter, as an explicit instantiation may follow an implicit
// one that an earlier codec caused.
template struct base::json::UnitEnum<matrix_core::TimelineFormFieldType>;
template struct base::json::Record<matrix_core::TimelineFormField>;
template struct base::json::Record<matrix_core::TimelineChoiceOption>;
// The four input_schema records are separate types from like-named records elsewhere, such as
// ask_user_question::Choice and content::Text.
template struct base::json::Record<matrix_core::input_schema::None>;
template struct base::json::Record<matrix_core::input_schema::Choice>;
template struct base::json::Record<matrix_core::input_schema::Text>;
template struct base::json::Record<matrix_core::input_schema::Form>;
template struct base::json::TaggedEnum<matrix_core::TimelineCardInputSchema>;
template struct base::json::UnitEnum<matrix_core::TimelineCardActionStyle>;
template struct base::json::Record<matrix_core::TimelineCardAction>;
template struct base::json::Record<matrix_core::TimelineCardActionRef>;
template struct base::json::UnitEnum<matrix_core::TimelineCardResultStatus>;
template struct base::json::Record<matrix_core::TimelineCardResult>;
template struct base::json::UnitEnum<matrix_core::TimelineContentFieldValueType>;
template struct base::json::Record<matrix_core::TimelineContentField>;
template struct base::json::Record<matrix_core::content_block::Markdown>;
template struct base::json::Record<matrix_core::content_block::Fields>;
template struct base::json::Record<matrix_core::content_block::Divider>;
template struct base::json::Record<matrix_core::content_block::Collapsible>;
template struct base::json::Record<matrix_core::content_block::Image>;
template struct base::json::Record<matrix_core::content_block::Note>;
// The variant codec belongs to the nested Kind; TimelineContentBlock is the class around it, which
// takes a Kind by value and moves it into its member kind.
template struct base::json::TaggedEnum<matrix_core::TimelineContentBlock::Kind>;
// This emits the JSON side of TimelineCard; its copy, move and destruction are defined in
// card_members.cpp, so a changed field affects both files.
template struct base::json::Record<matrix_core::TimelineCard>;
template struct base::json::Record<matrix_core::TimelineSuggestionItem>;
template struct base::json::Record<matrix_core::TimelineSuggestions>;
