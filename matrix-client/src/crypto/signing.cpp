/*
 * Turns JSON values into one canonical text and makes or checks Ed25519 signatures over it with
 * OpenSSL. Signing and verifying both go through signing_bytes, which drops the members a
 * signature does not cover and then runs the recursive writer, so both sides work on the same
 * bytes. Keys and signatures travel as unpadded base64, though decoding accepts trailing padding
 * too. Failures come back as CryptoError values.
 */
#include "mxc/crypto/signing.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cmath>
#include <memory>

#include "base/crypto/base64.hpp"
#include "base/json/write.hpp"

namespace mxc::crypto {
namespace {

using base::json::Kind;
using base::json::Value;

// 2^53 - 1 = 9007199254740991. Up to this magnitude a double holds each integer exactly, so a
// reader that parses numbers as doubles still gets the same value.
constexpr std::int64_t kMaxSafe = (std::int64_t{1} << 53) - 1;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Appends the text of `v` to `out`, calling itself for nested values. On false, `out` keeps the
// part already written, so a caller must discard it, as canonical_json does.
bool write_canonical(std::string& out, const Value& v, std::string& error) {
  switch (v.kind()) {
    case Kind::Null:
      out += "null";
      return true;
    case Kind::Bool:
      out += *v.as_bool() ? "true" : "false";
      return true;
    case Kind::U64:
      // Compared as unsigned: a value above the int64 range cast to signed would turn negative and
      // slip under the limit.
      if (*v.as_u64() > std::uint64_t(kMaxSafe)) {
        error = "integer out of the canonical range";
        return false;
      }
      base::json::write_u64(out, *v.as_u64());
      return true;
    case Kind::I64: {
      auto i = *v.as_i64();
      if (i < -kMaxSafe) {
        error = "integer out of the canonical range";
        return false;
      }
      base::json::write_i64(out, i);
      return true;
    }
    case Kind::F64: {
      double d = *v.as_f64();
      // A whole number held as a double is accepted and written as an integer: 3.0 gives 3, while
      // 3.5 and NaN are refused. The range test has to precede the cast below, because converting
      // a double that does not fit int64 is undefined behaviour.
      if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > double(kMaxSafe)) {
        error = "floats are not allowed in canonical JSON";
        return false;
      }
      base::json::write_i64(out, static_cast<std::int64_t>(d));  // -0 becomes 0
      return true;
    }
    case Kind::String:
      base::json::write_string(out, *v.as_string());
      return true;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : *v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        if (!write_canonical(out, item, error)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Kind::Object: {
      // Members are kept in UTF-8 byte order, which is code point order.
      out.push_back('{');
      bool first = true;
      for (const auto& m : *v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        base::json::write_string(out, m.key);
        out.push_back(':');
        if (!write_canonical(out, m.value, error)) return false;
      }
      out.push_back('}');
      return true;
    }
  }
  return false;
}

}  // namespace

std::string encode_base64(base::crypto::ByteView bytes) {
  return base::crypto::base64_encode(bytes, base::crypto::Base64Alphabet::kStandard,
                                     base::crypto::Base64Padding::kUnpadded);
}

// Peers' encoders do not all clear the unused low bits of the last character, so they are
// ignored here rather than refused.
std::expected<base::crypto::Bytes, CryptoError> decode_base64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  base::crypto::Bytes out;
  out.reserve(text.size() * 3 / 4);
  // `acc` holds the bits not yet written and `bits` their count. For "TWE" (19, 22, 4): after two
  // characters acc is 1238 with 12 bits, so 1238 >> 4 = 77 is written and 6 stays in 4 bits; the
  // third gives 388 with 10 bits, so 388 >> 2 = 97 is written and the last 2 bits are dropped.
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    // The URL-safe characters '-' and '_', whitespace and a '=' before the end all fail here.
    if (v < 0) return std::unexpected(CryptoError{"invalid base64"});
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // One character left over after whole groups of four carries 6 bits, too few for a byte. Two
  // left over give one byte and three give two.
  if (text.size() % 4 == 1) return std::unexpected(CryptoError{"invalid base64 length"});
  return out;
}

std::expected<std::string, CryptoError> canonical_json(const Value& value) {
  std::string out, error;
  if (!write_canonical(out, value, error)) return std::unexpected(CryptoError{error});
  return out;
}

// Works on a copy, so the caller's object keeps its signatures. Only the two top-level members are
// dropped; members of the same names deeper in the object are signed like the rest.
std::expected<std::string, CryptoError> signing_bytes(const Value& object) {
  if (!object.is_object()) return std::unexpected(CryptoError{"only objects are signed"});
  Value copy = object;
  copy.erase("signatures");
  copy.erase("unsigned");
  return canonical_json(copy);
}

