/*
 * Checks the front end files built into the program against the folder they came from, and how
 * requests for them are answered. Most cases look at the provider's table directly or send a path
 * through serve_asset, with a security configuration made once for the whole suite. One case
 * builds a table by hand to reach the server error, and the last two run the embedding tool
 * through the shell. Page names and some counts are written out here, so a change to the front
 * end's pages has to be made here as well.
 */
#include "app/context/assets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/context/config.hpp"
#include "context/test_support.hpp"

namespace fs = std::filesystem;

namespace app {
namespace {

// Each test gets a new provider, while the security configuration is shared by the suite and only
// read by the tests.
class EmbeddedAssets : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the suite's first test, so it has to be static and can fill
  // only static members.
  static void SetUpTestSuite() {
    auto c = make_app_config();
    ASSERT_TRUE(c.has_value());
    security_ = c->security;
  }
  AssetProvider assets_;
  static SecurityConfig security_;
};
SecurityConfig EmbeddedAssets::security_;

TEST_F(EmbeddedAssets, HoldsEveryFileOfTheBuiltFrontEndByteForByte) {
  const fs::path dist = TOVRA_FRONTEND_DIST;
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // Turns a file's place in the folder into its key, with forward slashes on every platform:
    // pages/settings.html becomes /pages/settings.html.
    const std::string key = "/" + fs::relative(item.path(), dist).generic_string();
    auto bytes = assets_.get_asset(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(*bytes, test::read_file(item.path())) << key;
  }
  // The loop shows that no file is missing; equal counts show that the table holds nothing more.
  EXPECT_EQ(assets_.assets().size(), files);
}

TEST_F(EmbeddedAssets, HasEveryPage) {
  const char* pages[] = {"/index.html",
                         "/native-login-shell.html",
                         "/native-login-shell-logo.png",
                         "/pages/bridge-explorer.html",
                         "/pages/code-view.html",
                         "/pages/event-source.html",
                         "/pages/html-preview.html",
                         "/pages/media-preview.html",
                         "/pages/meeting-invitations.html",
                         "/pages/meeting-invitee-picker.html",
                         "/pages/meeting-member-invite.html",
                         "/pages/minutes.html",
                         "/pages/minutes-detail.html",
                         "/pages/schedule.html",
                         "/pages/screen-capture.html",
                         "/pages/settings.html",
                         "/pages/task-board.html",
                         "/pages/tool-call-detail.html",
                         "/pages/wexel-task-detail.html",
                         "/pages/wexel-task-list.html"};
  for (const char* page : pages) EXPECT_NE(assets_.find_asset(page), nullptr) << page;
  std::size_t html = 0;
  // ends_with gives a bool, which adds 0 or 1.
  for (const auto& a : assets_.assets()) html += a.path.ends_with(".html");
  // The list above has twenty entries, one of them a PNG, which leaves 19 pages. A page embedded
  // but not listed breaks this count, so a new page needs both an entry and a higher number.
  EXPECT_EQ(html, 19u);
}

// Beside the pages and the sign-in logo, every file is a module or resource named by its content
// hash under /assets/, or data of the PDF library's own folders.
TEST_F(EmbeddedAssets, EveryOtherKeyIsAHashedAssetOrPdfData) {
  const std::set<std::string> root = {"/index.html", "/native-login-shell.html",
                                      "/native-login-shell-logo.png"};
  for (const auto& a : assets_.assets()) {
    const std::string key(a.path);
    if (root.contains(key) || key.starts_with("/pdfjs/cmaps/") ||
        key.starts_with("/pdfjs/standard_fonts/")) {
      continue;
    }
    if (key.starts_with("/pages/")) {
      // "/pages/" is 7 characters long, so the search starts just after it: a further slash would
      // mean a page in a subfolder.
      EXPECT_TRUE(key.ends_with(".html") && key.find('/', 7) == std::string::npos) << key;
      continue;
    }
    ASSERT_TRUE(key.starts_with("/assets/")) << key;
    const std::string name = fs::path(key).stem().string();
    // Tests for the dash that sets the hash apart from the name, not for the hash itself.
    EXPECT_NE(name.find('-'), std::string::npos) << key;
    // The same test for a flat folder, starting after the 8 characters of "/assets/".
    EXPECT_EQ(key.find('/', 8), std::string::npos) << key;
  }
  // The main page's early reads are one of those modules.
  const std::string page = *assets_.get_asset("/index.html");
  EXPECT_NE(page.find("<script type=\"module\" src=\"/assets/early-reads-"), std::string::npos)
      << page;
}

// The table lookup takes a key as it stands and needs the leading slash. Adding a missing slash is
// left to serve_asset, which accepts pages/settings.html.
TEST_F(EmbeddedAssets, KeysAreExactAndCaseSensitive) {
  EXPECT_NE(assets_.find_asset("/pages/settings.html"), nullptr);
  EXPECT_EQ(assets_.find_asset("pages/settings.html"), nullptr);
  EXPECT_EQ(assets_.find_asset("/Pages/settings.html"), nullptr);
  EXPECT_EQ(assets_.find_asset("/pages/settings.htm"), nullptr);
  EXPECT_FALSE(assets_.get_asset("/missing.js").has_value());
}

TEST_F(EmbeddedAssets, EveryJavaScriptModuleHasExactlyItsHash) {
  // A multiset, because two modules with the same content give the same hash twice, and the
  // provider must list both.
  std::multiset<std::string> expected;
  for (const auto& a : assets_.assets()) {
    if (a.path.ends_with(".js") || a.path.ends_with(".mjs")) {
      // The hash is taken over the decompressed text, since that is what the browser hashes.
      expected.insert(test::csp_sha256(*assets_.decompress(a)));
    }
  }
  ASSERT_FALSE(expected.empty());
  std::multiset<std::string> actual(assets_.script_hashes().begin(), assets_.script_hashes().end());
  EXPECT_EQ(actual, expected);
  // A SHA-256 digest is 32 bytes, or 44 characters in base64; with "sha256-" and the two quotes
  // that makes 7 + 44 + 2 = 53.
  for (const auto& h : actual) EXPECT_EQ(h.size(), 53u) << h;
}

TEST_F(EmbeddedAssets, ServesPagesWithThePolicyAndTheScriptHashes) {
  AssetResponse r = serve_asset(assets_, security_, "/pages/settings.html");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.mime_type, "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("<title>Settings</title>"), std::string::npos);
  // The name is in lower case here and in mixed case in other tests, and both find the header: the
  // lookup ignores case.
  const std::string csp(r.header("content-security-policy"));
  EXPECT_TRUE(csp.starts_with(
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval' 'sha256-"));
  // The policy lists the hashes of all modules, not just of those this page loads.
  for (auto h : assets_.script_hashes()) EXPECT_NE(csp.find(h), std::string::npos) << h;
  // Built pages carry no inline scripts or styles that need a hash, so nothing beyond the
  // modules is admitted: the sign-in shell's style block carries its nonce.
  for (const auto& a : assets_.assets()) EXPECT_TRUE(assets_.page_hashes(a).empty()) << a.path;
  EXPECT_NE(csp.find("; worker-src 'self' blob: asset: http://asset.localhost"), std::string::npos);
}

TEST_F(EmbeddedAssets, CarryThePdfWorkerAndItsDataFolders) {
  std::size_t workers = 0;
  std::size_t cmaps = 0;
  std::size_t fonts = 0;
  for (const auto& a : assets_.assets()) {
    const std::string path(a.path);
    // The worker's name carries a content hash that changes with each new version, so it is
    // matched by its start and its ending.
    if (path.starts_with("/assets/pdf.worker") && path.ends_with(".mjs")) ++workers;
    if (path.starts_with("/pdfjs/cmaps/") && path.ends_with(".bcmap")) ++cmaps;
    if (path.starts_with("/pdfjs/standard_fonts/") && (path.ends_with(".pfb") || path.ends_with(".ttf"))) {
      ++fonts;
    }
  }
  EXPECT_EQ(workers, 1u);
  // Lower bounds only, so the library may add or drop a few data files without breaking the test.
  EXPECT_GT(cmaps, 100u);
  EXPECT_GT(fonts, 10u);
  // The worker is a module of the page's own origin, which the policy admits as a worker.
  const std::string csp(serve_asset(assets_, security_, "/pages/media-preview.html").header("Content-Security-Policy"));
  EXPECT_NE(csp.find("worker-src 'self'"), std::string::npos);
  const AssetResponse font = serve_asset(assets_, security_, "/pdfjs/standard_fonts/FoxitSerif.pfb");
  EXPECT_EQ(font.status, 200);
  EXPECT_EQ(font.mime_type, "application/x-font-type1");
}

TEST_F(EmbeddedAssets, ChoosesTypesByExtension) {
  std::set<std::string> seen;
  for (const auto& a : assets_.assets()) {
    AssetResponse r = serve_asset(assets_, security_, a.path);
    ASSERT_EQ(r.status, 200) << a.path;
    EXPECT_EQ(r.header("Content-Type"), r.mime_type);
    // The type by extension is the whole answer: no further headers beside the policy.
    EXPECT_TRUE(r.header("X-Content-Type-Options").empty()) << a.path;
    const std::string ext = fs::path(std::string(a.path)).extension().string();
    if (ext == ".js" || ext == ".mjs") {
      EXPECT_EQ(r.mime_type, "text/javascript; charset=utf-8");
    }
    if (ext == ".css") {
      EXPECT_EQ(r.mime_type, "text/css; charset=utf-8");
    }
    if (ext == ".png") {
      EXPECT_EQ(r.mime_type, "image/png");
    }
    // The policy goes with HTML pages alone; scripts, styles, images and fonts are served without
    // it.
    if (ext != ".html") {
      EXPECT_TRUE(r.header("Content-Security-Policy").empty()) << a.path;
    }
    seen.insert(ext);
  }
  // The checks by extension above are skipped when no file has that extension, so this makes sure
  // they really ran.
  EXPECT_TRUE(seen.contains(".js") && seen.contains(".css") && seen.contains(".png"));
}

TEST_F(EmbeddedAssets, RequestPaths) {
  struct Case {
    const char* path;
    int status;
    const char* title;  // of the page served, when 200
  };
  // An empty path and "/" both mean the index page, a query and a fragment are cut off, and %73 is
  // decoded to "s". A well-formed path that names no file gives 404. Dot segments, doubled
  // slashes, backslashes, a zero byte and broken escapes give 400, and so do dots and slashes
  // written as escapes, so the path is judged after decoding.
  const Case cases[] = {
      {"/", 200, "<title>Messenger</title>"},
      {"", 200, "<title>Messenger</title>"},
      {"index.html", 200, "<title>Messenger</title>"},
      {"pages/settings.html", 200, "<title>Settings</title>"},
      {"/pages/settings.html?x=1#top", 200, "<title>Settings</title>"},
      {"/pages/%73ettings.html", 200, "<title>Settings</title>"},
      {"/pages/", 404, nullptr},
      {"/nothing-here.html", 404, nullptr},
      {"/INDEX.HTML", 404, nullptr},
      {"/../etc/passwd", 400, nullptr},
      {"/pages/../index.html", 400, nullptr},
      {"/pages/%2e%2e/index.html", 400, nullptr},
      {"/pages/..%2findex.html", 400, nullptr},
      {"/./index.html", 400, nullptr},
      {"//etc/passwd", 400, nullptr},
      {"/pages//settings.html", 400, nullptr},
      {"/pages\\settings.html", 400, nullptr},
      {"/index.html%00.png", 400, nullptr},
      {"/index%zz.html", 400, nullptr},
      {"/index.html%", 400, nullptr},
  };
  for (const auto& c : cases) {
    AssetResponse r = serve_asset(assets_, security_, c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    // A null title marks the rows that are refused or not found; their answers must carry no page
    // policy.
    if (c.title) {
      EXPECT_NE(r.body.find(c.title), std::string::npos) << c.path;
    } else {
      EXPECT_TRUE(r.header("Content-Security-Policy").empty()) << c.path;
    }
  }
}

// Builds a table with a single entry whose stored bytes cannot be decompressed, a state the real
// table should never be in.
TEST(AssetProvider, ADamagedValueIsAServerError) {
  static const unsigned char kGarbage[] = {0xff, 0xfe, 0x00, 0x13, 0x37, 0x42};
  static const EmbeddedAsset kOne[] = {
      {"/index.html", "text/html; charset=utf-8", 0, sizeof kGarbage, 100, "", 0, 0}};
  // A slot holds the index of an asset, and -1 marks an empty one.
  static const std::int32_t kSlots[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1};
  std::int32_t slots[16];
  std::copy(std::begin(kSlots), std::end(kSlots), slots);
  // With 16 slots, "& 15" keeps the low four bits of the hash. The entry has to lie in exactly
  // this slot for the lookup to find it, and 0 is the index of the only asset.
  slots[asset_path_hash("/index.html") & 15] = 0;
  AssetProvider provider(EmbeddedAssetTable{kOne, kGarbage, {}, {}, slots});
  // The lookup reads just the table and succeeds; the damage shows when the content is asked for.
  // The answer is therefore 500 and not the 404 of an unknown path.
  ASSERT_NE(provider.find_asset("/index.html"), nullptr);
  EXPECT_FALSE(provider.get_asset("/index.html").has_value());
  auto config = make_app_config();
  EXPECT_EQ(serve_asset(provider, config->security, "/index.html").status, 500);
}

// Runs the real tool on a small test site and searches the C++ source it writes, without compiling
// it.
TEST(EmbedAssetsTool, HashesInlineScriptsAndStylesOfPages) {
  const fs::path out =
      fs::temp_directory_path() / ("embed-assets-test-" + std::to_string(::getpid()));
  fs::remove_all(out);
  const std::string cmd = std::string(TOVRA_EMBED_ASSETS_TOOL) +
                          " '" TOVRA_TEST_DATA_DIR "/site' '" + out.string() + "' > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Read into memory first, so the output folder can be removed before the checks, which may fail.
  const std::string source = test::read_file(out / "embedded_assets.cpp");
  fs::remove_all(out);

  // The hashes cover the exact text between the tags, or the whole file for the module, whose
  // final newline therefore belongs to it.
  const std::string one = test::csp_sha256("window.inlineOne = 1;");
  const std::string two = test::csp_sha256("window.inlineTwo = 2;");
  const std::string style = test::csp_sha256("p { color: red; }");
  const std::string nonced_style = test::csp_sha256("body { margin: 0; }");
  const std::string module = test::csp_sha256("export const answer = 42;\n");
  EXPECT_NE(source.find(one), std::string::npos);
  EXPECT_NE(source.find(two), std::string::npos);
  EXPECT_NE(source.find(style), std::string::npos);
  // This style block is admitted by its nonce, so its hash must not appear in the output.
  EXPECT_EQ(source.find(nonced_style), std::string::npos);
  EXPECT_NE(source.find(module), std::string::npos);
  // The page with two inline scripts, a style block and a style its nonce admits lists three
  // hashes; the plain page none.
  EXPECT_NE(source.find("{\"/index.html\", \"text/html; charset=utf-8\", "), std::string::npos);
  // The 3 is made up of the two inline scripts and the one style block without a nonce.
  EXPECT_NE(source.find("0u, 3u},"), std::string::npos);
  EXPECT_NE(source.find("{\"/pages/plain.html\""), std::string::npos);
}

// The site's pages folder serves as input because it has no index.html at its top; the tool must
// then end with a non-zero status.
TEST(EmbedAssetsTool, RefusesAFolderWithoutIndex) {
  const std::string cmd = std::string(TOVRA_EMBED_ASSETS_TOOL) +
                          " '" TOVRA_TEST_DATA_DIR
                          "/site/pages' /tmp/embed-assets-none 2> /dev/null";
  EXPECT_NE(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace app
