// The latest-reply previews of main-timeline thread roots, loaded in the background after a
// timeline snapshot.
#include <functional>

#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/ui_services/snapshot_hydration.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"
#include "mxc/api/events.hpp"
#include "snapshot_hydration_runs.hpp"

namespace matrix_core::ui_services {

using namespace hydration_runs;

namespace {

// Fills in missing latest-reply previews for thread roots without holding up the caller. The
// spawning function narrows the candidates to roots that need a preview and are not being loaded
// yet, marks them in the shared in-flight set and hands them to the supervisor. The spawned run
// loads the roots with bounded concurrency, merges each root's relations into a copy of its
// summary and writes the finished summaries to the read model in one call. A root must be in the
// in-flight set before its run starts, and the run takes it out again.
constexpr std::string_view kLog = "matrix_core::ui_services";

struct BackfillResult {
  RoomThreadSummary summary;
};

// Works on a copy of the summary taken before the load, so nothing reaches the read model from
// here; the run applies the results together. A missing summary, a failed load or a backfill that
// reports false gives nullopt, which run_bounded leaves out without disturbing the other roots.
base::Task<std::optional<BackfillResult>> backfill_one(ThreadPreviewBackfillContext context,
                                                       std::string room_id, mxc::RoomId room,
                                                       std::string root) {
  auto summary = context.read_model->read(
      [&](const store::ReadModel& m) { return m.get_main_timeline_thread_summary(room_id, root); });
  auto loading = load_thread_relations_for_preview(
      ThreadRoom{context.client, room, context.client->user_id().value_or("")}, root);
  auto events = co_await std::move(loading);
  if (!summary || !events) co_return std::nullopt;
  const std::string own = context.client->user_id().value_or("");
  if (!mapping::thread_summary::backfill_thread_latest_preview(*summary, *events, own,
                                                                context.policy)) {
    co_return std::nullopt;
  }
  // Has to follow the backfill, so that the profile belongs to the sender the backfill left in the
  // summary.
  if (summary->latest_sender) {
    auto resolving = context.resolver->resolve_sender_profile(room, *summary->latest_sender);
    auto profile = co_await std::move(resolving);
    summary->latest_sender_display_name = std::move(profile.display_name);
    summary->latest_sender_avatar_url = std::move(profile.avatar_path);
  }
  co_return BackfillResult{std::move(*summary)};
}

}  // namespace

namespace thread_preview {

// Treats root, first reply and latest reply alike. A role without a sender keeps its name and
// avatar, while a sender missing from `profiles` loses both, so no outdated profile stays behind.
// With profiles for @a only, a summary with root @a and latest @b gets @a's profile on the root
// and an empty one on the latest reply.
void apply_thread_sender_profiles(
    RoomThreadSummary& summary,
    const std::unordered_map<std::string, media::SenderProfile>& profiles) {
  auto apply = [&](const std::optional<std::string>& sender, std::optional<std::string>& name,
                   std::optional<std::string>& avatar) {
    if (!sender) return;
    auto it = profiles.find(*sender);
    if (it == profiles.end()) {
      name.reset();
      avatar.reset();
      return;
    }
    name = it->second.display_name;
    avatar = it->second.avatar_path;
  };
  apply(summary.root_sender, summary.root_sender_display_name, summary.root_sender_avatar_url);
  apply(summary.first_reply_sender, summary.first_reply_sender_display_name,
        summary.first_reply_sender_avatar_url);
  apply(summary.latest_sender, summary.latest_sender_display_name,
        summary.latest_sender_avatar_url);
}

}  // namespace thread_preview

std::vector<std::string> spawn_main_thread_preview_backfills(
    const ThreadPreviewBackfillContext& context, const std::string& room_id,
    const std::vector<std::string>& candidate_roots) {
  std::vector<std::string> needed = context.read_model->read([&](const store::ReadModel& m) {
    std::vector<std::string> out;
    for (const auto& root : candidate_roots) {
      if (m.main_timeline_thread_preview_needs_backfill(room_id, root)) out.push_back(root);
    }
    return out;
  });
  // The insert is test and claim in one step: of two callers with the same root, one gets it. For
  // candidates A, B and C, where B needs nothing and C is already in flight, the result is A
  // alone.
  std::vector<std::string> roots = context.in_flight->with([&](auto& set) {
    std::vector<std::string> out;
    for (auto& root : needed) {
      if (set.insert({room_id, root}).second) out.push_back(std::move(root));
    }
    return out;
  });
  if (roots.empty()) return roots;
  context.supervisor.spawn(run_main_thread_preview_backfills(context, room_id, roots));
  return roots;
}

base::Task<void> run_main_thread_preview_backfills(ThreadPreviewBackfillContext context,
                                                   std::string room_id,
                                                   std::vector<std::string> roots) {
  // The roots stop being in flight however the task ends, aborted included.
  struct Release {
    const ThreadPreviewBackfillContext& context;
    const std::string& room_id;
    const std::vector<std::string>& roots;
    void operator()() const {
      context.in_flight->with([&](auto& set) {
        for (const auto& root : roots) set.erase({room_id, root});
      });
    }
    ~Release() { (*this)(); }
  } release{context, room_id, roots};
  // An unparsable room ID ends the run before any load; the guard above still releases the roots.
  auto room = mxc::RoomId::parse(room_id);
  if (!room) co_return;
  std::vector<base::Task<std::optional<BackfillResult>>> works;
  works.reserve(roots.size());
  for (const auto& root : roots) works.push_back(backfill_one(context, room_id, *room, root));
  auto running = run_bounded<BackfillResult>(std::move(works), kConcurrentSnapshotLoads);
  auto results = co_await std::move(running);
  std::vector<RoomThreadSummary> summaries;
  summaries.reserve(results.size());
  for (auto& r : results) summaries.push_back(std::move(r.summary));
  // Written before the roots are released, so that a root does not become free for another load
  // while its result is still waiting here.
  if (!summaries.empty()) context.read_model->apply_thread_preview_backfills(room_id, summaries);
  release();
}

}  // namespace matrix_core::ui_services
