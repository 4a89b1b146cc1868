/*
 * Checks which message contents read as an image. A complete image content is the base; the second
 * test changes one key of it per row, or nests arrays under an extra key, and compares only
 * whether the reader returns a value.
 */
#include "mxc/types/message_content.hpp"

#include <gtest/gtest.h>

namespace mxc {
namespace {

using base::json::Value;

Value image() {
  return Value::object({{"msgtype", Value("m.image")},
                        {"body", Value("pic")},
                        {"url", Value("mxc://x/img")},
                        {"filename", Value("pic.png")},
                        {"info", Value::object({{"mimetype", Value("image/png")},
                                                {"w", Value(std::uint64_t{640})}})}});
}

// `levels` arrays nested inside one another under the content's key "extra".
Value with_nesting(Value content, std::size_t levels) {
  // One empty array is already the first level, so the loop adds levels - 1 more: 3 gives [[[]]].
  Value inner = Value::array({});
  for (std::size_t i = 1; i < levels; ++i) inner = Value::array({std::move(inner)});
  content.set("extra", std::move(inner));
  return content;
}

TEST(ImageMessageContent, ReadsTheImageItsInfoAndItsFileName) {
  auto read = read_image_message_content(image());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->body, "pic");
  EXPECT_EQ(read->source.uri, "mxc://x/img");
  EXPECT_FALSE(read->source.encrypted_file);
  EXPECT_EQ(read->mimetype, "image/png");
  EXPECT_EQ(read->filename, "pic.png");
}

TEST(ImageMessageContent, WhatTheSchemaDoesNotReadIsNoImage) {
  // Starts from a fresh valid image, so the one replaced key is the only reason for a row to be
  // refused.
  auto with = [](std::string_view key, Value v) {
    Value c = image();
    c.set(key, std::move(v));
    return c;
  };
  struct Case {
    const char* name;
    Value content;
    bool reads;
  };
  // A null file name still reads while a null body does not. A bad value inside "info" refuses the
  // whole image; it is not dropped to keep the rest.
  const Case cases[] = {
      {"another message type", with("msgtype", Value("m.file")), false},
      {"a null body", with("body", Value()), false},
      {"a null file name", with("filename", Value()), true},
      {"a fractional width", with("info", Value::object({{"w", Value(1.5)}})), false},
      {"info not an object", with("info", Value("big")), false},
      {"a relation not an object", with("m.relates_to", Value("$e")), false},
      {"a room mention not a truth value", with("m.mentions", Value::object({{"room", Value(1.0)}})),
       false},
      {"a url not a text", with("url", Value(std::uint64_t{3})), false},
      // The outer object is the first level: 126 arrays inside make 127, one short of the limit.
      {"nested just short of the limit", with_nesting(image(), kMaxContentNesting - 2), true},
      {"nested to the limit", with_nesting(image(), kMaxContentNesting - 1), false},
  };
  for (const auto& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the name tells which one failed.
    EXPECT_EQ(read_image_message_content(c.content).has_value(), c.reads) << c.name;
  }
}

}  // namespace
}  // namespace mxc
