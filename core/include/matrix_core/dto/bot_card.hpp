// Interactive bot cards as the front end shows them: title, body blocks, actions with their input
// schemas, what the actions operate on and how the card was settled; the form fields and choice
// options that card actions and ask-user questions share; and the reply suggestions an agent
// attaches to a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

// The order matters only for the numeric values of the enumerators; the JSON text is paired with
// each one by name in the codec, so reordering them does not change the output.
enum class TimelineFormFieldType { Text, Number, Select, Textarea, Email, Password };

// The type does not link its members: `options` exists for each field type, not just Select, and
// default_value is text even for a Number field. Code that uses a field must look at field_type
// first.
struct TimelineFormField {
  std::string name;
  std::string label;
  TimelineFormFieldType field_type = TimelineFormFieldType::Text;
  bool required = false;
  std::optional<std::string> placeholder;
  std::vector<std::string> options;
  std::optional<std::string> description;
  std::optional<std::string> default_value;
};

// An option has no identifier of its own, so the label is the only required text that tells two
// options apart; two options with the same label and description are indistinguishable.
struct TimelineChoiceOption {
  std::string label;
  std::optional<std::string> description;
};

// What the user must enter before a card action is sent.
namespace input_schema {
// This empty type stands first in the variant below, so a default-constructed schema holds it and
// means that no input is asked for. Moving another type to the front would change that default.
struct None {};
struct Choice {
  bool multi_select = false;
  std::vector<TimelineChoiceOption> options;
  bool allow_other = false;
};
struct Text {
  bool multiline = false;
  std::optional<std::string> placeholder;
  bool required = false;
};
// An empty field list is still a Form and not a None: the variant keeps the two cases apart, so
// code that checks for "no input needed" should decide how to treat a form without fields.
struct Form {
  std::vector<TimelineFormField> fields;
};
}  // namespace input_schema

using TimelineCardInputSchema =
    std::variant<input_schema::None, input_schema::Choice, input_schema::Text, input_schema::Form>;

enum class TimelineCardActionStyle { Primary, Destructive };

// Copy, move and destruction are defined once in card_members.cpp (its schema variant), not in
// every file that handles one.
struct TimelineCardAction {
  // Declaring constructors makes this a non-aggregate, so an action cannot be brace-initialised
  // member by member. Create an empty one and assign its members.
  TimelineCardAction();
  TimelineCardAction(const TimelineCardAction&);
  // The noexcept matters for std::vector<TimelineCardAction>: when the vector grows, it moves
  // existing elements only if moving cannot throw, and otherwise copies them because a copy
  // constructor is available.
  TimelineCardAction(TimelineCardAction&&) noexcept;
  TimelineCardAction& operator=(const TimelineCardAction&);
  TimelineCardAction& operator=(TimelineCardAction&&) noexcept;
  ~TimelineCardAction();

  std::string action_id;
  std::string label;
  TimelineCardInputSchema input_schema;
  // An action is disabled unless the code that fills it says otherwise. disabled_reason is
  // separate from this flag, so it must be kept in step by the caller.
  bool enabled = false;
  std::optional<std::string> disabled_reason;
  std::optional<TimelineCardActionStyle> style;
  std::optional<std::string> object_ref;
};

// What the card's actions operate on.
struct TimelineCardActionRef {
  std::optional<std::string> object_ref;
  // The context is held as a generic JSON value, so this type sets no rules for its members. Code
  // that reads it has to check the shape it expects.
  std::optional<base::json::Value> context;
};

enum class TimelineCardResultStatus { Confirmed, Rejected, Submitted, Other };

struct TimelineCardResult {
  // Other is also the fallback for unknown texts when reading, so a result with this status may
  // come from a default value, from the text "other" or from an unknown text.
  TimelineCardResultStatus status = TimelineCardResultStatus::Other;
  // The trailing underscore is needed because `operator` is a C++ keyword; the JSON key in the
  // codec has no underscore.
  std::optional<std::string> operator_;
  std::optional<std::string> operator_display_name;
  std::optional<std::int64_t> completed_at;
};

enum class TimelineContentFieldValueType { Text, Link, Path, Badge };

// One label/value line of a "fields" block.
struct TimelineContentField {
  std::string label;
  std::string value;
  TimelineContentFieldValueType value_type = TimelineContentFieldValueType::Text;
  // The link target is optional for each value type, including Link, so code that renders a link
  // must handle an absent href.
  std::optional<std::string> href;
};

// This forward declaration lets Collapsible hold a vector of blocks before the block type is
// defined, since the block type in turn needs Collapsible to be complete for its variant.
struct TimelineContentBlock;

