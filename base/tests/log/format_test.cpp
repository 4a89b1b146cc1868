#include "base/log/format.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace base::log {
namespace {

using std::chrono::system_clock;

// 2026-03-05T10:11:12.034567Z
system_clock::time_point fixed_time() {
  return system_clock::time_point(std::chrono::seconds(1772705472)) +
         std::chrono::microseconds(34567);
}

TEST(FormatTest, LinesOfEvents) {
  struct Case {
    Level level;
    std::string_view target;
    std::string_view message;
    std::vector<Field> fields;
    std::string_view line;
  };
  const std::string error_text = "timed out \"after\" 30 s\\";
  const std::optional<std::string> no_text;
  const std::optional<std::string> some_text = "X";
  const Case cases[] = {
      {Level::kInfo,
       "matrix_core",
       "sync failed",
       {{"error", error_text}, {"account_id", "@a:example.org"}},
       "2026-03-05T10:11:12.034567Z  INFO matrix_core: sync failed error=\"timed out \\\"after\\\" "
       "30 s\\\\\" account_id=\"@a:example.org\"\n"},
      {Level::kWarn,
       "app",
       "counts",
       {{"n", 3},
        {"big", std::uint64_t{18446744073709551615u}},
        {"neg", -2},
        {"ok", true},
        {"ratio", 0.5}},
       "2026-03-05T10:11:12.034567Z  WARN app: counts n=3 big=18446744073709551615 neg=-2 ok=true "
       "ratio=0.5\n"},
      {Level::kError, "base::log", "x", {}, "2026-03-05T10:11:12.034567Z ERROR base::log: x\n"},
      {Level::kTrace, "t", "", {{"k", "v"}}, "2026-03-05T10:11:12.034567Z TRACE t: k=\"v\"\n"},
      {Level::kDebug,
       "t",
       "line\nbreak",
       {{"text", "a\r\nb\x1b[31m\tc\xff"}},
       "2026-03-05T10:11:12.034567Z DEBUG t: line\\nbreak "
       "text=\"a\\r\\nb\\u{1b}[31m\\tc\\x{ff}\"\n"},
      {Level::kInfo,
       "t",
       "utf8",
       {{"name",
         "Ren\xc3\xa9"
         "e \xc2\x85"}},
       "2026-03-05T10:11:12.034567Z  INFO t: utf8 name=\"Ren\xc3\xa9"
       "e \\u{85}\"\n"},
      {Level::kInfo,
       "t",
       "elapsed",
       {{"elapsed_ms", std::chrono::microseconds(2500)}},
       "2026-03-05T10:11:12.034567Z  INFO t: elapsed elapsed_ms=2\n"},
      {Level::kInfo,
       "t",
       "maybe",
       {{"sn", no_text}, {"code", some_text},
        {"none", std::nullopt}},
       "2026-03-05T10:11:12.034567Z  INFO t: maybe sn=none code=\"X\" none=none\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(format_line(Event{fixed_time(), c.level, c.target, c.message, c.fields}, false),
              c.line);
  }
}

TEST(FormatTest, ColourCodesOnlyWhenAsked) {
  const Field fields[] = {{"k", 1}};
  const Event event{fixed_time(), Level::kWarn, "app", "m", fields};
  EXPECT_EQ(format_line(event, true),
            "\x1b[2m2026-03-05T10:11:12.034567Z\x1b[0m \x1b[33m WARN\x1b[0m \x1b[2mapp:\x1b[0m m "
            "\x1b[3mk\x1b[0m\x1b[2m=\x1b[0m1\n");
  EXPECT_EQ(format_line(event, false).find('\x1b'), std::string::npos);
}

TEST(FormatTest, NoColorNeedsANonEmptyValidText) {
  EXPECT_TRUE(color_enabled(std::nullopt));
  EXPECT_TRUE(color_enabled(std::string()));
  EXPECT_TRUE(color_enabled(std::string("\xff")));
  EXPECT_FALSE(color_enabled(std::string("1")));
  EXPECT_FALSE(color_enabled(std::string("0")));
}

TEST(FormatTest, SingleLineReplacesEachLineBreakWithABlank) {
  EXPECT_EQ(single_line("a\r\nb\nc\rd"), "a  b c d");
  EXPECT_EQ(single_line("plain \t text"), "plain \t text");
}

TEST(FormatTest, RedactUrlDropsUserInfoQueryAndFragment) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://user:secret@host.example:8448/_matrix/x?access_token=t#frag",
       "https://host.example:8448/_matrix/x"},
      {"https://host/p?a=1", "https://host/p"},
      {"https://host#only-fragment", "https://host"},
      {"https://a@b@host/p", "https://host/p"},
      {"https://host/p@q?x", "https://host/p@q"},  // '@' in the path is not user info
      {"tovra://oauth-callback?code=c&state=s", "tovra://oauth-callback"},
      {"mailto:someone@example.org?subject=x", "mailto:someone@example.org"},
      {"//user@host/p?q", "//host/p"},
      {"not a url?secret", "not a url"},
      {"", ""},
  };
  for (const auto& [url, redacted] : cases) {
    EXPECT_EQ(redact_url(url), redacted) << url;
  }
}

}  // namespace
}  // namespace base::log
