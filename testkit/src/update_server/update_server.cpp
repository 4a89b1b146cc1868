/*
 * Serves signed update packages to a client under test and makes the minisign keys and signatures
 * for them. A test publishes a release, or several test versions, and the client first fetches a
 * JSON document that holds the package URL and signature, then the package itself. Handlers and
 * test calls share the releases, the request log and the counters under mutex_. The signature is
 * taken from the published release as it stands, so the test must sign the package before
 * publishing it.
 */
#include "testkit/update_server.hpp"

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/json/value.hpp"

namespace testkit {
namespace {

std::string b64(std::string_view data) {
  // Base64 turns each started group of 3 bytes into 4 characters: 42 bytes give 56, and 74 bytes
  // give 100. EVP_EncodeBlock also writes a closing zero, which falls on the string's own
  // terminator.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

// Owns the OpenSSL key and frees it, so it must not be copied. The two strings hold raw bytes, not
// text.
struct MinisignSigner::Key {
  EVP_PKEY* pkey = nullptr;
  std::string key_id;  // 8 bytes
  std::string public_key;  // 32 bytes
  ~Key() { EVP_PKEY_free(pkey); }

  std::string sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string sig(64, '\0');
    std::size_t len = sig.size();
    // Ed25519 hashes internally, so no digest is named, and the message has to be signed in one
    // call instead of in pieces. The signature is 64 bytes long.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }
};

// These are defined here because Key is complete only in this file and destroying the owned key
// needs its full type. A signer that has been moved from has no key left and must not sign.
MinisignSigner::MinisignSigner(MinisignSigner&&) noexcept = default;
MinisignSigner& MinisignSigner::operator=(MinisignSigner&&) noexcept = default;
MinisignSigner::~MinisignSigner() = default;

std::expected<MinisignSigner, std::string> MinisignSigner::generate() {
  MinisignSigner s;
  s.key_ = std::make_unique<Key>();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  // On failure the context is freed here, and whatever key exists is freed by Key's destructor.
  if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &s.key_->pkey) != 1) {
    EVP_PKEY_CTX_free(ctx);
    return std::unexpected(std::string("cannot make an Ed25519 key"));
  }
  EVP_PKEY_CTX_free(ctx);
  s.key_->public_key.assign(32, '\0');
  std::size_t len = 32;
  EVP_PKEY_get_raw_public_key(s.key_->pkey,
                              reinterpret_cast<unsigned char*>(s.key_->public_key.data()), &len);
  s.key_->key_id.assign(8, '\0');
  // The id is random and not derived from the key. It goes into both the public key and the
  // signatures, so a verifier can tell which key a signature belongs to.
  RAND_bytes(reinterpret_cast<unsigned char*>(s.key_->key_id.data()), 8);
  return s;
}

std::string MinisignSigner::public_key_base64() const {
  // Encoded twice: the key line is base64 of "Ed", the 8-byte id and the 32-byte key (42 bytes, 56
  // characters), and then the whole two-line file is encoded again.
  std::string file = "untrusted comment: minisign public key of the test\n" +
                     b64("Ed" + key_->key_id + key_->public_key) + "\n";
  return b64(file);
}

std::string MinisignSigner::sign_base64(std::string_view data, bool prehashed) const {
  std::string message(data);
  // A prehashed signature covers the 64-byte BLAKE2b digest of the data, a plain one the data
  // itself. The tag written below, "ED" or "Ed", tells the verifier which of the two to check, so
  // both must follow the same flag.
  if (prehashed) {
    unsigned char digest[64];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), digest, &n, EVP_blake2b512(), nullptr);
    message.assign(reinterpret_cast<const char*>(digest), n);
  }
  std::string sig = key_->sign(message);
  std::string trusted = "timestamp:1700000000\tfile:package";
  // The second signature covers the first one followed by the trusted comment, without its
  // "trusted comment: " label, so the comment cannot be changed or moved to another signature. The
  // text here and in the file must be identical.
  std::string global = key_->sign(sig + trusted);
  std::string file = "untrusted comment: signature from the test's key\n" +
                     b64(std::string(prehashed ? "ED" : "Ed") + key_->key_id + sig) + "\n" +
                     "trusted comment: " + trusted + "\n" + b64(global) + "\n";
  return b64(file);
}

