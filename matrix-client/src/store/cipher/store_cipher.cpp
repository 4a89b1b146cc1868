#include "mxc/store/cipher/store_cipher.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "base/crypto/random.hpp"
#include "base/crypto/sha256.hpp"
#include "base/sqlite/sqlite.hpp"

namespace mxc {
namespace {

constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kKdfRaw = 0;
constexpr std::uint8_t kKdfScrypt = 1;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kMaxScryptMemory = std::size_t{1} << 30;

using Bytes = std::vector<std::uint8_t>;

std::unexpected<CipherError> fail(std::string message) {
  return std::unexpected(CipherError{std::move(message)});
}

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// ChaCha20-Poly1305: appends ciphertext and tag to `out`.
std::expected<void, CipherError> seal(const Key32& key, const std::uint8_t* nonce,
                                      base::crypto::ByteView aad, base::crypto::ByteView plain,
                                      Bytes& out) {
  std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce) != 1 ||
      (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(),
                                         static_cast<int>(aad.size())) != 1)) {
    return fail("encryption failed");
  }
  std::size_t at = out.size();
  out.resize(at + plain.size() + kTagSize);
  if (!plain.empty() && EVP_EncryptUpdate(ctx.get(), out.data() + at, &len, plain.data(),
                                          static_cast<int>(plain.size())) != 1) {
    return fail("encryption failed");
  }
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + at + plain.size(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize,
                          out.data() + at + plain.size()) != 1) {
    return fail("encryption failed");
  }
  return {};
}

std::expected<Bytes, CipherError> open(const Key32& key, const std::uint8_t* nonce,
                                       base::crypto::ByteView aad, base::crypto::ByteView sealed) {
  if (sealed.size() < kTagSize) return fail("ciphertext is too short");
  std::size_t plain_size = sealed.size() - kTagSize;
  std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  Bytes plain(plain_size);
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce) != 1 ||
      (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(),
                                         static_cast<int>(aad.size())) != 1) ||
      (plain_size > 0 && EVP_DecryptUpdate(ctx.get(), plain.data(), &len, sealed.data(),
                                           static_cast<int>(plain_size)) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize,
                          const_cast<std::uint8_t*>(sealed.data() + plain_size)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + plain_size, &len) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail("decryption failed: wrong key or damaged data");
  }
  return plain;
}

Key32 derive(const Key32& store_key, std::string_view purpose) {
  return base::crypto::hmac_sha256(store_key, purpose);
}

void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t get_u32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::expected<Key32, CipherError> scrypt_key(std::string_view passphrase,
                                             base::crypto::ByteView salt,
                                             const ScryptParams& params) {
  if (params.log2_n < 10 || params.log2_n > 20 || params.r < 1 || params.r > 32 || params.p < 1 ||
      params.p > 16) {
    return fail("unsupported passphrase key parameters");
  }
  std::uint64_t n = std::uint64_t{1} << params.log2_n;
  if (128ull * params.r * n > kMaxScryptMemory)
    return fail("unsupported passphrase key parameters");
  Key32 key{};
  if (EVP_PBE_scrypt(passphrase.data(), passphrase.size(), salt.data(), salt.size(), n, params.r,
                     params.p, kMaxScryptMemory + 1024 * 1024, key.data(), key.size()) != 1) {
    return fail("passphrase key derivation failed");
  }
  return key;
}

// Splits a wrapped key into header (associated data), nonce and sealed part.
struct Wrapped {
  std::uint8_t kdf = 0;
  ScryptParams params;
  base::crypto::ByteView salt;
  base::crypto::ByteView header;
  const std::uint8_t* nonce = nullptr;
  base::crypto::ByteView sealed;
};

std::expected<Wrapped, CipherError> split(base::crypto::ByteView blob) {
  if (blob.size() < 2) return fail("store cipher export is too short");
  if (blob[0] != kVersion) return fail("unsupported store cipher export version");
  Wrapped w;
  w.kdf = blob[1];
  std::size_t header = 2;
  if (w.kdf == kKdfScrypt) {
    header += 1 + 4 + 4 + kSaltSize;
    if (blob.size() < header) return fail("store cipher export is too short");
    w.params.log2_n = blob[2];
    w.params.r = get_u32(blob.data() + 3);
    w.params.p = get_u32(blob.data() + 7);
    w.salt = base::crypto::ByteView(blob.data() + 11, kSaltSize);
  } else if (w.kdf != kKdfRaw) {
    return fail("unknown store cipher key wrapping");
  }
  if (blob.size() != header + kNonceSize + 32 + kTagSize) {
    return fail("store cipher export has the wrong length");
  }
  w.header = base::crypto::ByteView(blob.data(), header);
  w.nonce = blob.data() + header;
  w.sealed = base::crypto::ByteView(blob.data() + header + kNonceSize, 32 + kTagSize);
  return w;
}

}  // namespace

