// The parts of the URL interface that the conformance data does not reach: error kinds, raw
// accessors, path segments, origins, and the encoding helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/url/form_urlencoded.hpp"
#include "base/url/percent_encoding.hpp"
#include "base/url/url.hpp"

namespace base::url {
namespace {

// Parses text that the test expects to be valid. ASSERT_TRUE cannot be used in a function that
// returns a value, so a failure is recorded and a placeholder URL lets the test go on.
Url parse_ok(std::string_view text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url ? *url : *Url::parse("invalid:");
}

// A null base means that the input is parsed without one.
struct ErrorCase {
  const char* input;
  const char* base;
  UrlErrorKind kind;
};

TEST(UrlErrors, EachFailureSaysWhy) {
  // Several rows sit right at a limit or depend on an earlier step. Port 65536 is one more than 16
  // bits hold, and 256 is one more than an IPv4 part may be. In "a.b.0x" the last label reads as a
  // number, so the whole host is taken for an IPv4 address and fails on "a". In "exa%25mple.org"
  // the escape decodes to a percent sign, which a domain may not contain.
  const ErrorCase cases[] = {
      {"foo/bar", nullptr, UrlErrorKind::kRelativeUrlWithoutBase},
      {"", nullptr, UrlErrorKind::kRelativeUrlWithoutBase},
      {"other", "mailto:someone@example.org", UrlErrorKind::kRelativeUrlWithOpaquePathBase},
      {"http://", nullptr, UrlErrorKind::kEmptyHost},
      {"https://user@/", nullptr, UrlErrorKind::kEmptyHost},
      {"http://example.org:65536/", nullptr, UrlErrorKind::kInvalidPort},
      {"http://example.org:8o/", nullptr, UrlErrorKind::kInvalidPort},
      {"http://[1::2::3]/", nullptr, UrlErrorKind::kInvalidIpv6Address},
      {"http://[::1/", nullptr, UrlErrorKind::kInvalidIpv6Address},
      {"http://1.2.3.256/", nullptr, UrlErrorKind::kInvalidIpv4Address},
      {"http://a.b.0x/", nullptr, UrlErrorKind::kInvalidIpv4Address},
      {"http://exa mple.org/", nullptr, UrlErrorKind::kInvalidDomainCharacter},
      {"http://exa%25mple.org/", nullptr, UrlErrorKind::kInvalidDomainCharacter},
      {"sc://a<b/", nullptr, UrlErrorKind::kInvalidDomainCharacter},
      {"http://xn--a.example/", nullptr, UrlErrorKind::kInvalidDomain},
      {"http://\xFF.example/", nullptr, UrlErrorKind::kInvalidDomain},
  };
  for (const auto& c : cases) {
    // It starts as an error so that either branch below can assign the result of its own overload.
    std::expected<Url, UrlError> url = std::unexpected(UrlError{});
    if (c.base != nullptr) {
      url = Url::parse(c.input, std::string_view(c.base));
    } else {
      url = Url::parse(c.input);
    }
    ASSERT_FALSE(url.has_value()) << c.input << " parsed as " << url->href();
    EXPECT_EQ(url.error().kind, c.kind) << c.input << ": " << url.error().message();
  }
  EXPECT_EQ(Url::parse("x").error().message(), "relative URL without a base");
  EXPECT_EQ(Url::parse("http://h:99999").error().message(), "invalid port number");
}

// The base text has no scheme, so it fails on its own as a relative URL, and that error comes back
// although the input was "/path".
TEST(UrlErrors, StringBaseThatFailsIsReported) {
  const auto url = Url::parse("/path", std::string_view("not a url"));
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error().kind, UrlErrorKind::kRelativeUrlWithoutBase);
  // The base path /a/b/ loses its empty last segment, ".." removes "b", and "c" is added, which
  // leaves /a/c.
  EXPECT_EQ(Url::parse("../c?q", std::string_view("https://h/a/b/"))->href(), "https://h/a/c?q");
}

// query() and fragment() tell a part that is present but empty from one that is missing. search()
// and hash() give empty text for a present but empty part, so they cannot be used to tell the two
// apart.
TEST(UrlAccessors, TellAbsentFromEmpty) {
  const Url empty_parts = parse_ok("https://h/p?#");
  EXPECT_EQ(empty_parts.query(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty_parts.fragment(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty_parts.search(), "");
  EXPECT_EQ(empty_parts.hash(), "");
  EXPECT_EQ(empty_parts.href(), "https://h/p?#");
  // Only the fragment and its mark go; the question mark of the empty query stays.
  EXPECT_EQ(empty_parts.href_without_fragment(), "https://h/p?");

  const Url no_parts = parse_ok("https://h/p");
  EXPECT_FALSE(no_parts.query().has_value());
  EXPECT_FALSE(no_parts.fragment().has_value());

  // A password alone counts as credentials even with an empty username, while a bare "@" does not.
  const Url credentials = parse_ok("https://:secret@h/");
  EXPECT_TRUE(credentials.has_credentials());
  EXPECT_EQ(credentials.username(), "");
  EXPECT_EQ(credentials.password(), "secret");
  EXPECT_FALSE(parse_ok("https://@h/").has_credentials());
}

TEST(UrlAccessors, LogFormDropsSecrets) {
  // The user name, password, query and fragment are dropped, while the port and the path remain in
  // the text.
  EXPECT_EQ(parse_ok("https://user:pw@h:8448/_matrix/x?access_token=t#frag").href_for_log(),
            "https://h:8448/_matrix/x");
  // The "a@b" of a mailto URL is part of its opaque path and not a user name, so it stays.
  EXPECT_EQ(parse_ok("mailto:a@b?subject=x").href_for_log(), "mailto:a@b");
}

TEST(UrlAccessors, PortsAndHostKinds) {
  // A port equal to the scheme's default is not stored, so port_number() is empty and
  // port_or_default() supplies 443. The "sc" scheme has no default, so there the answer stays
  // empty.
  const Url explicit_default = parse_ok("https://h:443/");
  EXPECT_EQ(explicit_default.port_number(), std::nullopt);
  EXPECT_EQ(explicit_default.port_or_default(), 443);
  EXPECT_EQ(parse_ok("https://h:8448/").port_or_default(), 8448);
  EXPECT_EQ(parse_ok("sc://h/").port_or_default(), std::nullopt);

  const struct {
    const char* input;
    std::optional<HostKind> kind;
  } cases[] = {
      {"https://Example.ORG/", HostKind::kDomain},
      {"http://10.0.0.1/", HostKind::kIpv4},
      {"http://[::1]/", HostKind::kIpv6},
      {"sc://Opaque%41/", HostKind::kOpaque},
      {"file:///etc/hosts", HostKind::kEmpty},
      {"sc:///path", HostKind::kEmpty},
      {"mailto:a@b", std::nullopt},
      {"sc:/path", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ok(c.input).host_kind(), c.kind) << c.input;
  // The host of a non-special scheme keeps its case and its escapes, whereas a domain is
  // lower-cased and decoded.
  EXPECT_EQ(parse_ok("sc://Opaque%41/").hostname(), "Opaque%41");
}

TEST(UrlAccessors, InvalidUtf8BecomesReplacementCharacter) {
  // The stray FF and the cut-off C3 each become one U+FFFD, whose UTF-8 bytes EF BF BD are then
  // percent-encoded. The two bytes E2 80 below are one truncated sequence and give only one
  // replacement.
  EXPECT_EQ(parse_ok("https://h/a\xFF\xC3").pathname(), "/a%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(parse_ok("https://h/?\xE2\x80").search(), "?%EF%BF%BD");
}

TEST(UrlPath, SegmentsStayEncoded) {
  using Segments = std::vector<std::string_view>;
  EXPECT_EQ(parse_ok("https://h/a/%2F/b/").path_segments(), (Segments{"a", "%2F", "b", ""}));
  EXPECT_EQ(parse_ok("https://h").path_segments(), (Segments{""}));
  EXPECT_EQ(parse_ok("sc://h").path_segments(), Segments{});
  EXPECT_EQ(parse_ok("mailto:a/b").path_segments(), Segments{});
}

// A pushed segment is encoded so that a later parse cannot split it. For https the slash becomes
// %2F, the backslash %5C and the percent sign %25, and the existing query stays behind the longer
// path.
TEST(UrlPath, PushedSegmentStaysOneSegment) {
  Url url = parse_ok("https://h/_matrix/client/v3?x=1");
  ASSERT_TRUE(url.push_path_segment("rooms").has_value());
  ASSERT_TRUE(url.push_path_segment("!id:ex/am\\ple 100%").has_value());
  EXPECT_EQ(url.href(), "https://h/_matrix/client/v3/rooms/!id:ex%2Fam%5Cple%20100%25?x=1");
  const Url reparsed = parse_ok(url.href());
  EXPECT_EQ(reparsed.path_segments().back(), "!id:ex%2Fam%5Cple%20100%25");

  // A backslash separates segments only in special schemes, so here it stays as it is.
  Url non_special = parse_ok("sc://h/a");
  ASSERT_TRUE(non_special.push_path_segment("b\\c").has_value());
  EXPECT_EQ(non_special.pathname(), "/a/b\\c");

  // Dot segments are refused because a parser would resolve them: ".." would remove the segment
  // before it instead of naming one.
  EXPECT_EQ(url.push_path_segment("..").error().kind, UrlErrorKind::kNotAllowed);
  EXPECT_EQ(url.push_path_segment(".").error().kind, UrlErrorKind::kNotAllowed);
  Url opaque = parse_ok("mailto:a@b");
  EXPECT_FALSE(opaque.push_path_segment("x").has_value());
  EXPECT_EQ(opaque.href(), "mailto:a@b");
}

// Each refused setter must leave the URL as it was, and the href check after the five calls covers
// them together.
TEST(UrlSetters, RefusedChangesLeaveTheUrlAlone) {
  Url url = parse_ok("https://h:8443/p");
  EXPECT_EQ(url.set_port("abc").error().kind, UrlErrorKind::kInvalidPort);
  EXPECT_EQ(url.set_hostname("other:1").error().kind, UrlErrorKind::kNotAllowed);
  // A special scheme such as https cannot change to a non-special one. The "1x" below fails
  // earlier, since a scheme must start with a letter.
  EXPECT_EQ(url.set_protocol("sc").error().kind, UrlErrorKind::kNotAllowed);
  EXPECT_EQ(url.set_protocol("1x").error().kind, UrlErrorKind::kInvalidScheme);
  EXPECT_EQ(url.set_href("relative").error().kind, UrlErrorKind::kRelativeUrlWithoutBase);
  EXPECT_EQ(url.href(), "https://h:8443/p");

  Url file = parse_ok("file:///tmp/x");
  // A file URL cannot carry credentials, and an opaque path leaves no place for a host or a new
  // path.
  EXPECT_EQ(file.set_username("u").error().kind, UrlErrorKind::kNotAllowed);
  Url opaque = parse_ok("mailto:a@b");
  EXPECT_EQ(opaque.set_host("h").error().kind, UrlErrorKind::kNotAllowed);
  EXPECT_EQ(opaque.set_pathname("x").error().kind, UrlErrorKind::kNotAllowed);

  // Setting the default port removes the stored 8443, so no port is written.
  ASSERT_TRUE(url.set_port("443").has_value());
  EXPECT_EQ(url.href(), "https://h/p");
  url.set_query("a=1");
  EXPECT_EQ(url.href(), "https://h/p?a=1");
  // No value removes the query together with its question mark, whereas an empty string would keep
  // the mark.
  url.set_query(std::nullopt);
  EXPECT_EQ(url.href(), "https://h/p");
}

// Path, query and fragment play no part in the comparison, and the host has already been
// lower-cased by the parser. Port 443 equals a missing port under https, both here and for tuples
// built directly.
TEST(UrlOrigin, SameOriginComparesSchemeHostAndPort) {
  const Origin a = parse_ok("https://Example.org/a?b#c").origin();
  EXPECT_EQ(a, parse_ok("https://example.org:443/other").origin());
  EXPECT_NE(a, parse_ok("http://example.org/").origin());
  EXPECT_NE(a, parse_ok("https://example.org:8443/").origin());
  EXPECT_NE(a, parse_ok("https://sub.example.org/").origin());
  EXPECT_EQ(a.serialize(), "https://example.org");
  EXPECT_EQ(a.effective_port(), 443);
  EXPECT_EQ(parse_ok("wss://[::1]:9000/").origin().serialize(), "wss://[::1]:9000");
  EXPECT_EQ(Origin::tuple("https", "h", 443), Origin::tuple("https", "h", std::nullopt));
}

// Each call to origin() on a data URL makes a new opaque origin that equals only itself and its
// copies. Two calls on the same URL therefore differ, so code that needs a stable identity must
// keep the first result.
TEST(UrlOrigin, OpaqueOriginsEqualOnlyThemselves) {
  const Url data = parse_ok("data:text/plain,hi");
  const Origin first = data.origin();
  const Origin copy = first;
  EXPECT_TRUE(first.is_opaque());
  EXPECT_EQ(first.serialize(), "null");
  EXPECT_EQ(first, copy);
  EXPECT_NE(first, data.origin());
  EXPECT_NE(parse_ok("file:///a").origin(), parse_ok("file:///a").origin());
  // A blob URL takes its origin from the URL in its path when that is http or https; with ftp
  // inside, the origin is opaque.
  EXPECT_EQ(parse_ok("blob:https://h:8443/uuid").origin(), parse_ok("https://h:8443/").origin());
  EXPECT_TRUE(parse_ok("blob:ftp://h/uuid").origin().is_opaque());
}

TEST(PercentEncoding, SetsDifferWhereTheyShould) {
  // Each row shows what sets its set apart from its neighbours. The control set leaves the space
  // alone, the query set encodes "#" but not the apostrophe, and the special query set encodes the
  // apostrophe too. The path set keeps "/" and "%", which the segment set must encode to hold a
  // segment together.
  const struct {
    const PercentEncodeSet* set;
    const char* input;
    const char* expected;
  } cases[] = {
      {&kC0ControlSet, "a \x01\x7F\xC3\xA9", "a %01%7F%C3%A9"},
      {&kFragmentSet, " \"<>`#?", "%20%22%3C%3E%60#?"},
      {&kQuerySet, " \"#<>'", "%20%22%23%3C%3E'"},
      {&kSpecialQuerySet, "'", "%27"},
      {&kPathSet, "?`{}/%", "%3F%60%7B%7D/%"},
      {&kUserinfoSet, "a:b@c/d;e=f[g]h^i|j", "a%3Ab%40c%2Fd%3Be%3Df%5Bg%5Dh%5Ei%7Cj"},
      {&kComponentSet, "$%&+,!", "%24%25%26%2B%2C!"},
      {&kFormUrlencodedSet, "!'()~*-._", "%21%27%28%29%7E*-._"},
      {&kPathSegmentSet, "a/b%c\\", "a%2Fb%25c\\"},
      {&kSpecialPathSegmentSet, "a\\b", "a%5Cb"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.input, *c.set), c.expected) << c.input;
  // With the flag set a space becomes "+", so a real plus sign has to be written as %2B to stay
  // distinct.
  EXPECT_EQ(percent_encode("a b+c", kFormUrlencodedSet, true), "a+b%2Bc");
}

TEST(PercentEncoding, DecodeKeepsMalformedEscapes) {
  // "%41" and "%4a" decode to "AJ". "%zz" has no hex digits and "%4" is one digit short, so both
  // stay as text.
  EXPECT_EQ(percent_decode("%41%4a%zz%4"), "AJ%zz%4");
  EXPECT_EQ(percent_decode("%"), "%");
  // A plus sign stays a plus here; only form parsing turns it into a space.
  EXPECT_EQ(percent_decode("%E2%80%A0+"), "\xE2\x80\xA0+");
  // The length is given because a plain literal would end at the null byte and compare as empty.
  EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

TEST(FormUrlencoded, ParseSplitsDecodesAndRepairs) {
  const std::vector<FormPair> expected = {
      {"a", "1"},   {"b", "2 3"},          {"c", ""},   {"", "x"},
      {"d", "%ZZ"}, {"e", "\xEF\xBF\xBD"}, {"f", "=g"}, {"\xE2\x80\xA0", "\xE2\x80\xA0"},
  };
  // Empty pieces between ampersands are skipped. "c" has no equals sign and gets an empty value,
  // "=x" has an empty name, and "f==g" splits at the first equals sign only. The byte from "%FF"
  // is not valid UTF-8 and becomes U+FFFD.
  EXPECT_EQ(form_urlencoded_parse("a=1&&b=2+3&c&=x&d=%ZZ&e=%FF&f==g&%E2%80%A0=\xE2\x80\xA0&"),
            expected);
  EXPECT_TRUE(form_urlencoded_parse("").empty());
  EXPECT_TRUE(form_urlencoded_parse("&&").empty());
}

TEST(FormUrlencoded, SerializeRoundTrips) {
  const std::vector<FormPair> pairs = {
      {"type", "task"}, {"a b", "c&d=e"}, {"", ""}, {"\xE2\x80\xA0", "*-._~+"}};
  const std::string text = form_urlencoded_serialize(pairs);
  // The pair of two empty strings is written as a lone "=". Without that sign the piece would be
  // empty and the parser would skip it, losing the pair.
  EXPECT_EQ(text, "type=task&a+b=c%26d%3De&=&%E2%80%A0=*-._%7E%2B");
  EXPECT_EQ(form_urlencoded_parse(text), pairs);
}

TEST(Hosts, ParseHostDirectly) {
  // A leading zero means octal, so 0300 is 192 and 0250 is 168. The last part fills all the bytes
  // that remain, so 1 becomes 0.1.
  EXPECT_EQ(parse_host("0300.0250.1", false), (Host{HostKind::kIpv4, "192.168.0.1"}));
  // A single number fills all four bytes. 4294967295 is the largest that fits in 32 bits, and the
  // next one is refused.
  EXPECT_EQ(parse_host("4294967295", false), (Host{HostKind::kIpv4, "255.255.255.255"}));
  EXPECT_FALSE(parse_host("4294967296", false).has_value());
  // The longest run of zeros is shortened, not the first: here the four zeros in the middle win
  // over the two at the start.
  EXPECT_EQ(parse_host("[0:0:1:0:0:0:0:1]", false), (Host{HostKind::kIpv6, "[0:0:1::1]"}));
  EXPECT_EQ(parse_host("[1:0:0:2:0:0:0:3]", false), (Host{HostKind::kIpv6, "[1:0:0:2::3]"}));
  // The literal is split because "c" is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(parse_host("B\xC3\xBC"
                       "cher.example",
                       false),
            (Host{HostKind::kDomain, "xn--bcher-kva.example"}));
  EXPECT_EQ(parse_host("a%20b", true), (Host{HostKind::kOpaque, "a%20b"}));
  // The second argument selects the rules for an opaque host, under which an empty host is
  // allowed; without it an empty host is refused.
  EXPECT_EQ(parse_host("", true), (Host{HostKind::kEmpty, ""}));
  EXPECT_FALSE(parse_host("", false).has_value());
  // The trailing dot of a fully qualified name is kept.
  EXPECT_EQ(domain_to_ascii("EXAMPLE.org.").value(), "example.org.");
}

}  // namespace
}  // namespace base::url