namespace content_block {
struct Markdown {
  std::string markdown;
};
struct Fields {
  std::vector<TimelineContentField> fields;
};
struct Divider {};
// A section folded under a summary line; its blocks nest to any depth.
struct Collapsible {
  std::string summary;
  // std::vector may be declared with an incomplete element type, but the type must be complete
  // before the vector's members are used. Holding a TimelineContentBlock directly, or in a
  // std::optional, would not compile here.
  std::vector<TimelineContentBlock> blocks;
};
struct Image {
  // An mxc URI is a Matrix content address, not a web address; a client has to resolve it through
  // a homeserver to load the image.
  std::string mxc_uri;
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
  std::optional<std::string> blurhash;
  std::optional<std::string> alt;
};
struct Note {
  std::string markdown;
};
}  // namespace content_block

// A body block of a card. A struct around the variant, because a collapsible block holds blocks
// of its own.
// Copy, move and destruction are defined once in card_members.cpp (the block variant, nested
// to any depth), not in every file that handles one.
struct TimelineContentBlock {
  using Kind = std::variant<content_block::Markdown, content_block::Fields, content_block::Divider,
                            content_block::Collapsible, content_block::Image, content_block::Note>;

  TimelineContentBlock();
  // This constructor is deliberately usable as an implicit conversion from Kind, but a single
  // alternative such as Markdown would need two conversions in a row. So
  // `blocks.emplace_back(Markdown{...})` works, while `blocks.push_back(Markdown{...})` does not.
  TimelineContentBlock(Kind kind);
  TimelineContentBlock(const TimelineContentBlock&);
  // Since the class declares its own destructor, the compiler would not generate moves by itself.
  // Without these declarations, moving a block would fall back to copying it with all of its
  // nested blocks.
  TimelineContentBlock(TimelineContentBlock&&) noexcept;
  TimelineContentBlock& operator=(const TimelineContentBlock&);
  TimelineContentBlock& operator=(TimelineContentBlock&&) noexcept;
  ~TimelineContentBlock();

  // A default-constructed Kind holds its first alternative, a Markdown block with empty text;
  // there is no separate "no block" state. Use std::visit or std::get_if to reach the content.
  Kind kind;
};

// Copy, move and destruction are defined once in card_members.cpp (its blocks, actions), not in
// every file that handles one.
struct TimelineCard {
  TimelineCard();
  TimelineCard(const TimelineCard&);
  TimelineCard(TimelineCard&&) noexcept;
  TimelineCard& operator=(const TimelineCard&);
  TimelineCard& operator=(TimelineCard&&) noexcept;
  ~TimelineCard();

  std::string title;
  std::vector<TimelineContentBlock> blocks;
  std::vector<TimelineCardAction> actions;
  // The optional members separate "not given" from an empty value. An absent result means the card
  // carries no outcome, whereas a present result with status Other means an outcome outside the
  // named ones.
  std::optional<TimelineCardActionRef> action_ref;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> assignee;
  std::optional<TimelineCardResult> result;
};

struct TimelineSuggestionItem {
  std::string action;
};

