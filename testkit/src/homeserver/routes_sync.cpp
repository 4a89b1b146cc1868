// /sync with long polling, and the filters it takes.

#include <algorithm>

#include "filters.hpp"
#include "routes.hpp"

namespace testkit::hs {

// A sync is a loop under core's mutex: sync_locked builds an answer, and if there is no reason to
// send it yet, wait_locked sleeps until something may have changed, after which the answer is
// built afresh.
void add_sync_routes(Front& front, Core& core) {
  const std::string c = kClient;

  front.route(
      "GET", c + "/sync",
      [&core](const httplib::Request& req, httplib::Response& res, const Args&) {
        // A unique_lock, since it is handed to wait_locked for the wait and released by hand
        // before the reply is sent.
        std::unique_lock lock(core.mutex());
        // Called on the spot. Every early return inside comes out at the same place, where the
        // lock is released and either the value or the error is sent.
        auto answer = [&]() -> Result<Value> {
          auto caller = core.authenticate_locked(access_token_of(req));
          if (!caller) return std::unexpected(caller.error());
          Core::SyncRequest request;
          if (req.has_param("since")) {
            std::string since = req.get_param_value("since");
            std::uint64_t pos = 0;
            // The token is 's' followed by at least one digit: "s" and "42" are refused, while
            // "s42" reads 4, then 4 * 10 + 2 = 42.
            bool ok = since.size() > 1 && since[0] == 's';
            for (std::size_t i = 1; ok && i < since.size(); ++i) {
              ok = since[i] >= '0' && since[i] <= '9';
              pos = pos * 10 + std::uint64_t(since[i] - '0');
            }
            if (!ok) return std::unexpected(err(400, "M_INVALID_PARAM", "Invalid since token"));
            // A position ahead of the server's is pulled back to the present: with the server at
            // 10, s99 counts as s10.
            request.since = std::min(pos, core.state().pos);
          }
          Value filter_json;
          if (req.has_param("filter")) {
            std::string filter = req.get_param_value("filter");
            // Inline JSON and a stored filter's id share one parameter. Ids are made by
            // std::to_string, so they never start with '{' and the first character decides.
            if (!filter.empty() && filter.front() == '{') {
              auto f = base::json::parse(filter);
              if (!f || !f->is_object()) {
                return std::unexpected(err(400, "M_BAD_JSON", "The filter is not a JSON object"));
              }
              filter_json = std::move(*f);
            } else {
              const User& user = core.state().users.at(caller->user_id);
              auto it = user.filters.find(filter);
              if (it == user.filters.end()) {
                return std::unexpected(err(400, "M_INVALID_PARAM", "No such filter " + filter));
              }
              filter_json = it->second;
            }
          }
          auto filter = read_sync_filter(filter_json);
          if (!filter) return std::unexpected(filter.error());
          request.full_state = req.get_param_value("full_state") == "true";
          std::int64_t timeout_ms = 0;
          if (req.has_param("timeout")) {
            try {
              // A negative timeout counts as 0. std::stoll throws for text without a number and
              // for one out of range, and both become a 400.
              timeout_ms = std::max<std::int64_t>(0, std::stoll(req.get_param_value("timeout")));
            } catch (...) {
              return std::unexpected(err(400, "M_INVALID_PARAM", "Invalid timeout"));
            }
          }
          // Fixed once, before the loop, so repeated wake-ups do not extend the wait. With a
          // timeout of 0 the first round already reaches it.
          auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
          while (true) {
            bool news = false;
            Value v = core.sync_locked(*caller, request, *filter, news);
            // Only an incremental sync with nothing new waits. A first sync or a full_state one is
            // answered at once, and a waiting request ends early when core stops serving. At the
            // deadline the answer goes out even without news.
            if (news || !request.since || request.full_state || !core.serving_locked() ||
                std::chrono::steady_clock::now() >= deadline) {
              return v;
            }
            // A typing notice that runs out is news too: wake when the first one does.
            auto wake = std::min(deadline, core.next_typing_expiry_locked().value_or(deadline));
            // The mutex is held from sync_locked up to this call, so no change can slip in
            // unnoticed between the look and the wait.
            core.wait_locked(lock, core.state().pos, wake);
            // The token may have been expired or revoked while waiting.
            auto again = core.authenticate_locked(access_token_of(req));
            if (!again) return std::unexpected(again.error());
          }
        }();
        // Released before replying, so that writing the answer does not hold up other requests.
        lock.unlock();
        if (answer) {
          reply(res, 200, *answer);
        } else {
          reply_error(res, answer.error());
        }
        (void)core.save_if_dirty();
      });

  const std::string filters = c + "/user/" + kSeg + "/filter";
  front.route("POST", filters,
              authed(core,
                     [&core](const httplib::Request& req, const Args& a,
                             const Caller& who) -> Result<Value> {
                       if (a[0] != who.user_id)
                         return std::unexpected(forbidden("Cannot create filters for other users"));
                       auto body = json_body(req);
                       if (!body) return std::unexpected(body.error());
                       User& user = core.state().users.at(who.user_id);
                       // The counter belongs to the user, so the same id may exist for two users;
                       // the check of the path's user keeps them apart.
                       std::string id = std::to_string(user.next_filter++);
                       // The body is stored as sent. read_sync_filter interprets it when a /sync
                       // names the id, so an unusable filter is reported there.
                       user.filters[id] = std::move(*body);
                       core.touch_locked();
                       return Value::object({{"filter_id", id}});
                     }));
  front.route("GET", filters + "/" + kSeg,
              authed(core, [&core](auto&, const Args& a, const Caller& who) -> Result<Value> {
                if (a[0] != who.user_id)
                  return std::unexpected(forbidden("Cannot get filters of other users"));
                const User& user = core.state().users.at(who.user_id);
                auto it = user.filters.find(a[1]);
                if (it == user.filters.end()) return std::unexpected(not_found("No such filter"));
                return it->second;
              }));
}

}  // namespace testkit::hs
