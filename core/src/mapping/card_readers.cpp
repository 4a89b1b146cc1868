/*
 * Reads interactive cards, small bot cards and receipts for card actions from event content. A
 * card is checked from the outside in: a missing title or a malformed result rejects the whole
 * card, while a bad block, field or action is only left out of its list. Input schemas reuse the
 * option and form field readers of the ask-user code. Bot cards follow tighter rules, with limits
 * on text length, on the number of actions and on where an action may lead.
 */
#include "matrix_core/mapping/card_readers.hpp"

#include "base/text/text.hpp"
#include "base/url/url.hpp"
#include "matrix_core/mapping/ask_user_readers.hpp"
#include "matrix_core/mapping/json_rules.hpp"
#include "matrix_core/mention_preview/mention_preview.hpp"
#include "matrix_core/message_content/meeting_url.hpp"

namespace matrix_core::mapping {

namespace {

// Both limits are inclusive and count Unicode scalars, not bytes, so an accented letter stored in
// two bytes counts once.
constexpr std::size_t kBotCardTextMax = 4000;
constexpr std::size_t kBotCardLabelMax = 40;

// Text that is too long is refused, not cut: a label of 40 scalars passes and one of 41 gives
// nullopt.
std::optional<std::string> text_at_most(const Value* object, std::string_view key,
                                        std::size_t max) {
  auto t = text_member(object, key);
  if (!t || base::text::scalar_count(*t) > max) return std::nullopt;
  return t;
}

// Has two ways to say no. An absent or unknown schema gives None, and the action needs no input; a
// "form" or "choice" with a bad list sets drop, and the action must go. The result is empty only
// when drop is set.
std::optional<TimelineCardInputSchema> input_schema(const Value* schema, bool& drop) {
  const Value* type = member(schema, "type");
  if (!schema || !schema->is_object() || !type || !type->as_string()) return input_schema::None{};
  const std::string& t = *type->as_string();
  if (t == "text") {
    return input_schema::Text{flag_member(schema, "multiline").value_or(false),
                              text_member(schema, "placeholder"),
                              flag_member(schema, "required").value_or(false)};
  }
  if (t == "form") {
    const Value* fields = member(schema, "fields");
    auto list = fields ? ask_user_form_fields(*fields) : std::nullopt;
    // An empty field list is accepted here, since all_or_nothing returns an empty vector for it.
    if (!list) {
      drop = true;
      return std::nullopt;
    }
    return input_schema::Form{std::move(*list)};
  }
  if (t == "choice") {
    const Value* options = member(schema, "options");
    auto list = options ? ask_user_options(*options) : std::nullopt;
    // A choice without options could not be answered, so unlike a form it must not be empty.
    if (!list || list->empty()) {
      drop = true;
      return std::nullopt;
    }
    return input_schema::Choice{flag_member(schema, "multi_select").value_or(false),
                                std::move(*list),
                                flag_member(schema, "allow_other").value_or(false)};
  }
  // An unknown type is treated like no schema, so the action is kept without an input.
  return input_schema::None{};
}

}  // namespace

// Label and value are required. A value type that is missing or not a string keeps the DTO's
// default, but an unknown word rejects the field.
std::optional<TimelineContentField> card_field_from_json(const Value& field) {
  if (!field.is_object()) return std::nullopt;
  TimelineContentField out;
  if (const Value* vt = field.find("value_type"); vt && vt->as_string()) {
    const std::string& t = *vt->as_string();
    if (t == "text") {
      out.value_type = TimelineContentFieldValueType::Text;
    } else if (t == "link") {
      out.value_type = TimelineContentFieldValueType::Link;
    } else if (t == "path") {
      out.value_type = TimelineContentFieldValueType::Path;
    } else if (t == "badge") {
      out.value_type = TimelineContentFieldValueType::Badge;
    } else {
      return std::nullopt;
    }
  }
  auto label = text_member(&field, "label");
  auto value = text_member(&field, "value");
  if (!label || !value) return std::nullopt;
  out.label = std::move(*label);
  out.value = std::move(*value);
  out.href = text_member(&field, "href");
  return out;
}

// The blocks value must be an array, because as_array() is dereferenced without a check;
// card_block_from_json tests this before calling.
std::vector<TimelineContentBlock> nested_card_blocks(const Value& blocks) {
  std::vector<TimelineContentBlock> out;
  for (const Value& b : *blocks.as_array()) {
    // This and card_block_from_json call each other. Skipping collapsibles inside a collapsible
    // stops the recursion after one level, however deeply the input is nested.
    if (b.is_object() && string_equals(b.find("type"), "collapsible")) continue;
    if (auto block = card_block_from_json(b)) out.push_back(std::move(*block));
  }
  return out;
}

// Maps one block by its type. Unknown types give nullopt, and the callers then skip the block and
// go on with the next.
std::optional<TimelineContentBlock> card_block_from_json(const Value& block) {
  const Value* type = member(&block, "type");
  if (!type || !type->as_string()) return std::nullopt;
  const std::string& t = *type->as_string();
  // Both types keep their text under "markdown" and differ only in the alternative that is built.
  if (t == "markdown" || t == "note") {
    auto md = text_member(&block, "markdown");
    if (!md) return std::nullopt;
    if (t == "note") return TimelineContentBlock{content_block::Note{std::move(*md)}};
    return TimelineContentBlock{content_block::Markdown{std::move(*md)}};
  }
  if (t == "image") {
    auto uri = text_member(&block, "mxc_uri");
    if (!uri) return std::nullopt;
    return TimelineContentBlock{content_block::Image{
        std::move(*uri), unsigned_member(&block, "width"), unsigned_member(&block, "height"),
        text_member(&block, "blurhash"), text_member(&block, "alt")}};
  }
  if (t == "fields") {
    const Value* fields = block.find("fields");
    if (!fields || !fields->as_array()) return std::nullopt;
    content_block::Fields out;
    for (const Value& f : *fields->as_array()) {
      // Bad fields are left out, so a block with two fields, one without a value, shows the other.
      // The block stays even if no field is left.
      if (auto field = card_field_from_json(f)) out.fields.push_back(std::move(*field));
    }
    return TimelineContentBlock{std::move(out)};
  }
  if (t == "divider") return TimelineContentBlock{content_block::Divider{}};
  if (t == "collapsible") {
    auto summary = text_member(&block, "summary");
    if (!summary) return std::nullopt;
    content_block::Collapsible out{std::move(*summary), {}};
    // Without a usable "blocks" array the section is still kept, with its summary and no content.
    if (const Value* inner = block.find("blocks"); inner && inner->as_array()) {
      out.blocks = nested_card_blocks(*inner);
    }
    return TimelineContentBlock{std::move(out)};
  }
  return std::nullopt;
}

std::optional<TimelineCardAction> card_action_from_json(const Value& action) {
  if (!action.is_object()) return std::nullopt;
  bool drop = false;
  auto schema = input_schema(action.find("input_schema"), drop);
  // Must come before schema is dereferenced further down, as the optional is empty when drop is
  // set.
  if (drop) return std::nullopt;
  auto id = text_member(&action, "action_id");
  auto label = text_member(&action, "label");
  if (!id || !label) return std::nullopt;
  TimelineCardAction out;
  out.action_id = std::move(*id);
  out.label = std::move(*label);
  out.input_schema = std::move(*schema);
  // Actions are enabled unless the sender says otherwise, the opposite of the other flags in this
  // file, which default to false.
  out.enabled = flag_member(&action, "enabled").value_or(true);
  out.disabled_reason = text_member(&action, "disabled_reason");
  const Value* style = action.find("style");
  if (string_equals(style, "primary")) out.style = TimelineCardActionStyle::Primary;
  if (string_equals(style, "destructive")) out.style = TimelineCardActionStyle::Destructive;
  out.object_ref = text_member(&action, "object_ref");
  return out;
}

// Returns nullopt for a card without a title, even when its result is valid, so the title check
// applies to open and settled cards alike.
std::optional<TimelineCard> card_from_content(const Value* content) {
  const Value* c = effective_key_object(content, "tamsi.card");
  if (!c) return std::nullopt;
  TimelineCard out;
  if (const Value* r = c->find("result")) {
    // A result that is present but not a filled object rejects the card; showing it without its
    // result would make a settled card look open.
    if (!r->as_object() || r->as_object()->empty()) return std::nullopt;
    auto status = json_text(r->find("status"));
    if (!status) return std::nullopt;
    TimelineCardResult result;
    // An unknown status is still an outcome, so it becomes Other instead of being refused.
    result.status = *status == "confirmed"   ? TimelineCardResultStatus::Confirmed
                    : *status == "rejected"  ? TimelineCardResultStatus::Rejected
                    : *status == "submitted" ? TimelineCardResultStatus::Submitted
                                             : TimelineCardResultStatus::Other;
    result.operator_ = text_member(r, "operator");
    result.operator_display_name = text_member(r, "operator_display_name");
    if (const Value* at = r->find("completed_at")) result.completed_at = at->as_i64();
    // Takes back the value just read if the number is held as floating point, so 5 is kept and 5.0
    // leaves completed_at unset.
    if (const Value* at = r->find("completed_at"); at && at->is_f64()) result.completed_at.reset();
    out.result = std::move(result);
  }
  auto title = text_member(c, "title");
  if (!title) return std::nullopt;
  out.title = std::move(*title);
  if (const Value* blocks = c->find("blocks"); blocks && blocks->as_array()) {
    for (const Value& b : *blocks->as_array()) {
      // Order is preserved and unreadable blocks are skipped, so positions here may differ from
      // those in the JSON.
      if (auto block = card_block_from_json(b)) out.blocks.push_back(std::move(*block));
    }
  }
  if (const Value* actions = c->find("actions"); actions && actions->as_array()) {
    for (const Value& a : *actions->as_array()) {
      if (auto action = card_action_from_json(a)) out.actions.push_back(std::move(*action));
    }
  }
  if (const Value* ref = c->find("action_ref"); ref && ref->is_object()) {
    // Neither part is required, so an "action_ref" object without an "object_ref" still sets the
    // reference.
    out.action_ref =
        TimelineCardActionRef{text_member(ref, "object_ref"), json_value(ref->find("context"))};
  }
  out.idempotency_key = text_member(c, "idempotency_key");
  out.assignee = text_member(c, "assignee");
  return out;
}

// Checks the shape only: "@", a name, a colon, a server part and no white space. The server part
// is not examined further, so "@a:b:80" passes.
bool looks_like_user_id(std::string_view text) {
  if (!text.starts_with('@')) return false;
  std::size_t colon = text.find(':', 1);
  // Rules out "@a" (no colon), "@:b" (empty name) and "@a:" (empty server).
  if (colon == std::string_view::npos || colon == 1 || colon + 1 == text.size()) return false;
  for (std::size_t i = 0; i < text.size();) {
    TextChar c = text_char_at(text, i);
    if (c.white_space) return false;
    // Steps by whole characters, so white space outside ASCII is found too and no multi-byte
    // character is read from its middle.
    i += c.length;
  }
  return true;
}

// Accepts two kinds of action, each with a label within the limit. Here an unknown type gives
// nullopt and no default.
std::optional<BotCardAction> bot_card_action_from_json(const Value& action) {
  if (!action.is_object()) return std::nullopt;
  auto label = text_at_most(&action, "label", kBotCardLabelMax);
  if (!label) return std::nullopt;
  const Value* type = action.find("type");
  if (string_equals(type, "open_url")) {
    auto url = text_member(&action, "url");
    if (!url) return std::nullopt;
    auto parsed = base::url::Url::parse(*url);
    // The parsed form is used for the check alone; the action keeps the URL text as it was sent.
    if (!parsed || !message_content::is_plain_https_url(*parsed)) return std::nullopt;
    return bot_card_action::OpenUrl{std::move(*label), std::move(*url)};
  }
  if (string_equals(type, "ask_agent")) {
    auto agent = text_member(&action, "agent");
    auto message = text_at_most(&action, "message", kBotCardTextMax);
    // The agent must look like a user id, and the message is held to the same limit as the card's
    // text.
    if (!agent || !looks_like_user_id(*agent) || !message) return std::nullopt;
    return bot_card_action::AskAgent{std::move(*label), std::move(*agent), std::move(*message)};
  }
  return std::nullopt;
}

// The text is required and limited in length; actions are optional, and losing them does not
// reject the card.
std::optional<BotCardContent> bot_card_from_content(const Value* content) {
  const Value* c = effective_key_object(content, "tamsi.bot_card");
  if (!c) return std::nullopt;
  auto text = text_at_most(c, "text", kBotCardTextMax);
  if (!text) return std::nullopt;
  BotCardContent out;
  out.text = std::move(*text);
  out.markdown = flag_member(c, "markdown").value_or(false);
  if (const Value* actions = c->find("actions"); actions && actions->as_array()) {
    for (const Value& a : *actions->as_array()) {
      // Counts accepted actions, so rejected ones take no place: a bad action followed by A, B and
      // C gives A and B.
      if (out.actions.size() == 2) break;
      if (auto action = bot_card_action_from_json(a)) out.actions.push_back(std::move(*action));
    }
  }
  return out;
}

// Ties an input to a card event and one of its actions. All four members must be present.
std::optional<TimelineCardReceipt> card_receipt_from_content(const Value* content) {
  const Value* r = effective_key_object(content, "tamsi.card_receipt");
  if (!r) return std::nullopt;
  auto card = text_member(r, "card_event_id");
  auto action = text_member(r, "action_id");
  const Value* input = r->find("input");
  auto key = text_member(r, "idempotency_key");
  if (!card || !action || !input || !key) return std::nullopt;
  TimelineCardReceipt receipt;
  receipt.card_event_id = std::move(*card);
  receipt.action_id = std::move(*action);
  // The input has to be there but need not be readable: an empty object passes the check above and
  // leaves receipt.input unset, while the receipt is still returned.
  receipt.input = ask_user_answer_value_from_value(*input);
  receipt.idempotency_key = std::move(*key);
  return receipt;
}

// Tests only that the key's object is found, not what it holds.
bool has_markdown_content(const Value* content) {
  return effective_key_object(content, "tamsi.markdown") != nullptr;
}

}  // namespace matrix_core::mapping
