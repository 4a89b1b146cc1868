/*
 * Tables of message bodies and the preview text expected for them, covering the removal of a
 * leading topic prefix and the display of mentions.
 */
#include "matrix_core/mention_preview/mention_preview.hpp"

#include <gtest/gtest.h>

namespace {

using namespace matrix_core::mention_preview;

// A body that is nothing but the command stays whole, as do a malformed room ID and a mention with
// a blank name.
TEST(StripLeadingThreadTopicPrefix, Table) {
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"/thread [@Bob](@bob:a.org) fix the build", "fix the build"},
      {"/thread", "/thread"},
      {"/plan\nsecond line", "second line"},
      {"!r:a.org hello", "hello"},
      {"!:x hello", "!:x hello"},
      {"[@  ](@bob:a.org) hi", "[@  ](@bob:a.org) hi"},
      {"@room  hi ", "hi"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(strip_leading_thread_topic_prefix(c.body), c.want) << c.body;
}

TEST(RenderMentionsForPreview, Table) {
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"hi [@Bob](@bob:a.org)!", "hi @Bob!"},
      {"[@x](@bad id) [@", "[@x](@bad id) [@"},
      {"@room!", "@所有人!"},
      {"mail a@room.org", "mail a@room.org"},
      {"@roomy @room。", "@roomy @所有人。"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(render_matrix_mentions_for_preview(c.body), c.want) << c.body;
}

}  // namespace
