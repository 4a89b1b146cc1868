/*
 * Reads, cleans, edits and writes the lists kept in account data: saved phrases, recent emoji,
 * pinned rooms, starred threads and archived threads. Event content is parsed into plain structs,
 * the normalizers drop blank and repeated entries, and the content functions for phrases and emoji
 * turn the lists back into JSON. Nothing is stored here; callers own the lists and pass in the
 * current time, so results depend only on the arguments.
 */
#include "matrix_core/client/account_data/account_data.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "base/json/codec.hpp"
#include "base/json/content.hpp"
#include "base/text/text.hpp"
#include "mxc/types/event.hpp"

namespace matrix_core {
namespace {

using base::json::Value;

constexpr std::uint64_t kDayMs = 86'400'000;

// A missing mentions record differs from one that is present but empty, and saved_phrases_content
// writes the two differently as well.
bool equal_mentions(const std::optional<MessageMentionsDto>& a,
                    const std::optional<MessageMentionsDto>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->room == b->room && a->user_ids == b->user_ids);
}

// Stricter than same_saved_phrase: dates and list order count too, so filling in a date is noticed
// as a change.
bool identical(const std::vector<SavedPhraseDto>& a, const std::vector<SavedPhraseDto>& b) {
  return std::ranges::equal(a, b, [](const SavedPhraseDto& x, const SavedPhraseDto& y) {
    return same_saved_phrase(x, y) && x.created_at == y.created_at;
  });
}

// Cleaning comes first so that phrases about to be dropped are not counted when the missing dates
// are worked out.
void prepare(std::vector<SavedPhraseDto>& phrases, std::uint64_t now_ms) {
  normalize_saved_phrases(phrases);
  fill_missing_created_at(phrases, now_ms);
}

std::string trimmed(std::string_view text) {
  return std::string(base::text::trim(text));
}

}  // namespace

std::uint64_t current_timestamp_millis(const base::Clock& clock) {
  auto since = clock.wall_now().time_since_epoch();
  // A clock set before 1970 gives 0; the cast below would otherwise turn a negative count into a
  // huge number.
  if (since.count() < 0) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return static_cast<std::uint64_t>(ms);
}

// The creation date is left out on purpose of the match, so a phrase saved again later is found as
// the same one.
bool same_saved_phrase(const SavedPhraseDto& a, const SavedPhraseDto& b) {
  return a.body == b.body && a.formatted_body == b.formatted_body && a.markdown == b.markdown &&
         equal_mentions(a.mentions, b.mentions);
}

// The first of several equal phrases wins and the order stays. Blank and repeated phrases take up
// no room under the limit, because only kept ones are counted.
void normalize_saved_phrases(std::vector<SavedPhraseDto>& phrases) {
  std::vector<SavedPhraseDto> kept;
  for (auto& phrase : phrases) {
    if (kept.size() == kMaxSavedPhrases) break;
    if (base::text::is_blank(phrase.body)) continue;
    if (std::ranges::any_of(kept, [&](const auto& k) { return same_saved_phrase(k, phrase); })) {
      continue;
    }
    kept.push_back(std::move(phrase));
  }
  phrases = std::move(kept);
}

// A created_at of 0 means no date. Undated phrases get consecutive values just below the oldest
// known date, in list order: for 0, 100, 0 there are two undated, so counting starts at 98 and
// gives 98, 100, 99. If no phrase has a date, now_ms takes the place of the oldest.
void fill_missing_created_at(std::vector<SavedPhraseDto>& phrases, std::uint64_t now_ms) {
  std::uint64_t undated = 0;
  std::optional<std::uint64_t> oldest;
  for (const auto& p : phrases) {
    if (p.created_at == 0) {
      ++undated;
    } else {
      oldest = std::min(oldest.value_or(p.created_at), p.created_at);
    }
  }
  if (undated == 0) return;
  std::uint64_t base = oldest.value_or(now_ms);
  // The comparison prevents unsigned wraparound and also a start at 0, which would again mean no
  // date.
  std::uint64_t next = base > undated ? base - undated : 1;
  for (auto& p : phrases) {
    if (p.created_at != 0) continue;
    p.created_at = next;
    if (next != std::numeric_limits<std::uint64_t>::max()) ++next;
  }
}

