#pragma once
// The homeserver's message search service, beside the Matrix API: POST
// /api/v1/rooms/{roomId}/search with the account's access token and a JSON body {"query",
// "limit" (1 to 50), "order" "recent", optional "cursor", "msgtypes", "senders", "after",
// "before"}. It searches the room's messages as the homeserver holds them, for members only,
// newest first, and pages by an opaque cursor. Strict about what it takes: an unknown member, a
// value of the wrong type or a limit out of range is "invalid_request", a cursor it did not hand
// out "cursor_invalid". Errors are {"errcode", "error"} with the service's own codes.
//
// A homeserver carries the service, as the app's own homeserver does; a test that unpublishes it
// has its path answer as an unknown endpoint (404 M_UNRECOGNIZED), as on a homeserver without one.

#include <mutex>
#include <vector>

#include "base/json/value.hpp"

namespace testkit {

class SearchService {
 public:
  void publish(bool on = true);
  bool published() const;
  // The bodies of the searches the service answered, oldest first.
  std::vector<base::json::Value> requests() const;
  void record(base::json::Value body);

 private:
  mutable std::mutex mutex_;
  bool published_ = true;
  std::vector<base::json::Value> requests_;
};

}  // namespace testkit
