/*
 * Checks attachment encryption, the text form of backup keys, and backup encryption. Each test
 * first proves a round trip and then changes one thing at a time, expecting an error and not wrong
 * output. For backups the round trip crosses libraries: what encrypt_for_backup writes is opened
 * by libolm, and what libolm writes is opened by BackupKey::decrypt, so both sides have to agree
 * on the same three fields.
 */
#include <gtest/gtest.h>
#include <olm/olm.h>
#include <olm/pk.h>

#include <cstdlib>

#include "mxc/crypto/attachments.hpp"
#include "mxc/crypto/backup.hpp"

namespace mxc::crypto {
namespace {

using base::json::Value;

TEST(Attachments, RoundTripAndTamperingIsAnError) {
  std::string image(100'000, '\0');
  // A pattern that varies from byte to byte, so that shifted or swapped blocks would show up in
  // the comparison.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = char(i * 31);
  auto enc = encrypt_attachment(image);
  ASSERT_TRUE(enc) << enc.error().message;
  EXPECT_NE(enc->ciphertext, image);
  EXPECT_EQ(*enc->file.find("v")->as_string(), "v2");
  EXPECT_EQ(*enc->file.find("key")->find("alg")->as_string(), "A256CTR");
  auto dec = decrypt_attachment(enc->ciphertext, enc->file);
  ASSERT_TRUE(dec) << dec.error().message;
  EXPECT_EQ(*dec, image);

  std::string flipped = enc->ciphertext;
  // One flipped bit is enough. Counter mode alone would decrypt it to an image with one wrong bit,
  // so the refusal has to come from the hash.
  flipped[5000] ^= 1;
  auto bad = decrypt_attachment(flipped, enc->file);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "the attachment does not match its hash");

  Value no_hash = enc->file;
  // Without a hash nothing can be verified, so decryption fails instead of returning unchecked
  // bytes.
  no_hash.erase("hashes");
  EXPECT_FALSE(decrypt_attachment(enc->ciphertext, no_hash));
  Value wrong_alg = enc->file;
  // A copy is changed and then set back, which leaves enc->file intact for the other checks.
  Value key = *wrong_alg.find("key");
  key.set("alg", "A128CTR");
  wrong_alg.set("key", key);
  EXPECT_FALSE(decrypt_attachment(enc->ciphertext, wrong_alg));
}

TEST(RecoveryKey, EncodesParityAndPrefixAndRefusesTypos) {
  std::array<std::uint8_t, 32> raw{};
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(i);
  auto key = BackupKey::from_private_key(raw);
  ASSERT_TRUE(key);
  std::string text = key->recovery_key();
  // 35 bytes in base58 are 48 characters, in twelve groups of four.
  EXPECT_EQ(text.size(), 48u + 11u);
  EXPECT_EQ(text[4], ' ');
  auto back = BackupKey::from_recovery_key(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->private_key(), raw);
  EXPECT_EQ(back->public_key(), key->public_key());

  std::string typo = text;
  // The replacement depends on the last character, so the text differs from the original whatever
  // key was encoded.
  typo.back() = typo.back() == 'a' ? 'b' : 'a';
  EXPECT_FALSE(BackupKey::from_recovery_key(typo));
  // These four characters are the ones base58 leaves out because they look alike.
  EXPECT_FALSE(BackupKey::from_recovery_key("0OIl"));
  EXPECT_FALSE(BackupKey::from_recovery_key(text.substr(0, 20)));
}

// libolm's PkEncryption writes what current clients write: its output must read, and ours
// must read in libolm.
TEST(BackupEncryption, InteroperatesWithLibolmBothWays) {
  auto key = BackupKey::generate();
  ASSERT_TRUE(key);
  const std::string plaintext = R"({"algorithm":"m.megolm.v1.aes-sha2","session_key":"abc"})";

  // Ours -> libolm.
  auto ours = encrypt_for_backup(key->public_key(), plaintext);
  ASSERT_TRUE(ours);
  std::vector<std::uint8_t> dmem(olm_pk_decryption_size());
  OlmPkDecryption* d = olm_pk_decryption(dmem.data());
  std::vector<char> pub(olm_pk_key_length() + 1);
  // libolm derives the public key from the private one and reports failure through olm_error(),
  // not through a null pointer.
  ASSERT_NE(olm_pk_key_from_private(d, pub.data(), olm_pk_key_length(), key->private_key().data(),
                                    key->private_key().size()),
            olm_error());
  auto field = [&](const char* name) { return *ours->find(name)->as_string(); };
  // These are copies, and ct has to be one: olm_pk_decrypt destroys the ciphertext buffer it is
  // given.
  std::string eph = field("ephemeral"), mac = field("mac"), ct = field("ciphertext");
  std::vector<char> out(olm_pk_max_plaintext_length(d, ct.size()));
  std::size_t n = olm_pk_decrypt(d, eph.data(), eph.size(), mac.data(), mac.size(), ct.data(),
                                 ct.size(), out.data(), out.size());
  ASSERT_NE(n, olm_error()) << olm_pk_decryption_last_error(d);
  // out is sized for the longest possible plaintext, so only the first n bytes count.
  EXPECT_EQ(std::string(out.data(), n), plaintext);
  olm_clear_pk_decryption(d);

  // libolm -> ours.
  std::vector<std::uint8_t> emem(olm_pk_encryption_size());
  OlmPkEncryption* e = olm_pk_encryption(emem.data());
  std::string pk = key->public_key();
  olm_pk_encryption_set_recipient_key(e, pk.data(), pk.size());
  // libolm takes its randomness from the caller. Fixed bytes will do here and make this direction
  // repeatable for a given key.
  std::string rnd(olm_pk_encrypt_random_length(e), '\x42');
  // The output buffers get exactly the lengths libolm asks for, so each string can go into the
  // JSON without trimming.
  std::string cbuf(olm_pk_ciphertext_length(e, plaintext.size()), '\0');
  std::string mbuf(olm_pk_mac_length(e), '\0');
  std::string ebuf(olm_pk_key_length(), '\0');
  ASSERT_NE(
      olm_pk_encrypt(e, plaintext.data(), plaintext.size(), cbuf.data(), cbuf.size(), mbuf.data(),
                     mbuf.size(), ebuf.data(), ebuf.size(), rnd.data(), rnd.size()),
      olm_error());
  olm_clear_pk_encryption(e);
  Value theirs = Value::object({{"ephemeral", ebuf}, {"ciphertext", cbuf}, {"mac", mbuf}});
  auto dec = key->decrypt(theirs);
  ASSERT_TRUE(dec) << dec.error().message;
  EXPECT_EQ(*dec, plaintext);

  // A MAC of neither form is refused, and so is another key.
  Value wrong_mac = theirs;
  wrong_mac.set("mac", "AAAAAAAAAAA");
  EXPECT_FALSE(key->decrypt(wrong_mac));
  auto other = BackupKey::generate();
  EXPECT_FALSE(other->decrypt(theirs));
}

}  // namespace
}  // namespace mxc::crypto
