/*
 * Turns a response into either itself or an error, depending on its status, and shortens URLs for
 * use in messages. error_for_status names the request through redact_url, which leaves out user,
 * password, query and fragment.
 */
#include "base/http/response.hpp"

#include <curl/curl.h>

#include <memory>

namespace base::http {
namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  // A missing part yields an empty string, which the callers test for.
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

}  // namespace

std::string redact_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  std::string text(url);
  // The flag also admits schemes that this libcurl cannot transfer, so their URLs are still shown
  // in short form.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return "<invalid URL>";
  }
  std::string out =
      part(parsed.get(), CURLUPART_SCHEME) + "://" + part(parsed.get(), CURLUPART_HOST);
  // Without flags libcurl reports a port only if the URL spells one out.
  if (std::string port = part(parsed.get(), CURLUPART_PORT); !port.empty()) out += ":" + port;
  std::string path = part(parsed.get(), CURLUPART_PATH);
  out += path.empty() ? "/" : path;
  return out;
}

// Consumes the response, hence the && qualifier: on both paths headers and body are moved on, so
// do not use the object afterwards.
std::expected<Response, HttpError> Response::error_for_status() && {
  // A redirect that was not followed answers nothing either.
  if (is_success()) return std::move(*this);
  HttpError error;
  error.kind = HttpErrorKind::Status;
  error.what = (method.empty() ? std::string("request") : method) + " " + redact_url(effective_url);
  error.causes.push_back("HTTP status " + std::to_string(status));
  error.status = status;
  error.headers = std::move(headers);
  error.body = std::move(body);
  return std::unexpected(std::move(error));
}

}  // namespace base::http
