/*
 * Handles the key pair of a room key backup and the encryption of single backup entries. A
 * BackupKey is generated, or rebuilt from raw bytes or from a typed recovery key, and all three
 * ways end in from_private_key(), which computes the public half. encrypt_for_backup() needs only
 * that public half: it agrees on a secret using a one-time key pair and derives the AES key, MAC
 * key and IV from it. BackupKey::decrypt() reaches the same secret from the private key and the
 * "ephemeral" public key stored with the entry.
 */
#include "mxc/crypto/backup.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <memory>

#include "base/crypto/random.hpp"
#include "base/crypto/sha256.hpp"

namespace mxc::crypto {
namespace {

using base::json::Value;

// A character's position is its digit value, so '1' stands for zero.
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// The first two bytes of every recovery key; recovery_key() writes them and from_recovery_key()
// insists on them.
constexpr std::uint8_t kPrefix0 = 0x8B, kPrefix1 = 0x01;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Treats the bytes as one big number and converts it by repeated multiply and add. For the bytes
// 01 00 the digits are first [1]; the next byte gives 1 * 256 = 256 = 4 * 58 + 24, so they become
// [24, 4], written from the top as "5R".
std::string base58_encode(base::crypto::ByteView bytes) {
  std::vector<std::uint8_t> digits;  // base 58, least significant first
  for (std::uint8_t b : bytes) {
    unsigned carry = b;
    for (auto& d : digits) {
      carry += unsigned(d) << 8;
      d = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string out;
  // Leading zero bytes add nothing to the number, so each is written as a '1'; otherwise decoding
  // would give fewer bytes.
  for (std::uint8_t b : bytes) {
    if (b != 0) break;
    out.push_back('1');
  }
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kBase58[*it]);
  return out;
}

// The reverse of base58_encode(): each character multiplies the number by 58 and adds its digit.
// "5R" gives 4, then 4 * 58 + 24 = 256, which is the bytes 01 00.
std::expected<std::vector<std::uint8_t>, CryptoError> base58_decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;  // base 256, least significant first
  std::size_t zeros = 0;
  bool leading = true;
  for (char c : text) {
    auto pos = kBase58.find(c);
    if (pos == std::string_view::npos) {
      return std::unexpected(CryptoError{"the recovery key has a character outside base58"});
    }
    // Only the '1's at the start stand for zero bytes. A later '1' is an ordinary zero digit and
    // must still multiply the number by 58.
    if (leading && pos == 0) {
      ++zeros;
      continue;
    }
    leading = false;
    unsigned carry = static_cast<unsigned>(pos);
    for (auto& b : bytes) {
      carry += unsigned(b) * 58;
      b = static_cast<std::uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
    while (carry) {
      bytes.push_back(static_cast<std::uint8_t>(carry & 0xFF));
      carry >>= 8;
    }
  }
  std::vector<std::uint8_t> out(zeros, 0);
  out.insert(out.end(), bytes.rbegin(), bytes.rend());
  return out;
}

std::expected<std::array<std::uint8_t, 32>, CryptoError> x25519_public(
    base::crypto::ByteView priv) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv.data(), priv.size()));
  std::array<std::uint8_t, 32> pub{};
  std::size_t len = pub.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) != 1 || len != 32) {
    return std::unexpected(CryptoError{"invalid Curve25519 key"});
  }
  return pub;
}

// Both sides get the same secret: one's private key with the other's public key gives what the
// opposite pairing gives. decrypt() depends on this to repeat what encrypt_for_backup() did.
std::expected<std::array<std::uint8_t, 32>, CryptoError> x25519(base::crypto::ByteView priv,
                                                                base::crypto::ByteView pub) {
  Pkey mine(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv.data(), priv.size()));
  Pkey theirs(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, pub.data(), pub.size()));
  if (!mine || !theirs) return std::unexpected(CryptoError{"invalid Curve25519 key"});
  PkeyCtx ctx(EVP_PKEY_CTX_new(mine.get(), nullptr));
  std::array<std::uint8_t, 32> shared{};
  std::size_t len = shared.size();
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != 32) {
    return std::unexpected(CryptoError{"Curve25519 key agreement failed"});
  }
  return shared;
}

