#include "shell/api/scheme.hpp"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(Range, ParsesSingleByteRanges) {
  struct Case {
    const char* header;
    std::uint64_t total;
    RangeParse result;
    std::uint64_t start, end;
  } cases[] = {
      {"bytes=0-99", 1000, RangeParse::Valid, 0, 99},
      {"bytes=100-", 1000, RangeParse::Valid, 100, 999},
      {"bytes=-100", 1000, RangeParse::Valid, 900, 999},
      {"bytes=-5000", 1000, RangeParse::Valid, 0, 999},
      {"bytes=900-5000", 1000, RangeParse::Valid, 900, 999},
      {"BYTES= 1-2 ", 10, RangeParse::Valid, 1, 2},
      {"bytes=1000-", 1000, RangeParse::Unsatisfiable, 0, 0},
      {"bytes=-0", 1000, RangeParse::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeParse::Unsatisfiable, 0, 0},
      {"bytes=5-1", 1000, RangeParse::None, 0, 0},
      {"bytes=0-1,5-6", 1000, RangeParse::None, 0, 0},
      {"items=0-1", 1000, RangeParse::None, 0, 0},
      {"bytes=a-b", 1000, RangeParse::None, 0, 0},
  };
  for (const auto& c : cases) {
    ByteRange r;
    EXPECT_EQ(parse_range(c.header, c.total, r), c.result) << c.header;
    if (c.result == RangeParse::Valid) {
      EXPECT_EQ(r.start, c.start) << c.header;
      EXPECT_EQ(r.end, c.end) << c.header;
    }
  }
}

TEST(Range, ResponseCarriesPartialBodyAndHeaders) {
  Bytes body;
  for (int i = 0; i < 10; ++i) body.push_back(static_cast<std::uint8_t>(i));
  SchemeRequest req;
  req.headers = {{"range", "bytes=2-4"}};
  auto r = respond_with_range(req, "audio/ogg", body);
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, (Bytes{2, 3, 4}));
  EXPECT_EQ(r.headers.back(),
            (std::pair<std::string, std::string>("Content-Range", "bytes 2-4/10")));

  req.headers = {{"Range", "bytes=20-"}};
  r = respond_with_range(req, "audio/ogg", body);
  EXPECT_EQ(r.status, 416);
  EXPECT_TRUE(r.body.empty());

  req.headers.clear();
  r = respond_with_range(req, "audio/ogg", body);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), 10u);
}

struct RecordingSink : SchemeResponder::Sink {
  int responses = 0;
  std::vector<std::string> failures;
  void respond(SchemeResponse) override { ++responses; }
  void fail(std::string m) override { failures.push_back(std::move(m)); }
};

TEST(SchemeResponder, AnswersOnceAndReportsADroppedRequest) {
  auto sink = std::make_shared<RecordingSink>();
  {
    SchemeResponder r(sink);
    r.respond(SchemeResponse::text(200, "a"));
    r.respond(SchemeResponse::text(200, "b"));
    r.fail("late");
  }
  EXPECT_EQ(sink->responses, 1);
  EXPECT_TRUE(sink->failures.empty());
  { SchemeResponder dropped(sink); }
  EXPECT_EQ(sink->failures, std::vector<std::string>{"request dropped"});
}

}  // namespace
}  // namespace shell
