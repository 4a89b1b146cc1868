/*
 * Plays a room member over HTTP on the homeserver's loopback port. Each request opens its own
 * client and carries the caller's token as a bearer header, so nothing is kept between calls and
 * users can be mixed freely. Reads narrow step by step: the GET answer, the events in its `chunk`,
 * then the contents of messages. Failures come back as an empty value or 0, so a refused read of
 * events looks the same as a room without any.
 */
#include "support/room_client.hpp"

#include <httplib.h>

#include <utility>

#include "base/url/percent_encoding.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {

std::string room_path(const std::string& room_id) {
  return "/_matrix/client/v3/rooms/" + base::url::percent_encode(room_id, base::url::kComponentSet);
}

std::optional<base::json::Value> client_get(const testkit::Homeserver& hs, const std::string& token,
                                            const std::string& path) {
  httplib::Client http("127.0.0.1", hs.port());
  httplib::Headers headers = {{"Authorization", "Bearer " + token}};
  auto res = http.Get(path, headers);
  // `res` is false when no answer came, so it is tested before the status is read.
  if (!res || res->status != 200) return std::nullopt;
  auto body = base::json::parse(res->body);
  if (!body) return std::nullopt;
  return std::move(*body);
}

base::json::Array latest_events(const testkit::Homeserver& hs, const std::string& token,
                                const std::string& room_id, int limit) {
  auto body =
      client_get(hs, token, room_path(room_id) + "/messages?dir=b&limit=" + std::to_string(limit));
  // `chunk` points into `body`, hence the array is copied out on return.
  const base::json::Value* chunk = body ? body->find("chunk") : nullptr;
  if (!chunk || !chunk->as_array()) return {};
  return *chunk->as_array();
}

std::vector<base::json::Value> message_contents_seen_by(const testkit::Homeserver& hs,
                                                        const std::string& token,
                                                        const std::string& room_id, int limit) {
  std::vector<base::json::Value> out;
  // `limit` counts events before this filter: 30 events with 4 messages among them give 4
  // contents.
  for (const base::json::Value& e : latest_events(hs, token, room_id, limit)) {
    const base::json::Value* type = e.find("type");
    const base::json::Value* content = e.find("content");
    if (type && type->as_string() && *type->as_string() == "m.room.message" && content) {
      out.push_back(*content);
    }
  }
  return out;
}

int client_send(const testkit::Homeserver& hs, const std::string& token, const std::string& method,
                const std::string& path, const base::json::Value& body) {
  httplib::Client http("127.0.0.1", hs.port());
  httplib::Headers headers = {{"Authorization", "Bearer " + token}};
  // Any method other than exactly "PUT" goes out as a POST.
  auto res = method == "PUT" ? http.Put(path, headers, body.to_string(), "application/json")
                             : http.Post(path, headers, body.to_string(), "application/json");
  return res ? res->status : 0;
}

std::string send_message_as(const testkit::Homeserver& hs, const std::string& token,
                            const std::string& room_id, const std::string& txn,
                            const base::json::Value& content) {
  httplib::Client http("127.0.0.1", hs.port());
  httplib::Headers headers = {{"Authorization", "Bearer " + token}};
  // `txn` enters the path unencoded, so it must suit a URL; Matrix treats a repeated one as a
  // retry, so each new message needs its own.
  auto res = http.Put(room_path(room_id) + "/send/m.room.message/" + txn, headers,
                      content.to_string(), "application/json");
  if (!res || res->status != 200) return {};
  auto body = base::json::parse(res->body);
  const base::json::Value* id = body ? body->find("event_id") : nullptr;
  return id && id->as_string() ? id->as_string()->str() : std::string();
}

}  // namespace app::testing