Ed25519SigningKey::~Ed25519SigningKey() {
  // A plain memset before the object dies could be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(seed_.data(), seed_.size());
}

std::expected<Ed25519SigningKey, CryptoError> Ed25519SigningKey::from_seed(
    base::crypto::ByteView seed) {
  if (seed.size() != 32) return std::unexpected(CryptoError{"an Ed25519 seed has 32 bytes"});
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key) return std::unexpected(CryptoError{"invalid Ed25519 seed"});
  Ed25519SigningKey out;
  std::copy(seed.begin(), seed.end(), out.seed_.begin());
  std::size_t len = out.public_.size();
  // `len` goes in as the buffer size and comes out as the number of bytes written, hence the
  // second check.
  if (EVP_PKEY_get_raw_public_key(key.get(), out.public_.data(), &len) != 1 || len != 32) {
    return std::unexpected(CryptoError{"deriving the Ed25519 public key failed"});
  }
  return out;
}

std::string Ed25519SigningKey::public_key() const {
  return encode_base64(public_);
}

std::expected<std::string, CryptoError> Ed25519SigningKey::sign(
    base::crypto::ByteView message) const {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.data(), seed_.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  std::array<std::uint8_t, 64> sig{};
  std::size_t len = sig.size();
  // The digest argument is null because Ed25519 does its own hashing, and the message goes in with
  // a single call because OpenSSL has no incremental mode for it. The null checks come first so
  // that the calls never see a missing key or context.
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1) {
    return std::unexpected(CryptoError{"Ed25519 signing failed"});
  }
  return encode_base64(sig);
}

void add_signature(Value& object, std::string_view entity, std::string_view key_id,
                   std::string signature) {
  // Existing signatures are copied out, extended and set back, so those of other entities and
  // other key ids survive; only the same entity and key id is overwritten. A "signatures" or
  // entity member that is not an object is replaced by an empty one.
  Value sigs = object.find("signatures") && object.find("signatures")->is_object()
                   ? *object.find("signatures")
                   : Value::empty_object();
  Value mine = sigs.find(entity) && sigs.find(entity)->is_object() ? *sigs.find(entity)
                                                                   : Value::empty_object();
  mine.set(key_id, std::move(signature));
  sigs.set(entity, std::move(mine));
  object.set("signatures", std::move(sigs));
}

std::expected<void, CryptoError> sign_json(Value& object, std::string_view entity,
                                           std::string_view key_id, const Ed25519SigningKey& key) {
  // The object is changed only once signing has succeeded. Because the signed bytes leave out
  // "signatures", adding one here does not invalidate those already present.
  auto bytes = signing_bytes(object);
  if (!bytes) return std::unexpected(bytes.error());
  auto sig = key.sign(*bytes);
  if (!sig) return std::unexpected(sig.error());
  add_signature(object, entity, key_id, std::move(*sig));
  return {};
}

std::expected<void, CryptoError> verify_ed25519(std::string_view public_key_b64,
                                                base::crypto::ByteView message,
                                                std::string_view signature_b64) {
  auto pub = decode_base64(public_key_b64);
  auto sig = decode_base64(signature_b64);
  if (!pub || pub->size() != 32) return std::unexpected(CryptoError{"invalid Ed25519 key"});
  if (!sig || sig->size() != 64) return std::unexpected(CryptoError{"invalid signature"});
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub->data(), pub->size()));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return std::unexpected(CryptoError{"invalid Ed25519 key"});
  }
  // The call returns 1 for a match, 0 for a mismatch and possibly a negative value for other
  // errors, so anything but 1 is a refusal.
  if (EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), message.data(), message.size()) != 1) {
    return std::unexpected(CryptoError{"the signature does not match"});
  }
  return {};
}

std::expected<void, CryptoError> verify_json(const Value& object, std::string_view entity,
                                             std::string_view key_id,
                                             std::string_view ed25519_public_key) {
  const Value* sigs = object.find("signatures");
  const Value* mine = sigs ? sigs->find(entity) : nullptr;
  const Value* sig = mine ? mine->find(key_id) : nullptr;
  // `entity` and `key_id` only select which signature to check. The public key comes from the
  // caller and is never read from the object.
  if (!sig || !sig->is_string()) {
    return std::unexpected(
        CryptoError{"no signature by " + std::string(entity) + " with " + std::string(key_id)});
  }
  auto bytes = signing_bytes(object);
  if (!bytes) return std::unexpected(bytes.error());
  return verify_ed25519(ed25519_public_key, *bytes, *sig->as_string());
}

}  // namespace mxc::crypto
