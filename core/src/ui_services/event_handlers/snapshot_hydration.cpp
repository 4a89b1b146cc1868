/*
 * Completes timeline items with data that has to be loaded: proven agent acknowledgements, sender
 * profiles and media, thread participants and quoted messages. Most passes walk the items to
 * collect what is missing, load it, and walk them again to write the results. Acknowledgement
 * checks and reply loads run side by side up to a fixed limit, and encrypted events are decrypted
 * on the way. Loaded quotes are kept in a cache shared between calls, and the withdraw functions
 * replace a quote there or in the items with a redacted one. Items are held by reference across
 * waits, so they must outlive the task.
 */
#include "matrix_core/ui_services/snapshot_hydration.hpp"

#include <unordered_set>

#include "base/log/log.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/event_preview.hpp"
#include "matrix_core/media/message_media.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/ui_services/timeline_snapshot.hpp"
#include "mxc/crypto/machine.hpp"
#include "snapshot_hydration_runs.hpp"

namespace matrix_core::ui_services {

namespace hydration_runs {

// Hands back the encrypted event itself when decryption fails, so callers still get an event but
// cannot assume it is readable.
base::Task<mxc::Event> decrypted(std::shared_ptr<mxc::Client> client, mxc::RoomId room,
                                 mxc::Event event) {
  if (event.type() != "m.room.encrypted") co_return event;
  auto decrypting = client->decrypt_room_event(room, event);
  auto plain = co_await std::move(decrypting);
  if (!plain) co_return event;
  co_return std::move(plain->event);
}

}  // namespace hydration_runs

using namespace hydration_runs;

namespace {

constexpr std::string_view kLog = "matrix_core::ui_services";

// Null for items that are not messages, which callers use to skip them.
TimelineMessage* message_of(TimelineItemDto& item) {
  auto* m = std::get_if<timeline_item::Message>(&item);
  return m ? &m->message : nullptr;
}
const TimelineMessage* message_of(const TimelineItemDto& item) {
  const auto* m = std::get_if<timeline_item::Message>(&item);
  return m ? &m->message : nullptr;
}

// One acknowledgement check: (target event id, reacting user) when proven.
base::Task<std::optional<std::pair<std::string, std::string>>> check_ack(
    std::shared_ptr<mxc::Client> client, mxc::RoomId room, trust::SenderTrustPolicy policy,
    mapping::AgentAckCandidate candidate) {
  auto id = mxc::EventId::parse(candidate.reaction_event_id);
  if (!id) co_return std::nullopt;
  auto loading = load_snapshot_event(client, room, *id, {});
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::nullopt;
  // The candidate alone proves nothing; the loaded and, where possible, decrypted reaction has to
  // bear it out under the trust policy.
  if (!mapping::is_agent_ack_reaction(loaded->event.json(), candidate, policy)) {
    co_return std::nullopt;
  }
  co_return std::pair{candidate.event_id, candidate.user_id};
}

// A summary without a preview does not count as withdrawn, whatever its body says.
bool is_withdrawn(const TimelineReplySummary& summary) {
  return summary.preview && std::holds_alternative<preview::Redacted>(*summary.preview);
}

// Carries the requested id along with the result. Failed loads yield nothing, so position alone
// would not tell which target a summary belongs to.
struct ReplyLoad {
  std::string target;
  TimelineReplySummary summary;
};

// Gives none for an invalid id, a failed load or an event that yields no summary. The arguments
// are values because several of these tasks are prepared before they are awaited.
base::Task<std::optional<ReplyLoad>> load_reply_target(
    std::shared_ptr<mxc::Client> client, std::shared_ptr<media::SenderProfileResolver> resolver,
    std::string room_id, mxc::RoomId room, std::string target, trust::SenderTrustPolicy policy) {
  auto id = mxc::EventId::parse(target);
  if (!id) {
    base::log::warn(kLog, "invalid reply target event id",
                    {{"room_id", std::string_view(room_id)},
                     {"event_id", std::string_view(target)},
                     {"error", mxc::text(id.error())}});
    co_return std::nullopt;
  }
  // Also asks for m.replace relations, the edits of the target, so the summary can be built with
  // them in view.
  auto fetching = client->load_event(room, *id, {"m.replace"});
  auto loaded = co_await std::move(fetching);
  if (!loaded) {
    base::log::warn(kLog, "failed to load reply target",
                    {{"room_id", std::string_view(room_id)},
                     {"event_id", std::string_view(target)},
                     {"error", loaded.error().full_message()}});
    co_return std::nullopt;
  }
  auto decrypting = decrypted(client, room, std::move(loaded->event));
  mxc::Event event = co_await std::move(decrypting);
  std::vector<base::json::Value> related;
  related.reserve(loaded->related.size());
  // In an encrypted room an edit is an encrypted event of its own, so each related event is
  // decrypted separately.
  for (auto& r : loaded->related) {
    auto plain = decrypted(client, room, std::move(r));
    related.push_back((co_await std::move(plain)).json());
  }
  auto summary = mapping::reply_summary_from_timeline_event(event.json(), related, policy);
  if (!summary) co_return std::nullopt;
  // The name is looked up only when the summary has a sender. Without a resolver the summary is
  // still returned, just not named here.
  if (resolver && summary->sender) {
    auto naming = resolver->resolve_sender_display_name(room, *summary->sender);
    summary->sender_display_name = co_await std::move(naming);
  }
  co_return ReplyLoad{std::move(target), std::move(*summary)};
}

}  // namespace

// Decrypts the event itself but not its related events, so a caller that passes rel_types must
// decrypt those.
base::Task<std::optional<mxc::LoadedEvent>> load_snapshot_event(
    std::shared_ptr<mxc::Client> client, mxc::RoomId room, mxc::EventId event_id,
    std::vector<std::string> rel_types) {
  auto fetching = client->load_event(room, std::move(event_id), std::move(rel_types));
  auto loaded = co_await std::move(fetching);
  if (!loaded) co_return std::nullopt;
  auto decrypting = decrypted(client, room, std::move(loaded->event));
  loaded->event = co_await std::move(decrypting);
  co_return std::move(*loaded);
}

// Proves each candidate by loading its reaction, then changes only the messages that have at least
// one proven acknowledgement.
base::Task<void> hydrate_agent_acknowledgements(std::shared_ptr<mxc::Client> client,
                                                mxc::RoomId room,
                                                trust::SenderTrustPolicy policy,
                                                std::vector<mapping::AgentAckCandidate> candidates,
                                                std::vector<TimelineItemDto>& items) {
  if (candidates.empty()) co_return;
  using Proven = std::pair<std::string, std::string>;
  std::vector<base::Task<std::optional<Proven>>> works;
  works.reserve(candidates.size());
  for (auto& c : candidates) works.push_back(check_ack(client, room, policy, std::move(c)));
  auto running = run_bounded<Proven>(std::move(works), kConcurrentSnapshotLoads);
  auto proven = co_await std::move(running);
  if (proven.empty()) co_return;
  // Groups the proven users by target, so a message acknowledged by two users is handled in one
  // step and a repeated pair counts once.
  std::unordered_map<std::string, std::unordered_set<std::string>> acks;
  for (auto& [target, user] : proven) acks[target].insert(std::move(user));
  for (auto& item : items) {
    auto* m = message_of(item);
    if (!m) continue;
    auto it = acks.find(m->event_id);
    if (it == acks.end()) continue;
    // Proven acknowledgements leave the visible reactions of any message, but only the user's own
    // messages are flagged as acknowledged.
    remove_agent_acknowledgement_reactions(m->reactions, it->second);
    m->agent_acknowledged = m->is_own;
  }
}

// Asks only for senders of messages that lack a name or an avatar. A sender with several such
// messages is listed several times.
base::Task<std::unordered_map<std::string, media::SenderProfile>> resolve_snapshot_sender_profiles(
    std::shared_ptr<media::SenderProfileResolver> resolver, mxc::RoomId room,
    const std::vector<TimelineItemDto>& items) {
  std::vector<std::string> senders;
  for (const auto& item : items) {
    const auto* m = message_of(item);
    if (m && (!m->sender_display_name || !m->sender_avatar_url)) senders.push_back(m->sender);
  }
  if (senders.empty()) co_return std::unordered_map<std::string, media::SenderProfile>{};
  auto resolving = resolver->resolve_sender_profiles(std::move(room), std::move(senders));
  co_return co_await std::move(resolving);
}

// Settles avatar, name and media for each message in turn. The contents map holds plain pointers,
// so the JSON values behind it must stay alive until the task ends.
base::Task<void> apply_snapshot_sender_profiles(
    media_store::MediaStore store, std::shared_ptr<mxc::Client> client,
    std::shared_ptr<media::SenderProfileResolver> resolver, mxc::RoomId room,
    std::unordered_map<std::string, media::SenderProfile> profiles,
    std::unordered_map<std::string, const base::json::Value*> contents,
    std::vector<TimelineItemDto>& items) {
  // Remembers the result per sender, including an empty one, so three messages from one sender
  // cost one lookup.
  std::unordered_map<std::string, std::optional<std::string>> avatars;
  for (auto& item : items) {
    auto* m = message_of(item);
    if (!m) continue;
    if (m->sender_avatar_url) {
      auto it = avatars.find(m->sender);
      if (it == avatars.end()) {
        auto resolving = resolver->resolve_item_sender_profile(room, m->sender);
        auto avatar = co_await std::move(resolving);
        it = avatars.emplace(m->sender, std::move(avatar)).first;
      }
      // Replaces the avatar already on the message, and clears it when the lookup found none. The
      // profile below can then fill the gap, so this step must come first.
      m->sender_avatar_url = it->second;
    }
    auto profile = profiles.find(m->sender);
    if (profile != profiles.end()) {
      // The profile only fills what is still missing; a name or avatar already present wins.
      if (!m->sender_avatar_url && profile->second.avatar_path) {
        m->sender_avatar_url = profile->second.avatar_path;
      }
      if (!m->sender_display_name && profile->second.display_name) {
        m->sender_display_name = profile->second.display_name;
      }
    }
    // A message without an event id cannot be matched to its source content, so media resolution
    // gets a null pointer for it.
    auto content = m->event_id.empty() ? contents.end() : contents.find(m->event_id);
    auto media = media::resolve_message_media(
        store, client, *m, content == contents.end() ? nullptr : content->second);
    co_await std::move(media);
  }
}

// Collects the people named in thread summaries, resolves them in one request, and applies the
// profiles to the summaries.
base::Task<void> hydrate_message_thread_summaries(
    std::shared_ptr<media::SenderProfileResolver> resolver, mxc::RoomId room,
    std::vector<TimelineItemDto>& items) {
  std::vector<std::string> users;
  std::unordered_set<std::string> seen;
  for (const auto& item : items) {
    const auto* m = message_of(item);
    if (!m || !m->thread_summary) continue;
    // A summary names up to two people. If the same user started one thread and wrote the latest
    // reply in another, the set keeps them to a single entry.
    for (const auto* sender : {&m->thread_summary->root_sender, &m->thread_summary->latest_sender}) {
      if (*sender && seen.insert(**sender).second) users.push_back(**sender);
    }
  }
  if (users.empty()) co_return;
  auto resolving = resolver->resolve_sender_profiles(std::move(room), std::move(users));
  auto profiles = co_await std::move(resolving);
  for (auto& item : items) {
    auto* m = message_of(item);
    if (m && m->thread_summary) {
      thread_preview::apply_thread_sender_profiles(*m->thread_summary, profiles);
    }
  }
}

// Fills in quotes that so far hold only a target id, first from the cache and then by loading the
// rest.
base::Task<void> hydrate_reply_summaries(std::string room_id, std::vector<TimelineItemDto>& items,
                                         std::shared_ptr<mxc::Client> client,
                                         std::shared_ptr<media::SenderProfileResolver> resolver,
                                         ReplySummaryCache cache, trust::SenderTrustPolicy policy,
                                         bool include_targets_in_snapshot) {
  std::unordered_set<std::string> own_ids;
  for (const auto& item : items) {
    if (const auto* m = message_of(item)) own_ids.insert(m->event_id);
  }
  std::vector<std::string> targets;
  std::unordered_set<std::string> seen;
  for (const auto& item : items) {
    const auto* m = message_of(item);
    // A summary with a sender is already complete, so it does not cause a load.
    if (!m || !m->reply_summary || m->reply_summary->sender) continue;
    const std::string& target = m->reply_summary->event_id;
    // Targets that are themselves among the items are left out unless the caller asks for them.
    if (!include_targets_in_snapshot && own_ids.contains(target)) continue;
    if (seen.insert(target).second) targets.push_back(target);
  }
  if (targets.empty()) co_return;
  std::unordered_map<std::string, TimelineReplySummary> resolved;
  // Copies the hits out, so the cache lock is not held while the loads are awaited.
  cache->with([&](const auto& map) {
    for (const auto& t : targets) {
      if (auto it = map.find({room_id, t}); it != map.end()) resolved.emplace(t, it->second);
    }
  });
  auto room = mxc::RoomId::parse(room_id);
  std::vector<base::Task<std::optional<ReplyLoad>>> works;
  for (const auto& t : targets) {
    if (resolved.contains(t)) continue;
    // With an invalid room id nothing can be loaded, but quotes found in the cache are still
    // applied below.
    if (!room) {
      base::log::warn(kLog, "failed to load reply target",
                      {{"room_id", std::string_view(room_id)},
                       {"event_id", std::string_view(t)},
                       {"error", mxc::text(room.error())}});
      continue;
    }
    works.push_back(load_reply_target(client, resolver, room_id, *room, t, policy));
  }
  if (!works.empty()) {
    auto running = run_bounded<ReplyLoad>(std::move(works), kConcurrentSnapshotLoads);
    auto loads = co_await std::move(running);
    // Only successful loads are stored, so a failed target is tried again on the next call. This
    // must come before the next line, which moves the results away.
    cache->with([&](auto& map) {
      for (const auto& l : loads) map.insert_or_assign({room_id, l.target}, l.summary);
    });
    for (auto& l : loads) resolved.insert_or_assign(std::move(l.target), std::move(l.summary));
  }
  if (resolved.empty()) co_return;
  for (auto& item : items) {
    auto* m = message_of(item);
    if (!m || !m->reply_summary) continue;
    // Replaces each quote of a resolved target, including one that already had a sender, so two
    // replies to the same message show the same summary.
    if (auto it = resolved.find(m->reply_summary->event_id); it != resolved.end()) {
      m->reply_summary = it->second;
    }
  }
}

// Builds a new summary instead of editing a copy, so only the id and the sender's id and name
// carry over and no quoted content is left in another field.
TimelineReplySummary withdrawn_reply_summary(const TimelineReplySummary& summary) {
  TimelineReplySummary out{summary.event_id};
  out.sender = summary.sender;
  out.sender_display_name = summary.sender_display_name;
  out.body = "[redacted]";
  out.preview = preview::Redacted{};
  return out;
}

// Replaces the entry instead of erasing it, so later hydration shows the quote as redacted without
// a load. A target not in the cache is not added.
void withdraw_cached_reply_summary(const ReplySummaryCache& cache, const std::string& room_id,
                                   const std::string& event_id) {
  cache->with([&](auto& map) {
    auto it = map.find({room_id, event_id});
    if (it != map.end()) it->second = withdrawn_reply_summary(it->second);
  });
}

// Redacts the quotes of one event in the given items and returns whether any changed. A second
// call for the same event changes nothing.
bool withdraw_reply_summaries(std::vector<TimelineItemDto>& items, const std::string& event_id) {
  bool changed = false;
  for (auto& item : items) {
    auto* m = message_of(item);
    if (!m || !m->reply_summary || m->reply_summary->event_id != event_id) continue;
    // A quote not completed yet is loaded withdrawn; one shown withdrawn stays as it is.
    if (!m->reply_summary->sender || is_withdrawn(*m->reply_summary)) continue;
    m->reply_summary = withdrawn_reply_summary(*m->reply_summary);
    changed = true;
  }
  return changed;
}

}  // namespace matrix_core::ui_services
