// The kind of message a timeline item renders, with the data that kind needs: text, service
// notification, meeting invitation, bot card, image, file, redacted or unsupported. Written under
// "content" of every timeline message, tag "kind" first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"

namespace matrix_core {

// Models the content of a timeline message as a variant of eight alternatives and gives each of
// them a JSON codec. The structs hold the data, and the Codec specialisations below tie members to
// their camelCase keys through member pointers. At the top, the codec of TimelineMessageContent
// pairs the alternative held with its "kind" text, while nested records such as media, card
// actions and notification fields have codecs of their own. A new kind therefore needs a struct, a
// place in the variant, a codec and a text at the same position.
struct TimelineMedia {
  // Does not tell whether the attachment is encrypted, since it is filled in both cases; test
  // encrypted_file for that before using the downloaded bytes.
  std::optional<std::string> source;
  // The message's encrypted file object (url, key, iv, hashes, v) when the attachment is
  // encrypted; its url is the source as received. None for a plain attachment.
  std::optional<base::json::Value> encrypted_file;
  std::optional<std::string> filename;
  std::optional<std::string> mimetype;
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::string> thumbnail_source;
  // The thumbnail's encrypted file object when the thumbnail is encrypted; its url is the
  // thumbnail source as received.
  std::optional<base::json::Value> thumbnail_encrypted_file;
  std::optional<std::string> thumbnail_mimetype;
  std::optional<std::uint64_t> thumbnail_width;
  std::optional<std::uint64_t> thumbnail_height;
};

// A meeting invitation; also read from the "meeting" argument of a composed message.
struct MeetingInviteDto {
  // Stays 0 until set, and the type can hold 0 to 255 only.
  std::uint8_t version = 0;
  std::string code;
  std::string join_url;
};

namespace bot_card_action {
// Asks the named agent with the given message.
struct AskAgent {
  // All three members are strings, so a positional initialiser in the wrong order still compiles:
  // the order is label, agent, message.
  std::string label;
  std::string agent;
  std::string message;
};
struct OpenUrl {
  std::string label;
  std::string url;
};
}  // namespace bot_card_action

using BotCardAction = std::variant<bot_card_action::AskAgent, bot_card_action::OpenUrl>;

// Copy, move and destruction are defined once in timeline_content.cpp (its action variants), not in
// every file that handles one.
struct BotCardContent {
  // Declaring constructors makes this type a non-aggregate: it cannot be filled from a braced list
  // of members, so default-construct it and then assign text, markdown and actions.
  BotCardContent();
  BotCardContent(const BotCardContent&);
  // The noexcept matters to containers: a std::vector that grows moves its elements if their move
  // cannot throw, and otherwise copies copyable ones. The definition has to repeat it.
  BotCardContent(BotCardContent&&) noexcept;
  BotCardContent& operator=(const BotCardContent&);
  BotCardContent& operator=(BotCardContent&&) noexcept;
  ~BotCardContent();

  std::string text;
  // False unless set, so text counts as plain by default.
  bool markdown = false;
  std::vector<BotCardAction> actions;
};

struct ServiceNotificationFieldDto {
  std::string label;
  std::string value;
};

// The counts are not optional, so a count that was never filled in reads as 0 and cannot be told
// from a real zero. Where the whole preview is unknown, leave the optional that holds it empty.
struct ServiceNotificationMinutesPreviewDto {
  std::string title;
  std::string overview;
  std::uint32_t topic_count = 0;
  std::uint32_t chapter_count = 0;
  std::uint32_t decision_count = 0;
  std::uint32_t action_item_count = 0;
};

// The type and state are free strings here, not enumerations, so code that switches on them needs
// a branch for values it does not know. Preview and failure_reason are separate optionals, and
// nothing in this struct ties either of them to a particular state.
struct ServiceNotificationMeetingActionDto {
  std::string type;
  std::string meeting_id;
  std::string state;
  std::optional<ServiceNotificationMinutesPreviewDto> preview;
  std::optional<std::string> failure_reason;
};

// Copy, move and destruction are defined once in timeline_content.cpp (its nested meeting action),
// not in every file that handles one.
struct ServiceNotificationDto {
  ServiceNotificationDto();
  ServiceNotificationDto(const ServiceNotificationDto&);
  // Because the copies and the destructor are declared, the compiler adds no moves by itself.
  // Without this line and the move assignment below, moving a notification would still compile but
  // would copy its strings and its field list.
  ServiceNotificationDto(ServiceNotificationDto&&) noexcept;
  ServiceNotificationDto& operator=(const ServiceNotificationDto&);
  ServiceNotificationDto& operator=(ServiceNotificationDto&&) noexcept;
  ~ServiceNotificationDto();