StoreCipher::StoreCipher(const Key32& store_key)
    : store_key_(store_key),
      encryption_key_(derive(store_key, "tovra store cipher v1: value encryption")),
      mac_key_(derive(store_key, "tovra store cipher v1: table keys")) {}

StoreCipher::~StoreCipher() {
  OPENSSL_cleanse(store_key_.data(), store_key_.size());
  OPENSSL_cleanse(encryption_key_.data(), encryption_key_.size());
  OPENSSL_cleanse(mac_key_.data(), mac_key_.size());
}

std::expected<StoreCipher, CipherError> StoreCipher::generate() {
  Key32 key{};
  if (auto filled = base::crypto::fill_random(key); !filled) return fail(filled.error().message);
  StoreCipher cipher(key);
  OPENSSL_cleanse(key.data(), key.size());
  return cipher;
}

std::expected<StoreCipher, CipherError> StoreCipher::import_with_key(base::crypto::ByteView wrapped,
                                                                     const Key32& key) {
  auto w = split(wrapped);
  if (!w) return std::unexpected(w.error());
  if (w->kdf != kKdfRaw) return fail("store cipher is wrapped under a passphrase, not a key");
  auto plain = open(key, w->nonce, w->header, w->sealed);
  if (!plain) return std::unexpected(plain.error());
  Key32 store_key{};
  std::copy(plain->begin(), plain->end(), store_key.begin());
  OPENSSL_cleanse(plain->data(), plain->size());
  StoreCipher cipher(store_key);
  OPENSSL_cleanse(store_key.data(), store_key.size());
  return cipher;
}

std::expected<StoreCipher, CipherError> StoreCipher::import_with_passphrase(
    base::crypto::ByteView wrapped, std::string_view passphrase) {
  auto w = split(wrapped);
  if (!w) return std::unexpected(w.error());
  if (w->kdf != kKdfScrypt) return fail("store cipher is wrapped under a key, not a passphrase");
  auto key = scrypt_key(passphrase, w->salt, w->params);
  if (!key) return std::unexpected(key.error());
  auto plain = open(*key, w->nonce, w->header, w->sealed);
  OPENSSL_cleanse(key->data(), key->size());
  if (!plain) return std::unexpected(plain.error());
  Key32 store_key{};
  std::copy(plain->begin(), plain->end(), store_key.begin());
  OPENSSL_cleanse(plain->data(), plain->size());
  StoreCipher cipher(store_key);
  OPENSSL_cleanse(store_key.data(), store_key.size());
  return cipher;
}

