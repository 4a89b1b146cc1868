#include "matrix_core/client/ui_facade/message_search.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/api/api.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/not_found.hpp"

template struct base::json::Record<matrix_core::message_search::RoomMessageSearchRequest>;
template struct base::json::Record<matrix_core::message_search::RoomMessageSearchResult>;
template struct base::json::Record<matrix_core::message_search::RoomMessageSearchPage>;

namespace matrix_core::message_search {
namespace {

using base::json::Value;

constexpr std::string_view kLog = "matrix_core::message_search";
// A page of at most 50 hits, each a message of the service's own bounded shape.
constexpr std::uint64_t kSearchAnswerLimit = 4 * 1024 * 1024;
constexpr std::chrono::seconds kSearchTimeout{30};

const base::json::String* text_of(const Value& object, std::string_view key) {
  const Value* member = object.find(key);
  return member ? member->as_string() : nullptr;
}

std::optional<std::string> optional_text(const Value& object, std::string_view key) {
  const auto* text = text_of(object, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::int64_t> optional_count(const Value* object, std::string_view key) {
  if (object == nullptr) return std::nullopt;
  const Value* member = object->find(key);
  if (member == nullptr) return std::nullopt;
  auto number = member->as_i64();
  if (!number || *number < 0) return std::nullopt;
  return *number;
}

// The service's error body, read leniently: a body that is not an object of optional texts
// (a member of another type included) counts as having neither member.
std::pair<std::string, std::string> error_body(std::string_view body) {
  auto parsed = base::json::parse(body);
  if (!parsed || !parsed->is_object()) return {};
  const Value* errcode = parsed->find("errcode");
  const Value* error = parsed->find("error");
  auto readable = [](const Value* member) { return !member || member->as_string(); };
  if (!readable(errcode) || !readable(error)) return {};
  return {errcode ? std::string(*errcode->as_string()) : "",
          error ? std::string(*error->as_string()) : ""};
}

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

// A homeserver without the service answers its path as an unknown endpoint.
bool service_absent(const AuthedResponse& answer) {
  if (answer.status != 404 && answer.status != 405) return false;
  return !kind_of_errcode(error_body(answer.body).first);
}

std::vector<std::string> distinct_senders(const std::vector<RoomMessageSearchResult>& results) {
  std::vector<std::string> senders;
  std::unordered_set<std::string> seen;
  for (const auto& result : results) {
    if (seen.insert(result.sender).second) senders.push_back(result.sender);
  }
  return senders;
}

RoomMessageSearchResult from_hit(SearchServiceResult hit) {
  RoomMessageSearchResult result;
  result.event_id = std::move(hit.event_id);
  result.sender = std::move(hit.sender);
  result.origin_server_ts = hit.origin_server_ts;
  result.body = std::move(hit.body);
  result.msgtype = std::move(hit.msgtype);
  result.filename = std::move(hit.filename);
  result.mimetype = std::move(hit.mimetype);
  result.media = std::move(hit.media);
  return result;
}

// A message event of a Matrix /search answer as a result; none for anything that is not a
// message with a text body and valid identifiers.
std::optional<RoomMessageSearchResult> from_event(const Value& event) {
  if (!event.is_object()) return std::nullopt;
  const auto* type = text_of(event, "type");
  const auto* event_id = text_of(event, "event_id");
  const auto* sender = text_of(event, "sender");
  const Value* content = event.find("content");
  const Value* ts = event.find("origin_server_ts");
  if (!type || *type != "m.room.message" || !event_id || !sender || !content ||
      !content->is_object() || !ts || !ts->as_i64()) {
    return std::nullopt;
  }
  if (!mxc::EventId::parse(*event_id) || !mxc::UserId::parse(*sender)) return std::nullopt;
  const auto* body = text_of(*content, "body");
  if (!body) return std::nullopt;
  RoomMessageSearchResult result;
  result.event_id = *event_id;
  result.sender = *sender;
  result.origin_server_ts = *ts->as_i64();
  result.body = *body;
  result.msgtype = optional_text(*content, "msgtype");
  const Value* info = content->find("info");
  if (info && !info->is_object()) info = nullptr;
  if (info) result.mimetype = optional_text(*info, "mimetype");
  auto url = optional_text(*content, "url");
  if (url) {
    result.filename = optional_text(*content, "filename");
    if (!result.filename) result.filename = *body;
    result.media = RoomMessageSearchMedia{
        .url = std::move(url),
        .thumbnail_url = info ? optional_text(*info, "thumbnail_url") : std::nullopt,
        .size = optional_count(info, "size"),
        .width = optional_count(info, "w"),
        .height = optional_count(info, "h"),
        .duration_ms = optional_count(info, "duration")};
  }
  return result;
}

bool within(const RoomMessageSearchRequest& request, const RoomMessageSearchResult& result) {
  if (request.msgtype && result.msgtype != request.msgtype) return false;
  if (request.sender && result.sender != *request.sender) return false;
  if (request.after && result.origin_server_ts <= *request.after) return false;
  if (request.before && result.origin_server_ts >= *request.before) return false;
  return true;
}

// The homeserver's own search of the room's message bodies, newest first. Type and time are
// filtered here, as the Matrix filter cannot say them.
base::Task<CoreResult<RoomMessageSearchPage>> matrix_search(std::shared_ptr<mxc::Client> client,
                                                            const RoomMessageSearchRequest& request,
                                                            std::string query,
                                                            std::uint32_t page_size) {
  // A type browsed without words (the search service lists them) has nothing to ask the Matrix
  // search for, which needs a term: no hits, not a refused request.
  if (query.empty()) {
    RoomMessageSearchPage nothing;
    nothing.search_service_unavailable = true;
    co_return nothing;
  }
  Value filter = Value::object({{"rooms", base::json::Array{Value(request.room_id)}},
                                {"types", base::json::Array{Value("m.room.message")}},
                                {"limit", static_cast<std::int64_t>(page_size)}});
  if (request.sender) filter.set("senders", base::json::Array{Value(*request.sender)});
  Value body = Value::object(
      {{"search_categories",
        Value::object(
            {{"room_events", Value::object({{"search_term", query},
                                            {"keys", base::json::Array{Value("content.body")}},
                                            {"order_by", "recent"},
                                            {"filter", std::move(filter)}})}})}});
  std::string path = "/_matrix/client/v3/search";
  if (request.cursor) path += mxc::api::query({{"next_batch", *request.cursor}});
  // A search only reads: it may go again when its connection dies unanswered.
  mxc::api::RequestOptions options;
  options.idempotent = true;
  auto asking = client->api().json("POST", std::move(path), std::move(body), options);
  auto answer = co_await std::move(asking);
  if (!answer) co_return std::unexpected(from_mxc("search room messages", answer.error()));
  RoomMessageSearchPage page;
  page.search_service_unavailable = true;
  const Value* categories = answer->find("search_categories");
  const Value* events = categories ? categories->find("room_events") : nullptr;
  if (events == nullptr || !events->is_object()) co_return page;
  if (const Value* results = events->find("results"); results && results->as_array()) {
    for (const Value& hit : *results->as_array()) {
      if (page.results.size() == page_size) break;
      const Value* event = hit.is_object() ? hit.find("result") : nullptr;
      if (event == nullptr) continue;
      auto result = from_event(*event);
      if (result && within(request, *result)) page.results.push_back(std::move(*result));
    }
  }
  page.next_cursor = optional_text(*events, "next_batch");
  co_return page;
}

base::Task<CoreResult<AuthedResponse>> send_search_request_once(std::shared_ptr<mxc::Client> client,
                                                                AuthedCustomRequest request) {
  auto sending =
      send_with_unauthorized_reauth(std::move(client), std::move(request), kSearchAnswerLimit,
                                    std::chrono::milliseconds(kSearchTimeout));
  auto answered = co_await std::move(sending);
  if (answered) co_return std::move(*answered);
  const auto& failure = answered.error();
  using K = AuthedSendError::Kind;
  switch (failure.kind) {
    case K::NoAccessToken:
      co_return std::unexpected(CoreError::not_logged_in());
    case K::Unreachable:
      base::log::warn(kLog, "message search service request failed", {{"error", failure.cause}});
      co_return std::unexpected(CoreError(CoreError::Kind::MessageSearchUnavailable));
    case K::ReadFailed:
      co_return std::unexpected(CoreError::matrix("read authenticated response: " + failure.cause));
    case K::RefreshRejected:
    case K::RefreshUnreachable:
    case K::RefreshFailed:
      co_return std::unexpected(
          CoreError::matrix("refresh Matrix authentication: " + failure.cause));
  }
  co_return std::unexpected(CoreError(CoreError::Kind::MessageSearchUnavailable));
}

// The sender profiles of the account's timelines, so that search shares their caches; a resolver
// of its own while the account's services are not running.
base::Task<std::shared_ptr<media::SenderProfileResolver>> sender_resolver(
    MatrixCore core, const ActiveClient& active) {
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (inner->ui_services && inner->ui_services->sender_profiles) {
    co_return inner->ui_services->sender_profiles;
  }
  co_return std::make_shared<media::SenderProfileResolver>(active.client, active.media_store(),
                                                           core.clock());
}

}  // namespace

std::uint32_t search_page_size(std::uint32_t limit) {
  return std::clamp<std::uint32_t>(limit, 1, kMaxSearchPage);
}

CoreResult<AuthedCustomRequest> search_service_request(std::string_view room_id,
                                                       std::string_view query,
                                                       const std::optional<std::string>& cursor,
                                                       std::uint32_t limit,
                                                       const SearchFilter& filter) {
  Value body = Value::object({{"query", std::string(query)},
                              {"limit", static_cast<std::int64_t>(limit)},
                              {"order", "recent"}});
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
  auto request =
      AuthedCustomRequest::create("POST", {"api", "v1", "rooms", std::string(room_id), "search"});
  if (!request) return std::unexpected(std::move(request.error()));
  return std::move(*request).as_read_only().with_json_body(body);
}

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
  if (status >= 500 && status <= 599) return CoreError(K::MessageSearchUnavailable);
  return CoreError::matrix("message search service: the server returned an error: [" +
                           std::to_string(status) + "] " + base::text::to_valid_utf8(body));
}

base::Task<CoreResult<RoomMessageSearchPage>> search_search_service(
    MatrixCore core, RoomMessageSearchRequest request) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  const std::string query(base::text::trim(request.query));
  if (query.empty() && !request.msgtype) {
    co_return std::unexpected(CoreError::invalid_argument("search query is empty"));
  }
  const std::string& room_id = request.room_id;
  if (room_id.empty() || !room_id.starts_with('!') || room_id.find('\0') != std::string::npos) {
    co_return std::unexpected(CoreError::invalid_argument("invalid room id"));
  }
  auto parsed_room = mxc::RoomId::parse(room_id);
  auto room = parsed_room ? active->client->room(*parsed_room) : std::nullopt;
  if (!room) co_return std::unexpected(CoreError::room_not_found(room_id));
  const std::uint32_t page_size = search_page_size(request.limit);
  // A joined room's state came by sync; of a room only invited to or knocked on, the homeserver
  // is asked whether it is encrypted (no such state: it is not).
  bool encrypted = room->is_encrypted();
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
  if (request.msgtype) filter.msgtypes = std::vector<std::string>{*request.msgtype};
  if (request.sender) filter.senders = std::vector<std::string>{*request.sender};
  auto built = search_service_request(room_id, query, request.cursor, page_size, filter);
  if (!built) co_return std::unexpected(std::move(built.error()));
  auto sending = send_search_request_once(active->client, std::move(*built));
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(std::move(answer.error()));