std::expected<std::unique_ptr<UpdateServer>, std::string> UpdateServer::start(const TestCa& ca) {
  auto http = HttpServer::start({.tls = &ca});
  if (!http) return std::unexpected(http.error());
  std::unique_ptr<UpdateServer> server(new UpdateServer());
  server->http_ = std::move(*http);
  // The handlers keep this raw pointer. The object is on the heap, so its address stays the same
  // when the unique_ptr is returned.
  UpdateServer* self = server.get();
  // Takes mutex_ itself, so the package handlers copy the release and let go of the lock before
  // calling it. The count goes up when an answer begins, whether or not the client reads it to the
  // end.
  auto serve_package = [self](const PublishedRelease& r, httplib::Response& res) {
    {
      std::lock_guard lock(self->mutex_);
      ++self->package_downloads_;
    }
    if (r.chunked) {
      // The provider runs after this handler has returned, so it shares ownership of its own copy
      // of the package.
      auto body = std::make_shared<std::string>(r.package);
      res.set_chunked_content_provider(
          "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
            // Sends pieces of at most 4096 bytes: a package of 10000 goes out as 4096, 4096 and
            // 1808, and the call at offset 10000 ends the body. The client is not told the length
            // beforehand.
            if (offset >= body->size()) {
              sink.done();
              return true;
            }
            std::size_t n = std::min<std::size_t>(body->size() - offset, 4096);
            return sink.write(body->data() + offset, n);
          });
    } else {
      res.set_content(r.package, "application/octet-stream");
    }
  };
  server->http_->get(R"(/messenger/update/([^/]+)/([^/]+)/([^/]+))",
                     [self](const httplib::Request& req, httplib::Response& res) {
                       std::lock_guard lock(self->mutex_);
                       // Logged before the answer is chosen, so requests that get a 204 count too.
                       self->feed_requests_.push_back(req.path);
                       if (!self->release_) {
                         res.status = 204;
                         return;
                       }
                       res.set_content(self->document(*self->release_, "/packages/current"),
                                       "application/json");
                     });
  server->http_->get(R"(/packages/current)",
                     [self, serve_package](const httplib::Request&, httplib::Response& res) {
                       std::optional<PublishedRelease> r;
                       {
                         std::lock_guard lock(self->mutex_);
                         // The URL is the same for each release, so a client gets whatever is
                         // published at the moment of the download, even if it read the document
                         // of an earlier one.
                         r = self->release_;
                       }
                       if (!r) {
                         res.status = 404;
                         return;
                       }
                       serve_package(*r, res);
                     });
  server->http_->get(R"(/messenger/test/update/one/([^/]+)/([^/]+)/([^/]+)/([^/]+))",
                     [self](const httplib::Request& req, httplib::Response& res) {
                       std::lock_guard lock(self->mutex_);
                       self->feed_requests_.push_back(req.path);
                       for (const auto& r : self->test_versions_) {
                         // The version is the first part of the path after "one"; the remaining
                         // three are accepted but do not affect the answer. An unknown version
                         // gets 204, as an empty feed does.
                         if (r.version == req.matches[1].str()) {
                           res.set_content(self->document(r, "/packages/test/" + r.version),
                                           "application/json");
                           return;
                         }
                       }
                       res.status = 204;
                     });
  server->http_->get(R"(/packages/test/([^/]+))",
                     [self, serve_package](const httplib::Request& req, httplib::Response& res) {
                       std::optional<PublishedRelease> r;
                       {
                         std::lock_guard lock(self->mutex_);
                         for (const auto& t : self->test_versions_) {
                           if (t.version == req.matches[1].str()) r = t;
                         }
                       }
                       if (!r) {
                         res.status = 404;
                         return;
                       }
                       serve_package(*r, res);
                     });
  server->http_->get(
      R"(/messenger/test/versions)", [self](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(self->mutex_);
        ++self->versions_requests_;
        // A set answer replaces the built list but still counts as a request.
        if (self->versions_answer_) {
          res.status = self->versions_answer_->first;
          res.set_content(self->versions_answer_->second, "application/json");
          return;
        }
        base::json::Value list = base::json::Value::array({});
        for (const auto& r : self->test_versions_) {
          base::json::Value platforms = base::json::Value::array({});
          platforms.push_back(r.platform);
          // The list spells its date "pubDate" and gives platforms as an array, while document()
          // writes "pub_date" and an object keyed by platform.
          base::json::Value entry = base::json::Value::object(
              {{"version", r.version}, {"notes", r.notes}, {"pubDate", "2026-12-01T00:00:00Z"}});
          entry.set("platforms", std::move(platforms));
          list.push_back(std::move(entry));
        }
        base::json::Value doc = base::json::Value::empty_object();
        doc.set("versions", std::move(list));
        res.set_content(doc.to_string(), "application/json");
      });
  return server;
}

void UpdateServer::set_versions_answer(std::optional<std::pair<int, std::string>> answer) {
  // The answer stays in force for all later requests until it is replaced; nullopt brings back the
  // list built from test_versions_.
  std::lock_guard lock(mutex_);
  versions_answer_ = std::move(answer);
}

std::size_t UpdateServer::versions_requests() const {
  std::lock_guard lock(mutex_);
  return versions_requests_;
}

std::string UpdateServer::document(const PublishedRelease& r,
                                   const std::string& package_path) const {
  // Handlers call this with mutex_ held, so it must not lock. The package URL is absolute, built
  // from this server's own address.
  base::json::Value package =
      base::json::Value::object({{"url", http_->url(package_path)}, {"signature", r.signature}});
  base::json::Value platforms = base::json::Value::empty_object();
  platforms.set(r.platform, std::move(package));
  base::json::Value doc = base::json::Value::object(
      {{"version", r.version}, {"notes", r.notes}, {"pub_date", "2026-12-01T00:00:00Z"}});
  doc.set("platforms", std::move(platforms));
  return doc.to_string();
}

std::string UpdateServer::endpoint() const {
  // The double braces are literal text for the client to fill in; the three placeholders match the
  // three path parts the feed route expects.
  return http_->base_url() + "/messenger/update/{{target}}/{{arch}}/{{current_version}}";
}

std::string UpdateServer::test_endpoint() const {
  return http_->base_url() + "/messenger/test/update/{{target}}/{{arch}}/{{current_version}}";
}

void UpdateServer::publish(std::optional<PublishedRelease> release) {
  // Passing nullopt withdraws the release: the feed then answers 204 and the package path 404.
  std::lock_guard lock(mutex_);
  release_ = std::move(release);
}

void UpdateServer::publish_test_version(PublishedRelease release) {
  // Versions add up and cannot be withdrawn; the list shows them in the order they were published.
  std::lock_guard lock(mutex_);
  test_versions_.push_back(std::move(release));
}

std::vector<std::string> UpdateServer::feed_requests() const {
  // Returns a copy of the paths asked for on both the release feed and the test version feed, in
  // order of arrival.
  std::lock_guard lock(mutex_);
  return feed_requests_;
}

std::size_t UpdateServer::package_downloads() const {
  std::lock_guard lock(mutex_);
  return package_downloads_;
}

}  // namespace testkit
