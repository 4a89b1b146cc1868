#pragma once
// The one application state that commands share, built once by the setup step and managed by
// the shell (commands reach it as `call.state<AppState>()`). It is never replaced: each member
// that changes carries its own lock or is atomic, so commands on any thread may use it at once.
//
// Members whose subsystems are not built yet (analytics, minutes and
// tool-call detail state) join it with those subsystems.

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/commands/core/html_preview_tabs.hpp"
#include "app/commands/core/workspace_registries.hpp"
#include "app/html_preview/html_preview_store.hpp"
#include "base/runtime/oneshot.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace matrix_core::platform_auth {
class PlatformSessionStore;
}  // namespace matrix_core::platform_auth

namespace app::commands {

// Their headers: meeting_state.hpp and screen_capture_state.hpp.
class MeetingState;
class MeetingInvitationState;
class ScreenCaptureState;

// The reply slot of a running sign-in or sign-out: the flow waits on the receiving half for the
// redirect URL; a delivery into an empty slot is dropped. The user's cancellation is kept until
// the next run begins, so that one made before the flow waits still ends it.
class OAuthCallbackSlot {
 public:
  using Result = std::expected<std::string, matrix_core::CoreError>;
  // Fills the slot (replacing a sender left there) and gives the half to wait on. After a
  // cancellation of this run the half holds LoginCancelled at once.
  base::oneshot::Receiver<Result> arm();
  // Delivers into the waiting flow; false when nothing waits.
  bool deliver(Result result);
  // Ends the waiting flow with LoginCancelled, and marks the run cancelled.
  void cancel();
  // Empties the slot: a sender left there is dropped, so a later delivery finds nothing waiting.
  void clear();
  // A new run begins: an earlier cancellation no longer counts.
  void renew();
  bool cancelled() const;
  // Whether a flow waits on the slot now.
  bool waiting() const;

 private:
  mutable std::mutex mutex_;
  std::optional<base::oneshot::Sender<Result>> sender_;
  bool cancelled_ = false;
};

namespace account_settings {
// Hands `result` to the flow waiting on `slot`, taking its sender out; with nothing waiting, or
// a receiver that has gone, the result is dropped.
void send_oauth_callback(OAuthCallbackSlot& slot, OAuthCallbackSlot::Result result);
}  // namespace account_settings

struct AppState {
  AppState(shell::App& app, std::shared_ptr<HtmlPreviewStore> previews, bool sign_in_needed,
           std::optional<matrix_core::MatrixCore> matrix_core = std::nullopt);
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  shell::App& app_handle;
  // The core, given by the setup step that creates it; a handle that is shared, not copied.
  const std::optional<matrix_core::MatrixCore> core;
  std::shared_ptr<OAuthCallbackSlot> oauth_callback = std::make_shared<OAuthCallbackSlot>();
  std::shared_ptr<OAuthCallbackSlot> logout_callback = std::make_shared<OAuthCallbackSlot>();
  // Held while an interactive sign-in runs; every use only tries to take it.
  std::atomic<bool> sign_in_lock{false};
  std::shared_ptr<PendingHostedWorkspaceCreations> pending_hosted_workspace_creations =
      std::make_shared<PendingHostedWorkspaceCreations>();
  ActiveWorkspaceUploads workspace_uploads;
  WorkspaceUploadSelections workspace_upload_selections;
  std::shared_ptr<HtmlPreviewStore> html_preview_documents;
  // The tabs of the HTML preview window and its action token.
  std::shared_ptr<HtmlPreviewTabs> html_preview_tabs = std::make_shared<HtmlPreviewTabs>();
  std::shared_ptr<ScreenCaptureState> screen_capture;
  std::shared_ptr<MeetingState> meeting;
  // Goes from false to true once, when quitting was confirmed.
  std::shared_ptr<std::atomic<bool>> exit_confirmed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<MeetingInvitationState> meeting_invitations;
  // The core's store of the work platforms' sessions (none without a core), emptied by the core
  // on sign-out, account switch and organisation switch.
  std::shared_ptr<matrix_core::platform_auth::PlatformSessionStore> platform_sessions;
  std::atomic<bool> startup_sign_in_active;
  std::atomic<bool> sign_in_window_opened{false};

  // The core, or the error of a command that needs it while the application runs without one.
  matrix_core::CoreResult<const matrix_core::MatrixCore*> running_core() const;

  // Takes the sign-in lock when it is free.
  bool try_begin_sign_in() { return !sign_in_lock.exchange(true); }
  void end_sign_in() { sign_in_lock.store(false); }
};

}  // namespace app::commands
