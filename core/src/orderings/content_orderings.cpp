/*
 * Puts lists into a repeatable order and picks the current content of an edited message. The sorts
 * are stable, so entries their comparators treat as equal keep their input order. Archived threads
 * are also trimmed, deduplicated, aged out and capped, with sorting done before capping so that
 * the limits drop the oldest. No state is kept between calls.
 */
#include "matrix_core/orderings/content_orderings.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <string_view>
#include <utility>

#include "base/text/text.hpp"

namespace matrix_core::orderings {
namespace {

// Lower-cased for comparison; a text that is not valid UTF-8 compares by its own bytes.
std::string lower_key(std::string_view text) {
  auto lowered = base::text::to_lower(text);
  return lowered ? std::move(*lowered) : std::string(text);
}

// "origin_server_ts" as a signed 64-bit integer, else 0.
std::int64_t edit_key(const base::json::Value& event) {
  const base::json::Value* ts = event.find("origin_server_ts");
  // Accepts integers only. An unsigned value that does not fit the signed type falls back to 0
  // through value_or.
  if (!ts || !(ts->is_i64() || ts->is_u64())) return 0;
  return ts->as_i64().value_or(0);
}

const base::json::Value* member(const base::json::Value& v, std::string_view key) {
  return v.find(key);
}

}  // namespace

// Largest count first, with equal counts ordered by name, compared case-sensitively.
void sort_category_facets(std::vector<BridgeWorkspaceCategoryDto>& categories) {
  std::stable_sort(categories.begin(), categories.end(),
                   [](const BridgeWorkspaceCategoryDto& a, const BridgeWorkspaceCategoryDto& b) {
                     if (a.count != b.count) return a.count > b.count;
                     return a.name < b.name;
                   });
}

void sort_contact_candidates(std::vector<ContactCandidate>& candidates) {
  if (candidates.size() < 2) return;
  std::vector<std::pair<std::string, ContactCandidate>> keyed;
  keyed.reserve(candidates.size());
  // Each name is lowered once here instead of in every comparison. The std::move is only a cast,
  // so lower_key still reads display_name before the pair's constructor takes the candidate.
  for (auto& c : candidates) keyed.emplace_back(lower_key(c.display_name), std::move(c));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.user_id < b.second.user_id;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) candidates[i] = std::move(keyed[i].second);
}

void sort_reactions(std::vector<TimelineReaction>& reactions) {
  std::stable_sort(reactions.begin(), reactions.end(),
                   [](const TimelineReaction& a, const TimelineReaction& b) {
                     if (a.count != b.count) return a.count > b.count;
                     return a.key < b.key;
                   });
}

std::vector<ArchivedRoomThreads> normalize_archived_threads(
    const std::vector<ArchivedRoomThreads>& rooms, std::int64_t now_ms) {
  // Whole days since the epoch: 172,800,000 ms gives day 2. A zero or negative clock gives day 0,
  // which avoids converting a negative number to unsigned.
  const std::uint64_t days = now_ms <= 0 ? 0 : static_cast<std::uint64_t>(now_ms) / 86'400'000u;
  const std::uint32_t today = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(days, std::numeric_limits<std::uint32_t>::max()));
  // Guards the unsigned subtraction, which would wrap to a huge cutoff and drop nearly everything
  // when today is smaller than the kept span.
  const std::uint32_t cutoff =
      today > kArchivedThreadsKeptDays ? today - kArchivedThreadsKeptDays : 0;

  struct Entry {
    std::string room_id;
    std::string thread_id;
    std::uint32_t day;
  };
  std::vector<Entry> entries;
  std::set<std::pair<std::string, std::string>> seen;
  for (const ArchivedRoomThreads& room : rooms) {
    std::string room_id(base::text::trim(room.room_id));
    if (room_id.empty()) continue;
    for (std::size_t j = 0; j < room.thread_ids.size(); ++j) {
      std::string thread_id(base::text::trim(room.thread_ids[j]));
      // The two vectors are parallel, but the days may be shorter. A thread without a day counts
      // as day 0 and is dropped as soon as the cutoff is above 0.
      const std::uint32_t day = j < room.archived_days.size() ? room.archived_days[j] : 0;
      if (thread_id.empty() || day < cutoff) continue;
      // The first entry for a room and thread pair wins, even if a later one has a newer day.
      // Testing after the cutoff means an expired entry does not block a fresh duplicate.
      if (!seen.emplace(room_id, thread_id).second) continue;
      entries.push_back({room_id, std::move(thread_id), day});
    }
  }
  // Newest day first across all rooms, so the caps below keep the most recent threads, and rooms
  // come out in the order of their newest thread.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.day != b.day) return a.day > b.day;
    return a.thread_id < b.thread_id;
  });

  std::vector<ArchivedRoomThreads> out;
  std::size_t taken = 0;
  for (Entry& e : entries) {
    if (taken == kArchivedThreadsTotal) break;
    auto room = std::find_if(out.begin(), out.end(),
                             [&](const ArchivedRoomThreads& r) { return r.room_id == e.room_id; });
    if (room == out.end()) {
      out.push_back({e.room_id, {}, {}});
      // The push may reallocate the vector and invalidate iterators, so room is taken again from
      // the new end.
      room = out.end() - 1;
    }
    // Threads skipped for a full room do not count towards the total, leaving that space for other
    // rooms.
    if (room->thread_ids.size() == kArchivedThreadsPerRoom) continue;
    room->thread_ids.push_back(std::move(e.thread_id));
    room->archived_days.push_back(e.day);
    ++taken;
  }
  return out;
}

// Highest count first, cut to kRecentEmojisShown. Equal counts keep the order of the input list,
// so that order decides which of them survive the cut.
std::vector<std::string> sorted_recent_emojis(std::vector<RecentEmojiEntry> entries) {
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const RecentEmojiEntry& a, const RecentEmojiEntry& b) { return a.count > b.count; });
  std::vector<std::string> out;
  for (auto& e : entries) {
    if (out.size() == kRecentEmojisShown) break;
    out.push_back(std::move(e.emoji));
  }
  return out;
}

// Returns the newest replacement's content, else the source's own, else a default-constructed
// Value. A source without a sender matches no edits, and senders are compared as whole JSON
// values.
base::json::Value latest_message_content(const base::json::Value& source,
                                         const std::vector<base::json::Value>& related) {
  const base::json::Value* sender = member(source, "sender");
  const base::json::Value* latest = nullptr;
  std::int64_t latest_key = 0;
  for (const base::json::Value& event : related) {
    const base::json::Value* edit_sender = member(event, "sender");
    if (!sender || !edit_sender || !(*edit_sender == *sender)) continue;
    const base::json::Value* content = member(event, "content");
    if (!content) continue;
    const base::json::Value* relates = member(*content, "m.relates_to");
    const base::json::Value* rel_type = relates ? member(*relates, "rel_type") : nullptr;
    const base::json::Value* new_content = member(*content, "m.new_content");
    if (!rel_type || !rel_type->as_string() || *rel_type->as_string() != "m.replace" ||
        !new_content) {
      continue;
    }
    // Ascending by time, the last of the sorted list wins: a later equal time replaces.
    const std::int64_t key = edit_key(event);
    if (!latest || key >= latest_key) {
      latest = new_content;
      latest_key = key;
    }
  }
  if (latest) return *latest;
  const base::json::Value* content = member(source, "content");
  return content ? *content : base::json::Value();
}

}  // namespace matrix_core::orderings
