// Readers of interactive cards ("tamsi.card", from agents), bot cards ("tamsi.bot_card", from
// organisation bots), card receipts ("tamsi.card_receipt") and the markdown marker. A bad block,
// field or action drops only itself; links must be plain https.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/dto/timeline_content.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"

namespace matrix_core::mapping {

using base::json::Value;

std::optional<TimelineCard> card_from_content(const Value* content);
std::optional<TimelineContentBlock> card_block_from_json(const Value& block);
std::vector<TimelineContentBlock> nested_card_blocks(const Value& blocks);
std::optional<TimelineContentField> card_field_from_json(const Value& field);
std::optional<TimelineCardAction> card_action_from_json(const Value& action);

std::optional<BotCardContent> bot_card_from_content(const Value* content);
std::optional<BotCardAction> bot_card_action_from_json(const Value& action);
bool looks_like_user_id(std::string_view text);

std::optional<TimelineCardReceipt> card_receipt_from_content(const Value* content);
bool has_markdown_content(const Value* content);

}  // namespace matrix_core::mapping
