#include "app/commands/badge_commands.hpp"

#include "app/tray/tray_badge.hpp"
#include "base/json/codec.hpp"
#include "base/runtime/on_main.hpp"

namespace app::commands {
namespace {

using base::json::Value;
using ipc::Call;
using ipc::Outcome;

// The status item is changed on the main thread; the answer is null or the error text.
base::Task<Outcome> update_tray_badge(std::shared_ptr<Call> call) {
  auto count = call->args.required<std::uint32_t>("count");
  if (!count) co_return ipc::fail_text(count.error());
  // Any value, so that the pages may pass null; a status other than a text counts as none.
  auto status = call->args.optional<Value>("syncStatus");
  if (!status) co_return ipc::fail_text(status.error());
  std::optional<std::string> sync_status;
  if (*status && (*status)->as_string()) sync_status = *(*status)->as_string();
  auto run = base::on_main(call->app.main_thread(), [call, n = *count, sync_status] {
    return tray::update_tray_badge(call->app, n, sync_status);
  });
  auto updated = co_await std::move(run);
  if (!updated) co_return ipc::fail_text(updated.error());
  co_return std::string("null");
}

Outcome update_desktop_unread(Call& call) {
  auto count = call.args.required<std::uint32_t>("count");
  if (!count) return ipc::fail_text(count.error());
  if (!call.app.window("main")) return ipc::fail_text("main window not found");
  if (auto shown = tray::set_launcher_count(call.app.info().identifier, *count); !shown) {
    return ipc::fail_text(shown.error());
  }
  return std::string("null");
}

}  // namespace

void register_badge_commands(ipc::CommandTable& table) {
  table.add_async("update_tray_badge", update_tray_badge);
  table.add_sync("update_desktop_unread", update_desktop_unread);
}

}  // namespace app::commands
