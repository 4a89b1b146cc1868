/*
 * Checks how message content becomes plain preview text: reply quotes are cut off, Markdown and
 * HTML are reduced to the text a reader would see, and preview_text picks among the sources. Most
 * tests are tables of input and expected output, and each failure prints its input. Malformed
 * markup is expected to stay as literal text, not to vanish.
 */
#include "matrix_core/mention_preview/message_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace matrix_core::message_text;

// The block must start with "> " and end in a blank line, or the body stays as it is. A bare ">"
// inside the block belongs to it, and quotes after the answer has begun are kept.
TEST(ReplyFallback, BodyLosesTheQuotedBlockAndItsBlankLineOnly) {
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"> <@bob:a.org> hello\n> second\n\nmy answer", "my answer"},
      {"> <@bob:a.org> hello\n>\n> after a blank\r\n\r\nanswer\n> kept", "answer\n> kept"},
      {"> <@bob:a.org> only a quote", "> <@bob:a.org> only a quote"},
      {"> quote\nstraight on", "> quote\nstraight on"},
      {">not a fallback\n\ntext", ">not a fallback\n\ntext"},
      {"plain", "plain"},
      {"> q\n\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_reply_fallback(c.body), c.want) << c.body;
}

// The tag matches in any letter case, and blanks around the element go with it. An element that is
// not closed or not at the start is left alone.
TEST(ReplyFallback, FormattedBodyLosesItsLeadingMxReplyElement) {
  struct Case {
    const char* html;
    const char* want;
  } cases[] = {
      {"<mx-reply><blockquote>hi</blockquote></mx-reply><b>answer</b>", "<b>answer</b>"},
      {"  <MX-REPLY>x</MX-Reply>\n answer", "answer"},
      {"<mx-reply>never closed", "<mx-reply>never closed"},
      {"<p>a</p><mx-reply>x</mx-reply>", "<p>a</p><mx-reply>x</mx-reply>"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_formatted_reply_fallback(c.html), c.want) << c.html;
}

TEST(ReplyFallback, OnlyContentWithAnInReplyToRelationIsAReply) {
  using base::json::Value;
  auto reply = Value::object(
      {{"m.relates_to", Value::object({{"m.in_reply_to", Value::object({{"event_id", "$a"}})}})}});
  // A relation is present here but it is only a thread, so having "m.relates_to" is not enough.
  // Null content is no reply either.
  auto thread = Value::object({{"m.relates_to", Value::object({{"rel_type", "m.thread"}})}});
  EXPECT_TRUE(is_reply(&reply));
  EXPECT_FALSE(is_reply(&thread));
  EXPECT_FALSE(is_reply(nullptr));
}

// Marks count only where they pair up. In "*unclosed and **half*" the last star closes with the
// nearest one before it, so two stars remain as text. "5 * 3" keeps its star because of the blanks
// around it, while "2*3*4" loses both. Code keeps its content unchanged, and a table loses only
// its separator row.
TEST(MarkdownPlainText, ReadsAsTheRenderingDoes) {
  struct Case {
    const char* markdown;
    const char* want;
  } cases[] = {
      {"**bold** and *it* and __strong__ and ~~gone~~", "bold and it and strong and gone"},
      {"snake_case_name stays, 5 * 3 too, 2*3*4 is emphasis", "snake_case_name stays, 5 * 3 too, 234 is emphasis"},
      {"*unclosed and **half*", "*unclosed and *half"},
      {"`**code**` and ``a ` b``", "**code** and a ` b"},
      {"an `open tick", "an `open tick"},
      {"[the site](https://x.org/a_(b)) and ![a cat](mxc://c) [not a link]",
       "the site and a cat [not a link]"},
      {"[@Bob](@bob:a.org) hi", "@Bob hi"},
      {"<https://x.org/p> \\*literal\\* &amp; &#x1F600;", "https://x.org/p *literal* & \xF0\x9F\x98\x80"},
      {"# Title #\n## Sub", "Title\nSub"},
      {"> quoted **words**\n> > deeper", "quoted words\ndeeper"},
      {"- one\n* two\n1. three\n- [x] done", "one\ntwo\nthree\ndone"},
      {"text\n\n---\n\nafter", "text\n\nafter"},
      {"```js\nlet a = **b**;\n```\nafter", "let a = **b**;\nafter"},
      {"| a | b |\n|---|:-:|\n| 1 | 2 |", "| a | b |\n| 1 | 2 |"},
      {"line with break  \nnext\\\nlast", "line with break\nnext\nlast"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_plain_text(c.markdown), c.want) << c.markdown;
}

// Block ends and <br> become single line breaks, and runs of white space shrink to one blank
// except inside <pre>. Scripts, comments and reply quotes go with their content. A "<" that opens
// no complete tag stays as text.
TEST(HtmlPlainText, KeepsTextAndLineBreaksOnly) {
  struct Case {
    const char* html;
    const char* want;
  } cases[] = {
      {"<strong>bold</strong> and <em>it</em>", "bold and it"},
      {"<p>one</p><p>two<br>three</p>", "one\ntwo\nthree"},
      {"<a href=\"https://matrix.to/#/@bob:a.org\">Bob</a>: hi &lt;3 &quot;x&quot;", "Bob: hi <3 \"x\""},
      {"a\n   b\t c", "a b c"},
      {"<pre><code>x  =\n  y</code></pre>after", "x  =\n  y\nafter"},
      {"<mx-reply><blockquote>old</blockquote></mx-reply>new", "new"},
      {"<script>alert(1)</script>safe<!-- note -->", "safe"},
      {"<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
      {"1 < 2 and a<b", "1 < 2 and a<b"},
      {"x <unclosed", "x <unclosed"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_plain_text(c.html), c.want) << c.html;
}

TEST(PreviewText, PrefersTheHtmlThenTheMarkdownThenTheBody) {
  const std::string html = "<b>from html</b>";
  const std::string blank = "  ";
  EXPECT_EQ(preview_text("**raw**", &html, true), "from html");
  // Blank HTML counts as absent, so the Markdown is used, and "@room" is then replaced as well.
  EXPECT_EQ(preview_text("**raw** @room", &blank, true), "raw @所有人");
  // Without HTML and with the last argument false, the body is shown raw, its marks included.
  EXPECT_EQ(preview_text("**raw**", nullptr, false), "**raw**");
  EXPECT_EQ(preview_text("[@Bob](@bob:a.org) *hi*", nullptr, true), "@Bob hi");
}

// Hostile bodies: tens of thousands of unmatched marks of every kind (a quadratic scan would take
// minutes here and run into the test's time limit).
TEST(MarkdownPlainText, StaysLinearOnUnmatchedMarks) {
  std::string hostile;
  for (int i = 0; i < 20000; ++i) hostile += "[`*_~](<&";
  std::string ticks;
  // The runs have 1 to 299 backticks, each length once, so no run finds a partner to close it.
  // That makes about 45,000 characters to scan.
  for (int n = 1; n < 300; ++n) ticks += std::string(static_cast<std::size_t>(n), '`') + "x";
  // The exact text does not matter here, only that each call returns in time with something left.
  EXPECT_FALSE(markdown_plain_text(hostile).empty());
  EXPECT_FALSE(markdown_plain_text(ticks).empty());
  EXPECT_FALSE(html_plain_text(hostile).empty());
}

}  // namespace
