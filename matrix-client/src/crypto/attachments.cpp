/*
 * Encrypts and decrypts attachments with AES-256 in CTR mode and describes each one in a JSON file
 * object. encrypt_attachment() draws a new key and IV for each call and puts them in that object
 * together with the SHA-256 of the ciphertext. decrypt_attachment() takes the same object back,
 * checks version, algorithm, permitted use, sizes and hash in turn, and only then decrypts. The
 * file object holds the key, so whoever has it can read the attachment.
 */
#include "mxc/crypto/attachments.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "base/crypto/base64.hpp"
#include "base/crypto/random.hpp"
#include "base/crypto/sha256.hpp"

namespace mxc::crypto {
namespace {

using base::json::Value;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// CTR mode encrypts and decrypts by the same operation, so both directions come through here and
// the output is as long as the input. OpenSSL reads 32 key bytes and 16 IV bytes from the bare
// pointers, so callers must have checked those sizes.
std::expected<std::string, CryptoError> aes_ctr(base::crypto::ByteView key,
                                                base::crypto::ByteView iv, std::string_view input) {
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  std::string out(input.size(), '\0');
  int len = 0, tail = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, key.data(), iv.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                        reinterpret_cast<const unsigned char*>(input.data()),
                        static_cast<int>(input.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) !=
          1) {
    return std::unexpected(CryptoError{"AES-CTR failed"});
  }
  return out;
}

// A member that is missing or not a string reads as empty, which the comparisons and size checks
// of decrypt_attachment() then turn away.
std::string str(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->is_string() ? m->as_string()->str() : std::string();
}

}  // namespace

std::expected<EncryptedAttachment, CryptoError> encrypt_attachment(std::string_view plaintext) {
  if (plaintext.size() > (std::size_t{1} << 31)) {
    return std::unexpected(CryptoError{"the attachment is too large"});
  }
  auto key = base::crypto::random_bytes(32);
  auto nonce = base::crypto::random_bytes(8);
  if (!key || !nonce) return std::unexpected(CryptoError{"no random bytes"});
  // The lower half of the IV is the block counter, starting at zero, so that no file can wrap it.
  std::array<std::uint8_t, 16> iv{};
  std::copy(nonce->begin(), nonce->end(), iv.begin());
  auto ct = aes_ctr(*key, iv, plaintext);
  if (!ct) return std::unexpected(ct.error());
  // The hash covers the ciphertext, so a receiver can check it before decrypting anything.
  auto digest = base::crypto::sha256(*ct);
  Value jwk =
      Value::object({{"kty", "oct"},
                     {"key_ops", Value::array({"encrypt", "decrypt"})},
                     {"alg", "A256CTR"},
                     {"k", base::crypto::base64_encode(*key, base::crypto::Base64Alphabet::kUrlSafe,
                                                       base::crypto::Base64Padding::kUnpadded)},
                     {"ext", true}});
  Value file = Value::object({{"v", "v2"},
                              {"key", std::move(jwk)},
                              {"iv", encode_base64(iv)},
                              {"hashes", Value::object({{"sha256", encode_base64(digest)}})}});
  // Wipes the raw key only after it has been encoded into the JSON key; the encoded copy lives on
  // in the returned object.
  OPENSSL_cleanse(key->data(), key->size());
  return EncryptedAttachment{std::move(*ct), std::move(file)};
}

std::expected<std::string, CryptoError> decrypt_attachment(std::string_view ciphertext,
                                                           const Value& file) {
  if (!file.is_object()) return std::unexpected(CryptoError{"the file object is missing"});
  if (str(file, "v") != "v2") {
    return std::unexpected(CryptoError{"unsupported encrypted file version"});
  }
  const Value* jwk = file.find("key");
  if (!jwk || str(*jwk, "kty") != "oct" || str(*jwk, "alg") != "A256CTR") {
    return std::unexpected(CryptoError{"unsupported attachment key"});
  }
  // A key without a "key_ops" array is refused just like one whose list lacks "decrypt".
  bool may_decrypt = false;
  if (const Value* ops = jwk->find("key_ops"); ops && ops->is_array()) {
    for (const Value& op : *ops->as_array()) {
      may_decrypt = may_decrypt || (op.is_string() && *op.as_string() == "decrypt");
    }
  }
  if (!may_decrypt) return std::unexpected(CryptoError{"the attachment key may not decrypt"});
  auto key = base::crypto::base64_decode_any_padding(str(*jwk, "k"),
                                                     base::crypto::Base64Alphabet::kUrlSafe);
  auto iv = decode_base64(str(file, "iv"));
  if (!key || key->size() != 32) return std::unexpected(CryptoError{"invalid attachment key"});
  if (!iv || iv->size() != 16) return std::unexpected(CryptoError{"invalid attachment IV"});
  const Value* hashes = file.find("hashes");
  // Without a "hashes" member the decoded value cannot have 32 bytes, so an attachment without a
  // hash is refused, not accepted unchecked.
  auto expected_hash = decode_base64(hashes ? str(*hashes, "sha256") : "");
  if (!expected_hash || expected_hash->size() != 32) {
    return std::unexpected(CryptoError{"the attachment has no SHA-256 hash"});
  }
  auto digest = base::crypto::sha256(ciphertext);
  // CTR mode does not notice changed input: it would return altered plaintext without an error.
  // The hash must therefore match before aes_ctr() runs.
  if (!base::crypto::constant_time_equal(digest, *expected_hash)) {
    return std::unexpected(CryptoError{"the attachment does not match its hash"});
  }
  auto plain = aes_ctr(*key, *iv, ciphertext);
  OPENSSL_cleanse(key->data(), key->size());
  return plain;
}

}  // namespace mxc::crypto
