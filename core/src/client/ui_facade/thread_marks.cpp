/*
 * Builds summaries for a given list of thread roots without opening their live timelines. For each
 * root it takes the summary the read model holds; failing that, it loads the root event and
 * derives one from cached replies, the root's own aggregation or, as a last resort, a relations
 * request. Sender profiles and the topic are then added to each derived summary. A root whose id
 * does not parse, whose event does not load or that yields no summary is left out, so the result
 * can be shorter than the request. Participation, unread state and agent turn status are applied
 * to the finished list at the end, in that order.
 */
#include "matrix_core/client/ui_facade/thread_marks.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/ui_services/agent_turn_recovery.hpp"
#include "matrix_core/ui_services/snapshot_hydration.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/store/event_cache.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::client {
namespace {

using base::json::Value;
constexpr std::string_view kLog = "matrix_core::client::threads";

// unsigned.m.relations.m.thread of a root event, when it carries the thread's summary.
const Value* thread_aggregation(const Value& root) {
  // Descends one key per step and stops at the first missing level. A root with
  // {"unsigned":{"m.relations":{"m.thread":{"count":3}}}} gives a pointer to {"count":3}. The
  // pointer refers into the root, so it is valid only as long as the root is.
  const Value* v = root.find("unsigned");
  for (std::string_view key : {"m.relations", "m.thread"}) {
    if (!v) return nullptr;
    v = v->find(key);
  }
  return v && v->is_object() ? v : nullptr;
}

// The room's cached events, read once per call; none when the cache cannot be read.
std::vector<Value> cached_events(const mxc::Client& client, const std::string& room_id) {
  std::vector<Value> out;
  const auto& cache = client.event_cache();
  // An unreadable cache gives an empty list rather than an error, so callers go on with their
  // other sources of replies.
  if (!cache) return out;
  auto events = cache->events(room_id);
  if (!events) return out;
  out.reserve(events->size());
  for (auto& cached : *events) out.push_back(cached.event.json());
  return out;
}

// The profiles of the thread's root and latest senders, the same sender once, one after the
// other.
base::Task<ui_services::ThreadSenderProfiles> root_and_latest_sender_profiles(
    std::shared_ptr<media::SenderProfileResolver> resolver, mxc::RoomId room,
    std::optional<std::string> root_sender, std::optional<std::string> latest_sender) {
  ui_services::ThreadSenderProfiles profiles;
  if (!resolver) co_return profiles;
  // The pointers refer to this coroutine's own parameters, which live in its frame and so stay
  // valid across the await below.
  for (auto* sender : {&root_sender, &latest_sender}) {
    // When the root's sender also wrote the latest reply, the second pass finds the profile
    // already stored and skips the lookup. An absent sender is skipped too.
    if (!*sender || profiles.contains(**sender)) continue;
    auto resolving = resolver->resolve_sender_profile(room, **sender);
    auto profile = co_await std::move(resolving);
    profiles.insert_or_assign(**sender,
                              ui_services::ThreadSenderProfile{std::move(profile.display_name),
                                                               std::move(profile.avatar_path)});
  }
  co_return profiles;
}

}  // namespace