struct TimelineSuggestions {
  std::string for_event_id;
  std::string initial_human_sender;
  std::vector<TimelineSuggestionItem> items;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::TimelineFormFieldType> : UnitEnum<matrix_core::TimelineFormFieldType> {
  using E = matrix_core::TimelineFormFieldType;
  static constexpr std::string_view name = "TimelineFormFieldType";
  // Each text is bound to its enumerator by the pair, not by its position, so entries may be
  // listed in another order than the enum. The texts have no catch-all entry, unlike the card
  // result status below.
  static constexpr std::array texts = {text(E::Text, "text"),     text(E::Number, "number"),
                                       text(E::Select, "select"), text(E::Textarea, "textarea"),
                                       text(E::Email, "email"),   text(E::Password, "password")};
};
extern template struct UnitEnum<matrix_core::TimelineFormFieldType>;

template <>
struct Codec<matrix_core::TimelineFormField> : Record<matrix_core::TimelineFormField> {
  using R = matrix_core::TimelineFormField;
  static constexpr std::string_view name = "TimelineFormField";
  // Placeholder, description and defaultValue keep their keys when absent. This differs from the
  // text input schema below, where an absent placeholder drops its key, although both members have
  // the same name and type.
  static constexpr auto fields = Fields{
      field("name", &R::name),
      field("label", &R::label),
      field("fieldType", &R::field_type),
      field("required", &R::required),
      field("placeholder", &R::placeholder),
      field("options", &R::options),
      field("description", &R::description),
      field("defaultValue", &R::default_value),
  };
};
extern template struct Record<matrix_core::TimelineFormField>;

template <>
struct Codec<matrix_core::TimelineChoiceOption> : Record<matrix_core::TimelineChoiceOption> {
  using R = matrix_core::TimelineChoiceOption;
  static constexpr std::string_view name = "TimelineChoiceOption";
  static constexpr auto fields =
      Fields{field("label", &R::label), field("description", &R::description)};
};
extern template struct Record<matrix_core::TimelineChoiceOption>;

template <>
struct Codec<matrix_core::input_schema::None> : Record<matrix_core::input_schema::None> {
  static constexpr std::string_view name = "None";
  // With no members to list, the variant's tag is the only thing left to identify this schema,
  // under "type" with the text "none".
  static constexpr auto fields = Fields{};
};
extern template struct Record<matrix_core::input_schema::None>;
template <>
struct Codec<matrix_core::input_schema::Choice> : Record<matrix_core::input_schema::Choice> {
  using R = matrix_core::input_schema::Choice;
  // The prefix keeps this name apart from the question and answer types that are also called
  // Choice in other namespaces.
  static constexpr std::string_view name = "InputSchemaChoice";
  static constexpr auto fields = Fields{
      field("multiSelect", &R::multi_select),
      field("options", &R::options),
      field("allowOther", &R::allow_other),
  };
};
extern template struct Record<matrix_core::input_schema::Choice>;
template <>
struct Codec<matrix_core::input_schema::Text> : Record<matrix_core::input_schema::Text> {
  using R = matrix_core::input_schema::Text;
  static constexpr std::string_view name = "InputSchemaText";
  static constexpr auto fields = Fields{
      field("multiline", &R::multiline),
      field("placeholder", &R::placeholder, omit_when_absent),
      field("required", &R::required),
  };
};
extern template struct Record<matrix_core::input_schema::Text>;
template <>
struct Codec<matrix_core::input_schema::Form> : Record<matrix_core::input_schema::Form> {
  static constexpr std::string_view name = "InputSchemaForm";
  static constexpr auto fields = Fields{field("fields", &matrix_core::input_schema::Form::fields)};
};
extern template struct Record<matrix_core::input_schema::Form>;
template <>
struct Codec<matrix_core::TimelineCardInputSchema>
    : TaggedEnum<matrix_core::TimelineCardInputSchema> {
  static constexpr std::string_view name = "TimelineCardInputSchema";
  static constexpr std::string_view tag = "type";
  // The texts match the variant's alternatives by position: index 0 is None, index 2 is Text.
  // Reordering either list alone would still compile, since each entry is a plain string, but
  // would label one schema as another.
  static constexpr std::array<std::string_view, 4> texts = {"none", "choice", "text", "form"};
};
extern template struct TaggedEnum<matrix_core::TimelineCardInputSchema>;

template <>
struct Codec<matrix_core::TimelineCardActionStyle>
    : UnitEnum<matrix_core::TimelineCardActionStyle> {
  using E = matrix_core::TimelineCardActionStyle;
  static constexpr std::string_view name = "TimelineCardActionStyle";
  static constexpr std::array texts = {text(E::Primary, "primary"),
                                       text(E::Destructive, "destructive")};
};
extern template struct UnitEnum<matrix_core::TimelineCardActionStyle>;

template <>
struct Codec<matrix_core::TimelineCardAction> : Record<matrix_core::TimelineCardAction> {
  using R = matrix_core::TimelineCardAction;
  static constexpr std::string_view name = "TimelineCardAction";
  // The three optional members drop their keys when absent, so an enabled action without style or
  // object carries just actionId, label, inputSchema and enabled.
  static constexpr auto fields = Fields{
      field("actionId", &R::action_id),
      field("label", &R::label),
      field("inputSchema", &R::input_schema),
      field("enabled", &R::enabled),
      field("disabledReason", &R::disabled_reason, omit_when_absent),
      field("style", &R::style, omit_when_absent),
      field("objectRef", &R::object_ref, omit_when_absent),
  };
};
extern template struct Record<matrix_core::TimelineCardAction>;

template <>
struct Codec<matrix_core::TimelineCardActionRef> : Record<matrix_core::TimelineCardActionRef> {
  using R = matrix_core::TimelineCardActionRef;
  static constexpr std::string_view name = "TimelineCardActionRef";
  // Both entries can be dropped, so a reference with neither member set becomes an empty object.
  // That is still different from a card whose action_ref is absent.
  static constexpr auto fields = Fields{
      field("objectRef", &R::object_ref, omit_when_absent),
      field("context", &R::context, omit_when_absent),
  };
};
extern template struct Record<matrix_core::TimelineCardActionRef>;

// A status text other than the three known ones is shown as "other".
template <>
struct Codec<matrix_core::TimelineCardResultStatus>
    : UnitEnum<matrix_core::TimelineCardResultStatus> {
  using E = matrix_core::TimelineCardResultStatus;
  static constexpr std::string_view name = "TimelineCardResultStatus";
  static constexpr std::array texts = {text(E::Confirmed, "confirmed"),
                                       text(E::Rejected, "rejected"),
                                       text(E::Submitted, "submitted"), text(E::Other, "other")};
  // For example, reading "expired" gives Other, and writing that value gives "other": the original
  // text is not kept, so a round trip does not restore it.
  static constexpr E catch_all = E::Other;
};
extern template struct UnitEnum<matrix_core::TimelineCardResultStatus>;

template <>
struct Codec<matrix_core::TimelineCardResult> : Record<matrix_core::TimelineCardResult> {
  using R = matrix_core::TimelineCardResult;
  static constexpr std::string_view name = "TimelineCardResult";
  // The status is the one key that is always present. Unknown operator details and an unknown
  // completion time are left out instead of being sent as keys without a value.
  static constexpr auto fields = Fields{
      field("status", &R::status),
      field("operator", &R::operator_, omit_when_absent),
      field("operatorDisplayName", &R::operator_display_name, omit_when_absent),
      field("completedAt", &R::completed_at, omit_when_absent),
  };
};
extern template struct Record<matrix_core::TimelineCardResult>;

template <>
struct Codec<matrix_core::TimelineContentFieldValueType>
    : UnitEnum<matrix_core::TimelineContentFieldValueType> {
  using E = matrix_core::TimelineContentFieldValueType;
  static constexpr std::string_view name = "TimelineContentFieldValueType";
  static constexpr std::array texts = {text(E::Text, "text"), text(E::Link, "link"),
                                       text(E::Path, "path"), text(E::Badge, "badge")};
};
extern template struct UnitEnum<matrix_core::TimelineContentFieldValueType>;

template <>
struct Codec<matrix_core::TimelineContentField> : Record<matrix_core::TimelineContentField> {
  using R = matrix_core::TimelineContentField;
  static constexpr std::string_view name = "TimelineContentField";
  static constexpr auto fields = Fields{
      field("label", &R::label),
      field("value", &R::value),
      field("valueType", &R::value_type),
      field("href", &R::href, omit_when_absent),
  };
};
extern template struct Record<matrix_core::TimelineContentField>;

template <>
struct Codec<matrix_core::content_block::Markdown> : Record<matrix_core::content_block::Markdown> {
  static constexpr std::string_view name = "Markdown";
  static constexpr auto fields =
      Fields{field("markdown", &matrix_core::content_block::Markdown::markdown)};
};
extern template struct Record<matrix_core::content_block::Markdown>;
template <>
struct Codec<matrix_core::content_block::Fields> : Record<matrix_core::content_block::Fields> {
  static constexpr std::string_view name = "Fields";
  // Unqualified, `Fields` here means the codec's list of fields from base::json. The block type of
  // the same name must be written with its namespace, otherwise this line would refer to the wrong
  // one.
  static constexpr auto fields =
      Fields{field("fields", &matrix_core::content_block::Fields::fields)};
};
extern template struct Record<matrix_core::content_block::Fields>;
template <>
struct Codec<matrix_core::content_block::Divider> : Record<matrix_core::content_block::Divider> {
  static constexpr std::string_view name = "Divider";
  static constexpr auto fields = Fields{};
};
extern template struct Record<matrix_core::content_block::Divider>;
template <>
struct Codec<matrix_core::content_block::Collapsible>
    : Record<matrix_core::content_block::Collapsible> {
  using R = matrix_core::content_block::Collapsible;
  static constexpr std::string_view name = "Collapsible";
  // Naming the `blocks` member needs only a pointer to it. The block codec that its elements use
  // is specialised further down, and must stay ahead of the first code that reads or writes this
  // vector.
  static constexpr auto fields = Fields{field("summary", &R::summary), field("blocks", &R::blocks)};
};
extern template struct Record<matrix_core::content_block::Collapsible>;
template <>
struct Codec<matrix_core::content_block::Image> : Record<matrix_core::content_block::Image> {
  using R = matrix_core::content_block::Image;
  static constexpr std::string_view name = "Image";
  static constexpr auto fields = Fields{
      field("mxcUri", &R::mxc_uri),
      field("width", &R::width, omit_when_absent),
      field("height", &R::height, omit_when_absent),
      field("blurhash", &R::blurhash, omit_when_absent),
      field("alt", &R::alt, omit_when_absent),
  };
};
extern template struct Record<matrix_core::content_block::Image>;
template <>
struct Codec<matrix_core::content_block::Note> : Record<matrix_core::content_block::Note> {
  static constexpr std::string_view name = "Note";
  // A Note has the same single key as a Markdown block, so the keys alone cannot tell the two
  // apart; the "type" tag is what keeps them separate when read back.
  static constexpr auto fields =
      Fields{field("markdown", &matrix_core::content_block::Note::markdown)};
};
extern template struct Record<matrix_core::content_block::Note>;
template <>
struct Codec<matrix_core::TimelineContentBlock::Kind>
    : TaggedEnum<matrix_core::TimelineContentBlock::Kind> {
  // The variant carries the name of the struct around it, because the struct adds no level of its
  // own to the JSON.
  static constexpr std::string_view name = "TimelineContentBlock";
  static constexpr std::string_view tag = "type";
  // Positions follow Kind: Collapsible is index 3 and so gets "collapsible", and Note is index 5
  // and gets "note". A new block type goes at the same position in both lists, and the array size
  // has to grow with it.
  static constexpr std::array<std::string_view, 6> texts = {"markdown",    "fields", "divider",
                                                            "collapsible", "image",  "note"};
};
extern template struct TaggedEnum<matrix_core::TimelineContentBlock::Kind>;

// The block is its variant on the wire.
template <>
struct Codec<matrix_core::TimelineContentBlock> {
  using Kind = matrix_core::TimelineContentBlock::Kind;
  static void write(std::string& out, const matrix_core::TimelineContentBlock& v) {
    // Writing recurses through here: a collapsible block writes its vector, each element comes
    // back to this function, and its own variant is written in turn. The struct itself puts
    // nothing into the output.
    Codec<Kind>::write(out, v.kind);
  }
  static bool read(Reader& r, matrix_core::TimelineContentBlock& out) {
    // The variant is filled in place and the success flag is handed on unchanged. A caller must
    // check the flag before using the block, as nothing here resets it after a failure.
    return Codec<Kind>::read(r, out.kind);
  }
  // A template because the node type of an already parsed tree is left open; the context and node
  // are passed on as they are, so both ways of reading share the variant's tag rules.
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, matrix_core::TimelineContentBlock& out) {
    return Codec<Kind>::read_tree(ctx, n, out.kind);
  }
};

