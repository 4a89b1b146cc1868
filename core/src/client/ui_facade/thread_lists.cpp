// A room's thread lists as the front end reads them. "all" follows the library's thread list
// service of the room (its stream writes the read model); "participated" is paged here from the
// homeserver's thread listing restricted to the user's threads, each page completed with first
// replies, sender profiles and topics before it is stored. Summaries of threads named by their
// roots come from the read model where it holds them, else from the root event.
#include <fmt/format.h>

#include <set>

#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/client/ui_facade/thread_reads.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/ui_services/agent_turn_recovery.hpp"
#include "matrix_core/ui_services/thread_list_stream.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/api/events.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/event_options.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/ui/thread_list.hpp"

// Two layers work together here: the ui_services functions fetch, complete and store threads, and
// the client functions take the client lock and answer from the read model or with freshly built
// summaries. The participated list keeps its paging position per room in a map shared through the
// services, while its rows and its loading, error and end marks go to the read model. A first
// request opens the room's timeline, then loads pages from the start; later requests go on from
// the kept token. Summaries asked for by root are loaded side by side, then completed together.
template struct base::json::UnitEnum<matrix_core::store::ThreadListFilter>;

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services::threads";
// Threads asked for per page of the participated list.
constexpr std::uint32_t kParticipatedPageSize = 30;
// A fresh participated list pages on while it holds fewer threads than this, up to kFirstPages.
constexpr std::size_t kParticipatedFirstThreads = 10;
// With 30 threads asked for per page, a fresh load asks for at most 90. A page can yield fewer
// rows than it asked for, since roots that give no summary are dropped.
constexpr int kFirstPages = 3;

ThreadRoom thread_room(const UiServices& services, mxc::RoomId room_id) {
  return ThreadRoom{services.client, std::move(room_id), services.client->user_id().value_or("")};
}

// Returns a copy, so the caller can keep it across a suspension while the map changes. A room
// without a record reads as a default-constructed state.
ParticipatedThreadListState participated_state(const UiServices& services,
                                               const std::string& room_id) {
  return services.participated_thread_lists->with([&](auto& map) {
    auto it = map.find(room_id);
    return it == map.end() ? ParticipatedThreadListState{} : it->second;
  });
}

// Replaces the whole record, so a caller must pass on the fields it wants kept, as the failure
// path of participated_page does with the old token.
void store_participated_state(const UiServices& services, const std::string& room_id,
                              ParticipatedThreadListState state) {
  services.participated_thread_lists->with(
      [&](auto& map) { map.insert_or_assign(room_id, std::move(state)); });
}

// The only writer of the room's participated paging record; each write tells the front end that
// the room's threads changed.
void write_participated_pagination_state(const UiServices& services, const std::string& room_id,
                                         store::ThreadListPaginationState state) {
  services.read_model->set_participated_thread_list_pagination(room_id, std::move(state));
}

// First replies, then each distinct sender's name and avatar; the topics are left to the caller.
base::Task<void> complete_thread_summaries(const UiServices& services, const ThreadRoom& room,
                                           std::vector<RoomThreadSummary>& summaries,
                                           const trust::SenderTrustPolicy& policy) {
  auto first = load_first_thread_reply(room, room.room_id.str(), summaries, services.thread_first_replies,
                                       policy);
  co_await std::move(first);
  auto resolving =
      resolve_thread_sender_profiles(services.sender_profiles, room.room_id, summaries);
  const ThreadSenderProfiles profiles = co_await std::move(resolving);
  for (auto& s : summaries) apply_thread_sender_profiles(s, profiles);
}

// Each distinct root, first-reply and latest sender's name and avatar, one sender after the
// other.
base::Task<ThreadSenderProfiles> page_sender_profiles(const UiServices& services,
                                                      const mxc::RoomId& room_id,
                                                      const std::vector<RoomThreadSummary>& page) {
  // The map doubles as the list of senders already done: if one user is root, first-reply and
  // latest sender of three threads, one lookup serves all nine places. The page is read by
  // reference across suspensions, so the caller must leave it unchanged until this finishes.
  ThreadSenderProfiles profiles;
  // Without a profile resolver the map stays empty, and the page is still stored.
  if (!services.sender_profiles) co_return profiles;
  for (const auto& s : page) {
    for (const auto* sender : {&s.root_sender, &s.first_reply_sender, &s.latest_sender}) {
      if (!*sender || profiles.contains(**sender)) continue;
      auto resolving = services.sender_profiles->resolve_sender_profile(room_id, **sender);
      auto profile = co_await std::move(resolving);
      profiles.insert_or_assign(**sender, ThreadSenderProfile{std::move(profile.display_name),
                                                              std::move(profile.avatar_path)});
    }
  }
  co_return profiles;
}