// Summaries come out in the order of the roots, and a root listed twice is handled twice. The call
// as a whole fails only when nobody is logged in or the room is unknown; `kind` serves the log
// lines alone.
base::Task<CoreResult<std::vector<RoomThreadSummary>>> load_detached_thread_summaries(
    MatrixCore core, std::string room_id, std::vector<std::string> thread_roots, std::string kind) {
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  const auto& services = *inner->ui_services;
  if (auto room = services.room(room_id); !room) co_return std::unexpected(std::move(room.error()));
  auto parsed_room = mxc::RoomId::parse(room_id);
  const auto policy = services.sender_trust_policy->get();
  const ui_services::ThreadRoom room{services.client, *parsed_room,
                                     services.client->user_id().value_or("")};
  // Read before the loop so that one pass over the cache serves every root; each derived summary
  // then scans this list for its own replies.
  const std::vector<Value> cache = cached_events(*services.client, room_id);

  std::vector<RoomThreadSummary> summaries;
  for (const auto& root_id : thread_roots) {
    auto held = services.read_model->read(
        [&](const store::ReadModel& model) { return model.get_thread(room_id, root_id); });
    // A held summary skips the loading, profile and topic steps, but still goes through the passes
    // after the loop.
    if (held) {
      summaries.push_back(std::move(*held));
      continue;
    }
    auto event_id = mxc::EventId::parse(root_id);
    if (!event_id) {
      base::log::warn(kLog, "saved thread root event id is invalid",
                      {{"error", mxc::text(event_id.error())},
                       {"room_id", std::string_view(room_id)},
                       {"thread_root_event_id", std::string_view(root_id)},
                       {"kind", std::string_view(kind)}});
      continue;
    }
    auto loading = services.client->load_event(*parsed_room, *event_id);
    auto loaded = co_await std::move(loading);
    if (!loaded) {
      const std::string error = loaded.error().full_message();
      base::log::warn(kLog, "failed to load saved thread root",
                      {{"error", std::string_view(error)},
                       {"room_id", std::string_view(room_id)},
                       {"thread_root_event_id", std::string_view(root_id)},
                       {"kind", std::string_view(kind)}});
      continue;
    }
    const Value& root = loaded->event.json();
    std::vector<Value> preview;
    // Only events whose thread relation names this root are copied, in the order the cache gave
    // them.
    for (const Value& event : cache) {
      if (mapping::thread_summary::thread_relation_root_event_id(event) == root_id) {
        preview.push_back(event);
      }
    }
    const Value* aggregation = thread_aggregation(root);
    if (const Value* latest = aggregation ? aggregation->find("latest_event") : nullptr;
        latest && latest->is_object()) {
      // Added after the cached replies, so a thread with nothing in the cache still has one event
      // to preview and needs no relations request.
      preview.push_back(*latest);
    }
    if (preview.empty()) {
      auto looking = ui_services::load_thread_relations_for_preview(
          ui_services::ThreadRoom{services.client, *parsed_room,
                                  services.client->user_id().value_or("")},
          root_id);
      // A failed request is not an error here: the preview stays empty and the summary is still
      // attempted from the root.
      if (auto found = co_await std::move(looking)) preview = std::move(*found);
    }
    // The number of events found is only the fallback. With 3 preview events the count is 3, but
    // an aggregation that says 12 replaces it below.
    std::uint32_t reply_count =
        static_cast<std::uint32_t>(std::min<std::size_t>(preview.size(), UINT32_MAX));
    if (const Value* count = aggregation ? aggregation->find("count") : nullptr;
        count && count->as_u64()) {
      // The minimum is taken in 64 bits before the cast. A count of 5,000,000,000 becomes
      // 4,294,967,295, where a bare cast would wrap it to 705,032,704.
      reply_count =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(*count->as_u64(), UINT32_MAX));
    }
    auto built = mapping::thread_summary::timeline_events_to_thread_summary(
        room_id, root, preview, reply_count, room.own_user_id, policy);
    if (!built) continue;
    // Has to follow the building step, since the built summary is what names the two senders.
    auto resolving = root_and_latest_sender_profiles(services.sender_profiles, room.room_id,
                                                     built->root_sender, built->latest_sender);
    auto profiles = co_await std::move(resolving);
    ui_services::apply_thread_sender_profiles(*built, profiles);
    auto topic_lookup = ui_services::resolve_thread_topic(room, services.thread_topics, *built);
    // When no topic is found, the summary keeps whatever topic it was built with.
    if (auto topic = co_await std::move(topic_lookup)) built->topic = std::move(topic->topic);
    summaries.push_back(std::move(*built));
  }
  services.read_model->read([&](const store::ReadModel& model) {
    model.apply_thread_participation(summaries);
    for (auto& summary : summaries) model.apply_thread_unread_state_to_summary(summary);
  });
  auto recovering = ui_services::recover_agent_thread_turns(
      ui_services::agent_turn_recovery_state(services), room, summaries);
  co_await std::move(recovering);
  // Runs only once the recovery has been awaited, so whatever that recovery records in the read
  // model can be seen by this pass.
  services.read_model->read(
      [&](const store::ReadModel& model) { model.apply_agent_turn_status_to_threads(summaries); });
  co_return summaries;
}

}  // namespace matrix_core::client
