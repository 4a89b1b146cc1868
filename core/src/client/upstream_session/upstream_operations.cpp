// The session service's operations on the active account's client.
#include <fmt/format.h>

#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/client/upstream_session/upstream_session.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::upstream {
namespace {

// Sends the request through the client's authenticated path (which refreshes an expired token
// and retries once); a rejection is noted for the re-authorisation signal.
base::Task<CoreResult<std::string>> send(MatrixCore core, std::shared_ptr<mxc::Client> client,
                                         AuthedCustomRequest request, std::string label) {
  // The body goes as the request holds it, an empty one included, typed only when it has a type.
  mxc::api::RequestOptions options;
  options.content_type = request.content_type() ? std::string_view(*request.content_type()) : "";
  // The request is a by-value parameter and so stays in this coroutine's frame until the answer is
  // in.
  auto sending =
      client->api().send(request.method(), custom_request_target(request), request.body(), options);
  auto answered = co_await std::move(sending);
  if (!answered) {
    // The core gets the library's error before it is turned into a CoreError. Each failure is
    // handed over, and this function does not sort out which ones matter for re-authorisation.
    core.note_upstream_session_rejection(answered.error());
    co_return std::unexpected(from_mxc(label, answered.error()));
  }
  co_return std::move(answered->body);
}

// Takes the active client, builds the request and sends it.
template <class Build>
base::Task<CoreResult<std::string>> run(MatrixCore core, Build build, std::string label) {
  // The client is taken first, so with nobody logged in the caller gets that error and `build` is
  // not run.
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  // A refused argument ends the call before anything is sent. For example, a ticket of 10
  // characters fails in reauthorization_status_request and `send` is not reached.
  CoreResult<AuthedCustomRequest> request = build();
  if (!request) co_return std::unexpected(std::move(request.error()));
  auto sending = send(core, active->client, std::move(*request), std::move(label));
  co_return co_await std::move(sending);
}

// Sends the request and reads its answer with `parse`.
template <class T, class Build>
base::Task<CoreResult<T>> ask(MatrixCore core, Build build, std::string label,
                              CoreResult<T> (*parse)(std::string_view)) {
  // `T` is deduced from the type of `parse`: passing ignore_body gives a task of CoreResult<void>.
  // The parser sees only the bodies of successful answers, as a failure has already returned.
  auto sending = run(core, std::move(build), std::move(label));
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return parse(*body);
}

// Accepts whatever the body holds, for calls where the service's acceptance is the whole answer.
CoreResult<void> ignore_body(std::string_view) {
  return {};
}

// Gives a maker that takes no argument and cannot fail the same result type as the makers that
// check a ticket.
CoreResult<AuthedCustomRequest> fixed(AuthedCustomRequest (*make)()) {
  return make();
}

}  // namespace

// Not a coroutine itself: it returns the task made by `ask`, whose frame holds its own copies of
// the arguments.
base::Task<CoreResult<UpstreamReauthorization>> start_upstream_reauthorization(MatrixCore core) {
  return ask(
      core, [] { return fixed(reauthorize_request); },
      std::string("start upstream reauthorization"), parse_reauthorize_response);
}

// The lambda captures the ticket by copy because `build` can run after this function has returned
// and its parameter is gone.
base::Task<CoreResult<UpstreamReauthorizationStatus>> upstream_reauthorization_status(
    MatrixCore core, std::string ticket) {
  return ask(
      core, [ticket] { return reauthorization_status_request(ticket); },
      std::string("get upstream reauthorization status"), parse_reauthorization_status_response);
}

// The ticket is checked as for the status call; a rejection by the service still comes back as an
// error.
base::Task<CoreResult<void>> cancel_upstream_reauthorization(MatrixCore core, std::string ticket) {
  return ask(
      core, [ticket] { return reauthorization_cancel_request(ticket); },
      std::string("cancel upstream reauthorization"), ignore_body);
}

// On success the text is `ok` or `reauth_required`; the parser turns other statuses into an error.
base::Task<CoreResult<std::string>> upstream_session_status(MatrixCore core) {
  return ask(
      core, [] { return fixed(status_request); }, std::string("get upstream session status"),
      parse_status_response);
}

base::Task<CoreResult<void>> keep_alive_upstream_session(MatrixCore core) {
  return ask(
      core, [] { return fixed(upstream_session_keepalive_request); },
      std::string("keep alive upstream session"), ignore_body);
}

base::Task<CoreResult<OrganizationSelection>> list_organizations(MatrixCore core) {
  return ask(
      core, [] { return fixed(organizations_request); }, std::string("list organizations"),
      parse_organization_selection);
}

base::Task<CoreResult<OrganizationContext>> organization_context(MatrixCore core) {
  return ask(
      core, [] { return fixed(organization_context_request); },
      std::string("get organization context"), parse_organization_context);
}

// Awaits the answer itself, unlike its neighbours, because a successful switch has effects on the
// core. A failed request or an unreadable answer leaves the sessions and the cache as they were.
base::Task<CoreResult<OrganizationSelection>> switch_organization(MatrixCore core,
                                                                  std::string organization_id) {
  auto change = ask(
      core,
      [organization_id] {
        return CoreResult<AuthedCustomRequest>(switch_organization_request(organization_id));
      },
      std::string("switch organization"), parse_organization_selection);
  auto selection = co_await std::move(change);
  // The other organisation has other contacts, and its platform sessions other tokens.
  if (selection) {
    core.clear_platform_sessions();
    core.reset_contact_directory_cache();
    // Told last, after the old organisation's sessions and contacts are dropped, so that a
    // listener which reloads at once does not start from them. There may be no sink.
    if (const auto& sink = core.event_sink()) sink->organization_changed(*selection);
  }
  co_return selection;
}

}  // namespace matrix_core::upstream
