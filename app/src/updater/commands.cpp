/*
 * Connects the updater's IPC commands to shared state: the handlers fetch the UpdaterManager from
 * the call, and for checking and applying also the UpdaterEnvironment, then answer with the
 * updater's state or with nothing. A missing state ends the command with an error before any
 * update work starts. register_update_commands binds the handlers to their names and brings in
 * those of info_commands.cpp.
 */
#include "app/updater/commands.hpp"

#include "app/ipc/error_object.hpp"
#include "app/updater/info_commands.hpp"
#include "app/updater/updater.hpp"
#include "app/updater/updater_contract.hpp"
#include "base/json/codec.hpp"

namespace app::updater {
namespace {

using ipc::Call;
using ipc::Reply;

// `manual` is part of the request; a manual check runs the same way.
base::Task<Reply<UpdaterState>> update_check(std::shared_ptr<Call> call,
                                             updater_contract::CheckRequest) {
  auto manager = call->state<UpdaterManager>();
  if (!manager) co_return ipc::fail_text(manager.error());
  auto env = call->state<UpdaterEnvironment>();
  if (!env) co_return ipc::fail_text(env.error());
  auto state = co_await check_and_download_update(call->app, *manager, *env);
  co_return state;
}

base::Task<Reply<void>> update_apply(std::shared_ptr<Call> call,
                                     updater_contract::ApplyRequest request) {
  auto manager = call->state<UpdaterManager>();
  if (!manager) co_return ipc::fail_text(manager.error());
  auto env = call->state<UpdaterEnvironment>();
  if (!env) co_return ipc::fail_text(env.error());
  auto applied = co_await apply_update(call->app, *manager, *env, request.version);
  // A failed apply goes back as an error object in JSON, built from the error that apply_update
  // gave.
  if (!applied) co_return std::unexpected(ipc::error_object_json(applied.error()));
  co_return Reply<void>();
}

// Only reads the manager's present state, so it needs no environment and starts no check.
base::Task<Reply<UpdaterState>> update_get_state(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto manager = call->state<UpdaterManager>();
  if (!manager) co_return ipc::fail_text(manager.error());
  co_return (*manager)->state();
}

}  // namespace

void register_update_commands(ipc::CommandTable& table) {
  namespace c = updater_contract;
  // Adds the commands of info_commands.cpp too, so this one call covers both sets.
  register_update_info_commands(table);
  table.add(c::kUpdateCheck, update_check);
  table.add(c::kUpdateApply, update_apply);
  table.add(c::kUpdateGetState, update_get_state);
}

}  // namespace app::updater

// The request codecs declared in updater_contract.hpp, generated once, here.
template struct base::json::Record<app::updater::updater_contract::CheckRequest>;
template struct base::json::Record<app::updater::updater_contract::ApplyRequest>;
// This request and the next belong to handlers in info_commands.cpp, but their codecs are
// instantiated here too.
template struct base::json::Record<app::updater::updater_contract::AutoCheckRequest>;
template struct base::json::Record<app::updater::updater_contract::FontFamiliesRequest>;
