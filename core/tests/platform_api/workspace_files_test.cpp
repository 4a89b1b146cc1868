// The pure half of a platform workspace's files: path tests and resolution, the request builders
// and their query pairs, failure bodies and the readers of listings and metadata.
#include "matrix_core/platform_api/workspace_files.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "base/json/codec.hpp"

namespace {

namespace wfd = matrix_core::client::workspace_files_direct;
using Kind = wfd::WorkspaceFileFailureKind;
using std::nullopt;
using Opt = std::optional<std::string>;

TEST(WorkspaceFilePaths, AbsolutePathsAreRecognisedInEveryForm) {
  // Leading blanks are ignored, and a UNC share or a drive letter with either slash counts as
  // absolute.
  for (const char* yes : {"  /a", "\\\\server\\share", "c:/x", "C:\\x"}) {
    EXPECT_TRUE(wfd::is_absolute_workspace_path(yes)) << yes;
  }
  // A drive needs a separator after its colon, so "C:" and "C:x" are not absolute, and "1" is no
  // drive letter.
  for (const char* no : {"C:", "C:x", "1:/x", "", "docs/a.md"}) {
    EXPECT_FALSE(wfd::is_absolute_workspace_path(no)) << no;
  }
}

TEST(WorkspaceFilePaths, PathsAreMadeRelativeToTheirRoot) {
  struct Case {
    const char* path;
    const char* root;
    Opt relative;
  };
  // A trailing line and column are cut off, so "a.rs:10:2" becomes "a.rs". The root itself gives
  // an empty path, which differs from nullopt, the answer for a path outside the root. Drive paths
  // match their root whatever the letter case or slash style, but never a root without a drive.
  // Dot segments are resolved before the comparison: "/p/../../etc/passwd" is outside,
  // "/p/a/./b/../c" is "a/c".
  const Case cases[] = {
      {"/Users/me/p/src/a.rs:10:2", "/Users/me/p", "src/a.rs"},
      {"/Users/me/p", "/Users/me/p", ""},
      {"/Users/me/q/a", "/Users/me/p", nullopt},
      {"c:\\P\\x", "C:/p", "x"},
      {"C:\\p\\x", "/p", nullopt},
      {"/p/../../etc/passwd", "/p", nullopt},
      {"/p/a/./b/../c", "/p", "a/c"},
      {"/p/x.rs::5", "/p", "x.rs:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wfd::resolve_workspace_relative_path(c.path, c.root), c.relative) << c.path;
  }
  // With true a position suffix is stripped. Only ":5" goes here, because the part before it is
  // empty and no number, so one colon stays in the name.
  auto stripped = wfd::normalize_absolute_workspace_path("/p/x.rs::5", true);
  ASSERT_TRUE(stripped);
  EXPECT_EQ(stripped->components.back(), "x.rs:");
  EXPECT_FALSE(wfd::normalize_absolute_workspace_path(":12", true));
  // A path that climbs above the filesystem root is refused, not clamped to it.
  EXPECT_FALSE(wfd::normalize_absolute_workspace_path("/..", false));
  // The drive is the first component, and the letter case is kept as given.
  auto drive = wfd::normalize_absolute_workspace_path("C:\\A\\b", false);
  ASSERT_TRUE(drive);
  EXPECT_TRUE(drive->windows);
  EXPECT_EQ(drive->components, (std::vector<std::string>{"C:", "A", "b"}));
}

TEST(WorkspaceFilePaths, LinkTargetsStayInsideTheWorkspace) {
  struct Case {
    const char* entry;
    const char* target;
    Opt resolved;
  };
  // A target is resolved from the directory that holds the link: "src/link" with "../lib/x" gives
  // "src/../lib/x", so "lib/x". A target that ends at the workspace root itself is refused like
  // one that climbs past it, and backslashes separate segments too.
  const Case cases[] = {
      {"src/link", "../lib/x", "lib/x"}, {"src/link", ".", "src"},
      {"src/link", "..", nullopt},       {"src/link", "../../x", nullopt},
      {"src/link", "/etc/x", nullopt},   {"link", "x", "x"},
      {"src/link", "..\\..\\x", nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wfd::resolve_workspace_symlink_target_path(c.entry, c.target), c.resolved)
        << c.entry << " -> " << c.target;
  }
}

TEST(WorkspaceFileRequests, RelativeRequestsRefuseWhatLeavesTheRoot) {
  struct Case {
    const char* operation;
    std::string path;
    Opt root;
    Opt environment;
    bool valid;
  };
  // Only a listing may have an empty path, which means the root. Any ".." segment is refused, even
  // in "a/../b", which would stay inside; "." and empty segments are accepted. EXECUTION needs an
  // environment, PRIMARY must not have one, and other root names are refused. The longest path
  // accepted is 4096 bytes.
  const Case cases[] = {
      {"content", "", nullopt, nullopt, false},
      {"list", "", nullopt, nullopt, true},
      {"content", "a/../b", nullopt, nullopt, false},
      {"content", "a\\..\\..\\b", nullopt, nullopt, false},
      {"content", "./a", nullopt, nullopt, true},
      {"content", "a//b", nullopt, nullopt, true},
      {"content", "/a", nullopt, nullopt, false},
      {"content", "a", "EXECUTION", nullopt, false},
      {"content", "a", "PRIMARY", "e1", false},
      {"content", "a", "OTHER", nullopt, false},
      {"content", std::string(4096, 'a'), nullopt, nullopt, true},
      {"content", std::string(4097, 'a'), nullopt, nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wfd::readonly_workspace_file_request(c.operation, c.path, c.root, c.environment)
                  .has_value(),
              c.valid)
        << c.operation << " " << c.path.substr(0, 20);
  }
  // An environment without a root is accepted, but the request falls back to the primary root and
  // the environment is left out of the query.
  auto unsent = wfd::readonly_workspace_file_request("content", "a", nullopt, "e1");
  ASSERT_TRUE(unsent);
  EXPECT_EQ(unsent->source, wfd::kPrimaryRoot);
  EXPECT_EQ(wfd::workspace_file_query("content", *unsent, nullopt),
            (matrix_core::QueryPairs{{"filePath", "a"}, {"source", "PRIMARY"}, {"purpose", "preview"}}));
}

TEST(WorkspaceFileRequests, AbsoluteRequestsAreCheckedSegmentBySegment) {
  // The result holds either a failure kind or an optional request. This gives nullopt when it
  // holds a request.
  auto kind_of = [](const wfd::AbsoluteRequestResult& r) -> std::optional<Kind> {
    if (auto* k = std::get_if<Kind>(&r)) return *k;
    return std::nullopt;
  };
  // std::get throws if the result holds a failure kind, so an unexpected refusal fails the test
  // here.
  auto request_of = [](const wfd::AbsoluteRequestResult& r) {
    return std::get<std::optional<wfd::ReadonlyWorkspaceFileRequest>>(r);
  };
  // Listing by absolute path gives an empty request rather than a failure kind.
  EXPECT_FALSE(request_of(wfd::readonly_absolute_workspace_file_request("list", "/a", nullopt, nullopt)));
  // The trailing slash leaves an empty last segment, which is refused here although relative paths
  // may contain one.
  EXPECT_EQ(kind_of(wfd::readonly_absolute_workspace_file_request("content", "/a/", nullopt, nullopt)),
            Kind::OutsideWorkspace);
  EXPECT_EQ(kind_of(wfd::readonly_absolute_workspace_file_request("content", "/a/../b", nullopt, nullopt)),
            Kind::OutsideWorkspace);
  EXPECT_EQ(kind_of(wfd::readonly_absolute_workspace_file_request("metadata", "/a", "PRIMARY", "e1")),
            Kind::InvalidWorkspaceContext);
  // An absolute path may have 64 segments: deep has exactly that many, deeper has 65.
  std::string deep, deeper;
  for (int i = 0; i < 64; ++i) deep += "/d";
  deeper = deep + "/d";
  EXPECT_TRUE(request_of(wfd::readonly_absolute_workspace_file_request("content", deep, nullopt, nullopt)));
  EXPECT_EQ(kind_of(wfd::readonly_absolute_workspace_file_request("content", deeper, nullopt, nullopt)),
            Kind::OutsideWorkspace);
  // For an absolute path an environment without a root selects EXECUTION, whereas the relative
  // builder selects PRIMARY.
  auto execution =
      request_of(wfd::readonly_absolute_workspace_file_request("content", "/tmp/x", nullopt, "e1"));
  ASSERT_TRUE(execution);
  EXPECT_TRUE(execution->absolute);
  EXPECT_EQ(wfd::workspace_file_query("content", *execution, nullopt),
            (matrix_core::QueryPairs{{"filePath", "/tmp/x"},
                                     {"source", "EXECUTION"},
                                     {"executionEnvironmentId", "e1"},
                                     {"purpose", "preview"}}));
  // A search sends neither the file path nor a purpose, only where to look.
  EXPECT_EQ(wfd::workspace_file_query("search", *execution, nullopt),
            (matrix_core::QueryPairs{{"source", "EXECUTION"}, {"executionEnvironmentId", "e1"}}));
}

TEST(WorkspaceFileFailures, StatusesMapToSmallBodies) {
  struct Case {
    std::uint16_t status;
    bool absolute;
    const char* path;
    const char* body;
    std::uint16_t reported;
  };
  // Statuses from 400 to 413 in these cases are passed on, while 302 and 500 are reported as 502.
  // The platform's own text does not reach the body. A 400 for an absolute path depends on the
  // path: "/Users/a" is reported as outside the workspace, "/private/tmp/a" stays a plain upstream
  // error.
  const Case cases[] = {
      {500, false, "a", R"({"error":"upstream_error"})", 502},
      {302, false, "a", R"({"error":"upstream_error"})", 502},
      {401, false, "a", R"({"error":"upstream_error"})", 401},
      {400, false, "a", R"({"error":"upstream_error"})", 400},
      {413, false, "a", R"({"error":"file_too_large"})", 413},
      {404, false, "a", R"({"error":"not_found"})", 404},
      {403, false, "a", R"({"error":"forbidden"})", 403},
      {400, true, "/private/tmp/a", R"({"error":"upstream_error"})", 400},
      {400, true, "/Users/a",
       R"({"code":"outside_workspace","error":"Path is outside the workspace"})", 400},
  };
  for (const auto& c : cases) {
    auto mapped = wfd::map_file_failure({.message = "platform text", .status = c.status},
                                        c.absolute, c.path);
    EXPECT_EQ(mapped.message, c.body) << c.status;
    EXPECT_EQ(mapped.status, std::optional<std::uint16_t>(c.reported)) << c.status;
  }
  // Without a status there was no answer to map, so the transport's message is kept and no status
  // is made up.
  auto transport = wfd::map_file_failure({.message = "timed out", .status = nullopt}, true, "/a");
  EXPECT_EQ(transport.message, "timed out");
  EXPECT_FALSE(transport.status);
  EXPECT_EQ(wfd::file_failure_body("say \"hi\"", nullopt), R"({"error":"say \"hi\""})");
}

TEST(WorkspaceFileAnswers, ListingsComeInSeveralShapes) {
  // Flattens each entry to "path|name" so that one comparison covers both fields and the order.
  auto names = [](std::string_view body, std::string_view parent, bool search) {
    auto listing = wfd::parse_file_entries(body, parent, search);
    EXPECT_TRUE(listing) << body;
    std::vector<std::string> out;
    if (listing) {
      for (auto& e : listing->entries) out.push_back(e.path + "|" + e.name);
    }
    return out;
  };
  using V = std::vector<std::string>;
  // When both shapes are present, the entries under "data" win over the top-level children.
  EXPECT_EQ(names(R"({"children":[{"name":"x"}],"data":{"entries":[{"name":"y"}]}})", "", false),
            V{"y|y"});
  // A bare array is read only for a search. Otherwise the listing is empty, but still a success.
  EXPECT_EQ(names(R"([{"path":"a"}])", "", false), V{});
  EXPECT_EQ(names(R"([{"path":"a"}])", "", true), V{"a|a"});
  // A bare name is joined to the parent without its outer slashes: "/ws/" and "src" give "ws/src".
  // A path the platform sent is kept as it is, and its last segment becomes the name, so "a/b/" is
  // named "b". Elements that are not objects are skipped.
  EXPECT_EQ(names(R"({"data":{"children":[{"name":"src"},{"name":"/"},"str",{"path":"a/b/"},)"
                  R"({"path":"/"}]}})",
                  "/ws/", false),
            (V{"ws/src|src", "ws|/", "a/b/|b", "/|/"}));
  // With no parent the name "/" leaves an empty path, and the entry is dropped.
  EXPECT_EQ(names(R"({"children":[{"name":"/"}]})", "", false), V{});
  // Entries that climb out of the workspace are dropped, their neighbours kept.
  EXPECT_EQ(names(R"({"children":[{"path":"a/../../etc"},{"name":".."},{"path":"x\\..\\..\\y"},)"
                  R"({"name":"ok"}]})",
                  "docs", false),
            V{"docs/ok|ok"});
  EXPECT_FALSE(wfd::parse_file_entries("not json", "", false));

  // A negative size is treated as absent instead of failing the entry, and mtime and ctime fill
  // the modified and created times.
  auto entry = wfd::parse_file_entry(
      base::json::parse(R"({"name":"n","size":-1,"mtime":"t","ctime":"c"})").value(), "");
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->size);
  EXPECT_EQ(entry->modified_at, "t");
  EXPECT_EQ(entry->created_at, "c");
  struct Kinds {
    const char* element;
    bool directory;
  };
  // A "type" that is present decides even when it is not a string, so the second case never falls
  // back to its "kind".
  for (const auto& k : std::initializer_list<Kinds>{{R"({"type":"directory"})", true},
                                                   {R"({"type":3,"kind":"dir"})", false},
                                                   {R"({"kind":"dir"})", true},
                                                   {R"({"symlinkTargetType":"directory"})", true}}) {
    EXPECT_EQ(wfd::entry_is_directory(base::json::parse(k.element).value()), k.directory)
        << k.element;
  }
  // A blank mimetype counts as missing, and contentType is used next.
  EXPECT_EQ(wfd::file_mimetype(base::json::parse(R"({"mimetype":" ","contentType":"text/plain"})")
                                   .value(),
                               "a"),
            "text/plain");
  // With no type in the record the file extension decides, whatever its case. The leading dot of
  // ".env" does not start a known one.
  EXPECT_EQ(wfd::file_mimetype(base::json::Value::empty_object(), "notes.MD"), "text/markdown");
  EXPECT_EQ(wfd::file_mimetype(base::json::Value::empty_object(), ".env"),
            "application/octet-stream");
}

