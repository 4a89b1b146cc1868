/*
 * Checks how a bridge's JSON answers about workspace files become listings, metadata, git statuses
 * and text. The answers are held to the directory or file that was asked for: a listing drops
 * single entries whose path leaves the workspace, while metadata with such a path or link target
 * fails as a whole. Bad JSON shapes, too many entries and text that isn't UTF-8 are errors too.
 */
#include "matrix_core/bridge_workspace/explorer_answers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace matrix_core;
using namespace matrix_core::bridge_workspace;

// Keeps the listing's order, so the comparisons below also check that entries are not sorted.
std::vector<std::string> paths(const BridgeExplorerListing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.entries) out.push_back(e.path);
  return out;
}

TEST(BridgeExplorerListingAnswer, JoinsNamesToTheListedDirectoryAndRepairsEntries) {
  // The directory `/docs/` loses its outer slashes before names are joined, and `/b` loses its
  // own, giving `docs/b`. An entry with a `path` isn't joined: `a/b/` stays as it is and gets the
  // name `b`. The entry with only a size has neither and is dropped.
  auto bare = parse_bridge_workspace_entries(
      R"([{"name":"a.txt"},{"name":"/b","kind":"Directory"},{"path":"a/b/","type":"dir"},)"
      R"({"size":3},{"name":"c","contentType":"text/plain","mimetype":null,"ctime":"t1"}])",
      "/docs/");
  ASSERT_TRUE(bare) << bare.error().text();
  EXPECT_EQ(paths(*bare), (std::vector<std::string>{"docs/a.txt", "docs/b", "a/b/", "docs/c"}));
  // Kinds are matched by case: `Directory` isn't recognised and falls back to a file, while `dir`
  // below is a directory.
  EXPECT_EQ(bare->entries[1].kind, BridgeExplorerEntryKind::File);
  EXPECT_EQ(bare->entries[2].name, "b");
  EXPECT_EQ(bare->entries[2].kind, BridgeExplorerEntryKind::Directory);
  // A null `mimetype` doesn't override the value given as `contentType`.
  EXPECT_EQ(bare->entries[3].mimetype, "text/plain");
  EXPECT_EQ(bare->entries[3].created_at, "t1");
  EXPECT_FALSE(bare->workspace_path);

  // The answer's own `path` wins over the directory asked for, so `x` lands in `sub` and not in
  // `other`. A null `entries` lets `items` be used.
  auto object = parse_bridge_workspace_entries(
      R"({"path":"sub","workspace_path":" /ws ","entries":null,"items":[{"name":"x"}]})", "other");
  ASSERT_TRUE(object);
  EXPECT_EQ(paths(*object), (std::vector<std::string>{"sub/x"}));
  EXPECT_EQ(object->workspace_path, "/ws");
  // An empty `entries` array is a real answer, unlike null, so `items` is ignored.
  auto empty_wins = parse_bridge_workspace_entries(R"({"entries":[],"items":[{"name":"x"}]})", "");
  ASSERT_TRUE(empty_wins);
  EXPECT_TRUE(empty_wins->entries.empty());
}

TEST(BridgeExplorerListingAnswer, DropsEntriesThatLeaveTheWorkspace) {
  // Only the first and last entries survive. Dot-dot is caught in a name, in the middle of a path,
  // behind percent-encoded slashes and between backslashes; absolute and home paths go too. The
  // others are still returned, in order.
  auto listing = parse_bridge_workspace_entries(
      R"([{"name":"ok.txt"},{"name":"../../etc/passwd"},{"path":"/etc/shadow"},)"
      R"({"path":"src/../../x"},{"name":"..%2f..%2fkey"},{"name":"a\\..\\b"},{"name":".."},)"
      R"({"path":"~/.ssh/id_rsa"},{"name":"last"}])",
      "src");
  ASSERT_TRUE(listing);
  EXPECT_EQ(paths(*listing), (std::vector<std::string>{"src/ok.txt", "src/last"}));
}

TEST(BridgeExplorerListingAnswer, KeepsAbsoluteEntriesOnlyInAnAbsoluteDirectory) {
  // Asking for an absolute directory lets `/srv/demo/a.md` through, but not a path with dot-dot or
  // a double leading slash. A bare name is still joined without the leading slash, giving
  // `srv/demo/c`.
  constexpr std::string_view kBody =
      R"([{"path":"/srv/demo/a.md"},{"path":"/srv/../etc/passwd"},{"path":"//host/x"},)"
      R"({"path":"rel/b"},{"name":"c"}])";
  auto absolute = parse_bridge_workspace_entries(kBody, "/srv/demo");
  ASSERT_TRUE(absolute) << absolute.error().text();
  EXPECT_EQ(paths(*absolute), (std::vector<std::string>{"/srv/demo/a.md", "rel/b", "srv/demo/c"}));
  // What the answer says it listed does not make a relative directory absolute.
  auto relative = parse_bridge_workspace_entries(
      R"({"path":"/srv/demo","entries":[{"path":"/srv/demo/a.md"},{"name":"c"}]})", "src");
  ASSERT_TRUE(relative);
  EXPECT_EQ(paths(*relative), (std::vector<std::string>{"srv/demo/c"}));
}

