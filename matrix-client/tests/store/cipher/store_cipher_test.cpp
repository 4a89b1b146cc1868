/*
 * Checks that a store cipher seals, exports and hashes in ways that survive being reloaded, and
 * refuses wrong keys or altered bytes. Each test starts from randomly generated ciphers, so it
 * compares results between instances instead of against fixed output. A value sealed by one
 * instance and opened by another is the usual proof that both hold the same keys. The same
 * approach covers exports, the session's faster methods and a cipher kept in a SQLite file.
 */
#include "mxc/store/cipher/store_cipher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/sqlite/sqlite.hpp"

namespace mxc {
namespace {

// N is 2^10 = 1024, so with r = 8 scrypt needs about 128 * 8 * 1024 bytes = 1 MiB, which keeps the
// passphrase test quick.
constexpr ScryptParams kFast{.log2_n = 10, .r = 8, .p = 1};

Key32 key_of(std::uint8_t b) {
  Key32 k{};
  k.fill(b);
  return k;
}

TEST(StoreCipherTest, ValuesRoundTripAndTamperingIsDetected) {
  auto cipher = StoreCipher::generate();
  ASSERT_TRUE(cipher);
  auto sealed = cipher->encrypt_value(std::string_view("hello"));
  ASSERT_TRUE(sealed);
  // The size is 34 bytes here: whatever the plaintext length, sealing adds 29.
  EXPECT_EQ(sealed->size(), 1 + 12 + 5 + 16u);
  EXPECT_EQ((*sealed)[0], 1);
  auto opened = cipher->decrypt_value(*sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->end()), "hello");
  EXPECT_NE(*cipher->encrypt_value(std::string_view("hello")), *sealed);  // fresh nonce
  auto tampered = *sealed;
  // Going by the order of the sum above, index 14 falls within the five bytes of the encrypted
  // text (13 to 17).
  tampered[14] ^= 1;
  EXPECT_FALSE(cipher->decrypt_value(tampered));
  EXPECT_FALSE(StoreCipher::generate()->decrypt_value(*sealed));
  EXPECT_TRUE(cipher->decrypt_value(*cipher->encrypt_value(std::string_view())));
}

TEST(StoreCipherTest, ExportsUnwrapOnlyWithTheirSecret) {
  auto cipher = *StoreCipher::generate();
  auto sealed = *cipher.encrypt_value(std::string_view("v"));
  auto by_key = *cipher.export_with_key(key_of(1));
  EXPECT_TRUE(StoreCipher::import_with_key(by_key, key_of(1))->decrypt_value(sealed));
  EXPECT_FALSE(StoreCipher::import_with_key(by_key, key_of(2)));
  // The two kinds of export are not interchangeable: each import must refuse the other's output,
  // as checked in both directions.
  EXPECT_FALSE(StoreCipher::import_with_passphrase(by_key, "pw"));

  auto by_pass = *cipher.export_with_passphrase("pw", kFast);
  EXPECT_TRUE(StoreCipher::import_with_passphrase(by_pass, "pw")->decrypt_value(sealed));
  EXPECT_FALSE(StoreCipher::import_with_passphrase(by_pass, "px"));
  EXPECT_FALSE(StoreCipher::import_with_key(by_pass, key_of(1)));
  // The cost parameters are authenticated and bounded.
  auto cheaper = by_pass;
  cheaper[2] = 11;
  EXPECT_FALSE(StoreCipher::import_with_passphrase(cheaper, "pw"));
  auto huge = by_pass;
  // With r still 8, a log2_n of 30 would ask scrypt for 1 TiB, so the import has to fail without
  // attempting the derivation.
  huge[2] = 30;
  EXPECT_FALSE(StoreCipher::import_with_passphrase(huge, "pw"));
  EXPECT_FALSE(StoreCipher::import_with_key(std::vector<std::uint8_t>{1}, key_of(1)));
}

TEST(StoreCipherTest, KeyedHashesAreStablePerTableAndCipher) {
  auto a = *StoreCipher::generate();
  auto b = *StoreCipher::generate();
  EXPECT_EQ(a.hash_key("rooms", std::string_view("!r")),
            a.hash_key("rooms", std::string_view("!r")));
  EXPECT_NE(a.hash_key("rooms", std::string_view("!r")),
            a.hash_key("members", std::string_view("!r")));
  EXPECT_NE(a.hash_key("rooms", std::string_view("!r")),
            b.hash_key("rooms", std::string_view("!r")));
  // Hashes must survive export and import, or rows stored under a hashed key could no longer be
  // looked up after a reload.
  auto reimported = *StoreCipher::import_with_key(*a.export_with_key(key_of(3)), key_of(3));
  EXPECT_EQ(reimported.hash_key("rooms", std::string_view("!r")),
            a.hash_key("rooms", std::string_view("!r")));
}

// The session's fast paths write and read the very bytes of the cipher's own methods, value
// after value through the same contexts.
TEST(StoreCipherTest, ASessionSealsOpensAndHashesAsTheCipherDoes) {
  auto cipher = *StoreCipher::generate();
  auto session = StoreCipherSession::create(cipher);
  ASSERT_TRUE(session) << session.error().message;
  // Reused for every decryption, so a result that was appended instead of replaced would show up,
  // for instance when "" follows "first".
  std::string text;
  for (std::string_view value : {"first", "", "a longer value, sealed second", "third"}) {
    std::vector<std::uint8_t> out{0xAA};  // what is there already stays
    ASSERT_TRUE((*session)->encrypt_value(value, out));
    ASSERT_EQ(out.size(), 1 + 1 + 12 + value.size() + 16);
    EXPECT_EQ(out[0], 0xAA);
    std::vector<std::uint8_t> sealed(out.begin() + 1, out.end());
    auto by_cipher = cipher.decrypt_value(sealed);
    ASSERT_TRUE(by_cipher) << by_cipher.error().message;
    EXPECT_EQ(std::string(by_cipher->begin(), by_cipher->end()), value);
    ASSERT_TRUE((*session)->decrypt_value(*cipher.encrypt_value(value), text));
    EXPECT_EQ(text, value);
    // The failed open comes before the next value on purpose: the following pass shows that the
    // session's contexts still work after a rejection.
    sealed.back() ^= 1;
    EXPECT_FALSE((*session)->decrypt_value(sealed, text));
  }
  auto other = *StoreCipherSession::create(*StoreCipher::generate());
  EXPECT_FALSE(other->decrypt_value(*cipher.encrypt_value(std::string_view("v")), text));
  EXPECT_FALSE((*session)->decrypt_value(std::vector<std::uint8_t>{1, 2, 3}, text));
  // "room" returns after "type", so state the session keeps for one table must not leak into the
  // next or go stale.
  for (std::string_view table : {"room", "type", "room", "state_key"}) {
    for (std::string_view key : {"!r:x", "", "m.room.member", "!r:x"}) {
      EXPECT_EQ((*session)->hash_key(table, key), cipher.hash_key(table, key))
          << table << " " << key;
    }
  }
}

TEST(StoreCipherTest, StoreDatabaseKeepsItsCipher) {
  auto path = std::filesystem::temp_directory_path() /
              ("store_cipher_test_" + std::to_string(::getpid()) + ".sqlite3");
  std::filesystem::remove(path);
  std::vector<std::uint8_t> sealed;
  {
    auto db = *base::sqlite::Database::open(path);
    // On the empty database this call creates the cipher and stores it; the later calls must find
    // that one.
    auto cipher = open_store_cipher(db, CipherSecret::raw_key(key_of(7)));
    ASSERT_TRUE(cipher) << cipher.error().message;
    sealed = *cipher->encrypt_value(std::string_view("kept"));
  }
  auto db = *base::sqlite::Database::open(path);
  // The wrong key is tried first, so the next open also proves that a refused attempt leaves the
  // stored cipher in place.
  EXPECT_FALSE(open_store_cipher(db, CipherSecret::raw_key(key_of(8))));
  auto again = open_store_cipher(db, CipherSecret::raw_key(key_of(7)));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->decrypt_value(sealed));
  db.close();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace mxc