// AES key | MAC key | IV from the shared secret.
std::expected<std::array<std::uint8_t, 80>, CryptoError> derive(base::crypto::ByteView shared) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  std::array<std::uint8_t, 32> salt{};
  // Callers cut this up by offset: bytes 0 to 31 are the AES key, 32 to 63 the MAC key and 64 to
  // 79 the IV.
  std::array<std::uint8_t, 80> out{};
  std::size_t len = out.size();
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt.data(), salt.size()) != 1 ||
      EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), shared.data(), static_cast<int>(shared.size())) != 1 ||
      EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(""), 0) != 1 ||
      EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1) {
    return std::unexpected(CryptoError{"HKDF failed"});
  }
  return out;
}

// The key must point to 32 bytes and the IV to 16, since no sizes are passed for them.
std::expected<std::string, CryptoError> aes_cbc(bool encrypt, const std::uint8_t* key,
                                                const std::uint8_t* iv, base::crypto::ByteView in) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // Padding adds 1 to 16 bytes, so 20 bytes encrypt to 32 and 32 bytes to 48. The extra 16 bytes
  // leave room for that, and the resize below cuts the string to what was really written.
  std::string out(in.size() + 16, '\0');
  int len = 0, tail = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt) != 1 ||
      EVP_CipherUpdate(ctx.get(), o, &len, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + len, &tail) != 1) {
    return std::unexpected(
        CryptoError{encrypt ? "AES-CBC encryption failed" : "the backup data does not decrypt"});
  }
  out.resize(std::size_t(len + tail));
  return out;
}

std::string str(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->is_string() ? m->as_string()->str() : std::string();
}

}  // namespace

// Each BackupKey wipes its own private bytes, including the one-time key that encrypt_for_backup()
// makes.
BackupKey::~BackupKey() {
  OPENSSL_cleanse(private_.data(), private_.size());
}

