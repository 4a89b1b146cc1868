// The preview window's tab list: the caption a file's tab gets, and the limit on new tabs.

#include "app/commands/core/html_preview_tabs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace app::commands {
namespace {

// Checks how HtmlPreviewTabs labels a tab from its file path and how it enforces its limit of
// twenty. Both tests feed requests from this helper to upsert() with a document address and a
// number, then read the result from a snapshot. Only the path varies, and the path decides whether
// a request opens a new tab or refills an existing one.
OpenHtmlPreviewRequest request_for(std::string path) {
  OpenHtmlPreviewRequest r;
  r.workspace_id = "w1";
  r.bridge_provider = "hosted";
  r.path = std::move(path);
  r.title = "T";
  r.notice = "N";
  return r;
}

TEST(HtmlPreviewTabsTest, ATabIsNamedAfterItsFileOrElseItsWholePath) {
  struct Case {
    std::string path;
    std::string label;
  };
  // Trailing slashes, doubled slashes and "." parts are skipped when looking for the last name. A
  // path ending in "..", or one that is not valid UTF-8, keeps its whole text as the label.
  const Case cases[] = {
      {"reports/index.html", "index.html"},
      {"reports/index.html/", "index.html"},
      {"reports//index.html", "index.html"},
      {"reports/./index.html", "index.html"},
      {"./index.html", "index.html"},
      {"index.html", "index.html"},
      {"reports/.", "reports"},
      {"reports/..", "reports/.."},
      {"/", "/"},
      {".", "."},
      {"reports/\xff.html", "reports/\xff.html"},
  };
  for (const auto& c : cases) {
    HtmlPreviewTabs tabs;
    ASSERT_TRUE(tabs.upsert(request_for(c.path), "html-preview://localhost/document/7", 7));
    auto snapshot = tabs.snapshot(false, false);
    ASSERT_EQ(snapshot.payload.tabs.size(), 1u);
    EXPECT_EQ(snapshot.payload.tabs[0].label, c.label) << c.path;
  }
}

TEST(HtmlPreviewTabsTest, ATwentyFirstFileIsRefusedWhileTheTwentyCanBeRefilled) {
  HtmlPreviewTabs tabs;
  for (std::uint64_t i = 1; i <= 20; ++i) {
    ASSERT_TRUE(tabs.upsert(request_for("f/" + std::to_string(i) + ".html"), "u", i));
  }
  auto refused = tabs.upsert(request_for("f/21.html"), "u", 21);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            matrix_core::CoreError::invalid_argument("HTML preview supports at most 20 tabs"));
  EXPECT_EQ(tabs.size(), 20u);
  // The path is already open, so the limit does not apply. The tab keeps the id 3 it was opened
  // with, not the new 22, and is the active one afterwards.
  auto refilled = tabs.upsert(request_for("f/3.html"), "u", 22);
  ASSERT_TRUE(refilled);
  EXPECT_EQ(*refilled, std::optional<std::uint64_t>(3));
  EXPECT_EQ(tabs.snapshot(false, false).payload.active_tab_id, std::optional<std::uint64_t>(3));
}

}  // namespace
}  // namespace app::commands
