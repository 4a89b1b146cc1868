/*
 * Feeds literal texts to the identifier parsers and checks either the parts read out or the exact
 * error code, then does the same for errors built from HTTP answers and for one small sync body.
 * User ids run through a table of IdCase rows, while the other ids are checked call by call. The
 * error test uses one 401 answer both on its own and as the cause of a wrapped error. The tests
 * share no state, so their order does not matter.
 */
#include "mxc/types/ids.hpp"

#include <gtest/gtest.h>

#include "mxc/types/error.hpp"
#include "mxc/types/sync.hpp"

namespace mxc {
namespace {

struct IdCase {
  std::string text;
  // Empty, written `{}` in a row, means the text must parse.
  std::optional<IdError> error;
};

TEST(UserId, Grammar) {
  // The last row is 1 + 250 + 6 = 257 bytes long, past the 255 that Matrix allows, and otherwise
  // well formed, so only its length can refuse it.
  const std::vector<IdCase> cases = {
      {"@alice:example.org", {}},
      {"@alice:example.org:8448", {}},
      {"@alice:[::1]:8448", {}},
      {"@Alice!old:1.2.3.4", {}},  // historical localpart
      {"", IdError::Empty},
      {"alice:example.org", IdError::MissingSigil},
      {"@alice", IdError::MissingColon},
      {"@:example.org", IdError::InvalidLocalpart},
      {"@al ice:example.org", IdError::InvalidLocalpart},
      {"@alice:exa_mple.org", IdError::InvalidServerName},
      {"@alice:example.org:", IdError::InvalidPort},
      {"@alice:example.org:123456", IdError::InvalidPort},
      {"@alice:[::1", IdError::InvalidServerName},
      {"@" + std::string(250, 'a') + ":x.org", IdError::TooLong},
  };
  for (const auto& c : cases) {
    auto id = UserId::parse(c.text);
    if (c.error) {
      // ASSERT leaves the test here if the text parsed, so the next line reads an error only when
      // there is one.
      ASSERT_FALSE(id) << c.text;
      EXPECT_EQ(id.error(), *c.error) << c.text << ": " << text(id.error());
    } else {
      ASSERT_TRUE(id) << c.text << ": " << text(id.error());
    }
  }
  // Dereferenced unchecked because the table above holds this same text and a failed row would
  // have ended the test.
  auto u = *UserId::parse("@alice:example.org:8448");
  EXPECT_EQ(u.localpart(), "alice");
  // The localpart ends at the first colon, so the port stays part of the server name.
  EXPECT_EQ(u.server_name(), "example.org:8448");
  EXPECT_FALSE(u.is_historical());
  EXPECT_TRUE(UserId::parse("@Alice:x")->is_historical());
}

TEST(OtherIds, Grammar) {
  EXPECT_TRUE(RoomId::parse("!abc:example.org"));
  EXPECT_TRUE(RoomId::parse("!Z8Xr5pUvAnY1oMKDqkA4t7bJqcmkBVyD9p_G5ajsWcw"));  // version 12
  // A room id needs no server part; without a colon its server name is empty, not an error.
  EXPECT_EQ(RoomId::parse("!abc")->server_name(), "");
  EXPECT_EQ(RoomId::parse("#abc:x").error(), IdError::MissingSigil);
  EXPECT_EQ(RoomId::parse("!:x").error(), IdError::InvalidOpaqueId);
  // Room and event ids report an empty text as a missing sigil and a NUL as an invalid character.
  EXPECT_EQ(RoomId::parse("").error(), IdError::MissingSigil);
  EXPECT_EQ(EventId::parse("").error(), IdError::MissingSigil);
  // The explicit length carries the view past the embedded NUL. Built from the bare literal it
  // would end at "!ab", which has nothing wrong with it.
  EXPECT_EQ(RoomId::parse(std::string_view("!ab\0c:x", 8)).error(), IdError::InvalidCharacters);
  EXPECT_EQ(text(IdError::MissingSigil), "leading sigil is incorrect or missing");
  EXPECT_EQ(text(IdError::InvalidCharacters), "identifier contains invalid characters");
  EXPECT_TRUE(EventId::parse("$acR1l0raoZnm60CBwAVgqbZqoO/mYU81xysh1u7XcJk"));
  EXPECT_TRUE(EventId::parse("$old:example.org"));
  EXPECT_EQ(EventId::parse("$a b").error(), IdError::InvalidOpaqueId);
  EXPECT_TRUE(RoomAliasId::parse("#room:example.org"));
  EXPECT_EQ(RoomAliasId::parse("#room").error(), IdError::MissingColon);
  EXPECT_EQ(*parse_room_or_alias("#a:x"), "#a:x");
  EXPECT_FALSE(parse_room_or_alias("@a:x"));

  auto m = MxcUri::parse("mxc://example.org/abc_DEF-1");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->server_name(), "example.org");
  EXPECT_EQ(m->media_id(), "abc_DEF-1");
  EXPECT_EQ(MxcUri::parse("https://x/y").error(), IdError::InvalidMxcUri);
  // What follows the server's slash is judged as the media id, here "../etc", so the error names
  // the media id and not the URI.
  EXPECT_EQ(MxcUri::parse("mxc://x/../etc").error(), IdError::InvalidMediaId);
  EXPECT_EQ(MxcUri::parse("mxc://x/").error(), IdError::InvalidMediaId);

