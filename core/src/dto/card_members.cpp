// The copy, move and destruction of the bot card records that hold variants
// (matrix_core/dto/bot_card.hpp), generated once, here, rather than in every file that handles a
// card or a message.
#include <utility>

#include "matrix_core/dto/bot_card.hpp"

namespace matrix_core {

TimelineCardAction::TimelineCardAction() = default;
TimelineCardAction::TimelineCardAction(const TimelineCardAction&) = default;
TimelineCardAction::TimelineCardAction(TimelineCardAction&&) noexcept = default;
TimelineCardAction& TimelineCardAction::operator=(const TimelineCardAction&) = default;
TimelineCardAction& TimelineCardAction::operator=(TimelineCardAction&&) noexcept = default;
TimelineCardAction::~TimelineCardAction() = default;

TimelineContentBlock::TimelineContentBlock() = default;
TimelineContentBlock::TimelineContentBlock(Kind k) : kind(std::move(k)) {}
TimelineContentBlock::TimelineContentBlock(const TimelineContentBlock&) = default;
TimelineContentBlock::TimelineContentBlock(TimelineContentBlock&&) noexcept = default;
TimelineContentBlock& TimelineContentBlock::operator=(const TimelineContentBlock&) = default;
TimelineContentBlock& TimelineContentBlock::operator=(TimelineContentBlock&&) noexcept = default;
TimelineContentBlock::~TimelineContentBlock() = default;

TimelineCard::TimelineCard() = default;
TimelineCard::TimelineCard(const TimelineCard&) = default;
TimelineCard::TimelineCard(TimelineCard&&) noexcept = default;
TimelineCard& TimelineCard::operator=(const TimelineCard&) = default;
TimelineCard& TimelineCard::operator=(TimelineCard&&) noexcept = default;
TimelineCard::~TimelineCard() = default;

}  // namespace matrix_core