TEST(BridgeExplorerListingAnswer, FailsWholeOnBadShapesAndBoundsTheCount) {
  // In contrast to an escaping path, a wrongly typed name fails the whole listing. The last body
  // fails because both spellings fill the same field.
  for (std::string body :
       {R"("text")", "null", R"([{"name":1}])", R"({"workspacePath":"a","workspace_path":"b"})"}) {
    auto bad = parse_bridge_workspace_entries(body, "");
    ASSERT_FALSE(bad) << body;
    EXPECT_TRUE(bad.error().text().starts_with(
        "bridge workspace list: data did not match any variant of untagged enum "
        "BridgeExplorerListResponse"))
        << bad.error().text();
  }
  auto truncated = parse_bridge_workspace_entries(R"([{"name":"a"},{"na)", "");
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().text().starts_with("bridge workspace list: "));
  // A second value after the first makes the body invalid.
  EXPECT_FALSE(parse_bridge_workspace_entries("[] []", ""));

  std::string huge = "[";
  // The loop includes the limit itself, so the array has one element too many. The elements are
  // empty objects that would be dropped anyway, which shows that the limit counts them before
  // dropping.
  for (std::size_t i = 0; i <= kMaxListingEntries; ++i) huge += i ? ",{}" : "{}";
  huge += "]";
  auto over = parse_bridge_workspace_entries(huge, "");
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().text().find("more than 100000"), std::string::npos);
}

TEST(BridgeExplorerMetadataAnswer, TakesTheRequestedPathAndRefusesEscapingLinks) {
  // Without a `path` in the answer the requested one is used, and the name is its last part. The
  // root has no last part, so its name stays unset.
  auto meta = parse_bridge_workspace_metadata(R"({"size":5,"revision":"r1"})", "docs/readme.md");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->path, "docs/readme.md");
  EXPECT_EQ(meta->name, "readme.md");
  EXPECT_FALSE(meta->symlink_target);
  auto root = parse_bridge_workspace_metadata("{}", "/");
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->name);
  EXPECT_FALSE(parse_bridge_workspace_metadata(R"({"path":"../x"})", "a"));
  auto link = parse_bridge_workspace_metadata(R"({"symlinkTargetPath":"/etc/passwd"})", "l");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().text(), "bridge workspace metadata: the link target leaves the workspace");

  // A file asked for by its absolute path is answered with absolute paths, under the same names.
  auto absolute = parse_bridge_workspace_metadata(
      R"({"path":"/srv/demo/a.md","symlinkTargetPath":"/srv/demo/b.md"})", "/srv/demo/a.md");
  ASSERT_TRUE(absolute) << absolute.error().text();
  EXPECT_EQ(absolute->path, "/srv/demo/a.md");
  EXPECT_EQ(absolute->name, "a.md");
  EXPECT_EQ(absolute->symlink_target_path, "/srv/demo/b.md");
  // An absolute request permits absolute answers, but dot-dot is still refused in both the path
  // and the link target.
  EXPECT_FALSE(parse_bridge_workspace_metadata(R"({"path":"/srv/../etc/passwd"})", "/srv/a"));
  EXPECT_FALSE(
      parse_bridge_workspace_metadata(R"({"symlinkTargetPath":"/srv/../etc"})", "/srv/demo/l"));
  // The request decides, not the answer: a relative request makes an absolute path in the answer
  // an error.
  EXPECT_FALSE(parse_bridge_workspace_metadata(R"({"path":"/srv/demo/a.md"})", "a.md"));
}

TEST(BridgeExplorerGitStatusAnswer, KeepsKnownStatusesWithTrimmedNames) {
  // Two of six entries stay. An unknown status, a status in another case, a name blank after
  // trimming and an escaping name each drop only their own entry.
  auto status = parse_bridge_workspace_git_status(
      R"({"entries":[{"name":" a.txt ","status":"modified"},{"name":"b","status":"renamed"},)"
      R"({"name":"c","status":"Added"},{"name":"  ","status":"added"},)"
      R"({"name":"../x","status":"added"},{"name":"d","status":"deleted","type":"dir"}]})");
  ASSERT_TRUE(status);
  ASSERT_EQ(status->entries.size(), 2u);
  EXPECT_EQ(status->entries[0].name, "a.txt");
  EXPECT_EQ(status->entries[1].status, GitFileStatus::Deleted);
  EXPECT_EQ(status->entries[1].kind, BridgeExplorerEntryKind::Directory);
  EXPECT_TRUE(parse_bridge_workspace_git_status(R"({"entries":null})")->entries.empty());
}

TEST(BridgeExplorerTextAnswer, MustBeUtf8) {
  // An empty file is valid text. The byte 0xff can't occur anywhere in UTF-8, so the second body
  // must fail.
  EXPECT_EQ(parse_bridge_workspace_text(""), "");
  auto bad = parse_bridge_workspace_text("ok\xff");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("bridge workspace content is not utf-8: "));
}

}  // namespace
