// The m.push_rules content of the benchmark's account: the server's default rules, in the order a
// server lists them, with the user's own: rooms muted (override rules), rooms set to mentions
// and keywords only or to all messages (room rules), and a few keywords (content rules).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bench_sync {

std::string push_rules_content(std::string_view own_user_id, const std::vector<std::string>& muted,
                               const std::vector<std::string>& mentions_only,
                               const std::vector<std::string>& all_messages);

}  // namespace bench_sync
