/*
 * Makes a short-lived P-256 certificate authority and a server certificate for localhost signed by
 * it, and writes both certificates and the server's key as PEM files into a fresh temporary
 * folder. The steps run in a fixed order (folder, keys, CA certificate, server certificate,
 * files), since the second certificate takes its issuer name and signature from the first. The
 * resulting object owns the folder: moving it hands the ownership on, and destroying the holder
 * deletes the folder. Failures come back as text, with OpenSSL's own reason added where it gives
 * one.
 */
#include "testkit/test_ca.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <memory>
#include <system_error>
#include <utility>

namespace testkit {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
  // Freeing a file BIO also closes the file, so write_pem has no close of its own.
  void operator()(BIO* p) const { BIO_free_all(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// Takes the oldest entry of the thread's error queue as the detail, then empties the queue so that
// a later failure doesn't report leftovers of this one. With an empty queue the text is just
// `what`.
std::string openssl_error(std::string_view what) {
  std::string text(what);
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  ERR_clear_error();
  return text;
}

bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Values such as "hash" and "keyid:always" are worked out from the certificates in this context,
  // so the subject's public key must be set before its extensions are added.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  // X509_add_ext stores a copy (-1 puts it at the end), so `ext` is freed here whether or not that
  // worked.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

struct Extension {
  int nid;
  const char* value;
};

// Builds a certificate for `key` named `common_name`; `issuer`/`issuer_key` null means self-signed.
std::expected<Cert, std::string> make_cert(EVP_PKEY* key, const char* common_name, long serial,
                                           X509* issuer, EVP_PKEY* issuer_key,
                                           std::initializer_list<Extension> extensions) {
  Cert cert(X509_new());
  if (!cert) return std::unexpected(openssl_error("allocating a certificate"));
  X509* x = cert.get();
  // X.509 versions count from zero: 2 means v3, the version that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Valid from an hour ago, which tolerates a peer whose clock runs a little behind, until 30 days
  // from now.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Tovra tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // A self-signed certificate is its own issuer, so its subject name must be complete before it is
  // copied on the next line.
  X509* signer = issuer != nullptr ? issuer : x;
  X509_set_issuer_name(x, X509_get_subject_name(signer));
  // The list's order counts: when self-signed, the authority key id is taken from the subject key
  // id already on the same certificate, so that one goes first.
  for (const Extension& e : extensions) {
    if (!add_extension(x, signer, e.nid, e.value)) {
      return std::unexpected(openssl_error(std::string("adding extension ") + OBJ_nid2sn(e.nid)));
    }
  }
  // Signing comes last because the signature covers every field and extension set above.
  if (X509_sign(x, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
    return std::unexpected(openssl_error("signing the certificate"));
  }
  return cert;
}

// Writes `cert` when it is given, otherwise `key` as an unencrypted private key; callers pass null
// for the other one.
std::expected<void, std::string> write_pem(const std::filesystem::path& path, X509* cert,
                                           EVP_PKEY* key) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "w"));
  if (!bio) return std::unexpected(openssl_error("opening " + path.string()));
  bool ok = cert != nullptr ? PEM_write_bio_X509(bio.get(), cert) == 1
                            : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr,
                                                       nullptr) == 1;
  if (!ok) return std::unexpected(openssl_error("writing " + path.string()));
  return {};
}

}  // namespace

std::expected<TestCa, std::string> TestCa::create() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovra-test-ca-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected("making a temporary folder: " +
                           std::error_code(errno, std::generic_category()).message());
  }
  // From here on `ca` owns the folder, so each early return below also deletes it with whatever
  // was already written.
  TestCa ca{std::filesystem::path(pattern)};

  Pkey ca_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Pkey server_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!ca_key || !server_key) return std::unexpected(openssl_error("generating keys"));

  auto ca_cert = make_cert(ca_key.get(), "Tovra Test CA", 1, nullptr, nullptr,
                           {{NID_basic_constraints, "critical,CA:TRUE"},
                            {NID_key_usage, "critical,keyCertSign,cRLSign"},
                            {NID_subject_key_identifier, "hash"},
                            {NID_authority_key_identifier, "keyid:always"}});
  if (!ca_cert) return std::unexpected("making the CA certificate: " + ca_cert.error());
  auto server_cert = make_cert(server_key.get(), "localhost", 2, ca_cert->get(), ca_key.get(),
                               {{NID_basic_constraints, "critical,CA:FALSE"},
                                {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                                {NID_ext_key_usage, "serverAuth"},
                                {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                {NID_subject_key_identifier, "hash"},
                                {NID_authority_key_identifier, "keyid:always"}});
  if (!server_cert) return std::unexpected("making the server certificate: " + server_cert.error());

  if (auto r = write_pem(ca.ca_cert_file(), ca_cert->get(), nullptr); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = write_pem(ca.server_cert_file(), server_cert->get(), nullptr); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = write_pem(ca.server_key_file(), nullptr, server_key.get()); !r) {
    return std::unexpected(r.error());
  }
  return ca;
}

// Leaves the source with an empty path, which its destructor takes as nothing to delete; a plain
// move of a path doesn't promise to leave it empty.
TestCa::TestCa(TestCa&& other) noexcept : folder_(std::exchange(other.folder_, {})) {}

TestCa& TestCa::operator=(TestCa&& other) noexcept {
  // Without this test a self-assignment would delete the folder the object still owns.
  if (this != &other) {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    folder_ = std::exchange(other.folder_, {});
  }
  return *this;
}

TestCa::~TestCa() {
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

}  // namespace testkit
