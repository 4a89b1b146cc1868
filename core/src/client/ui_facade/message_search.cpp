/*
 * Searches the messages of one room through a search service reached at the client's homeserver,
 * and turns the answer into a page for the window. A request passes through checks of its query
 * and room, then a check for encryption, which ends the search with a page marked unsearchable
 * before any query is sent. After that the request body is built and sent with the account's
 * authentication, and hits with a valid event id are joined with their senders' profiles. Failures
 * become core errors along the way, the service's error code counting before the HTTP status.
 */
#include "matrix_core/client/ui_facade/message_search.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "base/url/url.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/api/api.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/not_found.hpp"

// These explicit instantiations emit the JSON record code of the three types here; a program may
// hold only one such definition for each type.
template struct base::json::Record<matrix_core::message_search::RoomMessageSearchRequest>;
template struct base::json::Record<matrix_core::message_search::RoomMessageSearchResult>;
template struct base::json::Record<matrix_core::message_search::RoomMessageSearchPage>;

namespace matrix_core::message_search {
namespace {

using base::json::Value;

constexpr std::string_view kLog = "matrix_core::message_search";
// A page of at most 50 hits, each a message of the service's own bounded shape.
constexpr std::uint64_t kSearchAnswerLimit = 4 * 1024 * 1024;
// Handed to the send in milliseconds, so 30000 there.
constexpr std::chrono::seconds kSearchTimeout{30};

// The service's error body, read leniently: a body that is not an object of optional texts
// (a member of another type included) counts as having neither member.
std::pair<std::string, std::string> error_body(std::string_view body) {
  auto parsed = base::json::parse(body);
  if (!parsed || !parsed->is_object()) return {};
  const Value* errcode = parsed->find("errcode");
  const Value* error = parsed->find("error");
  // A missing member is readable, one that is not a string is not.
  // `{"errcode":"forbidden","error":5}` therefore gives two empty texts, and the HTTP status alone
  // decides the error.
  auto readable = [](const Value* member) { return !member || member->as_string(); };
  if (!readable(errcode) || !readable(error)) return {};
  return {errcode ? std::string(*errcode->as_string()) : "",
          error ? std::string(*error->as_string()) : ""};
}

// The match is exact, case included. An unknown or empty code gives none, which leaves the choice
// to the HTTP status.
std::optional<CoreError::Kind> kind_of_errcode(std::string_view errcode) {
  using K = CoreError::Kind;
  if (errcode == "forbidden") return K::MessageSearchForbidden;
  if (errcode == "invalid_request") return K::MessageSearchInvalidRequest;
  if (errcode == "unauthorized") return K::MessageSearchUnauthorized;
  if (errcode == "rate_limited") return K::MessageSearchRateLimited;
  if (errcode == "cursor_invalid") return K::MessageSearchCursorInvalid;
  if (errcode == "not_found" || errcode == "internal_error" || errcode == "service_unavailable") {
    return K::MessageSearchUnavailable;
  }
  return std::nullopt;
}

// Keeps the order of first appearance, so hits from A, B, A give A, B and each profile is asked
// for once.
std::vector<std::string> distinct_senders(const std::vector<PendingSearchResult>& pending) {
  std::vector<std::string> senders;
  std::unordered_set<std::string> seen;
  for (const auto& hit : pending) {
    if (seen.insert(hit.hit.sender).second) senders.push_back(hit.hit.sender);
  }
  return senders;
}

// Why the request cannot be made into one to the client's homeserver (its address and the
// request's path do not form a URL); none when it can, or when there is no access token to send
// it with (that is told by the send).
std::optional<CoreError> unpreparable(mxc::Client& client, const AuthedCustomRequest& request) {
  auto session = client.api().session();
  // Returning none here is deliberate: without a usable token the send answers with its own kind
  // of error, which becomes "not logged in" and not a complaint about the URL.
  if (!session || !mxc::api::is_sendable_token(session->access_token)) return std::nullopt;
  auto url = base::url::Url::parse(build_custom_url(client.homeserver_url(), request.segments(),
                                                    request.path_suffix(), request.query()));
  if (url) return std::nullopt;
  auto built = CoreError::invalid_argument("build custom request URL: " +
                                           std::string(url.error().message()));
  // The inner error is used only for its text; the caller receives it wrapped as a Matrix error.
  return CoreError::matrix("message search service: " + built.display());
}

base::Task<CoreResult<AuthedResponse>> send_search_request_once(std::shared_ptr<mxc::Client> client,
                                                                AuthedCustomRequest request) {
  // Has to come before the send, since both the client pointer and the request are moved away
  // there.
  if (auto refused = unpreparable(*client, request)) co_return std::unexpected(std::move(*refused));
  auto sending =
      send_with_unauthorized_reauth(std::move(client), std::move(request), kSearchAnswerLimit,
                                    std::chrono::milliseconds(kSearchTimeout));
  auto answered = co_await std::move(sending);
  if (answered) co_return std::move(*answered);
  const auto& failure = answered.error();
  using K = AuthedSendError::Kind;
  // Sorts failures by how far the exchange got: no token means not logged in, no answer at all
  // means the service is unavailable, and a broken answer or a failed token refresh is reported
  // with its cause.
  switch (failure.kind) {
    case K::NoAccessToken:
      co_return std::unexpected(CoreError::not_logged_in());
    case K::Unreachable:
      // The answer's head had come: its body broke off or ran out of time while it was read.
      if (failure.status != 0) {
        co_return std::unexpected(
            CoreError::matrix("read authenticated response: " + failure.cause));
      }
      base::log::warn(kLog, "message search service request failed", {{"error", failure.cause}});
      co_return std::unexpected(CoreError(CoreError::Kind::MessageSearchUnavailable));
    case K::ReadFailed:
      co_return std::unexpected(CoreError::matrix("read authenticated response: " + failure.cause));
    // The three ways a refresh can fail share one error kind; only the cause text tells them
    // apart.
    case K::RefreshRejected:
    case K::RefreshUnreachable:
    case K::RefreshFailed:
      co_return std::unexpected(
          CoreError::matrix("refresh Matrix authentication: " + failure.cause));
  }
  // Reached only by a kind that the switch does not list; the coroutine still has to return a
  // value.
  co_return std::unexpected(CoreError(CoreError::Kind::MessageSearchUnavailable));
}

// The sender profiles of the account's timelines, so that search shares their caches; a resolver
// of its own while the account's services are not running.
base::Task<std::shared_ptr<media::SenderProfileResolver>> sender_resolver(
    MatrixCore core, const ActiveClient& active) {
  // `active` is a reference, so the caller must keep it until this task ends. The services are
  // read under the lock, and the returned shared pointer keeps the resolver alive after the lock
  // is released.
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (inner->ui_services && inner->ui_services->sender_profiles) {
    co_return inner->ui_services->sender_profiles;
  }
  co_return std::make_shared<media::SenderProfileResolver>(active.client, active.media_store(),
                                                           core.clock());
}

}  // namespace

// Yields one result for each pending hit, in the same order. A sender without a profile still gets
// a result, only without name and avatar.
std::vector<RoomMessageSearchResult> into_search_results(
    std::vector<PendingSearchResult> pending,
    const std::unordered_map<std::string, media::SenderProfile>& profiles) {
  std::vector<RoomMessageSearchResult> results;
  results.reserve(pending.size());
  for (auto& [event_id, hit] : pending) {
    RoomMessageSearchResult result;
    result.event_id = event_id.str();
    result.sender = std::move(hit.sender);
    if (!profiles.empty()) {
      // Looks up `result.sender` because `hit.sender` was moved from just above; using the latter
      // would miss the profile.
      if (auto it = profiles.find(result.sender); it != profiles.end()) {
        result.sender_display_name = it->second.display_name;
        result.sender_avatar_url = it->second.avatar_path;
      }
    }
    result.origin_server_ts = hit.origin_server_ts;
    result.body = std::move(hit.body);
    result.msgtype = std::move(hit.msgtype);
    result.filename = std::move(hit.filename);
    result.mimetype = std::move(hit.mimetype);
    result.media = std::move(hit.media);
    results.push_back(std::move(result));
  }
  return results;
}

// Brings the asked number into the range from 1 to the page maximum: 0 becomes 1, and anything
// above the maximum becomes the maximum.
std::uint32_t search_page_size(std::uint32_t limit) {
  return std::clamp<std::uint32_t>(limit, 1, kMaxSearchPage);
}

// Builds the request without sending it. The limit is written as given, so the caller has to bring
// it into range first.
CoreResult<AuthedCustomRequest> search_service_request(std::string_view room_id,
                                                       std::string_view query,
                                                       const std::optional<std::string>& cursor,
                                                       std::uint32_t limit,
                                                       const SearchFilter& filter) {
  Value body = Value::object({{"query", std::string(query)},
                              {"limit", static_cast<std::int64_t>(limit)},
                              {"order", "recent"}});
  // Optional members are left out when absent and not sent as null; a filter list that is present
  // but empty is still sent, as an empty array.
  if (cursor) body.set("cursor", *cursor);
  auto list = [](const std::vector<std::string>& texts) {
    base::json::Array out;
    for (const auto& text : texts) out.emplace_back(text);
    return Value(std::move(out));
  };
  if (filter.msgtypes) body.set("msgtypes", list(*filter.msgtypes));
  if (filter.senders) body.set("senders", list(*filter.senders));
  if (filter.after) body.set("after", *filter.after);
  if (filter.before) body.set("before", *filter.before);
  // The room id is passed as a path segment of its own, apart from the fixed ones, and the
  // creation can fail, so its error goes back to the caller.
  auto request =
      AuthedCustomRequest::create("POST", {"api", "v1", "rooms", std::string(room_id), "search"});
  if (!request) return std::unexpected(std::move(request.error()));
  return std::move(*request).as_read_only().with_json_body(body);
}

// Meant for answers outside 2xx. A known error code wins over the status: a 403 carrying
// `rate_limited` becomes the rate limit error, while a 403 without a known code becomes forbidden.
CoreError map_search_service_error(std::uint16_t status, std::string_view body) {
  auto [errcode, error] = error_body(body);
  base::log::warn(kLog, "message search service returned an error",
                  {{"status", status}, {"errcode", errcode}, {"error", error}});
  if (auto kind = kind_of_errcode(errcode)) return CoreError(*kind);
  using K = CoreError::Kind;
  switch (status) {
    case 400:
    case 422:
      return CoreError(K::MessageSearchInvalidRequest);
    case 401:
      return CoreError(K::MessageSearchUnauthorized);
    case 403:
      return CoreError(K::MessageSearchForbidden);
    case 404:
    case 405:
      return CoreError(K::MessageSearchUnavailable);
    case 429:
      return CoreError(K::MessageSearchRateLimited);
    default:
      break;
  }
  // All server errors count as the service being unavailable, so 502 and 503 look the same to the
  // window.
  if (status >= 500 && status <= 599) return CoreError(K::MessageSearchUnavailable);
  // What is left, such as a 418 without a known code, is shown with its status and body. The body
  // is made valid UTF-8 first, as it can hold arbitrary bytes.
  return CoreError::matrix("message search service: the server returned an error: [" +
                           std::to_string(status) + "] " + base::text::to_valid_utf8(body));
}

base::Task<CoreResult<RoomMessageSearchPage>> search_search_service(
    MatrixCore core, RoomMessageSearchRequest request) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  const std::string query(base::text::trim(request.query));
  // A query of blanks only is empty after trimming. It is allowed when a message type is given, so
  // that for example all images of a room can be listed without search words.
  if (query.empty() && !request.msgtype) {
    co_return std::unexpected(CoreError::invalid_argument("search query is empty"));
  }
  // Refers into `request`, which this coroutine owns by value, so it stays valid across the
  // suspensions below.
  const std::string& room_id = request.room_id;
  if (room_id.empty() || !room_id.starts_with('!') || room_id.find('\0') != std::string::npos) {
    co_return std::unexpected(CoreError::invalid_argument("invalid room id"));
  }
  auto parsed_room = mxc::RoomId::parse(room_id);
  // An id that does not parse and a room the client does not know give the same error, room not
  // found.
  auto room = parsed_room ? active->client->room(*parsed_room) : std::nullopt;
  if (!room) co_return std::unexpected(CoreError::room_not_found(room_id));
  const std::uint32_t page_size = search_page_size(request.limit);
  // A joined room's state came by sync; of a room only invited to or knocked on, the homeserver
  // is asked whether it is encrypted (no such state: it is not).
  bool encrypted = room->is_encrypted();
  // Asks only when the local state says unencrypted, since a positive local answer needs no
  // confirmation.
  if (!encrypted &&
      (room->state == mxc::RoomState::Invited || room->state == mxc::RoomState::Knocked)) {
    auto asking = active->client->get_state_event(*parsed_room, "m.room.encryption", "");
    auto asked = co_await std::move(asking);
    if (asked) {
      encrypted = true;
    } else if (!mxc::is_not_found(asked.error())) {
      co_return std::unexpected(CoreError::matrix(asked.error().full_message()));
    }
  }
  if (encrypted) {
    RoomMessageSearchPage unsearchable;
    // The window gets an ordinary empty page with this flag and not an error, and the service is
    // never contacted.
    unsearchable.server_search_unavailable = true;
    co_return unsearchable;
  }

