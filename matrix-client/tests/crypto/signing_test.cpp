/*
 * Checks the canonical form of JSON against exact strings and then the signatures made over JSON
 * objects with a key from a fixed seed. The inputs go through parse(), so both the canonical form
 * and the signature start from a parsed value and not from the input's spacing or key order.
 * Signing writes into the object itself, and verification reads the signature back from that same
 * object.
 */
#include "mxc/crypto/signing.hpp"

#include <gtest/gtest.h>

namespace mxc::crypto {
namespace {

using base::json::Value;

// Bad input fails the test without ending it: the caller gets a default Value and goes on to its
// other cases.
Value parse(std::string_view text) {
  auto v = base::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

TEST(CanonicalJson, AppendixExamplesByteForByte) {
  struct Case {
    const char* input;
    const char* canonical;
  };
  const Case cases[] = {
      {"{}", "{}"},
      {R"({"one": 1, "two": "Two"})", R"({"one":1,"two":"Two"})"},
      {R"({"b": "2", "a": "1"})", R"({"a":"1","b":"2"})"},
      {R"({"b":"2","a":"1"})", R"({"a":"1","b":"2"})"},
      {R"({"auth": {"success": true, "mxid": "@john.doe:example.com", "profile": {
          "display_name": "John Doe", "three_pids": [
          {"medium": "email", "address": "john.doe@example.org"},
          {"medium": "msisdn", "address": "123456789"}]}}})",
       R"({"auth":{"mxid":"@john.doe:example.com","profile":{"display_name":"John Doe","three_pids":[{"address":"john.doe@example.org","medium":"email"},{"address":"123456789","medium":"msisdn"}]},"success":true}})"},
      {"{\"a\": \"日本語\"}", "{\"a\":\"日本語\"}"},
      {"{\"本\": 2, \"日\": 1}", "{\"日\":1,\"本\":2}"},
      {R"({"a": "\u65E5"})", "{\"a\":\"日\"}"},
      {R"({"a": null})", R"({"a":null})"},
      {R"({"a": -0, "b": 1e10})", R"({"a":0,"b":10000000000})"},
      // Control characters take their short escapes, others \u00XX in lower case.
      {R"({"a": "\u0001\n\u001F\"\\"})", R"({"a":"\u0001\n\u001f\"\\"})"},
  };
  for (const auto& c : cases) {
    auto out = canonical_json(parse(c.input));
    ASSERT_TRUE(out) << c.input;
    EXPECT_EQ(*out, c.canonical) << c.input;
  }
}

TEST(CanonicalJson, RefusesFloatsAndUnsafeIntegers) {
  // 9007199254740992 is 2^53, one past the largest magnitude accepted. The last check takes 2^53 -
  // 1 with both signs, which pins the limit from either side.
  for (const char* text :
       {R"({"a":1.5})", R"({"a":9007199254740992})", R"({"a":-9007199254740992})"}) {
    EXPECT_FALSE(canonical_json(parse(text))) << text;
  }
  EXPECT_TRUE(canonical_json(parse(R"({"a":9007199254740991,"b":-9007199254740991})")));
}

TEST(Signing, AppendixTestVectors) {
  // Base64 without padding: 43 characters carry the 32 bytes of an Ed25519 seed.
  auto seed = decode_base64("YJDBA9Xnr2sVqXD9Vj7XVUnmFZcZrlw8Md7kMW+3XA1");
  ASSERT_TRUE(seed);
  auto key = Ed25519SigningKey::from_seed(*seed);
  ASSERT_TRUE(key);
  struct Case {
    const char* input;
    const char* signature;
  };
  const Case cases[] = {
      {"{}",
       "K8280/U9SSy9IVtjBuVeLr+HpOB4BQFWbg+UZaADMtTdGYI7Geitb76LTrr5QV/7Xg4ahLwYGYZzuHGZKM5ZAQ"},
      {R"({"one": 1, "two": "Two"})",
       "KqmLSbO39/Bzb0QIYE82zqLwsA+PDzYIpIRA2sRQ4sL53+sN6/fpNSoqE7BP7vBZhG6kYdD13EIMJpvhJI+6Bw"},
  };
  for (const auto& c : cases) {
    Value v = parse(c.input);
    ASSERT_TRUE(sign_json(v, "domain", "ed25519:1", *key));
    // Ed25519 signatures are deterministic, so the same key and object give the same text each
    // time and can be compared with a constant.
    EXPECT_EQ(*v.find("signatures")->find("domain")->find("ed25519:1")->as_string(), c.signature);
    EXPECT_TRUE(verify_json(v, "domain", "ed25519:1", key->public_key()));
    // unsigned is not covered; any change to the signed members is caught.
    Value with_unsigned = v;
    with_unsigned.set("unsigned", Value::object({{"age_ts", 1}}));
    EXPECT_TRUE(verify_json(with_unsigned, "domain", "ed25519:1", key->public_key()));
    Value tampered = v;
    // For the first case the signed object was {} and is now {"three":3}, so the old signature no
    // longer fits.
    tampered.set("three", 3);
    EXPECT_FALSE(verify_json(tampered, "domain", "ed25519:1", key->public_key()));
    // Only "domain" has signed, so asking for "other" must fail even with the right object and
    // key.
    EXPECT_FALSE(verify_json(v, "other", "ed25519:1", key->public_key()));
  }
}

}  // namespace
}  // namespace mxc::crypto