// One page of the participated list; `replace` starts it again from the listing's start.
base::Task<CoreResult<void>> participated_page(UiServices& services, const std::string& room_id,
                                               bool replace) {
  auto room = services.room(room_id);
  if (!room) co_return std::unexpected(std::move(room.error()));
  auto parsed = mxc::RoomId::parse(room_id);
  if (!parsed) co_return std::unexpected(CoreError::room_not_found(room_id));
  // The paging position as it was before the request: it supplies the token to go on from and is
  // what a failure falls back to.
  const auto before = participated_state(services, room_id);
  // A list known to be complete costs no request. A replacing call passes by this check, because
  // it starts the listing anew.
  if (!replace && before.reached_end) co_return CoreResult<void>();
  auto token = replace ? std::nullopt : before.next_token;
  // The loading mark goes up only after the early returns above, none of which would take it down.
  // From here on, both the failure and the success path must write the record again with
  // is_loading_more false, or the front end would show loading without end.
  write_participated_pagination_state(
      services, room_id,
      {.load_more_error = std::nullopt, .is_loading_more = true, .has_reached_end = false});
  auto requesting = services.client->threads(
      *parsed, mxc::ThreadsOptions{.include = mxc::ThreadListInclude::Participated,
                                   .from = token,
                                   .limit = kParticipatedPageSize});
  auto page = co_await std::move(requesting);
  if (!page) {
    std::string text = page.error().full_message();
    // The old token is kept, so the next call asks for the same page again. initial_loaded becomes
    // true even though nothing came, which stops ensure_room_thread_list from repeating the
    // request each time the list is read; a further attempt then comes through
    // load_more_room_threads.
    store_participated_state(
        services, room_id,
        {.next_token = before.next_token, .initial_loaded = true, .reached_end = false});
    write_participated_pagination_state(
        services, room_id,
        {.load_more_error = text, .is_loading_more = false, .has_reached_end = false});
    co_return std::unexpected(CoreError::matrix("participated thread list pagination: " + text));
  }
  const auto policy = services.sender_trust_policy->get();
  const ThreadRoom where = thread_room(services, *parsed);
  // Only the chunk is moved out of the page; next_batch is still needed below for the end mark and
  // the stored token.
  auto reading = mxc::ui::readable_thread_roots(services.client, *parsed, std::move(page->chunk));
  const std::vector<mxc::Event> roots = co_await std::move(reading);
  std::vector<RoomThreadSummary> summaries;
  for (const auto& event : roots) {
    auto summary = mapping::thread_summary::thread_root_event_to_summary(room_id, event.json(),
                                                                         where.own_user_id, policy);
    if (summary) summaries.push_back(std::move(*summary));
  }
  // First replies come before the profiles, because page_sender_profiles also looks up each
  // summary's first_reply_sender.
  auto first =
      load_first_thread_reply(where, room_id, summaries, services.thread_first_replies, policy);
  co_await std::move(first);
  auto resolving_profiles = page_sender_profiles(services, where.room_id, summaries);
  const ThreadSenderProfiles profiles = co_await std::move(resolving_profiles);
  for (auto& s : summaries) {
    apply_thread_sender_profiles(s, profiles);
    auto resolving = resolve_thread_topic(where, services.thread_topics, s);
    auto topic = co_await std::move(resolving);
    s.topic = topic ? std::optional<std::string>(std::move(topic->topic)) : std::nullopt;
    // The request was restricted to threads the user takes part in, so the flag holds for every
    // row without a check of its own.
    s.current_user_participated = true;
  }
  // A missing next_batch is the listing's sign that no page follows; an empty chunk alone does not
  // end the list.
  const bool end = !page->next_batch;
  // Rows and token are stored before the paging record, whose write is announced: a front end that
  // reacts to it finds the new rows already there.
  services.read_model->store_participated_page(room_id, std::move(summaries), replace, end);
  store_participated_state(
      services, room_id,
      {.next_token = page->next_batch, .initial_loaded = true, .reached_end = end});
  write_participated_pagination_state(
      services, room_id,
      {.load_more_error = std::nullopt, .is_loading_more = false, .has_reached_end = end});
  co_return CoreResult<void>();
}

}  // namespace

// With reset false this fetches exactly one further page. With reset true the first page replaces
// the list and later ones append. For example, pages that bring the list to 4 and then 7 threads
// lead to a third, after which it returns whatever the count. A failure on a later page returns
// the error but leaves the earlier pages stored.
base::Task<CoreResult<void>> paginate_participated_threads(UiServices& services,
                                                           std::string room_id, bool reset) {
  for (int page = 0;; ++page) {
    auto fetching = participated_page(services, room_id, reset && page == 0);
    if (auto fetched = co_await std::move(fetching); !fetched) co_return fetched;
    if (!reset || page + 1 >= kFirstPages) co_return CoreResult<void>();
    auto held = services.read_model->read([&](const store::ReadModel& model) {
      return model.get_filtered_thread_list_snapshot(room_id, store::ThreadListFilter::Participated)
          .threads.size();
    });
    // The state is read afresh because participated_page has just rewritten it. Without the end
    // check, a user with only 4 threads would cause further calls with nothing left to fetch.
    if (held >= kParticipatedFirstThreads || participated_state(services, room_id).reached_end) {
      co_return CoreResult<void>();
    }
  }
}

