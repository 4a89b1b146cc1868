/*
 * Holds the application's shared state and the slot through which a login waits for its OAuth
 * answer. A login arms the slot and waits on the receiver; deliver, cancel or clear then takes the
 * sender out, so an armed wait gets at most one result. Cancelling is sticky: until renew is
 * called, a new arm is answered at once as cancelled, so renew has to come before a fresh login.
 */
#include "app/commands/core/app_state.hpp"

#include "app/commands/core/meeting_state.hpp"
#include "app/commands/core/screen_capture_state.hpp"
#include "matrix_core/platform_auth/session_store.hpp"

namespace app::commands {

namespace {

OAuthCallbackSlot::Result cancelled_login() {
  return std::unexpected(matrix_core::CoreError(matrix_core::CoreError::Kind::LoginCancelled));
}

}  // namespace

base::oneshot::Receiver<OAuthCallbackSlot::Result> OAuthCallbackSlot::arm() {
  auto [sender, receiver] = base::oneshot::channel<Result>();
  std::lock_guard lock(mutex_);
  if (cancelled_) {
    (void)sender.send(cancelled_login());
    sender_.reset();
  } else {
    sender_.emplace(std::move(sender));
  }
  return std::move(receiver);
}

// The sender is taken out under the lock and used after the unlock, so code woken by the result
// can call the slot again without blocking on mutex_.
void OAuthCallbackSlot::cancel() {
  std::optional<base::oneshot::Sender<Result>> sender;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    sender.swap(sender_);
  }
  if (sender) (void)sender->send(cancelled_login());
}

// The sender is declared before the lock, so it is destroyed after the unlock, and whatever
// dropping it sets off runs without mutex_ held.
void OAuthCallbackSlot::clear() {
  std::optional<base::oneshot::Sender<Result>> sender;
  std::lock_guard lock(mutex_);
  sender.swap(sender_);
}

void OAuthCallbackSlot::renew() {
  std::lock_guard lock(mutex_);
  cancelled_ = false;
}

bool OAuthCallbackSlot::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool OAuthCallbackSlot::waiting() const {
  std::lock_guard lock(mutex_);
  return sender_.has_value();
}

bool OAuthCallbackSlot::deliver(Result result) {
  std::optional<base::oneshot::Sender<Result>> sender;
  {
    std::lock_guard lock(mutex_);
    sender.swap(sender_);
  }
  return sender && sender->send(std::move(result)).has_value();
}

void account_settings::send_oauth_callback(OAuthCallbackSlot& slot,
                                           OAuthCallbackSlot::Result result) {
  (void)slot.deliver(std::move(result));
}

// platform_sessions is read from the member core, since the parameter has been moved from by then.
// The class must keep core declared before it, because members are initialised in declaration
// order.
AppState::AppState(shell::App& app, std::shared_ptr<HtmlPreviewStore> previews, bool sign_in_needed,
                   std::optional<matrix_core::MatrixCore> matrix_core)
    : app_handle(app),
      core(std::move(matrix_core)),
      html_preview_documents(std::move(previews)),
      screen_capture(std::make_shared<ScreenCaptureState>()),
      meeting(std::make_shared<MeetingState>()),
      meeting_invitations(std::make_shared<MeetingInvitationState>()),
      platform_sessions(core ? core->platform_sessions() : nullptr),
      startup_sign_in_active(sign_in_needed) {}

AppState::~AppState() = default;

// The pointer leads into this object's own optional, so it is good only while the AppState lives
// and core is left in place.
matrix_core::CoreResult<const matrix_core::MatrixCore*> AppState::running_core() const {
  if (!core) return std::unexpected(matrix_core::CoreError::other("the core is not running"));
  return &*core;
}

}  // namespace app::commands
