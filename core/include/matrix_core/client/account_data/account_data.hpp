// The user's preferences kept in global account data, so that every device of the account shares
// them: saved phrases, recent emoji, feature hints, pinned rooms, starred and archived threads.
// Each is read and replaced whole; these rules bring a list into its canonical form first (blank
// and repeated entries dropped, the limits kept). They touch neither the network nor a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/clock.hpp"
#include "matrix_core/dto/contacts.hpp"
#include "matrix_core/dto/pinned.hpp"
#include "matrix_core/dto/saved_phrases.hpp"
#include "matrix_core/error/core_error.hpp"
#include "mxc/types/sync.hpp"

namespace base::json {
class Content;
}

namespace matrix_core {

inline constexpr std::string_view kSavedPhrasesType = "tamsi.saved_phrases";
inline constexpr std::string_view kRecentEmojiType = "io.element.recent_emoji";
inline constexpr std::string_view kFeatureHintTypePrefix = "tamsi.feature_hint.";
inline constexpr std::string_view kPinnedRoomsType = "tamsi.pinned_rooms";
inline constexpr std::string_view kStarredThreadsType = "tamsi.starred_threads";
inline constexpr std::string_view kArchivedThreadsType = "tamsi.archived_threads";

inline constexpr std::size_t kMaxSavedPhrases = 10;
inline constexpr std::size_t kMaxRecentEmoji = 100;
// The largest integer of the Matrix specification (2^53 - 1).
inline constexpr std::uint64_t kMaxRecentEmojiCount = 9007199254740991ull;
inline constexpr std::uint32_t kArchivedThreadDays = 14;
inline constexpr std::size_t kMaxArchivedThreadsPerRoom = 200;
inline constexpr std::size_t kMaxArchivedThreads = 600;

// Milliseconds since the Unix epoch on the clock's wall time; 0 before the epoch.
std::uint64_t current_timestamp_millis(const base::Clock& clock = base::SystemClock::instance());

// Saved phrases, most recently recorded first. Two phrases are the same when everything but
// their creation time is equal.
bool same_saved_phrase(const SavedPhraseDto& a, const SavedPhraseDto& b);
void normalize_saved_phrases(std::vector<SavedPhraseDto>& phrases);
// Undated phrases become older than every dated one, keeping their order.
void fill_missing_created_at(std::vector<SavedPhraseDto>& phrases, std::uint64_t now_ms);
// Both answer whether the list changed.
bool record_saved_phrase(std::vector<SavedPhraseDto>& phrases, SavedPhraseDto phrase,
                         std::uint64_t now_ms = current_timestamp_millis());
bool remove_saved_phrase(std::vector<SavedPhraseDto>& phrases, const SavedPhraseDto& phrase,
                         std::uint64_t now_ms = current_timestamp_millis());
// The phrases of a saved-phrases content. `as_read` is the content as its text gave it, when that
// text repeated a key: a repeated "phrases" fails as the duplicate it is, while any other key given
// twice counts once, with the later value that `content` holds.
CoreResult<std::vector<SavedPhraseDto>> saved_phrases_from_content(
    const base::json::Value& content, const base::json::Content* as_read = nullptr);
// The same for a stored content's text.
CoreResult<std::vector<SavedPhraseDto>> saved_phrases_from_text(std::string_view text);
// The stored phrases of the response's saved-phrases event; none without the event.
CoreResult<std::optional<std::vector<SavedPhraseDto>>> saved_phrases_from_sync(
    const mxc::SyncResponse& response);
// The content to store: each phrase with "body", "createdAt" and "formattedBody" (null when
// absent), "markdown" only as true, "mentions" only when present.
base::json::Value saved_phrases_content(const std::vector<SavedPhraseDto>& phrases);
// A filter for one /sync that answers with the global account data, no room and no presence.
base::json::Value account_data_only_sync_settings();

// Recent emoji, most recently used first, each once, with its use count.
using RecentEmojis = std::vector<std::pair<std::string, std::uint64_t>>;
void record_recent_emoji(RecentEmojis& emojis, std::string_view emoji);
std::vector<std::string> sorted_recent_emojis(RecentEmojis emojis);
// Entries that are not [text, count] pairs are left out.
RecentEmojis recent_emojis_from_content(const base::json::Value& content);
base::json::Value recent_emojis_content(const RecentEmojis& emojis);

// Pinned rooms: trimmed, each room once; contents before version 2 are put in pin-time order,
// newest first, and numbered.
PinnedRoomsContent normalize_pinned_rooms(PinnedRoomsContent content);
// Whether a stored content still has the order before version 2 and must be written back.
bool pinned_rooms_need_order_migration(const base::json::Value& content);
std::vector<StarredThreadEntry> normalize_starred_threads(std::vector<StarredThreadEntry> threads);
// The stored content, read and normalised; content that does not read is an empty list.
std::vector<StarredThreadEntry> normalize_starred_threads_content(const base::json::Value& content);
// Threads archived within the last 14 days, newest first, at most 200 per room and 600 in all.
std::vector<ArchivedRoomThreads> normalize_archived_threads(std::vector<ArchivedRoomThreads> rooms,
                                                            std::uint64_t now_ms);
// The same for the stored content; content that does not read is an empty list.
std::vector<ArchivedRoomThreads> normalize_archived_threads_content(
    const base::json::Value& content, std::uint64_t now_ms = current_timestamp_millis());

}  // namespace matrix_core