TEST(WorkspaceFileAnswers, MetadataDerivesClassificationAndLinks) {
  auto meta = [](std::string_view body, std::string_view path = "a",
                 Opt fallback = nullopt) {
    auto m = wfd::parse_file_metadata(body, path, fallback);
    EXPECT_TRUE(m) << body;
    return m.value_or(matrix_core::bridge_workspace::BridgeExplorerMetadata{});
  };
  using C = matrix_core::BridgeExplorerClassification;
  // Classifications are matched with their case, so "Text" is not recognised and the path decides;
  // Makefile has no extension and comes out as binary.
  EXPECT_EQ(meta(R"({"classification":"Text"})", "/a/Makefile").classification, C::Binary);
  EXPECT_EQ(meta(R"({})", "/a/b.YAML").classification, C::Text);
  // Only a dot in the last segment starts an extension, not the one in the directory "/a.b".
  EXPECT_EQ(meta(R"({})", "/a.b/README").classification, C::Binary);
  EXPECT_EQ(meta(R"({"classification":"media"})", "x.png").can_read_content, false);
  // The target is resolved from the path in the body, "dir/link", not from the path asked for:
  // "dir/../x" gives "x".
  auto link = meta(R"({"data":{"path":"dir/link","symlinkTarget":"../x","symlinkTargetType":"file"}})");
  EXPECT_EQ(link.symlink_target_path, "x");
  EXPECT_EQ(link.is_broken_symlink, false);
  // A target type of "broken" overrides the explicit false flag, and no target path is given.
  auto broken = meta(R"({"path":"dir/link","symlinkTarget":"../x","symlinkTargetType":"broken",)"
                     R"("isBrokenSymlink":false})");
  EXPECT_EQ(broken.is_broken_symlink, true);
  EXPECT_FALSE(broken.symlink_target_path);
  EXPECT_FALSE(meta(R"({"symlinkTargetType":"link"})").symlink_target_type);
  // The name alone would make this readable text, as the next check shows; pointing at a directory
  // prevents that.
  EXPECT_EQ(meta(R"({"path":"a.md","symlinkTargetType":"directory"})").can_read_content, false);
  EXPECT_EQ(meta(R"({"path":"a.md"})").can_read_content, true);
  // The revision is taken from "revision", then "version", then the caller's fallback.
  EXPECT_EQ(meta(R"({})", "a", "fb").revision, "fb");
  EXPECT_EQ(meta(R"({"version":"v"})", "a", "fb").revision, "v");
  EXPECT_EQ(meta(R"({"version":"v","revision":"r"})", "a", "fb").revision, "r");
  // Valid JSON that is no object still gives metadata, built from the path asked for. Only text
  // that does not parse fails.
  EXPECT_EQ(meta(R"([1])", "asked.md").path, "asked.md");
  EXPECT_FALSE(wfd::parse_file_metadata("{", "a", nullopt));
}

TEST(WorkspaceFileAnswers, ThePrimaryRootIsTheLocalPathOnlyInLocalMode) {
  auto root = [](const char* record) {
    return wfd::workspace_primary_root(base::json::parse(record).value());
  };
  // The record may be wrapped in "data" and "workspace" or stand flat as below, and the local path
  // is trimmed.
  EXPECT_EQ(root(R"({"data":{"workspace":{"executionMode":"LOCAL","localPath":" /Users/a/p "}}})"),
            "/Users/a/p");
  EXPECT_EQ(root(R"({"executionMode":"CLOUD","localPath":"/Users/a/p"})"), "/workspace");
  // A blank local path counts as none, so even local mode falls back to "/workspace".
  EXPECT_EQ(root(R"({"executionMode":"LOCAL","localPath":" "})"), "/workspace");
}

}  // namespace