std::expected<std::vector<std::uint8_t>, CipherError> StoreCipher::export_with_key(
    const Key32& key) const {
  Bytes out{kVersion, kKdfRaw};
  std::size_t header = out.size();
  out.resize(header + kNonceSize);
  if (auto r = base::crypto::fill_random({out.data() + header, kNonceSize}); !r) {
    return fail(r.error().message);
  }
  Bytes aad(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(header));
  if (auto sealed = seal(key, out.data() + header, aad, store_key_, out); !sealed) {
    return std::unexpected(sealed.error());
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, CipherError> StoreCipher::export_with_passphrase(
    std::string_view passphrase, ScryptParams params) const {
  Bytes out{kVersion, kKdfScrypt, params.log2_n};
  put_u32(out, params.r);
  put_u32(out, params.p);
  std::size_t salt_at = out.size();
  out.resize(salt_at + kSaltSize + kNonceSize);
  if (auto r = base::crypto::fill_random({out.data() + salt_at, kSaltSize + kNonceSize}); !r) {
    return fail(r.error().message);
  }
  std::size_t header = salt_at + kSaltSize;
  auto key =
      scrypt_key(passphrase, base::crypto::ByteView(out.data() + salt_at, kSaltSize), params);
  if (!key) return std::unexpected(key.error());
  Bytes aad(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(header));
  auto sealed = seal(*key, out.data() + header, aad, store_key_, out);
  OPENSSL_cleanse(key->data(), key->size());
  if (!sealed) return std::unexpected(sealed.error());
  return out;
}

std::expected<std::vector<std::uint8_t>, CipherError> StoreCipher::encrypt_value(
    base::crypto::ByteView plaintext) const {
  Bytes out{kVersion};
  out.resize(1 + kNonceSize);
  if (auto r = base::crypto::fill_random({out.data() + 1, kNonceSize}); !r) {
    return fail(r.error().message);
  }
  Bytes aad{kVersion};
  if (auto sealed = seal(encryption_key_, out.data() + 1, aad, plaintext, out); !sealed) {
    return std::unexpected(sealed.error());
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, CipherError> StoreCipher::decrypt_value(
    base::crypto::ByteView ciphertext) const {
  if (ciphertext.size() < 1 + kNonceSize + kTagSize) return fail("encrypted value is too short");
  if (ciphertext[0] != kVersion) return fail("unsupported encrypted value version");
  Bytes aad{kVersion};
  return open(encryption_key_, ciphertext.data() + 1, aad,
              base::crypto::ByteView(ciphertext.data() + 1 + kNonceSize,
                                     ciphertext.size() - 1 - kNonceSize));
}

std::array<std::uint8_t, 32> StoreCipher::hash_key(std::string_view table,
                                                   base::crypto::ByteView key) const {
  Key32 table_key = base::crypto::hmac_sha256(mac_key_, table);
  auto out = base::crypto::hmac_sha256(table_key, key);
  OPENSSL_cleanse(table_key.data(), table_key.size());
  return out;
}

// ---- StoreCipherSession ----

struct StoreCipherSession::Impl {
  // One keyed HMAC context per table, re-initialised (with its key kept) for every hash.
  struct TableMac {
    std::string table;
    EVP_MAC_CTX* ctx = nullptr;
  };

  Key32 encryption_key{};
  Key32 mac_key{};
  EVP_CIPHER* aead = nullptr;
  EVP_CIPHER_CTX* seal_ctx = nullptr;
  EVP_CIPHER_CTX* open_ctx = nullptr;
  EVP_MAC* hmac = nullptr;
  // A handful of tables: a linear search beats a map.
  std::vector<TableMac> tables;
  // Random bytes for nonces, drawn from the generator a few kilobytes at a time rather than 12
  // bytes per value. Bytes are handed out once and wiped as they go.
  std::array<std::uint8_t, 64 * kNonceSize * 16> random_pool{};
  std::size_t random_left = 0;

  std::expected<void, CipherError> take_nonce(std::uint8_t* out) {
    if (random_left < kNonceSize) {
      if (auto r = base::crypto::fill_random(random_pool); !r) return fail(r.error().message);
      random_left = random_pool.size();
    }
    std::uint8_t* from = random_pool.data() + random_pool.size() - random_left;
    std::memcpy(out, from, kNonceSize);
    OPENSSL_cleanse(from, kNonceSize);
    random_left -= kNonceSize;
    return {};
  }

  ~Impl() {
    for (auto& t : tables) EVP_MAC_CTX_free(t.ctx);
    EVP_MAC_free(hmac);
    EVP_CIPHER_CTX_free(open_ctx);
    EVP_CIPHER_CTX_free(seal_ctx);
    EVP_CIPHER_free(aead);
    OPENSSL_cleanse(encryption_key.data(), encryption_key.size());
    OPENSSL_cleanse(mac_key.data(), mac_key.size());
    OPENSSL_cleanse(random_pool.data(), random_pool.size());
  }

  EVP_MAC_CTX* table_mac(std::string_view table) {
    for (auto& t : tables) {
      if (t.table == table) return t.ctx;
    }
    Key32 table_key = base::crypto::hmac_sha256(mac_key, table);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    bool ok = ctx != nullptr && EVP_MAC_init(ctx, table_key.data(), table_key.size(), params) == 1;
    OPENSSL_cleanse(table_key.data(), table_key.size());
    if (!ok) {
      EVP_MAC_CTX_free(ctx);
      return nullptr;
    }
    tables.push_back({std::string(table), ctx});
    return ctx;
  }
};

StoreCipherSession::StoreCipherSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StoreCipherSession::~StoreCipherSession() = default;

std::expected<std::unique_ptr<StoreCipherSession>, CipherError> StoreCipherSession::create(
    const StoreCipher& cipher) {
  auto impl = std::make_unique<Impl>();
  impl->encryption_key = cipher.encryption_key_;
  impl->mac_key = cipher.mac_key_;
  impl->aead = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  impl->seal_ctx = EVP_CIPHER_CTX_new();
  impl->open_ctx = EVP_CIPHER_CTX_new();
  impl->hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!impl->aead || !impl->seal_ctx || !impl->open_ctx || !impl->hmac ||
      EVP_EncryptInit_ex(impl->seal_ctx, impl->aead, nullptr, nullptr, nullptr) != 1 ||
      EVP_DecryptInit_ex(impl->open_ctx, impl->aead, nullptr, nullptr, nullptr) != 1) {
    return fail("store cipher contexts could not be made");
  }
  return std::unique_ptr<StoreCipherSession>(new StoreCipherSession(std::move(impl)));
}

std::expected<void, CipherError> StoreCipherSession::encrypt_value(base::crypto::ByteView plaintext,
                                                                   std::vector<std::uint8_t>& out) {
  std::size_t at = out.size();
  out.resize(at + 1 + kNonceSize + plaintext.size() + kTagSize);
  std::uint8_t* p = out.data() + at;
  p[0] = kVersion;
  std::uint8_t* nonce = p + 1;
  std::uint8_t* body = nonce + kNonceSize;
  std::uint8_t* tag = body + plaintext.size();
  auto undo = [&] {
    out.resize(at);
    return fail("encryption failed");
  };
  if (auto r = impl_->take_nonce(nonce); !r) {
    out.resize(at);
    return r;
  }
  EVP_CIPHER_CTX* ctx = impl_->seal_ctx;
  int len = 0;
  const std::uint8_t aad = kVersion;
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, impl_->encryption_key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx, nullptr, &len, &aad, 1) != 1 ||
      (!plaintext.empty() && EVP_EncryptUpdate(ctx, body, &len, plaintext.data(),
                                               static_cast<int>(plaintext.size())) != 1) ||
      EVP_EncryptFinal_ex(ctx, tag, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kTagSize, tag) != 1) {
    return undo();
  }
  return {};
}

std::expected<void, CipherError> StoreCipherSession::decrypt_value(
    base::crypto::ByteView ciphertext, std::string& out) {
  if (ciphertext.size() < 1 + kNonceSize + kTagSize) return fail("encrypted value is too short");
  if (ciphertext[0] != kVersion) return fail("unsupported encrypted value version");
  const std::uint8_t* nonce = ciphertext.data() + 1;
  const std::uint8_t* body = nonce + kNonceSize;
  std::size_t plain_size = ciphertext.size() - 1 - kNonceSize - kTagSize;
  std::uint8_t tag[kTagSize];
  std::memcpy(tag, body + plain_size, kTagSize);
  out.resize(plain_size);
  auto* plain = reinterpret_cast<std::uint8_t*>(out.data());
  EVP_CIPHER_CTX* ctx = impl_->open_ctx;
  int len = 0;
  const std::uint8_t aad = kVersion;
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, impl_->encryption_key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx, nullptr, &len, &aad, 1) != 1 ||
      (plain_size > 0 &&
       EVP_DecryptUpdate(ctx, plain, &len, body, static_cast<int>(plain_size)) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx, plain + plain_size, &len) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    out.clear();
    return fail("decryption failed: wrong key or damaged data");
  }
  return {};
}

