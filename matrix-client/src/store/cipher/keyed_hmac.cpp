#include "keyed_hmac.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>

// SHA256_Init and its kin are deprecated in OpenSSL 3 in favour of EVP_MD, whose contexts cannot
// be copied without an allocation (the state lives in the provider); they are still the same
// assembly underneath, and the only way to start a digest from a saved state.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace mxc {
namespace {

constexpr std::size_t kBlock = 64;

[[noreturn]] void broken() {
  // SHA-256 over memory we own cannot fail; as base::crypto does, never hand out a wrong MAC.
  std::abort();
}

}  // namespace

KeyedHmacSha256::KeyedHmacSha256(base::crypto::ByteView key) {
  std::array<std::uint8_t, kBlock> k{};
  if (key.size() > kBlock) {
    // A key longer than a block is hashed first.
    SHA256_CTX c;
    if (SHA256_Init(&c) != 1 || SHA256_Update(&c, key.data(), key.size()) != 1 ||
        SHA256_Final(k.data(), &c) != 1) {
      broken();
    }
    OPENSSL_cleanse(&c, sizeof c);
  } else if (!key.empty()) {
    std::copy(key.begin(), key.end(), k.begin());
  }
  std::array<std::uint8_t, kBlock> pad{};
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = k[i] ^ 0x36;
  if (SHA256_Init(&inner_) != 1 || SHA256_Update(&inner_, pad.data(), pad.size()) != 1) broken();
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = k[i] ^ 0x5c;
  if (SHA256_Init(&outer_) != 1 || SHA256_Update(&outer_, pad.data(), pad.size()) != 1) broken();
  OPENSSL_cleanse(pad.data(), pad.size());
  OPENSSL_cleanse(k.data(), k.size());
}

KeyedHmacSha256::~KeyedHmacSha256() {
  OPENSSL_cleanse(&inner_, sizeof inner_);
  OPENSSL_cleanse(&outer_, sizeof outer_);
}

std::array<std::uint8_t, 32> KeyedHmacSha256::mac(base::crypto::ByteView message) const {
  std::array<std::uint8_t, 32> out;
  SHA256_CTX c = inner_;
  if (SHA256_Update(&c, message.data(), message.size()) != 1 || SHA256_Final(out.data(), &c) != 1) {
    broken();
  }
  c = outer_;
  if (SHA256_Update(&c, out.data(), out.size()) != 1 || SHA256_Final(out.data(), &c) != 1) {
    broken();
  }
  // What `c` holds now is the MAC's own state and a block SHA256_Final has wiped: nothing of
  // the key.
  return out;
}

}  // namespace mxc
