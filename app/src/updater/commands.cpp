#include "app/updater/commands.hpp"

#include "app/ipc/error_object.hpp"
#include "app/updater/info_commands.hpp"
#include "app/updater/updater.hpp"
#include "base/json/codec.hpp"

namespace app::updater {

void register_update_commands(ipc::CommandTable& table) {
  register_update_info_commands(table);
  table.add_async("update_check", [](std::shared_ptr<ipc::Call> call) -> base::Task<ipc::Outcome> {
    // `manual` is read for its type; a manual check runs the same way.
    if (auto manual = call->args.optional<bool>("manual"); !manual) {
      co_return ipc::fail_text(manual.error());
    }
    auto manager = call->state<UpdaterManager>();
    if (!manager) co_return ipc::fail_text(manager.error());
    auto env = call->state<UpdaterEnvironment>();
    if (!env) co_return ipc::fail_text(env.error());
    auto state = co_await check_and_download_update(call->app, *manager, *env);
    co_return base::json::to_json(state);
  });
  table.add_async("update_apply", [](std::shared_ptr<ipc::Call> call) -> base::Task<ipc::Outcome> {
    auto version = call->args.optional<std::string>("version");
    if (!version) co_return ipc::fail_text(version.error());
    auto manager = call->state<UpdaterManager>();
    if (!manager) co_return ipc::fail_text(manager.error());
    auto env = call->state<UpdaterEnvironment>();
    if (!env) co_return ipc::fail_text(env.error());
    auto applied = co_await apply_update(call->app, *manager, *env, *version);
    if (!applied) co_return std::unexpected(ipc::error_object_json(applied.error()));
    co_return std::string("null");
  });
  table.add_async("update_get_state",
                  [](std::shared_ptr<ipc::Call> call) -> base::Task<ipc::Outcome> {
                    auto manager = call->state<UpdaterManager>();
                    if (!manager) co_return ipc::fail_text(manager.error());
                    co_return base::json::to_json((*manager)->state());
                  });
}

}  // namespace app::updater
