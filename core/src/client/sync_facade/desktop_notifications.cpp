/*
 * Answers two questions behind a desktop notification that may need a server request: whether the
 * user takes part in a thread, and which name to show for a room member. Participation is read
 * from the read model first; when it is unknown there, the server's list of participated threads
 * is paged through, and an answer that is certain goes back into the read model.
 */
#include "matrix_core/client/sync_facade/desktop_notifications.hpp"

#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/sync_facade/sync_facade.hpp"
#include "mxc/api/events.hpp"
#include "mxc/base/push_rules.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/sync.hpp"

namespace matrix_core {
namespace {

constexpr std::string_view kLog = "matrix_core::client::sync_facade";

}  // namespace

// Reads page after page until all sought roots are found, the server names no next batch, or
// kMaxThreadPages pages have been read. An error on a later page discards what earlier pages
// found.
base::Task<std::expected<ParticipatedThreads, std::string>> load_participated_thread_roots(
    std::shared_ptr<mxc::Client> client, std::string room_id, std::set<std::string> sought) {
  auto room = mxc::RoomId::parse(room_id);
  if (!room) co_return std::unexpected("list participated threads: invalid room id");
  ParticipatedThreads out;
  std::optional<std::string> token;
  for (int pages = 0;;) {
    mxc::ThreadsOptions options{
        .include = mxc::ThreadListInclude::Participated, .from = token, .limit = kThreadPageSize};
    auto request = client->threads(*room, std::move(options));
    auto page = co_await std::move(request);
    if (!page)
      co_return std::unexpected("list participated threads: " + page.error().full_message());
    ++pages;
    for (const auto& root : page->chunk) {
      auto id = root.event_id();
      if (!id || !mxc::EventId::parse(*id)) continue;
      if (sought.contains(std::string(*id))) out.found.insert(std::string(*id));
    }
    // Comparing sizes is enough because `found` takes in nothing but sought ids. This test comes
    // before the page limit, so a list that ends exactly on the last permitted page is not
    // reported as incomplete.
    if (out.found.size() == sought.size() || !page->next_batch) co_return out;
    if (pages >= kMaxThreadPages) {
      out.complete = false;
      co_return out;
    }
    token = page->next_batch;
  }
}

base::Task<std::optional<bool>> resolve_desktop_notification_thread_participation(
    std::shared_ptr<mxc::Client> client, std::string room_id, std::string thread_root,
    SyncResponseContext ctx) {
  auto known = ctx.core.read_model()->read([&](const store::ReadModel& model) {
    return model.thread_participation(room_id, thread_root);
  });
  if (known) co_return *known;
  auto load = load_participated_thread_roots(client, room_id, {thread_root});
  auto loaded = co_await std::move(load);
  if (!loaded) {
    base::log::warn(
        kLog, "failed to resolve thread participation for desktop notification",
        {{"error", loaded.error()}, {"room_id", room_id}, {"thread_root_event_id", thread_root}});
    co_return std::nullopt;
  }
  bool found = loaded->found.contains(thread_root);
  // A root missing from a list cut off at the page limit may still be on a later page. That
  // `false` is returned for this call but not stored, since a stored value would be taken as known
  // next time.
  if (found || loaded->complete) {
    ctx.core.read_model()->set_thread_participation(room_id, thread_root, found);
  }
  co_return found;
}

base::Task<std::string> room_member_display_name(std::shared_ptr<mxc::Client> client,
                                                 std::string room_id, std::string user_id) {
  auto user = mxc::UserId::parse(user_id);
  auto room = mxc::RoomId::parse(room_id);
  if (!user || !room || !client->room(*room)) co_return user_id;
  auto lookup = client->member(*room, *user);
  auto member = co_await std::move(lookup);
  if (!member || !*member) co_return user_id;
  const auto* name = (*member)->content().find("displayname");
  const auto* text = name ? name->as_string() : nullptr;
  co_return text ? text->str() : user_id;
}

}  // namespace matrix_core