template <>
struct Codec<matrix_core::TimelineCard> : Record<matrix_core::TimelineCard> {
  using R = matrix_core::TimelineCard;
  static constexpr std::string_view name = "TimelineCard";
  // No entry is marked omit_when_absent, so an unsettled card still has its result key, and
  // likewise actionRef, idempotencyKey and assignee. The actions inside it follow the other rule
  // and drop their absent members.
  static constexpr auto fields = Fields{
      field("title", &R::title),
      field("blocks", &R::blocks),
      field("actions", &R::actions),
      field("actionRef", &R::action_ref),
      field("idempotencyKey", &R::idempotency_key),
      field("assignee", &R::assignee),
      field("result", &R::result),
  };
};
extern template struct Record<matrix_core::TimelineCard>;

template <>
struct Codec<matrix_core::TimelineSuggestionItem> : Record<matrix_core::TimelineSuggestionItem> {
  static constexpr std::string_view name = "TimelineSuggestionItem";
  static constexpr auto fields =
      Fields{field("action", &matrix_core::TimelineSuggestionItem::action)};
};
extern template struct Record<matrix_core::TimelineSuggestionItem>;

template <>
struct Codec<matrix_core::TimelineSuggestions> : Record<matrix_core::TimelineSuggestions> {
  using R = matrix_core::TimelineSuggestions;
  static constexpr std::string_view name = "TimelineSuggestions";
  // None of these members is optional, so an unset sender is an empty string and a message without
  // suggestions has an empty items list, with the keys kept in both cases.
  static constexpr auto fields = Fields{
      field("forEventId", &R::for_event_id),
      field("initialHumanSender", &R::initial_human_sender),
      field("items", &R::items),
  };
};
extern template struct Record<matrix_core::TimelineSuggestions>;

}  // namespace base::json
