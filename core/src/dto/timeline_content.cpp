// The codecs declared in matrix_core/dto/timeline_content.hpp, generated once, here (see
// docs/json.md).
#include "matrix_core/dto/timeline_content.hpp"

template struct base::json::Record<matrix_core::TimelineMedia>;
template struct base::json::Record<matrix_core::MeetingInviteDto>;
template struct base::json::Record<matrix_core::bot_card_action::AskAgent>;
template struct base::json::Record<matrix_core::bot_card_action::OpenUrl>;
// BotCardAction is a tagged variant, while TimelineCardAction in bot_card.cpp is a record; they
// are separate types with separate codecs.
template struct base::json::TaggedEnum<matrix_core::BotCardAction>;
template struct base::json::Record<matrix_core::BotCardContent>;
template struct base::json::Record<matrix_core::ServiceNotificationFieldDto>;
template struct base::json::Record<matrix_core::ServiceNotificationMinutesPreviewDto>;
template struct base::json::Record<matrix_core::ServiceNotificationMeetingActionDto>;
template struct base::json::Record<matrix_core::ServiceNotificationDto>;
// These records share short names with others, such as content_block::Image and preview::Text, so
// the content qualifier decides which codec is generated.
template struct base::json::Record<matrix_core::content::Text>;
template struct base::json::Record<matrix_core::content::Image>;
template struct base::json::Record<matrix_core::content::File>;
template struct base::json::Record<matrix_core::content::Redacted>;
template struct base::json::Record<matrix_core::content::Unsupported>;
template struct base::json::TaggedEnum<matrix_core::TimelineMessageContent>;

// Copy, move and destruction of the records that hold variants (see the header).
namespace matrix_core {

// The codecs above are instantiated before these definitions; that works because the class already
// declares the members, and a call needs no more than the declaration.
BotCardContent::BotCardContent() = default;
BotCardContent::BotCardContent(const BotCardContent&) = default;
// A declared copy or destructor suppresses the implicit move members, so the class has to declare
// them too; otherwise a move would quietly copy.
BotCardContent::BotCardContent(BotCardContent&&) noexcept = default;
BotCardContent& BotCardContent::operator=(const BotCardContent&) = default;
BotCardContent& BotCardContent::operator=(BotCardContent&&) noexcept = default;
BotCardContent::~BotCardContent() = default;

// The defaulted members take in new fields by themselves, so adding a field needs no edit here
// unless it cannot be copied or moved.
ServiceNotificationDto::ServiceNotificationDto() = default;
ServiceNotificationDto::ServiceNotificationDto(const ServiceNotificationDto&) = default;
ServiceNotificationDto::ServiceNotificationDto(ServiceNotificationDto&&) noexcept = default;
ServiceNotificationDto& ServiceNotificationDto::operator=(const ServiceNotificationDto&) = default;
ServiceNotificationDto& ServiceNotificationDto::operator=(ServiceNotificationDto&&) noexcept =
    default;
ServiceNotificationDto::~ServiceNotificationDto() = default;

}  // namespace matrix_core
