#pragma once
// The signed-in account's global account data on the homeserver, shared by all its devices:
// every event raw (`matrix_get_account_data`), one read record per product feature hint
// (`matrix_mark_feature_hint_read`, `matrix_get_feature_hint_read_state`) and the recently used
// emoji under "io.element.recent_emoji", which other clients read too (`matrix_add_recent_emoji`,
// `matrix_get_recent_emojis`).
//
// Every command asks the homeserver; nothing is cached. The two commands that read, change and
// store a content take a lock of the account for that, so two changes made in this process at
// once both land; a change made by another device meanwhile is still overwritten by the later
// store.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ipc/command_table.hpp"
#include "base/json/value.hpp"
#include "matrix_core/error/core_error.hpp"

namespace app::commands {

// The stored "io.element.recent_emoji" content: "recent_emoji" holding [emoji, count] pairs,
// counts at most 2^53 - 1; anything else is refused with the reader's text.
std::expected<std::vector<std::pair<std::string, std::uint64_t>>, std::string>
read_recent_emojis_content(const base::json::Value& content);

void register_account_data_commands(ipc::CommandTable& table);
// The two feature hint commands (registered by the above).
void register_feature_hint_commands(ipc::CommandTable& table);

}  // namespace app::commands