  // The senders' names come from the member list, so it is loaded once; a failure only costs
  // the names.
  if (!active->client->members_synced(*parsed_room)) {
    auto syncing = active->client->sync_members(*parsed_room);
    (void)co_await std::move(syncing);
  }

  SearchFilter filter;
  filter.after = request.after;
  filter.before = request.before;
  // The request carries at most one type and one sender, while the service takes lists, so each
  // becomes a list of one.
  if (request.msgtype) filter.msgtypes = std::vector<std::string>{*request.msgtype};
  if (request.sender) filter.senders = std::vector<std::string>{*request.sender};
  auto built = search_service_request(room_id, query, request.cursor, page_size, filter);
  if (!built) co_return std::unexpected(std::move(built.error()));
  auto sending = send_search_request_once(active->client, std::move(*built));
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(std::move(answer.error()));

  // The body is read as results only after a 2xx status; every other status goes through the error
  // mapping.
  if (answer->status < 200 || answer->status > 299) {
    co_return std::unexpected(map_search_service_error(answer->status, answer->body));
  }
  auto read = base::json::read<SearchServiceResponse>(answer->body);
  if (!read) {
    base::log::warn(kLog, "message search service returned an unexpected body",
                    {{"error", read.error().message}});
    // The details of a malformed body go to the log alone; the caller only learns that the service
    // is unavailable.
    co_return std::unexpected(CoreError(CoreError::Kind::MessageSearchUnavailable));
  }
  std::vector<PendingSearchResult> pending;
  pending.reserve(read->results.size());
  for (auto& hit : read->results) {
    auto event_id = mxc::EventId::parse(hit.event_id);
    // A hit with an invalid event id is dropped without failing the page, so a page can hold fewer
    // results than the service sent, or none, and still carry a cursor.
    if (!event_id) continue;
    pending.push_back(PendingSearchResult{std::move(*event_id), std::move(hit)});
  }

  std::unordered_map<std::string, media::SenderProfile> profiles;
  // With no hits there are no senders to resolve, so the lock and the resolver are skipped.
  if (!pending.empty()) {
    auto finding = sender_resolver(core, *active);
    auto resolver = co_await std::move(finding);
    // The senders are collected from `pending` here, before it is moved into the results below; in
    // the other order there would be none to collect.
    auto resolving = resolver->resolve_sender_profiles(*parsed_room, distinct_senders(pending));
    profiles = co_await std::move(resolving);
  }
  RoomMessageSearchPage page;
  page.results = into_search_results(std::move(pending), profiles);
  // The service's cursor and its own unavailable flag are passed on unchanged; the caller sends
  // the cursor back in its next request to continue.
  page.next_cursor = std::move(read->next_cursor);
  page.server_search_unavailable = read->server_search_unavailable;
  co_return page;
}

}  // namespace matrix_core::message_search
