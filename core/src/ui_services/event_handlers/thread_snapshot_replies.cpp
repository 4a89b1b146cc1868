// The thread snapshot's root reply quotes, latest previews and sender profiles.
#include <chrono>
#include <limits>
#include <set>
#include <span>
#include <variant>

#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/event_preview.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/ui_services/snapshot_hydration.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"
#include "mxc/store/event_cache.hpp"
#include "thread_snapshot_loads.hpp"

namespace matrix_core::ui_services {

using base::json::Value;
using namespace thread_loads;

// ---- root reply quotes ----

base::Task<void> hydrate_thread_root_reply_summaries(const ThreadRoom& room,
                                                     std::vector<TimelineMessage>& roots,
                                                     const ReplySummaries& reply_summaries,
                                                     const ThreadRootReplySummaries& cache,
                                                     const trust::SenderTrustPolicy& policy,
                                                     std::shared_ptr<media::SenderProfileResolver> resolver) {
  // Finds which message each root replies to, from the cache or from the raw root event, then has
  // hydrate_reply_summaries complete the quotes and moves the finished messages back into `roots`.
  const std::string room_id = room.room_id.str();
  std::unordered_map<std::string, TimelineReplySummary> resolved;
  std::vector<std::string> pending;
  // A withdrawn root quotes nothing: its relation went with its content, though the quote
  // loaded while it still stood may be cached.
  const auto withdrawn = [](const TimelineMessage& m) {
    return std::holds_alternative<content::Redacted>(m.content);
  };
  for (auto& m : roots) {
    if (withdrawn(m)) m.reply_summary.reset();
  }
  cache->with([&](const auto& map) {
    for (const auto& m : roots) {
      if (withdrawn(m)) continue;
      // Three outcomes: no entry means the root must be loaded, an entry with a quote is used as
      // it is, and an entry holding none means the root is known to quote nothing and needs no
      // work.
      auto it = map.find(ThreadKey{room_id, m.event_id});
      if (it == map.end()) {
        pending.push_back(m.event_id);
      } else if (it->second) {
        resolved.insert_or_assign(m.event_id, *it->second);
      }
    }
  });
  if (!pending.empty()) {
    // Failures are not logged here; the root simply stays without an entry.
    auto loading = load_by_key<Value>(std::move(pending), [room](std::string id) {
      return load_raw_event(room, std::move(id), false);
    });
    auto loaded = co_await std::move(loading);
    std::vector<std::pair<std::string, std::optional<TimelineReplySummary>>> results;
    // Only roots that loaded appear here, so one that failed is not cached as quoting nothing and
    // is asked for again next time.
    for (const auto& [id, event] : loaded) {
      results.emplace_back(id, mapping::reply_to_event_id(content_of(event)));
    }
    cache->with([&](auto& map) {
      // Copied into the cache, because the same results are moved into `resolved` right after.
      for (const auto& [id, summary] : results) {
        map.insert_or_assign(ThreadKey{room_id, id}, summary);
      }
    });
    for (auto& [id, summary] : results) {
      if (summary) resolved.insert_or_assign(id, std::move(*summary));
    }
  }
  if (resolved.empty()) co_return;

  // The quotes are completed as the timeline's are (names included), through the shared cache.
  std::vector<TimelineItemDto> items;
  items.reserve(roots.size());
  for (const auto& m : roots) {
    // A copy, so `roots` stays whole while the hydration is awaited. Item k is built from root k,
    // and the loop at the end relies on that.
    TimelineMessage copy = m;
    auto it = resolved.find(m.event_id);
    copy.reply_summary =
        it == resolved.end() ? std::nullopt : std::optional<TimelineReplySummary>(it->second);
    items.emplace_back(timeline_item::Message{std::move(copy)});
  }
  auto hydrating = hydrate_reply_summaries(room_id, items, room.client, std::move(resolver),
                                           reply_summaries, policy, true);
  co_await std::move(hydrating);
  // Matched by position. The size and type checks leave a root as it was if its item is missing or
  // is no longer a message.
  for (std::size_t k = 0; k < roots.size() && k < items.size(); ++k) {
    if (auto* m = std::get_if<timeline_item::Message>(&items[k])) roots[k] = std::move(m->message);
  }
}

// ---- latest previews and sender profiles ----

base::Task<std::optional<std::vector<Value>>> load_thread_relations_for_preview(
    ThreadRoom room, std::string thread_root) {
  auto root = mxc::EventId::parse(thread_root);
  if (!root) {
    base::log::warn(kLog, "failed to parse thread root event id for preview lookup",
                    {{"error", mxc::text(root.error())},
                     {"room_id", room.room_id.str()},
                     text_field("thread_root_event_id", thread_root)});
    co_return std::nullopt;
  }
  mxc::RelationsOptions options;
  options.rel_type = "m.thread";
  // Backward asks for the newest replies, where the first-reply request goes Forward for the
  // oldest.
  options.dir = mxc::api::Direction::Backward;
  options.limit = kThreadPreviewRelationsLimit;
  auto requesting = root_relations(room, *root, std::move(options),
                                   "failed to load thread relations for preview", true);
  co_return co_await std::move(requesting);
}

// Milliseconds since the epoch, kept within 0 and the largest 64-bit value. Whole seconds and the
// rest are handled apart: 1.5 s is 1 second and 500 ms, giving 1500.
std::int64_t current_timestamp_millis(const base::Clock& clock) {
  using namespace std::chrono;
  const auto since = clock.wall_now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto secs = duration_cast<seconds>(since);
  const auto sub_ms = duration_cast<milliseconds>(since - secs).count();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Dividing the limit avoids a multiplication that could overflow. With 500 ms left over, up to
  // 9223372036854775 seconds fit; with 999 ms, one second fewer.
  if (secs.count() > (kMax - sub_ms) / 1000) return kMax;
  return static_cast<std::int64_t>(secs.count()) * 1000 + static_cast<std::int64_t>(sub_ms);
}

void apply_thread_sender_profiles(RoomThreadSummary& summary,
                                  const ThreadSenderProfiles& profiles) {
  // A sender without a profile has name and avatar cleared, so no stale value survives. When the
  // summary names no sender at all, both fields are left alone.
  auto fill = [&](const std::optional<std::string>& sender, std::optional<std::string>& name,
                  std::optional<std::string>& avatar) {
    if (!sender) return;
    auto it = profiles.find(*sender);
    name = it == profiles.end() ? std::nullopt : it->second.display_name;
    avatar = it == profiles.end() ? std::nullopt : it->second.avatar_path;
  };
  fill(summary.root_sender, summary.root_sender_display_name, summary.root_sender_avatar_url);
  fill(summary.first_reply_sender, summary.first_reply_sender_display_name,
       summary.first_reply_sender_avatar_url);
  fill(summary.latest_sender, summary.latest_sender_display_name, summary.latest_sender_avatar_url);
}

base::Task<ThreadSenderProfiles> resolve_thread_sender_profiles(
    std::shared_ptr<media::SenderProfileResolver> resolver, const mxc::RoomId& room_id,
    const std::vector<RoomThreadSummary>& summaries) {
  ThreadSenderProfiles profiles;
  // Without a resolver the map is empty, and applying it clears the names and avatars of the
  // senders a summary has.
  if (!resolver) co_return profiles;
  std::vector<std::string> senders;
  for (const auto& s : summaries) {
    for (const auto* sender : {&s.root_sender, &s.first_reply_sender, &s.latest_sender}) {
      // A sender who appears in several roles or threads is added each time; the resulting map
      // still holds one entry per sender.
      if (*sender) senders.push_back(**sender);
    }
  }
  auto resolving = resolver->resolve_sender_profiles(room_id, std::move(senders));
  auto resolved = co_await std::move(resolving);
  for (auto& [sender, profile] : resolved) {
    profiles.insert_or_assign(sender, ThreadSenderProfile{std::move(profile.display_name),
                                                          std::move(profile.avatar_path)});
  }
  co_return profiles;
}

}  // namespace matrix_core::ui_services