  std::uint8_t version = 0;
  std::string notification_id;
  std::string service_id;
  std::string title;
  std::vector<ServiceNotificationFieldDto> fields;
  std::optional<std::string> url;
  std::optional<ServiceNotificationMeetingActionDto> meeting_action;
  std::optional<std::string> created_at;
};

namespace content {
// The text itself is the message's "body" and "formattedBody".
struct Text {};
// Width and height exist twice, here and inside media, and nothing in this struct keeps the two
// pairs equal. Code that sets or corrects one pair has to decide about the other.
struct Image {
  TimelineMedia media;
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
  std::optional<std::string> blurhash;
};
struct File {
  TimelineMedia media;
};
struct Redacted {};
struct Unsupported {
  std::string fallback;
};
}  // namespace content

using TimelineMessageContent =
    std::variant<content::Text, ServiceNotificationDto, MeetingInviteDto, BotCardContent,
                 content::Image, content::File, content::Redacted, content::Unsupported>;

}  // namespace matrix_core

namespace base::json {

// Record is a base class here, so it is instantiated while this Codec is still incomplete. It can
// therefore use the name and fields below only inside function bodies, not in its own member
// declarations. The same holds for the other codecs in this header.
template <>
struct Codec<matrix_core::TimelineMedia> : Record<matrix_core::TimelineMedia> {
  using R = matrix_core::TimelineMedia;
  static constexpr std::string_view name = "TimelineMedia";
  // The thumbnail's keys lie flat beside those of the attachment, told apart by their prefix:
  // "width" is the attachment's and "thumbnailWidth" the thumbnail's.
  static constexpr auto fields = Fields{
      field("source", &R::source),
      field("encryptedFile", &R::encrypted_file),
      field("filename", &R::filename),
      field("mimetype", &R::mimetype),
      field("size", &R::size),
      field("width", &R::width),
      field("height", &R::height),
      field("durationMs", &R::duration_ms),
      field("thumbnailSource", &R::thumbnail_source),
      field("thumbnailEncryptedFile", &R::thumbnail_encrypted_file),
      field("thumbnailMimetype", &R::thumbnail_mimetype),
      field("thumbnailWidth", &R::thumbnail_width),
      field("thumbnailHeight", &R::thumbnail_height),
  };
};
// Stops files that include this header from instantiating Record's non-inline members themselves.
// One source file must hold the matching explicit instantiation without extern, or the link fails;
// a new record needs both halves.
extern template struct Record<matrix_core::TimelineMedia>;

template <>
struct Codec<matrix_core::MeetingInviteDto> : Record<matrix_core::MeetingInviteDto> {
  using R = matrix_core::MeetingInviteDto;
  static constexpr std::string_view name = "MeetingInviteDto";
  // These keys serve both the message content and the "meeting" argument of a composed message, so
  // renaming one changes both formats.
  static constexpr auto fields = Fields{
      field("version", &R::version),
      field("code", &R::code),
      field("joinUrl", &R::join_url),
  };
};
extern template struct Record<matrix_core::MeetingInviteDto>;

template <>
struct Codec<matrix_core::bot_card_action::AskAgent>
    : Record<matrix_core::bot_card_action::AskAgent> {
  using R = matrix_core::bot_card_action::AskAgent;
  static constexpr std::string_view name = "AskAgent";
  static constexpr auto fields = Fields{
      field("label", &R::label),
      field("agent", &R::agent),
      field("message", &R::message),
  };
};
extern template struct Record<matrix_core::bot_card_action::AskAgent>;
template <>
struct Codec<matrix_core::bot_card_action::OpenUrl>
    : Record<matrix_core::bot_card_action::OpenUrl> {
  using R = matrix_core::bot_card_action::OpenUrl;
  static constexpr std::string_view name = "OpenUrl";
  static constexpr auto fields = Fields{field("label", &R::label), field("url", &R::url)};
};
extern template struct Record<matrix_core::bot_card_action::OpenUrl>;
template <>
struct Codec<matrix_core::BotCardAction> : TaggedEnum<matrix_core::BotCardAction> {
  static constexpr std::string_view name = "BotCardAction";
  // This key shares the object with the action's own keys, so no action struct may have a field
  // named "type".
  static constexpr std::string_view tag = "type";
  // Matched to the variant by position: index 0 is AskAgent, index 1 is OpenUrl. Swapping the
  // entries in only one of the two places would still compile and would label each action as the
  // other.
  static constexpr std::array<std::string_view, 2> texts = {"ask_agent", "open_url"};
};
extern template struct TaggedEnum<matrix_core::BotCardAction>;

template <>
struct Codec<matrix_core::BotCardContent> : Record<matrix_core::BotCardContent> {
  using R = matrix_core::BotCardContent;
  static constexpr std::string_view name = "BotCardContent";
  static constexpr auto fields = Fields{
      field("text", &R::text),
      field("markdown", &R::markdown),
      field("actions", &R::actions),
  };
};
extern template struct Record<matrix_core::BotCardContent>;

template <>
struct Codec<matrix_core::ServiceNotificationFieldDto>
    : Record<matrix_core::ServiceNotificationFieldDto> {
  using R = matrix_core::ServiceNotificationFieldDto;
  static constexpr std::string_view name = "ServiceNotificationFieldDto";
  static constexpr auto fields = Fields{field("label", &R::label), field("value", &R::value)};
};
extern template struct Record<matrix_core::ServiceNotificationFieldDto>;

template <>
struct Codec<matrix_core::ServiceNotificationMinutesPreviewDto>
    : Record<matrix_core::ServiceNotificationMinutesPreviewDto> {
  using R = matrix_core::ServiceNotificationMinutesPreviewDto;
  static constexpr std::string_view name = "ServiceNotificationMinutesPreviewDto";
  static constexpr auto fields = Fields{
      field("title", &R::title),
      field("overview", &R::overview),
      field("topicCount", &R::topic_count),
      field("chapterCount", &R::chapter_count),
      field("decisionCount", &R::decision_count),
      field("actionItemCount", &R::action_item_count),
  };
};
extern template struct Record<matrix_core::ServiceNotificationMinutesPreviewDto>;

template <>
struct Codec<matrix_core::ServiceNotificationMeetingActionDto>
    : Record<matrix_core::ServiceNotificationMeetingActionDto> {
  using R = matrix_core::ServiceNotificationMeetingActionDto;
  static constexpr std::string_view name = "ServiceNotificationMeetingActionDto";
  static constexpr auto fields = Fields{
      field("type", &R::type),
      field("meetingId", &R::meeting_id),
      field("state", &R::state),
      field("preview", &R::preview),
      field("failureReason", &R::failure_reason),
  };
};
extern template struct Record<matrix_core::ServiceNotificationMeetingActionDto>;

template <>
struct Codec<matrix_core::ServiceNotificationDto> : Record<matrix_core::ServiceNotificationDto> {
  using R = matrix_core::ServiceNotificationDto;
  static constexpr std::string_view name = "ServiceNotificationDto";
  // Only meetingAction is marked omit_when_absent: a notification without a meeting action has no
  // such key at all. The other two optionals, url and createdAt, carry no such mark, so readers
  // should not treat the three alike.
  static constexpr auto fields = Fields{
      field("version", &R::version),
      field("notificationId", &R::notification_id),
      field("serviceId", &R::service_id),
      field("title", &R::title),
      field("fields", &R::fields),
      field("url", &R::url),
      field("meetingAction", &R::meeting_action, omit_when_absent),
      field("createdAt", &R::created_at),
  };
};
extern template struct Record<matrix_core::ServiceNotificationDto>;

template <>
struct Codec<matrix_core::content::Text> : Record<matrix_core::content::Text> {
  static constexpr std::string_view name = "TextContent";
  // With no fields of its own, this kind adds nothing beside the tag: the content is just
  // {"kind":"text"}.
  static constexpr auto fields = Fields{};
};
extern template struct Record<matrix_core::content::Text>;
template <>
struct Codec<matrix_core::content::Image> : Record<matrix_core::content::Image> {
  using R = matrix_core::content::Image;
  static constexpr std::string_view name = "ImageContent";
  // An 800 pixel wide image may thus carry 800 at both "width" and "media.width"; each key is
  // filled from its own member.
  static constexpr auto fields = Fields{
      field("media", &R::media),
      field("width", &R::width),
      field("height", &R::height),
      field("blurhash", &R::blurhash),
  };
};
extern template struct Record<matrix_core::content::Image>;
template <>
struct Codec<matrix_core::content::File> : Record<matrix_core::content::File> {
  static constexpr std::string_view name = "FileContent";
  static constexpr auto fields = Fields{field("media", &matrix_core::content::File::media)};
};
extern template struct Record<matrix_core::content::File>;
template <>
struct Codec<matrix_core::content::Redacted> : Record<matrix_core::content::Redacted> {
  static constexpr std::string_view name = "RedactedContent";
  // Empty like the text codec, so the tag alone tells a reader that the message was redacted.
  static constexpr auto fields = Fields{};
};
extern template struct Record<matrix_core::content::Redacted>;
template <>
struct Codec<matrix_core::content::Unsupported> : Record<matrix_core::content::Unsupported> {
  static constexpr std::string_view name = "UnsupportedContent";
  static constexpr auto fields =
      Fields{field("fallback", &matrix_core::content::Unsupported::fallback)};
};
extern template struct Record<matrix_core::content::Unsupported>;

template <>
struct Codec<matrix_core::TimelineMessageContent>
    : TaggedEnum<matrix_core::TimelineMessageContent> {
  static constexpr std::string_view name = "TimelineMessageContent";
  static constexpr std::string_view tag = "kind";
  // The order must follow the alternatives of TimelineMessageContent: index 3, for example, is
  // BotCardContent and "botCard". A text too many does not compile, but one too few leaves an
  // empty string at the end of the array. Index 0 is also what a default-constructed content
  // holds, so moving Text from the front of the variant would change that default.
  static constexpr std::array<std::string_view, 8> texts = {
      "text",     "serviceNotification", "meeting", "botCard", "image", "file",
      "redacted", "unsupported"};
};
extern template struct TaggedEnum<matrix_core::TimelineMessageContent>;

}  // namespace base::json
