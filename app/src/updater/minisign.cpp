/*
 * Checks a package against a detached minisign signature. parse_minisign_public_key turns the key
 * file into a key and its id, which verify_minisign uses with the signature file: it compares the
 * key ids, verifies the Ed25519 signature of the data or of its BLAKE2b-512 hash, then verifies a
 * second signature over the first one and the trusted comment. Either file may be plain text or
 * wrapped whole in base64. The functions share no state and report failures as texts.
 */
#include "app/updater/minisign.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "base/crypto/base64.hpp"
#include "base/text/text.hpp"

namespace app::updater {
namespace {

// The views point into `text`, so the string behind it must outlive them. Empty lines are kept,
// since callers pick lines by position, but a final line break adds none: "a\r\nb\n" gives "a" and
// "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The file's text: as given when it starts with a comment line, else decoded from base64.
std::expected<std::string, std::string> file_text(std::string_view text, std::string_view what) {
  std::string_view trimmed = base::text::trim(text);
  if (trimmed.starts_with("untrusted comment:")) return std::string(trimmed);
  auto decoded = base::crypto::base64_decode_any_padding(trimmed);
  if (!decoded) return std::unexpected(std::string(what) + " is neither a minisign file nor base64");
  return std::string(decoded->begin(), decoded->end());
}

std::expected<base::crypto::Bytes, std::string> decode_line(std::string_view line,
                                                            std::string_view what) {
  auto decoded = base::crypto::base64_decode_any_padding(base::text::trim(line));
  if (!decoded) return std::unexpected("malformed " + std::string(what));
  return std::move(*decoded);
}

// `sig` must point at 64 bytes; the callers check the length first.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* sig,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
      &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; OpenSSL verifies it in a single call,
  // not piece by piece.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  // Only 1 means a match; 0 and negative results both count as failure.
  return EVP_DigestVerify(ctx.get(), sig, 64,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::expected<std::string, std::string> blake2b512(std::string_view data) {
  unsigned char digest[64];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr) != 1) {
    return std::unexpected(std::string("cannot hash the package"));
  }
  return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  auto file = file_text(text, "the public key");
  if (!file) return std::unexpected(file.error());
  auto lines = lines_of(*file);
  if (lines.size() < 2) return std::unexpected(std::string("malformed public key"));
  auto raw = decode_line(lines[1], "public key");
  if (!raw) return std::unexpected(raw.error());
  // The 42 bytes are the mark "Ed", an 8-byte key id and the 32-byte key.
  if (raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return std::unexpected(std::string("unsupported public key"));
  }
  MinisignPublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 std::string_view signature,
                                                 std::string_view data) {
  auto file = file_text(signature, "the signature");
  if (!file) return std::unexpected(file.error());
  auto lines = lines_of(*file);
  // The four lines hold, in order, the untrusted comment, the signature, the trusted comment and
  // the global signature.
  if (lines.size() < 4 || !lines[2].starts_with("trusted comment: ")) {
    return std::unexpected(std::string("malformed signature"));
  }
  auto sig = decode_line(lines[1], "signature");
  if (!sig) return std::unexpected(sig.error());
  // The 74 bytes are 2 for the mark, 8 for the key id and 64 for the signature. "Ed" signs the
  // data itself, "ED" its hash.
  if (sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D')) {
    return std::unexpected(std::string("unsupported signature"));
  }
  // Compared before any cryptography, so that another key gets its own message and not a plain
  // mismatch.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return std::unexpected(std::string("the signature was made with another key"));
  }
  bool prehashed = (*sig)[1] == 'D';
  // Declared outside the branch because `message` may end up pointing into it.
  std::string digest;
  std::string_view message = data;
  if (prehashed) {
    auto hashed = blake2b512(data);
    if (!hashed) return std::unexpected(hashed.error());
    digest = std::move(*hashed);
    message = digest;
  }
  if (!ed25519_verify(key.key, sig->data() + 10, message)) {
    return std::unexpected(std::string("the signature does not match the package"));
  }
  std::string_view trusted = lines[2].substr(std::string_view("trusted comment: ").size());
  auto global = decode_line(lines[3], "global signature");
  if (!global) return std::unexpected(global.error());
  if (global->size() != 64) return std::unexpected(std::string("malformed global signature"));
  // The global signature covers the 64 signature bytes followed by the comment without its prefix:
  // `trusted comment: v1` adds only `v1`, so 66 bytes are checked. An altered comment fails here
  // even though the package itself has passed.
  std::string signed_comment(reinterpret_cast<const char*>(sig->data() + 10), 64);
  signed_comment += trusted;
  if (!ed25519_verify(key.key, global->data(), signed_comment)) {
    return std::unexpected(std::string("the trusted comment's signature does not match"));
  }
  return {};
}

}  // namespace app::updater
