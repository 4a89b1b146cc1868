/*
 * Decides which schedule relay messages get a display naming the schedule's creator, and remembers
 * the outcome. A message becomes a cache key; cached displays are copied onto timeline items, and
 * messages with neither a display nor a cached answer are taken as candidates and marked in
 * flight. When an answer arrives it is checked against the message, stored, and written to items
 * that still match what was asked about. The display cache and the in-flight set are shared
 * through ScheduleRelayEnrichment, each behind its own lock. Expired entries are swept when cached
 * displays are applied, so that step belongs before taking candidates.
 */
#include "matrix_core/ui_services/schedule_relay.hpp"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <limits>

#include "base/crypto/base64.hpp"
#include "base/crypto/sha256.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::ui_services {
namespace {

// A control character that ids do not normally contain, so the list "a", "b" joins to a different
// text than the single id "ab".
constexpr char kUnitSeparator = '\x1f';

// Keeps the order of the ids, so the same ids in another order give another text and therefore
// another fingerprint.
std::string join_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += kUnitSeparator;
    out += ids[i];
  }
  return out;
}

// Returns a reference into the message, or to a shared empty list when it has no mentions object.
// The message must outlive the use of the result.
const std::vector<std::string>& mention_ids(const TimelineMessage& message) {
  static const std::vector<std::string> kNone;
  return message.mentions ? message.mentions->user_ids : kNone;
}

bool mentions_room(const TimelineMessage& message) {
  return message.mentions && message.mentions->room;
}

// Stricter than comparing mention_ids: a missing mentions object and one with an empty list count
// as different here, and so do the same users in another order.
bool same_mentions(const std::optional<MessageMentionsDto>& a,
                   const std::optional<MessageMentionsDto>& b) {
  if (!a || !b) return !a && !b;
  return a->user_ids == b->user_ids && a->room == b->room;
}

// Mixes the running seed into each step, so the order of the calls matters and swapping two field
// values normally changes the result.
void hash_combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

// The 32 digest bytes become 43 characters without padding. The result is compared as text with
// the digest in a claim, so changing the alphabet or padding here would make those comparisons
// fail.
std::string sha256_text(std::string_view bytes) {
  const auto digest = base::crypto::sha256(bytes);
  return base::crypto::base64_encode(digest, base::crypto::Base64Alphabet::kUrlSafe,
                                     base::crypto::Base64Padding::kUnpadded);
}

// Equal keys must hash alike, so a field may be mixed in here only if it also takes part in key
// equality.
std::size_t ScheduleRelayCacheKeyHash::operator()(const ScheduleRelayCacheKey& key) const {
  std::hash<std::string> text;
  std::size_t seed = text(key.user_id);
  hash_combine(seed, text(key.room_id));
  hash_combine(seed, text(key.event_id));
  // The added 1 keeps a thread id whose hash is 0 apart from the main timeline, which contributes
  // 0.
  hash_combine(seed, key.thread_root_event_id ? text(*key.thread_root_event_id) + 1 : 0);
  hash_combine(seed, text(key.fingerprint));
  return seed;
}

// Leaves verify empty, and spawn_schedule_relay_enrichment does nothing until one is set. Only the
// address of the clock is kept, so the clock must outlive the enrichment and its copies.
ScheduleRelayEnrichment ScheduleRelayEnrichment::make(std::shared_ptr<mxc::Client> client,
                                                      AccountTaskSupervisor supervisor,
                                                      base::Clock& clock) {
  return ScheduleRelayEnrichment{
      .client = std::move(client),
      .task_supervisor = std::move(supervisor),
      .displays = make_shared_locked<std::unordered_map<
          ScheduleRelayCacheKey, CachedScheduleRelayDisplay, ScheduleRelayCacheKeyHash>>(),
      .in_flight =
          make_shared_locked<std::unordered_set<ScheduleRelayCacheKey, ScheduleRelayCacheKeyHash>>(),
      .clock = &clock,
      .verify = nullptr,
  };
}

// Without a client there is no user id, and without a user id no key can be built, so nothing is
// cached or asked.
std::optional<std::string> ScheduleRelayEnrichment::user_id() const {
  return client ? client->user_id() : std::nullopt;
}

std::int64_t schedule_relay_now_ms(const base::Clock& clock) {
  const auto since = clock.wall_now().time_since_epoch();
  // Times before the epoch become 0, which keeps the result non-negative as the expiry subtraction
  // requires.
  if (since.count() < 0) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  return ms > kMax ? kMax : static_cast<std::int64_t>(ms);
}

// The limit is inclusive: an entry whose age equals the lifetime has already expired.
bool schedule_relay_entry_expired(std::int64_t now_ms, std::int64_t cached_at_ms) {
  // Both are non-negative, so the difference cannot overflow; an entry from the future (the
  // clock was set back) stays until the clock passes it again.
  return now_ms - cached_at_ms >= kScheduleRelayCacheLifetimeMs;
}

