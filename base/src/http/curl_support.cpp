/*
 * Starts libcurl, masks secrets, tests request parts and sorts libcurl's result codes into error
 * kinds. Masking takes two calls: url_secrets collects the sensitive parts of a URL, and scrub
 * then overwrites them in a given text. Apart from the one-time start, the functions work on their
 * arguments alone.
 */
#include "http/curl_support.hpp"

#include <cstring>
#include <memory>

namespace base::http::detail {

void init_curl_once() {
  // A function-local static is initialised once even when threads race here; the others wait until
  // the first has finished.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)code;
}

// The parts of a URL that may carry credentials or tokens, to keep them out of error texts that
// libcurl wrote.
std::vector<std::string> url_secrets(const std::string& url) {
  std::vector<std::string> secrets;
  std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return secrets;
  }
  for (CURLUPart which :
       {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    char* text = nullptr;
    // An absent part gives an error code and is skipped. Without flags the text keeps its
    // percent-encoding, so it matches the URL as written.
    if (curl_url_get(parsed.get(), which, &text, 0) == CURLUE_OK && text != nullptr) {
      // Very short parts are no tokens, and replacing them would garble the text.
      if (std::strlen(text) >= 4) secrets.emplace_back(text);
      curl_free(text);
    }
  }
  return secrets;
}

std::string scrub(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    // The search resumes behind the three asterisks just written, so a replacement is not searched
    // again. Secrets must not be empty: an empty one matches at every position.
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

bool is_idempotent_method(std::string_view method) {
  for (std::string_view m : {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"}) {
    if (method == m) return true;
  }
  return false;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7f || std::string_view("\"(),/:;<=>?@[\\]{}").find(c) != s.npos) {
      return false;
    }
  }
  return true;
}

bool is_field_value(std::string_view s) {
  // Unsigned, because a signed char would put bytes from 128 up below 0x20 and reject them.
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// Line ends are stripped at the back only: " a\r\n" gives "a". The result points into the caller's
// bytes.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

std::pair<HttpErrorKind, std::string> classify(CURLcode code) {
  switch (code) {
    // A timeout while connecting lands here too, not under Connect.
    case CURLE_OPERATION_TIMEDOUT:
      return {HttpErrorKind::Timeout, "timed out"};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return {HttpErrorKind::Connect, "could not connect"};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return {HttpErrorKind::Tls, "TLS failed"};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return {HttpErrorKind::InvalidRequest, "the URL cannot be used"};
    case CURLE_TOO_MANY_REDIRECTS:
      return {HttpErrorKind::Transport, "too many redirects"};
    // Takes every code not listed, CURLE_OK included, so call this for failed transfers only.
    default:
      return {HttpErrorKind::Transport, "the exchange failed"};
  }
}

}  // namespace base::http::detail
