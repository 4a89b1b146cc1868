/*
 * Encrypts stored values and hashes lookup keys, or passes both through unchanged when encryption
 * is off. One 32-byte key is split into two subkeys: one keys the AES-256-GCM used by seal and
 * open, the other keys the HMAC behind hash_key. A passphrase can be stretched with PBKDF2 into 32
 * bytes, the size from_key takes. The mode and subkeys are set at construction, and the const
 * methods only read them.
 */
#include "store/state/value_cipher.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace mxc::store::detail {
namespace {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;

// The zero byte between the parts keeps ("ab", "c") and ("a", "bc") from hashing alike, provided
// the first part contains no zero byte itself.
std::array<std::uint8_t, 32> hmac(std::span<const std::uint8_t> key, std::string_view a,
                                  std::string_view b) {
  std::array<std::uint8_t, 32> out{};
  unsigned len = 0;
  std::string msg;
  msg.reserve(a.size() + b.size() + 1);
  msg.append(a).push_back('\0');
  msg.append(b);
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), out.data(), &len);
  return out;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

ValueCipher ValueCipher::plain() {
  return ValueCipher{};
}

ValueCipher ValueCipher::from_key(std::span<const std::uint8_t, 32> key) {
  ValueCipher c;
  c.encrypts_ = true;
  // Separate subkeys, so that a hash of a key never doubles as an encryption key.
  c.enc_key_ = hmac(key, "mxc-state-store", "encryption");
  c.mac_key_ = hmac(key, "mxc-state-store", "key-hash");
  return c;
}

std::array<std::uint8_t, 32> ValueCipher::derive_key(std::string_view passphrase,
                                                     std::span<const std::uint8_t> salt,
                                                     unsigned iterations) {
  std::array<std::uint8_t, 32> out{};
  PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                    static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                    static_cast<int>(out.size()), out.data());
  return out;
}

// Unlike seal, this is deterministic, so a key can be found again by equality. Mixing in the table
// gives the same key different hashes in different tables. Hashes keep neither the order nor the
// prefixes of the keys.
Blob ValueCipher::hash_key(std::string_view table, std::string_view key) const {
  if (!encrypts_) return Blob(key.begin(), key.end());
  auto h = hmac(mac_key_, table, key);
  return Blob(h.begin(), h.end());
}

Blob ValueCipher::seal(std::string_view plaintext) const {
  if (!encrypts_) return Blob(plaintext.begin(), plaintext.end());
  // Layout is version, nonce, ciphertext, tag. GCM does not pad, so 5 bytes of plaintext become 1
  // + 12 + 5 + 16 = 34.
  Blob out(1 + kNonce + plaintext.size() + kTag);
  out[0] = kVersion;
  // GCM needs a different nonce for every message under one key.
  RAND_bytes(out.data() + 1, kNonce);
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, enc_key_.data(), out.data() + 1);
  EVP_EncryptUpdate(ctx.get(), out.data() + 1 + kNonce, &len,
                    reinterpret_cast<const unsigned char*>(plaintext.data()),
                    static_cast<int>(plaintext.size()));
  EVP_EncryptFinal_ex(ctx.get(), out.data() + 1 + kNonce + len, &len);
  // The tag exists only after the final step, which has overwritten len, so the offset uses the
  // plaintext size.
  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag,
                      out.data() + 1 + kNonce + plaintext.size());
  return out;
}

std::expected<std::string, std::string> ValueCipher::open(
    std::span<const std::uint8_t> sealed) const {
  if (!encrypts_) return std::string(sealed.begin(), sealed.end());
  // Checking the length first keeps sealed[0] in bounds and n from wrapping below zero. Exactly 29
  // bytes is valid: an empty plaintext.
  if (sealed.size() < 1 + kNonce + kTag || sealed[0] != kVersion) {
    return std::unexpected("stored value is not in the encrypted format");
  }
  std::size_t n = sealed.size() - 1 - kNonce - kTag;
  std::string out(n, '\0');
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, enc_key_.data(), sealed.data() + 1);
  EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                    sealed.data() + 1 + kNonce, static_cast<int>(n));
  std::array<std::uint8_t, kTag> tag{};
  std::memcpy(tag.data(), sealed.data() + 1 + kNonce + n, kTag);
  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data());
  // The tag is compared here, so the decrypted bytes in out must not be returned before this
  // succeeds.
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &len) !=
      1) {
    return std::unexpected("stored value failed its integrity check (wrong store key?)");
  }
  return out;
}

}  // namespace mxc::store::detail