// Puts the phrase at the front and returns whether the list differs from what was passed in. That
// includes changes made by the clean-up alone, so saving the front phrase again returns false only
// if the list was already in order.
bool record_saved_phrase(std::vector<SavedPhraseDto>& phrases, SavedPhraseDto phrase,
                         std::uint64_t now_ms) {
  const auto before = phrases;
  prepare(phrases, now_ms);
  auto same =
      std::ranges::find_if(phrases, [&](const auto& p) { return same_saved_phrase(p, phrase); });
  if (same != phrases.end()) {
    // A phrase saved again keeps its first date; it has to be read before erase invalidates the
    // iterator.
    phrase.created_at = same->created_at;
    phrases.erase(same);
  } else if (phrase.created_at == 0) {
    phrase.created_at = now_ms;
  }
  phrases.insert(phrases.begin(), std::move(phrase));
  // The new phrase sits at the front, so the one cut off is the last in the list.
  if (phrases.size() > kMaxSavedPhrases) phrases.resize(kMaxSavedPhrases);
  return !identical(before, phrases);
}

// Can return true even if the phrase was not found, since the clean-up may have changed the list.
bool remove_saved_phrase(std::vector<SavedPhraseDto>& phrases, const SavedPhraseDto& phrase,
                         std::uint64_t now_ms) {
  const auto before = phrases;
  prepare(phrases, now_ms);
  std::erase_if(phrases, [&](const auto& p) { return same_saved_phrase(p, phrase); });
  return !identical(before, phrases);
}

// Has three outcomes: nullopt when the response holds no readable event of this type, a list when
// it does, and an error when the content cannot be parsed. The first matching event decides.
CoreResult<std::optional<std::vector<SavedPhraseDto>>> saved_phrases_from_sync(
    const mxc::SyncResponse& response) {
  for (const auto& event : response.account_data.events) {
    if (event.unreadable_reason()) continue;
    if (event.type() != kSavedPhrasesType) continue;
    const Value& json = event.json();
    const Value* content = json.is_object() ? json.find("content") : nullptr;
    // An event without content counts as an empty list, not as nullopt.
    if (!content) return std::vector<SavedPhraseDto>{};
    const base::json::Content* as_read = event.as_read();
    auto phrases = saved_phrases_from_content(
        *content, as_read ? mxc::last_member(*as_read, "content") : nullptr);
    if (!phrases) return std::unexpected(std::move(phrases.error()));
    return std::move(*phrases);
  }
  return std::nullopt;
}

// The member list in as_read can hold the same key twice, which is how a repeated "phrases" is
// detected and refused. With a null as_read that check is skipped.
CoreResult<std::vector<SavedPhraseDto>> saved_phrases_from_content(
    const Value& content, const base::json::Content* as_read) {
  if (const auto* members = as_read ? as_read->as_object() : nullptr) {
    auto lists = std::ranges::count_if(*members, [](const auto& m) { return m.key == "phrases"; });
    if (lists > 1) {
      return std::unexpected(CoreError::matrix("parse saved phrases: " +
                                               base::json::duplicate_field("phrases").message));
    }
  }
  auto read = base::json::from_value<SavedPhrasesContent>(content);
  if (!read) {
    return std::unexpected(CoreError::matrix("parse saved phrases: " + read.error().message));
  }
  return std::move(read->phrases);
}

CoreResult<std::vector<SavedPhraseDto>> saved_phrases_from_text(std::string_view text) {
  bool repeated = false;
  auto content = mxc::parse_event_text(text, repeated);
  if (!content) {
    return std::unexpected(CoreError::matrix("parse saved phrases: " + content.error().message));
  }
  // The text is read a second time only if the first parse reported a repeated key. Should that
  // second read fail, the result of the first parse is used without the duplicate check.
  if (!repeated) return saved_phrases_from_content(*content);
  base::json::Reader reader(text);
  base::json::Content as_read;
  if (!base::json::Content::read(reader, as_read)) return saved_phrases_from_content(*content);
  return saved_phrases_from_content(*content, &as_read);
}

// formattedBody is always present, as null if unset, whereas markdown appears only when true. A
// mentions record with room set and no users becomes {"room":true}, and an empty record becomes
// {}.
Value saved_phrases_content(const std::vector<SavedPhraseDto>& phrases) {
  Value list = Value::array({});
  for (const auto& p : phrases) {
    Value entry = Value::object(
        {{"body", p.body},
         {"createdAt", p.created_at},
         {"formattedBody", p.formatted_body ? Value(*p.formatted_body) : Value(nullptr)}});
    if (p.markdown) entry.set("markdown", true);
    // Always written: null for a phrase without a mentions record.
    Value mentions(nullptr);
    if (p.mentions) {
      mentions = Value::empty_object();
      if (p.mentions->room) mentions.set("room", true);
      if (!p.mentions->user_ids.empty()) {
        Value ids = Value::array({});
        for (const auto& id : p.mentions->user_ids) ids.push_back(id);
        mentions.set("userIds", std::move(ids));
      }
    }
    entry.set("mentions", std::move(mentions));
    list.push_back(std::move(entry));
  }
  return Value::object({{"phrases", std::move(list)}});
}