// Gives no key for messages that could not pass schedule_relay_projection_verifies anyway: edited,
// formatted, mentioning the room or without a claim. The fingerprint ties the key to the content,
// so if the body under the same event id changes, the old answer is no longer found.
std::optional<ScheduleRelayCacheKey> schedule_relay_cache_key(
    const std::optional<std::string>& user_id, std::string_view room_id,
    const std::optional<std::string>& thread_root_event_id, const TimelineMessage& message) {
  if (!user_id) return std::nullopt;
  if (message.formatted_body || message.edited || mentions_room(message) ||
      !message.schedule_relay_claim) {
    return std::nullopt;
  }
  const ScheduleRelayClaim& claim = *message.schedule_relay_claim;
  // The body goes in as a digest, which keeps the key short however long the message is. Both the
  // claimed and the actual mention lists are included, so a change in either one gives a new key.
  // The last field always reads "false" at this point, because a room mention has returned above.
  std::string fingerprint = fmt::format(
      "{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", message.sender, claim.authorization_digest,
      sha256_text(message.body), claim.room_id, claim.created_by, claim.schedule_id,
      claim.occurrence_id, claim.schedule_revision, join_ids(claim.mention_user_ids),
      join_ids(mention_ids(message)), mentions_room(message) ? "true" : "false");
  return ScheduleRelayCacheKey{
      .user_id = *user_id,
      .room_id = std::string(room_id),
      .event_id = message.event_id,
      .thread_root_event_id = thread_root_event_id,
      .fingerprint = std::move(fingerprint),
  };
}

std::optional<ScheduleRelayCacheKey> schedule_relay_cache_key(
    const ScheduleRelayEnrichment& enrichment, std::string_view room_id,
    const std::optional<std::string>& thread_root_event_id, const TimelineMessage& message) {
  return schedule_relay_cache_key(enrichment.user_id(), room_id, thread_root_event_id, message);
}

// Works under the cache lock from the sweep to the last lookup. Items without a key or without a
// cached display keep whatever display they already have.
void apply_cached_schedule_relay_displays(const ScheduleRelayDisplays& displays,
                                          std::int64_t now_ms,
                                          const std::optional<std::string>& user_id,
                                          std::string_view room_id,
                                          const std::optional<std::string>& thread_root_event_id,
                                          std::vector<TimelineItemDto>& items) {
  displays->with([&](auto& cache) {
    // Sweeps entries of every room and user, not just the ones asked for. This is also what lets a
    // message that failed verification be asked about again after the lifetime.
    std::erase_if(cache, [&](const auto& entry) {
      return schedule_relay_entry_expired(now_ms, entry.second.cached_at_ms);
    });
    if (cache.empty()) return;
    for (auto& item : items) {
      auto* m = std::get_if<timeline_item::Message>(&item);
      if (!m) continue;
      auto key = schedule_relay_cache_key(user_id, room_id, thread_root_event_id, m->message);
      if (!key) continue;
      auto it = cache.find(*key);
      // An entry with an empty display records a failed verification, so there is nothing to show
      // for it.
      if (it != cache.end() && it->second.display) {
        m->message.schedule_relay_display = it->second.display;
      }
    }
  });
}

void apply_cached_schedule_relay_displays(const ScheduleRelayEnrichment& enrichment,
                                          std::string_view room_id,
                                          const std::optional<std::string>& thread_root_event_id,
                                          std::vector<TimelineItemDto>& items) {
  apply_cached_schedule_relay_displays(enrichment.displays,
                                       schedule_relay_now_ms(*enrichment.clock),
                                       enrichment.user_id(), room_id, thread_root_event_id, items);
}

// An empty display stores a negative answer. Storing a key again replaces the old answer and
// restarts its lifetime from now.
void cache_schedule_relay_display(const ScheduleRelayEnrichment& enrichment,
                                  const ScheduleRelayCacheKey& key,
                                  std::optional<ScheduleRelayDisplay> display) {
  const std::int64_t now = schedule_relay_now_ms(*enrichment.clock);
  enrichment.displays->with([&](auto& cache) {
    cache.insert_or_assign(key, CachedScheduleRelayDisplay{std::move(display), now});
  });
}

std::vector<ScheduleRelayCandidate> take_schedule_relay_candidates(
    const ScheduleRelayEnrichment& enrichment, std::string_view room_id,
    const std::optional<std::string>& thread_root_event_id,
    const std::vector<TimelineItemDto>& items) {
  return take_schedule_relay_candidates(enrichment, enrichment.user_id(), room_id,
                                        thread_root_event_id, items);
}