  RoomMessageSearchPage page;
  if (service_absent(*answer)) {
    auto searching = matrix_search(active->client, request, query, page_size);
    auto found = co_await std::move(searching);
    if (!found) co_return std::unexpected(std::move(found.error()));
    page = std::move(*found);
  } else {
    if (answer->status < 200 || answer->status > 299) {
      co_return std::unexpected(map_search_service_error(answer->status, answer->body));
    }
    auto read = base::json::read<SearchServiceResponse>(answer->body);
    if (!read) {
      base::log::warn(kLog, "message search service returned an unexpected body",
                      {{"error", read.error().message}});
      co_return std::unexpected(CoreError(CoreError::Kind::MessageSearchUnavailable));
    }
    page.next_cursor = std::move(read->next_cursor);
    page.server_search_unavailable = read->server_search_unavailable;
    for (auto& hit : read->results) {
      if (!mxc::EventId::parse(hit.event_id)) continue;
      page.results.push_back(from_hit(std::move(hit)));
    }
  }

  if (!page.results.empty()) {
    auto finding = sender_resolver(core, *active);
    auto resolver = co_await std::move(finding);
    auto resolving =
        resolver->resolve_sender_profiles(*parsed_room, distinct_senders(page.results));
    auto profiles = co_await std::move(resolving);
    for (auto& result : page.results) {
      auto it = profiles.find(result.sender);
      if (it == profiles.end()) continue;
      result.sender_display_name = it->second.display_name;
      result.sender_avatar_url = it->second.avatar_path;
    }
  }
  co_return page;
}

}  // namespace matrix_core::message_search
