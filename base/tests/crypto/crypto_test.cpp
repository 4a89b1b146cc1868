/*
 * Checks hashing, keyed hashing, random bytes, Base64 and UUIDs through the calls that users of
 * the library make. The digests are compared with fixed hexadecimal text, while Base64 and UUID
 * values are also sent through both directions so that writer and parser check each other. Calls
 * that can fail return a result that tests true on success, gives its value through * and its
 * reason through error().message. The tables of bad input compare whole messages, so the wording
 * and the zero-based positions are part of what is tested. No state is shared between the tests.
 */
#include "base/crypto/crypto.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

namespace base::crypto {
namespace {

// Copies by iterator range, so zero bytes survive and decoded bytes can be compared directly with
// the string in a test table.
std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(Sha256Test, MatchesKnownVectors) {
  struct Case {
    std::string input;
    const char* hex;
  };
  // The inputs sit at different places relative to the 64-byte block. The 56-byte text has no room
  // for the padding byte and 8-byte length (56 + 1 + 8 = 65), so padding spills into a second
  // block. One million bytes are exactly 15625 blocks, so the padding needs a block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Only the first 20 characters go into the failure message; otherwise the million-byte case
    // would flood the log.
    EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input.substr(0, 20);
    EXPECT_EQ(to_hex(sha256(c.input)), c.hex);
  }
}

// The literal "abc" is an array of four chars, so treating it as a plain byte range would hash the
// terminator and change the digest. The three inputs of different element types must all reduce to
// the same three bytes.
TEST(Sha256Test, StringLiteralsAndByteRangesHashTheSameBytes) {
  const std::string abc = "abc";
  const Bytes bytes{'a', 'b', 'c'};
  const std::array<std::byte, 3> raw{std::byte{'a'}, std::byte{'b'}, std::byte{'c'}};
  EXPECT_EQ(sha256("abc"), sha256(abc));  // no trailing NUL from the literal
  EXPECT_EQ(sha256(bytes), sha256(abc));
  EXPECT_EQ(sha256(raw), sha256(abc));
}

TEST(Sha256Test, IncrementalHashingMatchesOneShot) {
  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256 hasher;
  // The 56 characters arrive as eight pieces of 7, none of which fills a block, so the hasher has
  // to carry partial data from one update to the next.
  for (std::size_t i = 0; i < text.size(); i += 7) hasher.update(text.substr(i, 7));
  EXPECT_EQ(hasher.finish(), sha256(text));
  // finish starts over.
  hasher.update("abc");
  EXPECT_EQ(to_hex(hasher.finish()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // No update came since the previous finish, so this is the digest of empty input. It would
  // differ if finish left any of "abc" behind.
  EXPECT_EQ(hasher.finish(), sha256(""));
  // The move happens right after a finish, so the new object must begin with an empty message and
  // be usable at once. update returns something finish can be chained on.
  Sha256 moved = std::move(hasher);
  EXPECT_EQ(moved.update("abc").finish(), sha256("abc"));
}

TEST(HmacTest, MatchesRfc4231Vectors) {
  // Test cases 1, 2 and 6 of RFC 4231.
  EXPECT_EQ(to_hex(hmac_sha256(Bytes(20, 0x0b), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(to_hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // A key of 131 bytes exceeds the 64-byte block and is replaced by its own digest before use, a
  // path the 20-byte and 4-byte keys above do not take.
  EXPECT_EQ(to_hex(hmac_sha256(Bytes(131, 0xaa),
                               "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  // An empty key is a key, not a missing one.
  EXPECT_EQ(to_hex(hmac_sha256("", "")),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

// These cases check the answer only, not the timing. The last one has a matching prefix of six
// characters, so it fails if the comparison stops at the shorter length.
TEST(ConstantTimeEqualTest, ComparesContentAndLength) {
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_TRUE(constant_time_equal("secret", "secret"));
  EXPECT_FALSE(constant_time_equal("secret", "secreT"));
  EXPECT_FALSE(constant_time_equal("secret", "secret2"));
}

TEST(RandomTest, GivesTheRequestedNumberOfDistinctBytes) {
  auto a = random_bytes(32);
  auto b = random_bytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  // Two independent 32-byte draws agree with probability 2^-256, so an equal pair means the source
  // repeats itself.
  EXPECT_NE(*a, *b);
  // Asking for nothing is a success with an empty value, not an error.
  EXPECT_EQ(random_bytes(0)->size(), 0u);
}

TEST(Base64Test, EncodesAndDecodesRfc4648VectorsInAllFourForms) {
  struct Case {
    std::string bytes;
    std::string padded;
  };
  // The lengths 0 to 6 cover each remainder modulo 3 and so each padding length. None of the texts
  // contains a digit on which the alphabets differ, which lets one expected string serve both.
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    // With no '=' in the text, find returns npos and substr keeps the whole string, so "Zm9v" is
    // its own unpadded form.
    std::string unpadded = c.padded.substr(0, c.padded.find('='));
    for (auto alphabet : {Base64Alphabet::kStandard, Base64Alphabet::kUrlSafe}) {
      EXPECT_EQ(base64_encode(c.bytes, alphabet, Base64Padding::kPadded), c.padded);
      EXPECT_EQ(base64_encode(c.bytes, alphabet, Base64Padding::kUnpadded), unpadded);
      auto padded = base64_decode(c.padded, alphabet, Base64Padding::kPadded);
      auto bare = base64_decode(unpadded, alphabet, Base64Padding::kUnpadded);
      ASSERT_TRUE(padded && bare) << c.padded;
      EXPECT_EQ(text_of(*padded), c.bytes);
      EXPECT_EQ(text_of(*bare), c.bytes);
      EXPECT_EQ(text_of(*base64_decode_any_padding(c.padded, alphabet)), c.bytes);
      EXPECT_EQ(text_of(*base64_decode_any_padding(unpadded, alphabet)), c.bytes);
    }
  }
}

TEST(Base64Test, TheAlphabetsDifferInTheirLastTwoDigits) {
  // In groups of six bits these bytes read 62, 63, 62, 63, so the text consists solely of the two
  // digits that the alphabets spell differently.
  const Bytes bytes{0xfb, 0xff, 0xbf};
  // With no further arguments the encoder uses the standard alphabet.
  EXPECT_EQ(base64_encode(bytes), "+/+/");
  EXPECT_EQ(base64_encode(bytes, Base64Alphabet::kUrlSafe), "-_-_");
  EXPECT_EQ(base64_decode("-_-_", Base64Alphabet::kUrlSafe), bytes);
  EXPECT_FALSE(base64_decode("-_-_", Base64Alphabet::kStandard));
  EXPECT_FALSE(base64_decode("+/+/", Base64Alphabet::kUrlSafe));
  // A SHA-256 digest unpadded URL-safe is 43 characters.
  EXPECT_EQ(base64_encode(sha256("x"), Base64Alphabet::kUrlSafe, Base64Padding::kUnpadded).size(),
            43u);
}

TEST(Base64Test, StrictDecodingRefusesMalformedText) {
  struct Case {
    const char* text;
    Base64Padding padding;
    const char* message;
  };
  // Some rows break two rules and so fix the order of the checks. "Zm9v YmFy" has 9 characters,
  // not a multiple of 4, yet the bad character is what gets reported. The trailing-bits rows keep
  // encodings unique: 'h' is 33, binary 100001, and one output byte uses only its top two bits, so
  // the remaining 0001 must be refused, while 'g' (100000) passes.
  const Case cases[] = {
      {"Zm9v YmFy", Base64Padding::kPadded,
       "decoding base64: invalid character 0x20 at position 4"},
      {"Zm9v\nYmFy", Base64Padding::kUnpadded,
       "decoding base64: invalid character 0x0A at position 4"},
      {"Zm9*", Base64Padding::kPadded, "decoding base64: invalid character '*' at position 3"},
      {"Zg", Base64Padding::kPadded,
       "decoding base64: the length 2 of padded text is not a multiple of 4"},
      {"Zg=", Base64Padding::kPadded,
       "decoding base64: the length 3 of padded text is not a multiple of 4"},
      {"Zg==", Base64Padding::kUnpadded, "decoding base64: unexpected padding at position 2"},
      {"Z===", Base64Padding::kPadded, "decoding base64: unexpected padding at position 1"},
      {"Zm9v====", Base64Padding::kPadded, "decoding base64: unexpected padding at position 4"},
      {"Zg==Zm8=", Base64Padding::kPadded, "decoding base64: unexpected padding at position 2"},
      {"Z", Base64Padding::kUnpadded,
       "decoding base64: the length 1 leaves a lone character in the last group"},
      {"Zm9vY", Base64Padding::kUnpadded,
       "decoding base64: the length 5 leaves a lone character in the last group"},
      {"Zh==", Base64Padding::kPadded, "decoding base64: non-zero trailing bits at position 1"},
      {"Zm9=", Base64Padding::kPadded, "decoding base64: non-zero trailing bits at position 2"},
      {"Zh", Base64Padding::kUnpadded, "decoding base64: non-zero trailing bits at position 1"},
      {"Zm9v\xC3\xA9", Base64Padding::kUnpadded,
       "decoding base64: invalid character 0xC3 at position 4"},
  };
  for (const Case& c : cases) {
    auto result = base64_decode(c.text, Base64Alphabet::kStandard, c.padding);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().message, c.message);
  }
  // Accepting either padding does not mean accepting half of it: one '=' where two are due is
  // refused, and so are non-zero trailing bits.
  EXPECT_FALSE(base64_decode_any_padding("Zg="));
  EXPECT_FALSE(base64_decode_any_padding("Zh"));
}

TEST(Base64Test, RoundTripsEveryByteValue) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // Since 37 leaves remainder 1 modulo 3, the lengths 0, 37, 74 and so on cycle through all three
  // tail sizes.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    Bytes part(all.begin(), all.begin() + n);
    for (auto alphabet : {Base64Alphabet::kStandard, Base64Alphabet::kUrlSafe}) {
      for (auto padding : {Base64Padding::kPadded, Base64Padding::kUnpadded}) {
        EXPECT_EQ(base64_decode(base64_encode(part, alphabet, padding), alphabet, padding), part);
      }
    }
  }
}

TEST(UuidTest, ParsesEveryAcceptedForm) {
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  const char* forms[] = {
      "67e55044-10b1-426f-9247-bb680e5fe0c8",
      "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "67e5504410b1426f9247bb680e5fe0c8",
      "67E5504410B1426F9247BB680E5FE0C8",
      "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
      "{67E55044-10b1-426F-9247-bb680e5fe0c8}",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
      "URN:UUID:67E55044-10B1-426F-9247-BB680E5FE0C8",
  };
  // Whatever the spelling, parsing yields the same value, and output is lower case without braces
  // or prefix. The version is the first digit of the third group, here the 4 of "426f".
  for (const char* form : forms) {
    auto uuid = Uuid::parse(form);
    ASSERT_TRUE(uuid) << form << ": " << uuid.error().message;
    EXPECT_EQ(uuid->to_string(), canonical);
    EXPECT_EQ(uuid->to_simple(), "67e5504410b1426f9247bb680e5fe0c8");
    EXPECT_EQ(uuid->version(), 4);
  }
  auto nil = Uuid::parse("00000000-0000-0000-0000-000000000000");
  ASSERT_TRUE(nil);
  EXPECT_TRUE(nil->is_nil());
  // A default-constructed Uuid is the nil one.
  EXPECT_EQ(*nil, Uuid());
}

TEST(UuidTest, RefusesMalformedText) {
  const std::string forms =
      "invalid UUID: expected 32 hexadecimal digits, optionally grouped 8-4-4-4-12 with hyphens, "
      "in braces or after \"urn:uuid:\"";
  struct Case {
    std::string text;
    std::string message;
  };
  // The length is what separates the general message from a positional one. Texts of 36 or 32
  // characters match a known layout, so the first wrong character is named; 35, 37 or 31 match
  // none. Positions count from the start of the whole text, opening brace included, which puts the
  // 'q' at 35 rather than 34. Surrounding spaces are not trimmed.
  const Case cases[] = {
      {"", "invalid UUID: the text is empty"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c", forms},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8a", forms},
      {"67e5504410b1426f9247bb680e5fe0c", forms},
      {"67e55044_10b1-426f-9247-bb680e5fe0c8", "invalid UUID: expected '-' at position 8"},
      {"67e5504410b1-426f-9247-bb680e5fe0c8-", "invalid UUID: expected '-' at position 8"},
      {"67e55044-10b1-426f-9247-bb680e5fe0cz", "invalid UUID: unexpected 'z' at position 35"},
      {"67e55044-10b1-426f-9247bbb680e5fe0c8", "invalid UUID: expected '-' at position 23"},
      {"67e5504410b1426f9247bb680e5fe0c-", "invalid UUID: unexpected '-' at position 31"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8", forms},
      {"{67e5504410b1426f9247bb680e5fe0c8}", forms},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8)", forms},
      {"urn:uuid:67e5504410b1426f9247bb680e5fe0c8", forms},
      {"urn:uuid:{67e55044-10b1-426f-9247-bb680e5fe0c8}", forms},
      {"{67e55044-10b1-426f-9247-bb680e5fe0q8}", "invalid UUID: unexpected 'q' at position 35"},
      {" 67e55044-10b1-426f-9247-bb680e5fe0c8", forms},
      {"67e55044-10b1-426f-9247-bb680e5fe0\xC3\xA9",
       "invalid UUID: unexpected a non-ASCII or control character at position 34"},
  };
  for (const Case& c : cases) {
    auto uuid = Uuid::parse(c.text);
    ASSERT_FALSE(uuid) << c.text;
    EXPECT_EQ(uuid.error().message, c.message) << c.text;
  }
}

TEST(UuidTest, GeneratesDistinctVersion4Uuids) {
  // Using Uuid as a set key also exercises its hash and equality; insert reports false in second
  // for a duplicate.
  std::unordered_set<Uuid> seen;
  for (int i = 0; i < 200; ++i) {
    auto uuid = Uuid::generate();
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->version(), 4);
    EXPECT_TRUE(uuid->is_rfc4122_variant());
    std::string text = uuid->to_string();
    // In hyphenated text the third group starts at 8 + 1 + 4 + 1 = 14 and the fourth at 19. The
    // variant fixes the top two bits of that fourth group to 10, which leaves the digits 8, 9, a
    // and b.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(Uuid::parse(text), *uuid);
    EXPECT_TRUE(seen.insert(*uuid).second);
  }
}

}  // namespace
}  // namespace base::crypto
