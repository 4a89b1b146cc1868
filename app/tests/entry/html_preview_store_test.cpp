// The answers of the html-preview scheme: which paths name a document, which methods are
// served, and the headers that keep a previewed page isolated on every answer.
#include "app/html_preview/html_preview_store.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace app {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Keeps the order in which the response yields its headers, so a comparison with a fixed list
// fails on a missing, extra or reordered header.
Headers headers_of(const shell::SchemeResponse& r) {
  Headers out;
  for (const auto& [k, v] : r.headers) out.emplace_back(k, v);
  return out;
}

// Hands the method and path over exactly as written, so malformed spellings such as a lower-case
// method or an empty path reach respond() unchanged.
shell::SchemeResponse ask(const HtmlPreviewStore& store, std::string method, std::string path) {
  shell::SchemeRequest request;
  request.method = std::move(method);
  request.path = std::move(path);
  // Reads request.path because the path parameter has already been moved from.
  request.uri = "html-preview://localhost" + request.path;
  return store.respond(request);
}

// A document's address says nothing about the others: identifiers are drawn at random, so a
// page cannot reach another preview by counting.
TEST(HtmlPreviewStore, DocumentsGetIdentifiersThatCannotBeCounted) {
  HtmlPreviewStore store;
  std::set<std::uint64_t> ids;
  // Counts neighbouring draws that differ by exactly one: 5 then 6 adds one, 5 then 9 or 6 then 5
  // adds nothing.
  std::size_t consecutive = 0;
  std::optional<std::uint64_t> last;
  for (int i = 0; i < 32; ++i) {
    auto id = store.insert("<p>" + std::to_string(i) + "</p>");
    // Stops the test before the empty optional would be dereferenced below.
    ASSERT_TRUE(id);
    EXPECT_NE(*id, 0u);
    EXPECT_TRUE(ids.insert(*id).second) << "an identifier in use came again";
    if (last && *id == *last + 1) ++consecutive;
    last = *id;
    // Asked inside the loop, so each identifier is shown to lead to its own text while the earlier
    // documents are still stored.
    auto served = ask(store, "GET", "/document/" + std::to_string(*id));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(std::string(served.body.begin(), served.body.end()),
              "<p>" + std::to_string(i) + "</p>");
  }
  EXPECT_EQ(consecutive, 0u);
  EXPECT_FALSE(ids.contains(1) && ids.contains(2));
  // The set is ordered, so this removes the document with the smallest identifier; its address
  // must then answer 404.
  store.remove(*ids.begin());
  EXPECT_EQ(ask(store, "GET", "/document/" + std::to_string(*ids.begin())).status, 404);
}

TEST(HtmlPreviewStore, EveryRouteAnswersWithItsStatusAndHeaders) {
  HtmlPreviewStore store;
  // Choosing the identifier here lets the table below use fixed paths.
  store.insert(2, "<p>two</p>");
  const Headers served = {
      {"Content-Security-Policy", std::string(kHtmlPreviewContentSecurityPolicy)},
      {"Cache-Control", "no-store"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Content-Type-Options", "nosniff"}};
  // The 404 and 405 answers carry this single header, without the content security policy of a
  // served page.
  const Headers empty = {{"Cache-Control", "no-store"}};
  struct Case {
    std::string method;
    std::string path;
    int status;
  };
  // One leading plus, leading zeros, a query and a fragment still name document 2.
  // 18446744073709551616 is 2^64, one more than 64 bits hold, and must give 404 instead of
  // wrapping round to 0. PUT on the absent document 3 gives 405, not 404, so the method decides
  // before the lookup does.
  const std::vector<Case> cases = {
      {"GET", "/document/2", 200},
      {"GET", "/document/+2", 200},
      {"GET", "/document/0002", 200},
      {"GET", "/document/2?x=1", 200},
      {"GET", "/document/2#top", 200},
      {"GET", "/document/3", 404},
      {"GET", "/document/0", 404},
      {"GET", "/document/-2", 404},
      {"GET", "/document/2a", 404},
      {"GET", "/document/+", 404},
      {"GET", "/document/-", 404},
      {"GET", "/document/++2", 404},
      {"GET", "/document/ 2", 404},
      {"GET", "/document/", 404},
      {"GET", "/document", 404},
      {"GET", "/doc/2", 404},
      {"GET", "/", 404},
      {"GET", "", 404},
      {"GET", "/document/2/", 404},
      {"GET", "/document/18446744073709551616", 404},
      {"GET", "/x/document/2", 404},
      {"HEAD", "/document/2", 405},
      {"POST", "/document/2", 405},
      {"PUT", "/document/3", 405},
      {"get", "/document/2", 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const shell::SchemeResponse r = ask(store, c.method, c.path);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(r.mime, "text/html; charset=utf-8");
      EXPECT_EQ(headers_of(r), served);
      EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "<p>two</p>");
    } else {
      EXPECT_EQ(r.mime, "") << "an empty answer names no content type";
      EXPECT_EQ(headers_of(r), empty);
      EXPECT_TRUE(r.body.empty());
    }
  }
}

// 18446744073709551615 is 2^64 - 1, the largest 64-bit value, and the counterpart of the
// overflowing path in the table above.
TEST(HtmlPreviewStore, LargestIdentifierIsServedAndAServedDocumentStays) {
  HtmlPreviewStore store;
  store.insert(18446744073709551615ULL, "<p>max</p>");
  EXPECT_EQ(ask(store, "GET", "/document/18446744073709551615").status, 200);
  // The repeated request shows that serving a document does not use it up; it goes when remove()
  // is called.
  EXPECT_EQ(ask(store, "GET", "/document/18446744073709551615").status, 200);
  EXPECT_TRUE(store.remove(18446744073709551615ULL));
  EXPECT_EQ(ask(store, "GET", "/document/18446744073709551615").status, 404);
}

// Calls the parser without a store, which separates a path that names no document (nullopt) from a
// well-formed number that is merely not stored. Through respond() both would look the same, as
// 404.
TEST(HtmlPreviewStore, DocumentPathsParseAsNumbers) {
  EXPECT_EQ(html_preview_document_id("/document/7"), 7u);
  EXPECT_EQ(html_preview_document_id("/document/+007"), 7u);
  EXPECT_EQ(html_preview_document_id("/document/7?a=b"), 7u);
  EXPECT_EQ(html_preview_document_id("/document/7x"), std::nullopt);
  EXPECT_EQ(html_preview_document_id("/document/-7"), std::nullopt);
  // The prefix has to match up to and including its slash; sharing the beginning "/document" is
  // not enough.
  EXPECT_EQ(html_preview_document_id("/documents/7"), std::nullopt);
}

}  // namespace
}  // namespace app
