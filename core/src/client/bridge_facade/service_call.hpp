#pragma once
// The call shape of the bridge service's operations on the active account: the active client
// first (NotLoggedIn before any argument is checked), then the request, one send through the
// Matrix client (which renews an expired access token and caps the answer), then the parser.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json/codec.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::client::bridge_facade {

// The whole body as one T; a failure is Matrix "{label}{the reader's message}".
template <class T>
CoreResult<T> read_answer(std::string_view body, std::string_view label) {
  auto read = base::json::read<T>(body);
  if (!read) return std::unexpected(CoreError::matrix(std::string(label) + read.error().message));
  return std::move(*read);
}

// The request with the JSON body, or the builder's refusal unchanged.
inline CoreResult<AuthedCustomRequest> with_body(CoreResult<AuthedCustomRequest> request,
                                                 const base::json::Value& body) {
  if (!request) return request;
  return std::move(*request).with_json_body(body);
}

// `text` trimmed of white space when it then has 1 to `most` characters; else InvalidArgument
// with `refusal`.
CoreResult<std::string> trimmed_within(std::string_view text, std::size_t most,
                                       std::string_view refusal);
// A workspace name trimmed, of 1 to 128 characters; else "workspace name must be between 1 and
// 128 characters".
CoreResult<std::string> checked_workspace_name(std::string_view name);

// The provider check, then the trimmed workspace id ("workspace id is required" when blank), then
// the request to provider / "workspaces" / {workspace id} / `rest`.
CoreResult<AuthedCustomRequest> workspace_request(std::string method, std::string_view provider,
                                                  std::string_view workspace_id,
                                                  std::vector<std::string> rest,
                                                  QueryPairs query = {});

// Whether a failed send may be sent again: no answer came in time or at all, or the service
// answered that it could not serve the request now (5xx).
bool worth_another_attempt(const mxc::Error& error);

// For answers whose body says nothing: any 2xx is success.
inline CoreResult<void> ignore_answer(std::string_view) {
  return {};
}

// A successful answer of the Matrix client's send as the answer record the parsers take over.
AuthedResponse answer_record(base::http::Response answer);

// A failed send is Matrix "{label}: {the client's text}". `attempts` above 1 only for requests
// that may be repeated safely: a failure worth another attempt is sent again at once. A parser
// that takes the answer record (or the body) by value is handed it, and releases it.
template <class T, class Build, class Body>
base::Task<CoreResult<T>> ask(MatrixCore core, Build build, std::string label,
                              CoreResult<T> (*parse)(Body), mxc::api::RequestOptions options = {},
                              int attempts = 1) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  CoreResult<AuthedCustomRequest> request = build();
  if (!request) co_return std::unexpected(std::move(request.error()));
  // The body goes as the request holds it, an empty one included, typed only when it has a type.
  options.content_type = request->content_type() ? std::string_view(*request->content_type()) : "";
  for (int attempt = 1;; ++attempt) {
    auto sending = active->client->api().send(request->method(), custom_request_target(*request),
                                              request->body(), options);
    auto answered = co_await std::move(sending);
    if (answered) {
      if constexpr (std::is_same_v<std::remove_cvref_t<Body>, AuthedResponse>) {
        co_return parse(answer_record(std::move(*answered)));
      } else {
        co_return parse(std::move(answered->body));
      }
    }
    if (attempt >= attempts || !worth_another_attempt(answered.error())) {
      co_return std::unexpected(from_mxc(label, answered.error()));
    }
  }
}

}  // namespace matrix_core::client::bridge_facade
