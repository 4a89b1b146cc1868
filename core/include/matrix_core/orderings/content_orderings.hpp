// The orders of lists built outside the read model: workspace category facets, contact
// candidates, a timeline item's reactions, archived threads, recent emojis and the edits among
// which a forwarded message takes its content. Every sort is stable; texts compare by their
// UTF-8 bytes, lower-cased first only where a rule says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/bridge_workspace/records/assistants_bots.hpp"
#include "matrix_core/dto/contacts.hpp"
#include "matrix_core/dto/pinned.hpp"
#include "matrix_core/dto/timeline.hpp"

namespace matrix_core::orderings {

// Larger count first; then name ascending.
void sort_category_facets(std::vector<BridgeWorkspaceCategoryDto>& categories);

// Lower-cased display name ascending (full Unicode lower-casing, no locale); then user id.
void sort_contact_candidates(std::vector<ContactCandidate>& candidates);

// Larger count first; then key ascending.
void sort_reactions(std::vector<TimelineReaction>& reactions);

inline constexpr std::uint32_t kArchivedThreadsKeptDays = 14;
inline constexpr std::size_t kArchivedThreadsPerRoom = 200;
inline constexpr std::size_t kArchivedThreadsTotal = 600;

// The archived threads as they are handed out and stored: room and thread ids trimmed, blanks
// and repeats dropped (the first listing wins), threads archived more than 14 days before today
// dropped, the rest ordered most recently archived first (then by thread id) and grouped by room
// again, at most 200 per room and 600 in all.
std::vector<ArchivedRoomThreads> normalize_archived_threads(
    const std::vector<ArchivedRoomThreads>& rooms, std::int64_t now_ms);

struct RecentEmojiEntry {
  std::string emoji;
  std::uint64_t count = 0;
};

inline constexpr std::size_t kRecentEmojisShown = 100;

// The emoji texts by use count, larger first; equal counts keep the stored (most recently used
// first) order; at most 100.
std::vector<std::string> sorted_recent_emojis(std::vector<RecentEmojiEntry> entries);

// The content a forwarded message carries: `m.new_content` of the latest edit by the message's
// own sender (largest "origin_server_ts", missing or unreadable counting as 0; of equal times the
// one given last), or the source event's `content` when it has no such edit.
base::json::Value latest_message_content(const base::json::Value& source,
                                         const std::vector<base::json::Value>& related);

}  // namespace matrix_core::orderings
