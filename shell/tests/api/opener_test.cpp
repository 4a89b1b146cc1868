// What the opener hands to the system: web addresses written out in full, mail addresses
// without extra keys and phone numbers; nothing else.

#include "shell/api/opener.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace shell {
namespace {

TEST(Opener, OnlyFullWebMailAndPhoneAddressesAreOpened) {
  struct Case {
    std::string url;
    std::optional<std::string> opened;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {"https://a.test/x", "https://a.test/x"},
      {"http://a.test", "http://a.test/"},
      {"HTTPS://A.test/p?q=1#f", "https://a.test/p?q=1#f"},
      {"https://a.test:8443/x y", std::nullopt},
      {"https://a.test/x%20y", "https://a.test/x%20y"},
      {"http:/etc/passwd", std::nullopt},
      {"https:/path", std::nullopt},
      {"https:a.test", std::nullopt},
      {"https:///a.test", std::nullopt},
      {"https:\\\\a.test", std::nullopt},
      {"https://a.test\\@b.test/", std::nullopt},
      {"https://user:pw@a.test/", std::nullopt},
      {"https://user@a.test/", std::nullopt},
      {"https://", std::nullopt},
      {"https://a.test/\n", std::nullopt},
      {" https://a.test/", std::nullopt},
      {"https://a.te\tst/", std::nullopt},
      {"https://a.test/" + std::string(kMaxOpenedUrl, 'x'), std::nullopt},
      {"mailto:a@b.test", "mailto:a@b.test"},
      {"MAILTO:a@b.test", "mailto:a@b.test"},
      {"mailto:a@b.test,c.d@e.test?subject=Hi&body=Text%20here",
       "mailto:a@b.test,c.d@e.test?subject=Hi&body=Text%20here"},
      {"mailto:a@b.test?SUBJECT=x", "mailto:a@b.test?SUBJECT=x"},
      {"mailto:a@b.test?attach=/etc/passwd", std::nullopt},
      {"mailto:a@b.test?subject=x&attachment=%2Fhome%2Fu%2F.ssh%2Fid_rsa", std::nullopt},
      {"mailto:a@b.test?%61ttach=/etc/passwd", std::nullopt},
      {"mailto:a@b.test?cc=c@d.test", std::nullopt},
      {"mailto:?to=a@b.test", std::nullopt},
      {"mailto:", std::nullopt},
      {"mailto:someone", std::nullopt},
      {"mailto:a@b.test#x", std::nullopt},
      {"mailto://a@b.test", std::nullopt},
      {"mailto:a%20b@c.test", std::nullopt},
      {"mailto:a@b..test", std::nullopt},
      {"tel:+49-30-1234(5)", "tel:+49-30-1234(5)"},
      {"tel:", std::nullopt},
      {"tel:+", std::nullopt},
      {"tel:123;phone-context=x", std::nullopt},
      {"tel:123?x=1", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"/tmp/x", std::nullopt},
      {"smb://h/s", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(openable_url(c.url), c.opened) << c.url.substr(0, 80);
  }
}

TEST(Opener, AFullWebAddressIsReadAsWritten) {
  auto url = full_web_url("https://matrix.example.org/base");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->hostname(), "matrix.example.org");
  EXPECT_EQ(url->pathname(), "/base");
  EXPECT_FALSE(full_web_url("https://a.test/" + std::string(100, 'x'), 64));
  EXPECT_FALSE(full_web_url("ftp://a.test/"));
}

}  // namespace
}  // namespace shell