// Returns the messages still to be asked about, each with its key. Their keys are now marked in
// flight, so the caller must see to it that they are erased later, as
// run_schedule_relay_enrichment does; a key left behind would keep its message from being taken
// again.
std::vector<ScheduleRelayCandidate> take_schedule_relay_candidates(
    const ScheduleRelayEnrichment& enrichment, const std::optional<std::string>& user_id,
    std::string_view room_id, const std::optional<std::string>& thread_root_event_id,
    const std::vector<TimelineItemDto>& items) {
  std::vector<ScheduleRelayCandidate> candidates;
  if (!user_id) return candidates;
  // The display lock is taken inside this one. Code that needs both must take them in the same
  // order, or two threads could block each other.
  enrichment.in_flight->with([&](auto& in_flight) {
    for (const auto& item : items) {
      const auto* m = std::get_if<timeline_item::Message>(&item);
      if (!m || m->message.schedule_relay_display) continue;
      auto key = schedule_relay_cache_key(user_id, room_id, thread_root_event_id, m->message);
      if (!key) continue;
      // Negative entries count as cached too, so a failed message is not asked about on each pass.
      // Age is not checked here.
      bool cached =
          enrichment.displays->with([&](const auto& cache) { return cache.contains(*key); });
      // The cached test comes first so that a cached key is not marked. The insert fails when the
      // key is already in flight, which also drops a duplicate within the same items.
      if (cached || !in_flight.insert(*key).second) continue;
      // The message is copied, so the answer is later checked against the content that was asked
      // about.
      candidates.emplace_back(std::move(*key), m->message);
    }
  });
  return candidates;
}

// Accepts only when the service's projection, the claim in the message and the actual message
// agree. The first mismatch refuses.
bool schedule_relay_projection_verifies(const TimelineMessage& message,
                                        const ScheduleRelayProjectionDto& projection,
                                        std::string_view schedule_bot_user_id) {
  if (!message.schedule_relay_claim) return false;
  const ScheduleRelayClaim& claim = *message.schedule_relay_claim;
  if (projection.verification_status != kScheduleRelayVerified) return false;
  if (projection.event_id != message.event_id) return false;
  // The expected bot comes with the service's answer, not from the message or its claim.
  if (message.sender != schedule_bot_user_id) return false;
  // The digest below covers the plain body alone, so formatted content would be shown without
  // having been checked.
  if (message.edited || message.formatted_body || mentions_room(message)) return false;
  if (claim.room_id != message.room_id) return false;
  if (claim.created_by != projection.created_by || claim.schedule_id != projection.schedule_id ||
      claim.occurrence_id != projection.occurrence_id ||
      claim.schedule_revision != projection.schedule_revision ||
      claim.message_digest != projection.message_digest ||
      claim.mention_user_ids != projection.mention_user_ids) {
    return false;
  }
  // A projection without an authorization digest is refused, not treated as a match.
  if (!projection.authorization_digest ||
      *projection.authorization_digest != claim.authorization_digest) {
    return false;
  }
  // Recomputed from the real body. The claim's digest already equals the projection's, so this
  // ties the text itself to the projection, and a claim copied onto other text fails here.
  if (sha256_text(message.body) != claim.message_digest) return false;
  return mention_ids(message) == claim.mention_user_ids;
}

// Copies the fields the display was checked against, so that the update can later be refused if
// the message has changed. A missing claim becomes an empty one, but the update then matches only
// a message that does carry a claim.
ScheduleRelayDisplayUpdate ScheduleRelayDisplayUpdate::of(const TimelineMessage& message,
                                                          ScheduleRelayDisplay display) {
  return ScheduleRelayDisplayUpdate{
      .event_id = message.event_id,
      .sender = message.sender,
      .body = message.body,
      .claim = message.schedule_relay_claim.value_or(ScheduleRelayClaim{}),
      .display = std::move(display),
      .formatted_body = message.formatted_body,
      .mentions = message.mentions,
      .edited = message.edited,
  };
}

// Returns true only if some item really got a different display, so repeating the same updates
// reports no change.
bool apply_schedule_relay_display_updates(std::vector<TimelineItemDto>& items,
                                          const std::vector<ScheduleRelayDisplayUpdate>& updates) {
  if (updates.empty()) return false;
  // The keys and pointers refer into updates and are good only while that vector is untouched. If
  // two updates name the same event, the later one wins.
  std::unordered_map<std::string_view, const ScheduleRelayDisplayUpdate*> by_event;
  for (const auto& u : updates) by_event.insert_or_assign(u.event_id, &u);
  bool changed = false;
  for (auto& item : items) {
    auto* m = std::get_if<timeline_item::Message>(&item);
    if (!m) continue;
    TimelineMessage& message = m->message;
    auto it = by_event.find(message.event_id);
    if (it == by_event.end()) continue;
    const ScheduleRelayDisplayUpdate& u = *it->second;
    // The timeline may have moved on while the answer was awaited. A message edited or redacted
    // since then differs in one of these fields and keeps its present display.
    bool same_message = message.sender == u.sender && message.body == u.body &&
                        message.formatted_body == u.formatted_body &&
                        message.edited == u.edited && same_mentions(message.mentions, u.mentions) &&
                        message.schedule_relay_claim && *message.schedule_relay_claim == u.claim;
    if (!same_message || message.schedule_relay_display == u.display) continue;
    message.schedule_relay_display = u.display;
    changed = true;
  }
  return changed;
}

}  // namespace matrix_core::ui_services
