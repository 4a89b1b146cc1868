/*
 * Builds GET, POST and PUT requests from their parts and returns them by value for the caller to
 * adjust.
 */
#include "base/http/request.hpp"

namespace base::http {

Request Request::get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

Request Request::post(std::string url, std::string body, std::string content_type) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(body);
  r.headers.set("Content-Type", std::move(content_type));
  return r;
}

Request Request::put(std::string url, std::string body, std::string content_type) {
  // Shares the body and Content-Type set-up with post; only the method differs.
  Request r = post(std::move(url), std::move(body), std::move(content_type));
  r.method = "PUT";
  return r;
}

}  // namespace base::http
