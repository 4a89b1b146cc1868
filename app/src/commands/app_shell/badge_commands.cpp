/*
 * Shows the unread count on the tray item and on the desktop launcher, with one command for each.
 * The tray command is a coroutine that hops to the main thread and waits for the result, while the
 * launcher command answers directly.
 */
#include "app/commands/app_shell/badge_commands.hpp"

#include "app/commands/app_shell/badge_contract.hpp"
#include "app/tray/tray_badge.hpp"
#include "base/json/codec.hpp"
#include "base/runtime/on_main.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Reply;
namespace c = badge_contract;

// The status item is changed on the main thread; the answer is null or the error text.
base::Task<Reply<void>> update_tray_badge(std::shared_ptr<Call> call, c::TrayBadgeRequest request) {
  // The closure holds the shared_ptr, so the Call and its app reference remain usable until the
  // main thread has run it. Count and status are captured by value, because the closure runs
  // later.
  auto run = base::on_main(call->app.main_thread(),
                           [call, n = request.count, sync_status = std::move(request.sync_status)] {
                             return tray::update_tray_badge(call->app, n, sync_status);
                           });
  auto updated = co_await std::move(run);
  if (!updated) co_return ipc::fail_text(updated.error());
  co_return Reply<void>();
}

// Without a window labelled "main" the command fails before the launcher count is changed.
Reply<void> update_desktop_unread(Call& call, c::DesktopUnreadRequest request) {
  if (!call.app.window("main")) return ipc::fail_text("main window not found");
  // The app's identifier tells the launcher code whose count to set.
  if (auto shown = tray::set_launcher_count(call.app.info().identifier, request.count); !shown) {
    return ipc::fail_text(shown.error());
  }
  return {};
}

}  // namespace

void register_badge_commands(ipc::CommandTable& table) {
  table.add(c::kUpdateTrayBadge, update_tray_badge);
  table.add(c::kUpdateDesktopUnread, update_desktop_unread);
}

}  // namespace app::commands

// The request codecs declared in badge_contract.hpp, generated once, here.
template struct base::json::Record<app::commands::badge_contract::TrayBadgeRequest>;
template struct base::json::Record<app::commands::badge_contract::DesktopUnreadRequest>;