std::array<std::uint8_t, 32> StoreCipherSession::hash_key(std::string_view table,
                                                          base::crypto::ByteView key) {
  std::array<std::uint8_t, 32> out{};
  EVP_MAC_CTX* ctx = impl_->table_mac(table);
  std::size_t len = 0;
  // The key stays in the context: a null key re-initialises it for the next message.
  if (ctx == nullptr || EVP_MAC_init(ctx, nullptr, 0, nullptr) != 1 ||
      EVP_MAC_update(ctx, key.data(), key.size()) != 1 ||
      EVP_MAC_final(ctx, out.data(), &len, out.size()) != 1 || len != out.size()) {
    // As base::crypto::hmac_sha256 does: only an allocation failure gets here.
    std::abort();
  }
  return out;
}

std::expected<StoreCipher, CipherError> open_store_cipher(base::sqlite::Database& db,
                                                          const CipherSecret& secret) {
  auto tx = db.begin_immediate();
  if (!tx) return fail("open store cipher: " + tx.error().message);
  if (auto r = db.exec("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value BLOB)");
      !r) {
    return fail("open store cipher: " + r.error().message);
  }
  auto row = db.query_row<base::sqlite::Blob>("SELECT value FROM kv WHERE key = 'cipher'");
  if (!row) return fail("open store cipher: " + row.error().message);
  if (*row) {
    return secret.kind == CipherSecret::Kind::kRawKey
               ? StoreCipher::import_with_key(**row, secret.key)
               : StoreCipher::import_with_passphrase(**row, secret.passphrase);
  }
  auto cipher = StoreCipher::generate();
  if (!cipher) return cipher;
  auto exported = secret.kind == CipherSecret::Kind::kRawKey
                      ? cipher->export_with_key(secret.key)
                      : cipher->export_with_passphrase(secret.passphrase);
  if (!exported) return std::unexpected(exported.error());
  if (auto r = db.execute("INSERT INTO kv (key, value) VALUES ('cipher', ?1)", *exported); !r) {
    return fail("save store cipher: " + r.error().message);
  }
  if (auto r = tx->commit(); !r) return fail("save store cipher: " + r.error().message);
  return cipher;
}

}  // namespace mxc
