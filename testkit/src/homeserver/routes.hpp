#pragma once
// The client-server API routes over the core, and the helpers they share: JSON bodies, Matrix
// error answers and access-token checks.

#include <functional>
#include <string>

#include "core.hpp"
#include "front.hpp"

namespace testkit::hs {

inline constexpr const char* kClient = "/_matrix/client/v3";
inline constexpr const char* kSeg = "([^/]+)";

void reply(httplib::Response& res, int status, const Value& body);
// The text with & < > " ' written as HTML entities, for pages and attribute values.
std::string html_escape(std::string_view text);
void reply_error(httplib::Response& res, const MatrixError& e);

// The request's JSON object body; an empty body reads as {} when `allow_empty`.
Result<Value> json_body(const httplib::Request& req, bool allow_empty = false);
// The content of an event a client sends, refused with 413 M_TOO_LARGE when the content alone is
// past the 65,536 bytes an event may have.
Result<Value> event_content_body(const httplib::Request& req);
std::string access_token_of(const httplib::Request& req);

// A handler run with the lock held for an authenticated caller; its value is the 200 answer.
using AuthedFn = std::function<Result<Value>(const httplib::Request&, const Args&, const Caller&)>;
Handler authed(Core& core, AuthedFn fn);
// The same without authentication.
using OpenFn = std::function<Result<Value>(const httplib::Request&, const Args&)>;
Handler open(Core& core, OpenFn fn);

void add_auth_routes(Front& front, Core& core);
void add_sso_routes(Front& front, Core& core);
void add_uia_sso_fallback_routes(Front& front, Core& core);
void add_room_routes(Front& front, Core& core);
void add_sync_routes(Front& front, Core& core);
void add_user_routes(Front& front, Core& core);
void add_media_routes(Front& front, Core& core);
void add_event_routes(Front& front, Core& core);
void add_keys_routes(Front& front, Core& core);
void add_room_keys_routes(Front& front, Core& core);
void add_platform_routes(Front& front, Core& core);
struct SessionService;
void add_session_routes(Front& front, Core& core, SessionService& service);
}  // namespace testkit::hs
namespace testkit {
class ScheduleService;
class SearchService;
class AgentService;
class BridgeService;
class WorkspaceHostService;
}  // namespace testkit
namespace testkit::hs {
void add_schedule_routes(Front& front, Core& core, ScheduleService& service);
// POST /search and the message search service.
void add_search_routes(Front& front, Core& core, SearchService& service);
void add_agent_routes(Front& front, Core& core, AgentService& service);
void add_bridge_detail_routes(Front& front, Core& core, AgentService& service);
void add_bridge_routes(Front& front, Core& core, BridgeService& service);
void add_workspace_host_routes(Front& front, Core& core, WorkspaceHostService& service);
// The relay projections of the schedule service, reached through its routes.
bool is_schedule_relay_projection_request(unsigned version, const std::vector<std::string>& rest,
                                          const std::string& method);
void answer_schedule_relay_projections(ScheduleService& service, const std::string& room_id,
                                       const httplib::Request& req, httplib::Response& res);

}  // namespace testkit::hs