std::expected<BackupKey, CryptoError> BackupKey::generate() {
  auto bytes = base::crypto::random_bytes(32);
  if (!bytes) return std::unexpected(CryptoError{"no random bytes"});
  auto key = from_private_key(*bytes);
  // from_private_key() has made its own copy by now, so this one can be wiped.
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

// The public half is computed here and never taken from the caller, so the two halves cannot
// disagree.
std::expected<BackupKey, CryptoError> BackupKey::from_private_key(base::crypto::ByteView key) {
  if (key.size() != 32) return std::unexpected(CryptoError{"a backup key has 32 bytes"});
  auto pub = x25519_public(key);
  if (!pub) return std::unexpected(pub.error());
  BackupKey out;
  std::copy(key.begin(), key.end(), out.private_.begin());
  out.public_ = *pub;
  return out;
}

// Whitespace is removed first because recovery_key() writes the key in groups with spaces between
// them.
std::expected<BackupKey, CryptoError> BackupKey::from_recovery_key(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') compact.push_back(c);
  }
  auto bytes = base58_decode(compact);
  if (!bytes) return std::unexpected(bytes.error());
  // 35 bytes are the two prefix bytes, the 32 byte key and one parity byte. Checking these first
  // separates text that is no recovery key from one with a typing error.
  if (bytes->size() != 35 || (*bytes)[0] != kPrefix0 || (*bytes)[1] != kPrefix1) {
    return std::unexpected(CryptoError{"this is not a recovery key"});
  }
  // The last byte was chosen so that all 35 bytes XOR to zero, so any single changed byte makes
  // the result nonzero.
  std::uint8_t parity = 0;
  for (std::uint8_t b : *bytes) parity ^= b;
  if (parity != 0) return std::unexpected(CryptoError{"the recovery key is mistyped"});
  auto key = from_private_key(base::crypto::ByteView(bytes->data() + 2, 32));
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

std::string BackupKey::recovery_key() const {
  std::vector<std::uint8_t> bytes = {kPrefix0, kPrefix1};
  bytes.insert(bytes.end(), private_.begin(), private_.end());
  // The parity covers the prefix as well: 0x8B and 0x01 give 0x8A, and the key bytes are then
  // XORed into that.
  std::uint8_t parity = 0;
  for (std::uint8_t b : bytes) parity ^= b;
  bytes.push_back(parity);
  std::string plain = base58_encode(bytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  std::string out;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // Puts a space before every fourth character except the first, so "abcdefghij" becomes "abcd
    // efgh ij".
    if (i > 0 && i % 4 == 0) out.push_back(' ');
    out.push_back(plain[i]);
  }
  return out;
}

std::string BackupKey::public_key() const {
  return encode_base64(public_);
}

std::expected<std::string, CryptoError> BackupKey::decrypt(const Value& session_data) const {
  auto eph = decode_base64(str(session_data, "ephemeral"));
  auto ct = decode_base64(str(session_data, "ciphertext"));
  auto mac = decode_base64(str(session_data, "mac"));
  // Sizes are settled before any key agreement; the 8 byte MAC is what the comparisons below
  // expect.
  if (!eph || eph->size() != 32 || !ct || !mac || mac->size() != 8) {
    return std::unexpected(CryptoError{"the backup data is malformed"});
  }
  auto shared = x25519(private_, *eph);
  if (!shared) return std::unexpected(shared.error());
  auto keys = derive(*shared);
  if (!keys) return std::unexpected(keys.error());
  base::crypto::ByteView mac_key(keys->data() + 32, 32);
  auto over_empty = base::crypto::hmac_sha256(mac_key, std::string_view());
  auto over_ct = base::crypto::hmac_sha256(mac_key, *ct);
  // Only the first 8 bytes of each HMAC count, as that is all an entry stores.
  bool ok = base::crypto::constant_time_equal(base::crypto::ByteView(over_empty.data(), 8), *mac) ||
            base::crypto::constant_time_equal(base::crypto::ByteView(over_ct.data(), 8), *mac);
  if (!ok) return std::unexpected(CryptoError{"the backup data does not match its MAC"});
  auto plain = aes_cbc(false, keys->data(), keys->data() + 64, *ct);
  OPENSSL_cleanse(keys->data(), keys->size());
  return plain;
}

// The one-time key pair is new on each call, so the shared secret, and with it the AES key and IV,
// differ between entries. The IV need not be sent because the receiver derives it too.
std::expected<Value, CryptoError> encrypt_for_backup(std::string_view public_key,
                                                     std::string_view plaintext) {
  auto pub = decode_base64(public_key);
  if (!pub || pub->size() != 32) return std::unexpected(CryptoError{"invalid backup public key"});
  auto eph = BackupKey::generate();
  if (!eph) return std::unexpected(eph.error());
  auto shared = x25519(eph->private_key(), *pub);
  if (!shared) return std::unexpected(shared.error());
  auto keys = derive(*shared);
  if (!keys) return std::unexpected(keys.error());
  auto ct = aes_cbc(true, keys->data(), keys->data() + 64, plaintext);
  if (!ct) return std::unexpected(ct.error());
  auto mac =
      base::crypto::hmac_sha256(base::crypto::ByteView(keys->data() + 32, 32), std::string_view());
  OPENSSL_cleanse(keys->data(), keys->size());
  return Value::object({{"ephemeral", eph->public_key()},
                        {"ciphertext", encode_base64(*ct)},
                        {"mac", encode_base64(base::crypto::ByteView(mac.data(), 8))}});
}

}  // namespace mxc::crypto
