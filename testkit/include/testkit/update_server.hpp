#pragma once
// The update feed for tests: a signing key made in the test (minisign format, Ed25519), and an
// HTTPS server on loopback that answers the updater's feed address with 204 or the published
// release, and serves its package (optionally without a Content-Length).

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/http_server.hpp"
#include "testkit/test_ca.hpp"

namespace testkit {

class MinisignSigner {
 public:
  static std::expected<MinisignSigner, std::string> generate();
  MinisignSigner(MinisignSigner&&) noexcept;
  MinisignSigner& operator=(MinisignSigner&&) noexcept;
  ~MinisignSigner();

  // The public key file, base64 encoded (what the application's configuration holds).
  std::string public_key_base64() const;
  // The signature file over `data`, base64 encoded; `prehashed`: over its BLAKE2b-512 digest.
  std::string sign_base64(std::string_view data, bool prehashed = true) const;

 private:
  MinisignSigner() = default;
  struct Key;
  std::unique_ptr<Key> key_;
};

struct PublishedRelease {
  std::string version;
  std::string notes;
  std::string package;
  std::string signature;  // as the document carries it
  // Serve the package without a Content-Length.
  bool chunked = false;
  // The platform key, "linux-x86_64" unless said otherwise.
  std::string platform = "linux-x86_64";
};

class UpdateServer {
 public:
  static std::expected<std::unique_ptr<UpdateServer>, std::string> start(const TestCa& ca);

  // The production feed address the application is configured with.
  std::string endpoint() const;
  // A test-channel feed address ("/messenger/test/update/...").
  std::string test_endpoint() const;
  // The release the feed offers from now on; none: 204.
  void publish(std::optional<PublishedRelease> release);
  // Releases only the test channel's "/update/one/<version>/..." knows.
  void publish_test_version(PublishedRelease release);
  // The test channel's versions list ("/messenger/test/versions") answers the published test
  // versions as {"versions": [{"version", "notes", "pubDate", "platforms"}]}, unless an answer of
  // its own is set here (any status and body, sent as JSON).
  void set_versions_answer(std::optional<std::pair<int, std::string>> answer);
  std::size_t versions_requests() const;
  // Paths of the feed requests so far.
  std::vector<std::string> feed_requests() const;
  std::size_t package_downloads() const;
  HttpServer& http() { return *http_; }

 private:
  UpdateServer() = default;
  std::string document(const PublishedRelease& r, const std::string& package_path) const;
  std::unique_ptr<HttpServer> http_;
  mutable std::mutex mutex_;
  std::optional<PublishedRelease> release_;
  std::vector<PublishedRelease> test_versions_;
  std::vector<std::string> feed_requests_;
  std::optional<std::pair<int, std::string>> versions_answer_;
  std::size_t versions_requests_ = 0;
  std::size_t package_downloads_ = 0;
};

}  // namespace testkit