  EXPECT_TRUE(DeviceId::parse("ABCDEF"));
  EXPECT_EQ(DeviceId::parse("").error(), IdError::InvalidDeviceId);
  EXPECT_EQ(DeviceId::parse("a\nb").error(), IdError::InvalidDeviceId);

  auto s = *ServerName::parse("[2001:db8::1]:443");
  // Colons inside the brackets belong to the address; the one after "]" starts the port.
  EXPECT_EQ(s.host(), "[2001:db8::1]");
  EXPECT_EQ(s.port(), 443);
}

TEST(Error, StatusAnswersAndTheRefreshRule) {
  auto http = Error::from_http_status("POST /refresh", 401,
                                      R"({"errcode":"M_UNKNOWN_TOKEN","error":"gone",
                                          "soft_logout":true})");
  EXPECT_EQ(http.errcode, "M_UNKNOWN_TOKEN");
  EXPECT_TRUE(http.soft_logout);
  EXPECT_EQ(http.message, "POST /refresh: HTTP status 401 M_UNKNOWN_TOKEN (gone)");

  // The outer kind alone does not make a refusal: around this 401 it is one, around the 500 below
  // it is not. The chain counts the wrapper and its cause, hence 2.
  auto refused = Error::wrap(ErrorKind::RefreshFailed, "refreshing the access token failed", http);
  EXPECT_TRUE(refused.is_refresh_refused());
  EXPECT_EQ(refused.chain().size(), 2u);

  auto server_error = Error::wrap(ErrorKind::RefreshFailed, "refresh failed",
                                  Error::from_http_status("", 500, "{}"));
  EXPECT_FALSE(server_error.is_refresh_refused());
  EXPECT_FALSE(Error::make(ErrorKind::NoRefreshToken, "no refresh token").is_refresh_refused());
  // A 401 on the request itself is not a refused refresh.
  EXPECT_FALSE(http.is_refresh_refused());

  // Also a 401, but its body offers flows and a session instead of an errcode, which turns it into
  // a request for further authentication.
  auto uia = Error::from_http_status("DELETE /devices/D", 401, R"({"session":"s1",
      "flows":[{"stages":["m.login.password"]}],"params":{}})");
  EXPECT_EQ(uia.kind, ErrorKind::UiaRequired);
  ASSERT_TRUE(uia.uia);
  EXPECT_EQ(uia.uia->session, "s1");
  EXPECT_EQ(uia.uia->flows.at(0).at(0), "m.login.password");

  Error timeout = Error::make(ErrorKind::Transport, "timed out");
  // Set on the inner error only, so is_timeout() on the wrapper has to look through to the cause.
  timeout.transport = TransportKind::Timeout;
  auto wrapped = Error::wrap(ErrorKind::RefreshFailed, "refresh", timeout);
  EXPECT_TRUE(wrapped.is_timeout());
  EXPECT_FALSE(wrapped.is_connect_failure());
  EXPECT_EQ(wrapped.full_message(), "refresh: timed out");
}

TEST(SyncResponse, KeepsUnknownFieldsAndToleratesOddValues) {
  auto r = parse_sync_response(R"({"next_batch":"n","rooms":{"join":{"!r:x":{
    "timeline":{"events":[{"type":"x.custom","content":{"deep":{"a":[1,2]}},"extra":true}],
                "limited":"yes"},
    "unread_notifications":{"notification_count":-1}}}},
    "device_lists":{"changed":["@a:x"]},"to_device":{"events":[{"type":"m.dummy"}]}})");
  ASSERT_TRUE(r) << r.error().message;
  const auto& room = r->rooms.join.at("!r:x");
  ASSERT_EQ(room.timeline.events.size(), 1u);
  EXPECT_EQ(room.timeline.events[0].type(), "x.custom");
  EXPECT_TRUE(room.timeline.events[0].json().find("extra"));
  // "yes" is no truth value and reads as false, and the count of -1 below reads as 0; neither
  // costs the room.
  EXPECT_FALSE(room.timeline.limited);
  EXPECT_EQ(room.unread_notifications->notification_count, 0u);
  EXPECT_EQ(r->device_lists.changed, std::vector<std::string>{"@a:x"});
  EXPECT_FALSE(parse_sync_response(R"({"rooms":{}})"));
}

}  // namespace
}  // namespace mxc