base::Task<CoreResult<void>> ensure_room_thread_list(UiServices& services, std::string room_id,
                                                     store::ThreadListFilter filter) {
  // Opening the room's timeline starts its thread list stream too.
  auto opening = services.spawn_timeline_stream(room_id);
  if (auto opened = co_await std::move(opening); !opened) co_return opened;
  if (filter == store::ThreadListFilter::All) co_return CoreResult<void>();
  // Set by the first page request, whether it succeeded or failed, so the first load runs once per
  // room record.
  if (participated_state(services, room_id).initial_loaded) co_return CoreResult<void>();
  auto loading = paginate_participated_threads(services, room_id, true);
  // A failed first load is logged and still counts as success here, so that the caller can answer
  // with the snapshot it has. A failed request's text reaches the front end through
  // load_more_error in the paging record.
  if (auto loaded = co_await std::move(loading); !loaded) {
    base::log::warn(kLog, "failed to load participated thread list",
                    {{"error", loaded.error().display()}, {"room_id", std::string_view(room_id)}});
  }
  co_return CoreResult<void>();
}

}  // namespace matrix_core::ui_services

namespace matrix_core::client {
namespace {

constexpr std::string_view kLog = "matrix_core::client::threads";

// Walks unsigned, m.relations, m.thread and count in turn; a missing level, or a count that is not
// an unsigned integer, gives 0. Larger counts are capped, not wrapped: 5000000000 becomes
// 4294967295.
std::uint32_t root_reply_count(const base::json::Value& root) {
  const auto* count = root.find("unsigned");
  for (std::string_view key : {"m.relations", "m.thread", "count"}) {
    if (!count) return 0;
    count = count->find(key);
  }
  const std::uint64_t* n = count ? count->as_u64() : nullptr;
  return n ? static_cast<std::uint32_t>(std::min<std::uint64_t>(*n, UINT32_MAX)) : 0;
}

// The read model's copy of the thread, else one built from its root event.
base::Task<CoreResult<RoomThreadSummary>> load_one_summary(const ui_services::UiServices& services,
                                                           const ui_services::ThreadRoom& room,
                                                           const std::string& room_id,
                                                           const std::string& root,
                                                           const trust::SenderTrustPolicy& policy) {
  auto held = services.read_model->read(
      [&](const store::ReadModel& model) { return model.get_thread(room_id, root); });
  RoomThreadSummary summary;
  if (held) {
    summary = std::move(*held);
  } else {
    auto event_id = mxc::EventId::parse(root);
    if (!event_id) {
      co_return std::unexpected(CoreError::invalid_argument(
          fmt::format("thread root event id: {}", mxc::text(event_id.error()))));
    }
    auto loading = services.client->load_event(room.room_id, std::move(*event_id));
    auto loaded = co_await std::move(loading);
    if (!loaded) {
      co_return std::unexpected(
          CoreError::matrix("load thread root event: " + loaded.error().full_message()));
    }
    // Wrapped in a list of one so that the root passes through the same readable_thread_roots step
    // as the roots of a participated page.
    std::vector<mxc::Event> one;
    one.push_back(std::move(loaded->event));
    auto reading = mxc::ui::readable_thread_roots(services.client, room.room_id, std::move(one));
    const auto opened = co_await std::move(reading);
    const auto& json = opened.front().json();
    // No replies are passed along, so the reply count has to come from the one bundled in the root
    // event.
    auto built = mapping::thread_summary::timeline_events_to_thread_summary(
        room_id, json, {}, root_reply_count(json), room.own_user_id, policy);
    if (!built) co_return std::unexpected(CoreError::matrix("thread root event is not renderable"));
    summary = std::move(*built);
  }
  auto resolving = ui_services::resolve_thread_topic(room, services.thread_topics, summary);
  // The topic is replaced only when one is resolved, so a topic already in the read model's copy
  // survives. A participated page differs: there a missing topic clears the field.
  if (auto topic = co_await std::move(resolving)) summary.topic = std::move(topic->topic);
  co_return summary;
}

// Appends the loaded summary to `out`; a thread that cannot be loaded is logged and left out.
base::Task<void> load_summary_into(base::Task<CoreResult<RoomThreadSummary>> loading,
                                   std::string room_id,
                                   std::shared_ptr<std::vector<RoomThreadSummary>> out) {
  auto loaded = co_await std::move(loading);
  if (!loaded) {
    base::log::warn(kLog, "failed to load thread summary",
                    {{"error", loaded.error().display()}, {"room_id", std::string_view(room_id)}});
    co_return;
  }
  out->push_back(std::move(*loaded));
}

}  // namespace

base::Task<CoreResult<store::ThreadListSnapshot>> get_room_threads(MatrixCore core,
                                                                   std::string room_id,
                                                                   store::ThreadListFilter filter) {
  // For the full list of a room whose main timeline is already rendered, the lock and the opening
  // of the timeline are skipped and the read model answers directly.
  if (filter != store::ThreadListFilter::All || !has_rendered_main_timeline(core, room_id)) {
    auto locking = core.lock_inner();
    auto inner = co_await std::move(locking);
    if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
    auto services = inner->ui_services;
    auto ensuring = ui_services::ensure_room_thread_list(*services, room_id, filter);
    if (auto ensured = co_await std::move(ensuring); !ensured) {
      co_return std::unexpected(std::move(ensured.error()));
    }
  }
  co_return core.read_model()->read([&](const store::ReadModel& model) {
    return model.get_filtered_thread_list_snapshot(room_id, filter);
  });
}

base::Task<CoreResult<void>> load_more_room_threads(MatrixCore core, std::string room_id,
                                                    store::ThreadListFilter filter) {
  // The guard lives until the function returns, so the participated token is read, used and
  // replaced without another holder of this lock paging from the same token in between.
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  auto& services = *inner->ui_services;
  auto opening = services.spawn_timeline_stream(room_id);
  if (auto opened = co_await std::move(opening); !opened) co_return opened;
  if (filter == store::ThreadListFilter::Participated) {
    auto paging = ui_services::paginate_participated_threads(services, room_id, false);
    co_return co_await std::move(paging);
  }
  // The shared pointer is copied out of the map, so the map is not held during the request and the
  // service stays alive through it.
  auto service = services.thread_list_services->with(
      [&](auto& map) -> std::shared_ptr<mxc::ui::ThreadListService> {
        auto it = map.find(room_id);
        return it == map.end() ? nullptr : it->second;
      });
  if (!service) co_return std::unexpected(CoreError::other("room thread list was not created"));
  auto paging = service->paginate();
  auto paged = co_await std::move(paging);
  std::optional<std::string> error;
  if (!paged) error = paged.error().full_message();
  // Written after success and failure alike: the front end sees the error in the paging state, and
  // the caller gets it as the result.
  ui_services::write_thread_pagination_state(services.read_model, room_id,
                                             service->pagination_state(), error);
  if (error) co_return std::unexpected(CoreError::matrix("thread list pagination: " + *error));
  co_return CoreResult<void>();
}

// The answer follows finishing order and lacks threads that failed, so match entries by root, not
// by position: for roots A, B and C, with B failing and C finishing first, it is C, A.
base::Task<CoreResult<std::vector<RoomThreadSummary>>> load_thread_summaries(
    MatrixCore core, std::string room_id, std::vector<std::string> thread_roots) {
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  const auto& services = *inner->ui_services;
  if (auto room = services.room(room_id); !room) co_return std::unexpected(std::move(room.error()));
  auto parsed = mxc::RoomId::parse(room_id);
  if (!parsed) co_return std::unexpected(CoreError::room_not_found(room_id));
  const auto policy = services.sender_trust_policy->get();
  const ui_services::ThreadRoom room{services.client, std::move(*parsed),
                                     services.client->user_id().value_or("")};
  // Up to kThreadSnapshotConcurrency at a time, listed as they finish.
  auto loaded = std::make_shared<std::vector<RoomThreadSummary>>();
  auto loading = ui_services::run_bounded(
      thread_roots.size(), ui_services::kThreadSnapshotConcurrency, [&, loaded](std::size_t i) {
        return load_summary_into(load_one_summary(services, room, room_id, thread_roots[i], policy),
                                 room_id, loaded);
      });
  // The loading tasks refer to room, policy, room_id and thread_roots in this frame, so they must
  // all be done before it goes on to move the results out.
  co_await std::move(loading);
  std::vector<RoomThreadSummary> summaries = std::move(*loaded);
  auto completing = ui_services::complete_thread_summaries(services, room, summaries, policy);
  co_await std::move(completing);
  auto recovering = ui_services::recover_agent_thread_turns(
      ui_services::agent_turn_recovery_state(services), room, summaries);
  co_await std::move(recovering);
  // Comes after the recovery, so that turn states the recovery may have changed in the read model
  // are the ones applied to the answer.
  services.read_model->read(
      [&](const store::ReadModel& model) { model.apply_agent_turn_status_to_threads(summaries); });
  co_return summaries;
}

}  // namespace matrix_core::client
