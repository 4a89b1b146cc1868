#include "shell/api/url_util.hpp"

#include <gtest/gtest.h>

#include "shell/api/os_info.hpp"

namespace shell {
namespace {

TEST(Origin, NormalisesSchemeHostAndPort) {
  struct Case {
    const char* url;
    const char* origin;
  } cases[] = {
      {"tovra://localhost/index.html", "tovra://localhost"},
      {"TOVRA://LocalHost/pages/x.html?a#b", "tovra://localhost"},
      {"https://Example.com:443/a", "https://example.com"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://example.com:80", "http://example.com"},
      {"https://user:pw@host.test:8443/x", "https://host.test:8443"},
      {"https://evil.test/@tovra://localhost", "https://evil.test"},
      {"http://[::1]:9000/p", "http://[::1]:9000"},
      {"blob:https://a.test/uuid", "https://a.test"},
      {"about:blank", "null"},
      {"data:text/html,hi", "null"},
      {"", "null"},
      {"relative/path", "null"},
      {"https://host:12ab/", "null"},
      {"file:///etc/passwd", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_origin(c.url), c.origin) << c.url;
}

TEST(AppUrl, BuildsPagesOfTheAppScheme) {
  EXPECT_EQ(app_page_url("tovra", "index.html"), "tovra://localhost/index.html");
  EXPECT_EQ(app_page_url("tovra", "/pages/settings.html"), "tovra://localhost/pages/settings.html");
  EXPECT_EQ(normalise_origin(app_page_url("tovra", "x")), app_origin("tovra"));
  EXPECT_EQ(url_scheme("Tamsi.Messenger://open?room_id=1"), "tamsi.messenger");
  EXPECT_FALSE(url_scheme("/tmp/file"));
  EXPECT_FALSE(url_scheme("1abc:x"));
}

TEST(Accelerator, ConvertsToGtkForm) {
  EXPECT_EQ(to_gtk_accelerator("CmdOrCtrl+Shift+9"), "<Control><Shift>9");
  EXPECT_EQ(to_gtk_accelerator("Alt+F4"), "<Alt>F4");
  EXPECT_EQ(to_gtk_accelerator("Ctrl+A"), "<Control>a");
  EXPECT_EQ(to_gtk_accelerator("Super+Space"), "<Super>space");
  EXPECT_EQ(to_gtk_accelerator("Ctrl++"), "<Control>plus");
  EXPECT_EQ(to_gtk_accelerator("Escape"), "Escape");
  EXPECT_FALSE(to_gtk_accelerator("Hyper+X"));
  EXPECT_FALSE(to_gtk_accelerator("Ctrl+"));
  EXPECT_FALSE(to_gtk_accelerator(""));
}

TEST(OsInfo, ReadsOsReleaseAndLocale) {
  auto f = parse_os_release(
      "# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n"
      "PRETTY_NAME='Debian 12'\nBROKEN\nESC=\"a\\\"b\"\n  "
      "HOME_URL=\"https://www.debian.org/\"\r\n");
  EXPECT_EQ(f["NAME"], "Debian GNU/Linux");
  EXPECT_EQ(f["VERSION_ID"], "12");
  EXPECT_EQ(f["ID"], "debian");
  EXPECT_EQ(f["PRETTY_NAME"], "Debian 12");
  EXPECT_EQ(f["ESC"], "a\"b");
  EXPECT_EQ(f["HOME_URL"], "https://www.debian.org/");
  EXPECT_FALSE(f.contains("BROKEN"));
  EXPECT_EQ(locale_tag("zh_CN.UTF-8"), "zh-CN");
  EXPECT_EQ(locale_tag("en_US@euro"), "en-US");
  EXPECT_EQ(locale_tag("C.UTF-8"), "");
  EXPECT_EQ(locale_tag("POSIX"), "");
  OsInfo live = read_os_info();
  EXPECT_FALSE(live.name.empty());
  EXPECT_FALSE(live.arch.empty());
  EXPECT_EQ(live.platform, "linux");
}

}  // namespace
}  // namespace shell