// The empty array matters: in a Matrix filter, leaving out "rooms" would admit all rooms.
Value account_data_only_sync_settings() {
  // No room is admitted; everything else stays at the defaults, which admit all of the global
  // account data.
  return Value::object({{"room", Value::object({{"rooms", Value::array({})}})}});
}

// Moves the emoji to the front and raises its count by one, stopping at the maximum.
void record_recent_emoji(RecentEmojis& emojis, std::string_view emoji) {
  // Cut before the search, so an emoji beyond the limit is not found and starts again at 1.
  if (emojis.size() > kMaxRecentEmoji) emojis.resize(kMaxRecentEmoji);
  std::uint64_t count = 0;
  auto it = std::ranges::find_if(emojis, [&](const auto& e) { return e.first == emoji; });
  if (it != emojis.end()) {
    count = it->second;
    emojis.erase(it);
  }
  emojis.insert(emojis.begin(),
                {std::string(emoji), std::min(count, kMaxRecentEmojiCount - 1) + 1});
  if (emojis.size() > kMaxRecentEmoji) emojis.resize(kMaxRecentEmoji);
}

// The stable sort keeps list order among equal counts: a 1, b 3, c 1 gives b, a, c. Because
// recording moves an emoji to the front, the more recent one wins a tie.
std::vector<std::string> sorted_recent_emojis(RecentEmojis emojis) {
  std::ranges::stable_sort(emojis,
                           [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (auto& [emoji, count] : emojis) {
    if (out.size() == kMaxRecentEmoji) break;
    out.push_back(std::move(emoji));
  }
  return out;
}

// Expects entries of the form [text, count], as recent_emojis_content writes them. A malformed
// entry is skipped on its own and the rest are kept.
RecentEmojis recent_emojis_from_content(const Value& content) {
  RecentEmojis out;
  const Value* list = content.is_object() ? content.find("recent_emoji") : nullptr;
  if (!list || !list->as_array()) return out;
  for (const auto& entry : *list->as_array()) {
    const auto* pair = entry.as_array();
    if (!pair || pair->size() != 2 || !(*pair)[0].as_string() || !(*pair)[1].as_u64()) continue;
    // A count over the maximum drops the entry rather than being lowered to it.
    if (*(*pair)[1].as_u64() > kMaxRecentEmojiCount) continue;
    out.emplace_back(*(*pair)[0].as_string(), *(*pair)[1].as_u64());
  }
  return out;
}

Value recent_emojis_content(const RecentEmojis& emojis) {
  Value list = Value::array({});
  for (const auto& [emoji, count] : emojis) list.push_back(Value::array({emoji, count}));
  return Value::object({{"recent_emoji", std::move(list)}});
}

// Ids are trimmed before comparison, so " !a" and "!a" are one room and the first entry stays.
PinnedRoomsContent normalize_pinned_rooms(PinnedRoomsContent content) {
  std::vector<PinnedRoomEntry> kept;
  std::set<std::string> seen;
  for (auto& entry : content.rooms) {
    entry.room_id = trimmed(entry.room_id);
    if (entry.room_id.empty() || !seen.insert(entry.room_id).second) continue;
    kept.push_back(std::move(entry));
  }
  // Only content with an older order version is reordered, newest pin first: pinned_at values 10,
  // 30, 20 become 30, 20, 10 at positions 0, 1, 2. Raising the version keeps a second pass from
  // overwriting positions set since.
  if (content.order_version < kPinnedRoomsOrderVersion) {
    std::ranges::stable_sort(
        kept, [](const auto& a, const auto& b) { return a.pinned_at > b.pinned_at; });
    for (std::size_t i = 0; i < kept.size(); ++i) kept[i].position = static_cast<std::int64_t>(i);
    content.order_version = kPinnedRoomsOrderVersion;
  }
  content.rooms = std::move(kept);
  return content;
}

// Has to look at the raw content, because normalize_pinned_rooms brings the version up to date. A
// missing or non-integer version counts as old.
bool pinned_rooms_need_order_migration(const Value& content) {
  const Value* version = content.is_object() ? content.find("orderVersion") : nullptr;
  return !version || !version->as_u64() || *version->as_u64() < kPinnedRoomsOrderVersion;
}

// An entry is identified by room and thread together. The first one stays even if a later
// duplicate has a title and it has none; a blank title becomes unset.
std::vector<StarredThreadEntry> normalize_starred_threads(std::vector<StarredThreadEntry> threads) {
  std::vector<StarredThreadEntry> kept;
  std::set<std::pair<std::string, std::string>> seen;
  for (auto& entry : threads) {
    entry.room_id = trimmed(entry.room_id);
    entry.thread_id = trimmed(entry.thread_id);
    if (entry.room_id.empty() || entry.thread_id.empty()) continue;
    if (entry.title) {
      entry.title = trimmed(*entry.title);
      if (entry.title->empty()) entry.title.reset();
    }
    if (!seen.emplace(entry.room_id, entry.thread_id).second) continue;
    kept.push_back(std::move(entry));
  }
  return kept;
}

// Unreadable content gives the same empty list as content without threads.
std::vector<StarredThreadEntry> normalize_starred_threads_content(const Value& content) {
  auto read = starred_threads_from_account_data(&content);
  if (!read) return {};
  return normalize_starred_threads(std::move(read->threads));
}

// Flattens the rooms into single threads, drops expired and repeated ones, sorts them by age and
// groups them by room again. Sorting across rooms first lets the overall limit remove the oldest
// threads, whichever room they belong to.
std::vector<ArchivedRoomThreads> normalize_archived_threads(std::vector<ArchivedRoomThreads> rooms,
                                                            std::uint64_t now_ms) {
  std::uint64_t today = now_ms / kDayMs;
  // Days are counted from 1970. With today at 20000 and a span of 90 days, the cutoff would be
  // 19910. Near the epoch it stays at 0 instead of wrapping, and a day too large for 32 bits is
  // capped before the cast.
  std::uint32_t cutoff = today > std::numeric_limits<std::uint32_t>::max()
                             ? std::numeric_limits<std::uint32_t>::max() - kArchivedThreadDays
                             : static_cast<std::uint32_t>(
                                   today >= kArchivedThreadDays ? today - kArchivedThreadDays : 0);
  struct Triple {
    std::string room, thread;
    std::uint32_t day;
  };
  std::vector<Triple> triples;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& room : rooms) {
    std::string room_id = trimmed(room.room_id);
    if (room_id.empty()) continue;
    for (std::size_t i = 0; i < room.thread_ids.size(); ++i) {
      // The day list may be shorter than the thread list; a missing day counts as 0 and so falls
      // below any cutoff above 0.
      std::uint32_t day = i < room.archived_days.size() ? room.archived_days[i] : 0;
      std::string thread = trimmed(room.thread_ids[i]);
      // The insertion into seen must stay last: an expired entry then does not claim its pair, and
      // a later entry for the same thread that is still current can be kept.
      if (thread.empty() || day < cutoff || !seen.emplace(room_id, thread).second) continue;
      triples.push_back({room_id, std::move(thread), day});
    }
  }
  std::ranges::stable_sort(triples, [](const Triple& a, const Triple& b) {
    // Crossing a and b sorts days downwards and thread ids upwards: day 5 comes before day 3, and
    // within one day "a" comes before "b".
    return std::tie(b.day, a.thread) < std::tie(a.day, b.thread);
  });
  std::vector<ArchivedRoomThreads> out;
  std::map<std::string, std::size_t> index;
  std::size_t placed = 0;
  for (auto& t : triples) {
    if (placed == kMaxArchivedThreads) break;
    // Holds positions rather than pointers, since out may reallocate as it grows. Rooms appear in
    // the order of their newest thread.
    auto [it, fresh] = index.try_emplace(t.room, out.size());
    if (fresh)
      out.push_back(ArchivedRoomThreads{.room_id = t.room, .thread_ids = {}, .archived_days = {}});
    auto& entry = out[it->second];
    // Threads skipped for a full room do not count towards the overall limit, leaving space for
    // other rooms.
    if (entry.thread_ids.size() >= kMaxArchivedThreadsPerRoom) continue;
    // Both lists grow together, so the same index gives a thread and its day.
    entry.thread_ids.push_back(std::move(t.thread));
    entry.archived_days.push_back(t.day);
    ++placed;
  }
  std::erase_if(out, [](const auto& r) { return r.thread_ids.empty(); });
  return out;
}

std::vector<ArchivedRoomThreads> normalize_archived_threads_content(const Value& content,
                                                                    std::uint64_t now_ms) {
  auto read = archived_threads_from_account_data(&content);
  if (!read) return {};
  return normalize_archived_threads(std::move(read->rooms), now_ms);
}

}  // namespace matrix_core
