/*
 * Opens the Minutes detail window for one meeting, or updates it when it is already open. The
 * command handler fetches the application state, the internal coroutine obtains a payload for the
 * meeting from the session context, and the window work then runs on the main thread. The same
 * payload goes into both an initial script and an update script, so either path shows the same
 * meeting. A failure at any step ends the sequence and is answered as the error's JSON text.
 */
#include "app/commands/minutes/minutes_detail_window.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/commands/core/app_state.hpp"
#include "app/commands/minutes/minutes_session_commands.hpp"
#include "app/commands/minutes/minutes_session_contract.hpp"
#include "app/settings/ui_texts.hpp"
#include "minutes/service/web_session.hpp"
#include "app/commands/windows/auxiliary_window_open.hpp"
#include "base/runtime/on_main.hpp"

template struct base::json::Record<app::commands::OpenMinutesDetailRequest>;
template struct base::json::Record<app::commands::minutes_session_contract::OpenDetailWindowRequest>;

namespace app::commands {
namespace {

using ipc::Call;
using minutes::MinutesCommandError;

std::unexpected<std::string> rejected(const MinutesCommandError& error) {
  return std::unexpected(error.to_json());
}

// Fills in both scripts up front, because which of them applies is decided later by
// open_or_update_window. The payload is pasted into the update script as a JavaScript argument
// without quoting, so it has to be a complete expression already.
AuxiliaryWindowSpec detail_window(const std::string& payload, std::string title) {
  AuxiliaryWindowSpec spec;
  spec.label = std::string(kMinutesDetailLabel);
  spec.page = std::string(kMinutesDetailPage);
  spec.title = std::move(title);
  spec.size = {1000, 720};
  spec.min_size = {680, 480};
  spec.init_script = store_script(kMinutesDetailInitialGlobal, payload);
  // Only a page that this command opened holds the initial global, and such a page defines its
  // receiver before any update can come.
  spec.update_script = "window." + std::string(kMinutesDetailInitialGlobal) + " && window." +
                       std::string(kMinutesDetailReceiveGlobal) + "(" + payload + ");";
  spec.update_error = "update Minutes detail window: ";
  spec.open_error = "open Minutes detail window: ";
  return spec;
}

// Signs the meeting's detail page for the minutes service and shows it in the detail window,
// opened or brought up to date.
base::Task<std::expected<void, MinutesCommandError>> open_minutes_detail_window_internal(
    shell::App& app, std::shared_ptr<AppState> state, std::string meeting_id) {
  // The core is looked up on each opening, so a core that is not running fails here, before a
  // payload is requested or a window touched.
  auto core = state->running_core();
  if (!core) co_return std::unexpected(MinutesCommandError::from(core.error()));
  auto signing = minutes::minutes_detail_payload_for(minutes_session_context(app, **core), std::move(meeting_id));
  auto payload = co_await std::move(signing);
  if (!payload) co_return std::unexpected(payload.error());
  // The payload is moved into the job, which therefore owns it while it waits for the main thread.
  // The title is looked up inside the job too, at the moment the window is shown.
  auto job = base::on_main(app.main_thread(), [&app, payload = std::move(*payload)] {
    return open_or_update_window(
        app, detail_window(payload, settings::ui_text(app, settings::UiText::MinutesDetailWindowTitle)));
  });
  auto opened = co_await std::move(job);
  if (!opened) co_return std::unexpected(MinutesCommandError::from(opened.error()));
  co_return std::expected<void, MinutesCommandError>{};
}

base::Task<ipc::Reply<void>> open_minutes_detail_window(std::shared_ptr<Call> call,
                                                        minutes_session_contract::OpenDetailWindowRequest given) {
  auto state = call->state<AppState>();
  if (!state) co_return rejected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", state.error()));
  auto opening = open_minutes_detail_window_internal(call->app, *state, std::move(given.request.meeting_id));
  // The task yields no value on success, so only the error has to be passed on.
  if (auto opened = co_await std::move(opening); !opened) co_return rejected(opened.error());
  co_return ipc::Reply<void>{};
}

}  // namespace

void register_minutes_detail_window_commands(ipc::CommandTable& table) {
  table.add(minutes_session_contract::kOpenDetailWindow, open_minutes_detail_window);
}

}  // namespace app::commands
