// The preferences of the settings store: defaults, normalisation, validation and what happens
// when the file cannot be read or saved.

#include "app/settings/settings.hpp"

#include <gtest/gtest.h>

#include "matrix_core/tamsi_config/front_end_config.hpp"
#include "support/settings_app.hpp"

namespace app::settings {
namespace {

using testing::SettingsAppTest;

// The locale is set before the first read because the language default is derived from it: "zh-TW"
// counts as Chinese and gives "zh-CN", the one Chinese value kept. The other expected values are
// fixed defaults. Each resolver returns a result that has to be unwrapped, since opening the store
// can fail.
TEST_F(SettingsAppTest, WithoutAFileEveryPreferenceReadsItsDefault) {
  auto os = app_->os_info();
  os.locale = "zh-TW";
  app_->set_os_info(os);
  EXPECT_EQ(*resolve_theme(*app_), "device");
  EXPECT_EQ(*resolve_language(*app_), "zh-CN");
  EXPECT_EQ(*resolve_thread_list_mode(*app_), "panel");
  EXPECT_FALSE(*resolve_dev_mode(*app_));
  EXPECT_FALSE(*resolve_enter_for_newline(*app_));
  EXPECT_TRUE(*resolve_workspace_group_auto_init(*app_));
  EXPECT_FALSE(*resolve_legacy_messenger_discovery(*app_));
  EXPECT_TRUE(*resolve_message_notifications_enabled(*app_));
  EXPECT_TRUE(*resolve_agent_message_notifications_enabled(*app_));
  EXPECT_TRUE(*resolve_show_agent_thread_stage_conclusions(*app_));
  EXPECT_TRUE(*resolve_auto_update(*app_));
  // The two setting types order their fields differently: CustomServerSetting is {server,
  // enabled}, CustomMinutesServerSetting is {enabled, server}. Check the type before copying a row
  // between them.
  EXPECT_EQ(*resolve_custom_homeserver(*app_), (CustomServerSetting{"", false}));
  EXPECT_EQ(*resolve_custom_meeting_server(*app_), (CustomServerSetting{"", false}));
  EXPECT_EQ(*resolve_custom_minutes_server(*app_), (CustomMinutesServerSetting{false, ""}));
  EXPECT_EQ(*read_native_login_organization(*app_), std::nullopt);
  EXPECT_TRUE(minutes_backend_overrides(*app_)->empty());
  // Reading defaults must not write them: the file first appears when something is saved, so a
  // later change of locale still changes the language, as the next step shows.
  EXPECT_FALSE(std::filesystem::exists(store_file()));

  // An empty locale gives English rather than an error.
  os.locale = "";
  app_->set_os_info(os);
  EXPECT_EQ(*resolve_language(*app_), "en");
}

// A row stores a single key, so the columns of the other two preferences show their defaults.
// Reading is strict for the theme, which is trimmed but compared with its case, so " light " is
// light while "Dark" falls back to "device". The thread list mode ignores case, so "QuickEntry"
// reads as "quickEntry". A value of another JSON type gives the default, not an error.
TEST_F(SettingsAppTest, StoredTextsReadThroughTheirNormalisation) {
  struct Case {
    std::string key;
    std::string stored;  // JSON
    std::string theme, language, mode;
  };
  // The system locale is en-US, so a language that is not exactly one of the two reads "en".
  auto os = app_->os_info();
  os.locale = "en-US";
  app_->set_os_info(os);
  for (const Case& c : std::vector<Case>{
           {"theme", R"("dark")", "dark", "en", "panel"},
           {"theme", R"(" light ")", "light", "en", "panel"},
           {"theme", R"("Dark")", "device", "en", "panel"},
           {"theme", "3", "device", "en", "panel"},
           {"language", R"("zh-CN")", "device", "zh-CN", "panel"},
           {"language", R"("zh-TW")", "device", "en", "panel"},
           {"threadListMode", R"("QuickEntry")", "device", "en", "quickEntry"},
           {"threadListMode", R"("tabs")", "device", "en", "panel"},
           {"threadListMode", "true", "device", "en", "panel"},
       }) {
    // Without the clear, a key stored by an earlier row would show up in the columns of this one.
    auto s = store();
    s->clear();
    // The store takes JSON text, so a string carries its own quotes; a bare 3 or true is a number
    // or a boolean.
    ASSERT_TRUE(s->set(c.key, c.stored));
    EXPECT_EQ(*resolve_theme(*app_), c.theme) << c.key << " " << c.stored;
    EXPECT_EQ(*resolve_language(*app_), c.language) << c.key << " " << c.stored;
    EXPECT_EQ(*resolve_thread_list_mode(*app_), c.mode) << c.key << " " << c.stored;
  }
}

// One input goes through all three writers, and each applies its own rule. Writers are more
// lenient than readers: "Dark" is written as "dark" although a stored "Dark" reads as "device",
// and "zh-TW" is written as "zh-CN" although a stored "zh-TW" reads by the locale. Text that fits
// no choice is not refused; the default is written instead.
TEST_F(SettingsAppTest, WritersStoreTheNormalisedTextAndSaveBeforeReturning) {
  struct Case {
    std::string written;
    std::string theme, language, mode;
  };
  for (const Case& c : std::vector<Case>{
           {"Dark", "dark", "en", "panel"},
           {"blue", "device", "en", "panel"},
           {"zh-TW", "device", "zh-CN", "panel"},
           {"ZH", "device", "zh-CN", "panel"},
           {"fr", "device", "en", "panel"},
           {"e", "device", "en", "panel"},
           {" quickentry ", "device", "en", "quickEntry"},
       }) {
    ASSERT_TRUE(write_theme(*app_, c.written));
    ASSERT_TRUE(write_language(*app_, c.written));
    ASSERT_TRUE(write_thread_list_mode(*app_, c.written));
    // The file itself is parsed, not the store in memory, so a writer that returned before its
    // save was done would fail here.
    auto saved = base::json::parse(read_file());
    ASSERT_TRUE(saved) << read_file();
    EXPECT_EQ(*saved->find("theme")->as_string(), c.theme) << c.written;
    EXPECT_EQ(*saved->find("language")->as_string(), c.language) << c.written;
    EXPECT_EQ(*saved->find("threadListMode")->as_string(), c.mode) << c.written;
  }
  ASSERT_TRUE(write_dev_mode(*app_, true));
  ASSERT_TRUE(write_custom_homeserver(*app_, true, "  https://hs.example  "));
  make_app();  // what another part of the process sees
  EXPECT_TRUE(*resolve_dev_mode(*app_));
  EXPECT_EQ(*resolve_custom_homeserver(*app_), (CustomServerSetting{"https://hs.example", true}));
}

TEST_F(SettingsAppTest, CustomMeetingServerMustBeAnHttpsOrigin) {
  struct Case {
    std::string given;
    std::string error;   // empty: accepted
    std::string stored;  // when accepted
  };
  for (const Case& c : std::vector<Case>{
           {"https://Meet.Example:443/", "", "https://meet.example"},
           {" https://meet.example:8443 ", "", "https://meet.example:8443"},
           {"http://meet.example", "custom Meeting server must be an HTTPS origin", ""},
           {"https://meet.example/room", "custom Meeting server must be an HTTPS origin", ""},
           {"https://meet.example/?a=1", "custom Meeting server must be an HTTPS origin", ""},
           {"https://meet.example/#x", "custom Meeting server must be an HTTPS origin", ""},
           {"https://u:p@meet.example", "custom Meeting server must be an HTTPS origin", ""},
           {"   ", "custom Meeting server is required when enabled", ""},
       }) {
    // Every row starts from the disabled state, so the check after a refused address shows that
    // the failed write did not switch the setting on. Disabling accepts an empty address; only
    // enabling needs one.
    ASSERT_TRUE(write_custom_meeting_server(*app_, false, ""));
    auto r = write_custom_meeting_server(*app_, true, c.given);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.given << ": " << r.error().display();
      EXPECT_EQ(*resolve_custom_meeting_server(*app_), (CustomServerSetting{c.stored, true}));
    } else {
      ASSERT_FALSE(r) << c.given;
      EXPECT_EQ(r.error().kind(), matrix_core::CoreError::Kind::InvalidArgument);
      EXPECT_EQ(r.error().text(), c.error) << c.given;
      EXPECT_FALSE(resolve_custom_meeting_server(*app_)->enabled);
    }
  }
  auto unparsable = write_custom_meeting_server(*app_, true, "https://");
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(unparsable.error().text().starts_with("custom Meeting server URL: "));

  // Disabling keeps the stored address, whatever is passed.
  ASSERT_TRUE(write_custom_meeting_server(*app_, true, "https://meet.example"));
  ASSERT_TRUE(write_custom_meeting_server(*app_, false, "https://other.example"));
  EXPECT_EQ(*resolve_custom_meeting_server(*app_),
            (CustomServerSetting{"https://meet.example", false}));
}

// With the main key absent, the two older records are merged. One usable record is taken as it is,
// and an enabled one beats a disabled one whichever key holds it. Two enabled records that agree
// give that server; if they name different servers, as on_a and on_b do, neither is chosen and the
// result is off with an empty address. A malformed record counts as absent, so the other one
// decides.
TEST_F(SettingsAppTest, CustomMinutesServerFallsBackToTheTwoOlderKeys) {
  struct Case {
    std::string wexel, tovra;  // JSON, empty: absent
    CustomMinutesServerSetting expected;
  };
  const std::string on_a = R"({"enabled":true,"server":"https://a.example"})";
  const std::string on_b = R"({"enabled":true,"server":"https://b.example"})";
  const std::string off_b = R"({"enabled":false,"server":"https://b.example"})";
  for (const Case& c : std::vector<Case>{
           {"", "", {false, ""}},
           {on_a, "", {true, "https://a.example"}},
           {"", off_b, {false, "https://b.example"}},
           {on_a, on_b, {false, ""}},
           {on_a, on_a, {true, "https://a.example"}},
           {R"({"enabled":false,"server":"https://a.example"})", on_b, {true, "https://b.example"}},
           {on_a, off_b, {true, "https://a.example"}},
           {R"({"enabled":"yes","server":"x"})", on_b, {true, "https://b.example"}},
           // Stored as a pair too; anything else of that form counts as absent.
           {R"([false,"https://a.example"])", "", {false, "https://a.example"}},
           {R"([true,"https://a.example"])", "", {true, "https://a.example"}},
           {R"([true])", on_b, {true, "https://b.example"}},
           {R"([true,"https://a.example","x"])", on_b, {true, "https://b.example"}},
           {R"(["https://a.example",true])", on_b, {true, "https://b.example"}},
           {R"({"enabled":true,"server":"https://a.example","more":1})", "", {true, "https://a.example"}},
           {R"({"enabled":true})", on_b, {true, "https://b.example"}},
       }) {
    // The clear also keeps the main key absent throughout the loop; if it were present it would
    // win and the older keys would not be consulted.
    auto s = store();
    s->clear();
    if (!c.wexel.empty()) {
      ASSERT_TRUE(s->set("customMinutesServer.wexel", c.wexel));
    }
    if (!c.tovra.empty()) {
      ASSERT_TRUE(s->set("customMinutesServer.tovra", c.tovra));
    }
    EXPECT_EQ(*resolve_custom_minutes_server(*app_), c.expected) << c.wexel << " / " << c.tovra;
  }
  // The main key wins once written; the older keys are never touched.
  ASSERT_TRUE(write_custom_minutes_server(*app_, {true, "http://192.168.1.5:8080"}));
  EXPECT_EQ(*resolve_custom_minutes_server(*app_),
            (CustomMinutesServerSetting{true, "http://192.168.1.5:8080"}));
  // This key still holds what the last row of the table put there.
  EXPECT_TRUE(store()->has("customMinutesServer.wexel"));

  EXPECT_TRUE(minutes_backend_overrides(*app_)->empty());  // developer mode is off
  ASSERT_TRUE(write_dev_mode(*app_, true));
  // The one custom address is applied to both backends, in its normalised form, which ends in a
  // slash although the stored text has none.
  EXPECT_EQ(*minutes_backend_overrides(*app_),
            (MinutesBackendOverrides{{"tovra", "http://192.168.1.5:8080/"},
                                     {"wexel", "http://192.168.1.5:8080/"}}));
  // The writer accepts this address; it is only when the overrides are built that a plain http
  // address with a public host name is left out. A successful write therefore does not mean that
  // an override is in force.
  ASSERT_TRUE(write_custom_minutes_server(*app_, {true, "http://minutes.example"}));
  EXPECT_TRUE(minutes_backend_overrides(*app_)->empty());  // http only on private addresses
  EXPECT_TRUE(minutes_backend_overrides_for_mode(*app_, true)->empty());
}

// The stored record as it reads under one key: an object with both keys (others ignored, none
// twice) or the pair [enabled, server]; anything else is no record.
TEST_F(SettingsAppTest, AStoredCustomMinutesServerReadsOnlyAsTheTwoFieldRecord) {
  // An absent optional means that no record could be read, which differs from a record that is
  // present but disabled: only the former lets the older keys be consulted.
  struct Case {
    std::string json;  // empty: the key is absent
    std::optional<CustomMinutesServerSetting> expected;
  };
  // Key order is free in the object form but fixed in the pair form, where the boolean comes
  // first. Types are not converted, so the text "true" is no boolean and 7 is no server. Extra
  // members are ignored in an object, but a third element spoils a pair.
  for (const Case& c : std::vector<Case>{
           {"", std::nullopt},
           {R"({"enabled":true,"server":"https://m.example"})", CustomMinutesServerSetting{true, "https://m.example"}},
           {R"({"server":"https://m.example","enabled":false})", CustomMinutesServerSetting{false, "https://m.example"}},
           {R"({"enabled":true,"server":"https://m.example","more":{"x":[1]}})",
            CustomMinutesServerSetting{true, "https://m.example"}},
           {R"({"enabled":true})", std::nullopt},
           {R"({"server":"https://m.example"})", std::nullopt},
           {R"({"enabled":"true","server":"https://m.example"})", std::nullopt},
           {R"({"enabled":true,"server":7})", std::nullopt},
           {R"({"enabled":true,"enabled":false,"server":"https://m.example"})", std::nullopt},
           {R"({"enabled":true,"server":"https://a.example","server":"https://b.example"})", std::nullopt},
           {R"([false,"https://m.example"])", CustomMinutesServerSetting{false, "https://m.example"}},
           {R"([true])", std::nullopt},
           {R"([true,"https://m.example","x"])", std::nullopt},
           {R"(["https://m.example",true])", std::nullopt},
           {R"("https://m.example")", std::nullopt},
           {R"(true)", std::nullopt},
           {R"(null)", std::nullopt},
       }) {
    auto s = store();
    s->clear();
    if (!c.json.empty()) {
      ASSERT_TRUE(s->set("customMinutesServer", c.json));
    }
    // This reads the single named key without the fallback, so each result comes from the parsing
    // alone.
    EXPECT_EQ(stored_custom_minutes_server(*s, "customMinutesServer"), c.expected) << c.json;
  }
  // A repeated key in the main key's value makes it absent, so the older keys are read.
  auto s = store();
  s->clear();
  // The two copies of "enabled" agree, yet the repetition by itself disqualifies the record.
  ASSERT_TRUE(s->set("customMinutesServer", R"({"enabled":true,"enabled":true,"server":"https://a.example"})"));
  ASSERT_TRUE(s->set("customMinutesServer.tovra", R"({"enabled":true,"server":"https://b.example"})"));
  EXPECT_EQ(*resolve_custom_minutes_server(*app_), (CustomMinutesServerSetting{true, "https://b.example"}));
}

TEST(MinutesOrigin, AcceptsHttpsAndPrivateHttpOrigins) {
  struct Case {
    std::string text;
    std::optional<std::string> origin;
  };
  for (const Case& c : std::vector<Case>{
           {" https://minutes.example ", "https://minutes.example/"},
           {"http://10.1.2.3:9000/", "http://10.1.2.3:9000/"},
           {"http://172.16.0.1", "http://172.16.0.1/"},
           {"http://172.32.0.1", std::nullopt},
           {"http://[::1]:8080", "http://[::1]:8080/"},
           {"http://[fd00::1]", "http://[fd00::1]/"},
           {"http://minutes.example", std::nullopt},
           {"https://minutes.example/api", std::nullopt},
           {"https://u@minutes.example", std::nullopt},
           {"not a url", std::nullopt},
       }) {
    EXPECT_EQ(matrix_core::normalize_minutes_origin(c.text), c.origin) << c.text;
  }
}

// A stored password counts only as a JSON string of exactly nine digits. Eight or ten digits, a
// letter among them, or nine digits stored as a JSON number all give the default.
TEST_F(SettingsAppTest, ThePensHotspotPasswordIsNineDigitsAndItsFileServerHasADefault) {
  EXPECT_EQ(*resolve_pen_hotspot_password(*app_), "572940836");
  EXPECT_EQ(*resolve_pen_tcp_endpoint(*app_), "192.168.1.80:5000");
  for (const auto& [stored, password] : std::vector<std::pair<std::string, std::string>>{
           {R"("123456789")", "123456789"},
           {R"("12345678")", "572940836"},
           {R"("1234567890")", "572940836"},
           {R"("12345678a")", "572940836"},
           {"123456789", "572940836"},
       }) {
    // Each row overwrites the same key, so no clear is needed between them.
    ASSERT_TRUE(store()->set("penHotspotPassword", stored));
    EXPECT_EQ(*resolve_pen_hotspot_password(*app_), password) << stored;
  }
  // The endpoint is read under its one key only.
  ASSERT_TRUE(store()->set("penTcpEndpoint", R"("10.0.0.2:5000")"));
  EXPECT_EQ(*resolve_pen_tcp_endpoint(*app_), "192.168.1.80:5000");
  ASSERT_TRUE(store()->set("PEN_TCP_ENDPOINT", R"("10.0.0.3:5001")"));
  EXPECT_EQ(*resolve_pen_tcp_endpoint(*app_), "10.0.0.3:5001");
  ASSERT_TRUE(store()->set("PEN_TCP_ENDPOINT", R"("")"));
  // The endpoint is not validated as the password is: an empty stored string is returned as it
  // stands, and the default appears only when the key is absent.
  EXPECT_EQ(*resolve_pen_tcp_endpoint(*app_), "");
}

// The argument is one of three instructions, Remember, Keep or Forget. The function gives no
// result to check, so the outcome is read back from the store and the file.
TEST_F(SettingsAppTest, RememberedOrganisationIsSetReplacedAndForgotten) {
  persist_remembered_organization(*app_, Remember{"Org.Example"});
  // A bare host name gets https in front and is put in lower case before it is stored.
  EXPECT_EQ(*read_native_login_organization(*app_), "https://org.example");
  EXPECT_NE(read_file().find("\"nativeLoginOrganization\": \"https://org.example\""),
            std::string::npos)
      << read_file();

  std::string before = read_file();
  auto modified = std::filesystem::last_write_time(store_file());
  // Keep must not save at all. Comparing the text alone would miss a rewrite with the same
  // content, hence the modification time as well.
  persist_remembered_organization(*app_, Keep{});
  EXPECT_EQ(read_file(), before);
  EXPECT_EQ(std::filesystem::last_write_time(store_file()), modified);

  // An address with a path cannot be remembered, and the organisation stored before is dropped
  // rather than kept, so an outdated one does not linger.
  persist_remembered_organization(*app_, Remember{"https://org.example/path"});  // no origin
  EXPECT_FALSE(store()->has("nativeLoginOrganization"));

  persist_remembered_organization(*app_, Remember{"https://other.example"});
  persist_remembered_organization(*app_, Forget{});
  EXPECT_FALSE(store()->has("nativeLoginOrganization"));
  EXPECT_EQ(read_file().find("nativeLoginOrganization"), std::string::npos);

  // A member of another type is left alone by Forget and replaced by Remember.
  ASSERT_TRUE(store()->set("nativeLoginOrganization", "42"));
  persist_remembered_organization(*app_, Forget{});
  EXPECT_EQ(store()->get("nativeLoginOrganization"), "42");
  // A number under this key reads as no organisation, not as an error.
  EXPECT_EQ(*read_native_login_organization(*app_), std::nullopt);
  persist_remembered_organization(*app_, Remember{"http://localhost:8008"});
  EXPECT_EQ(*read_native_login_organization(*app_), "http://localhost:8008");
}

// The account identifier is part of the key, after the colon, so accounts cannot overwrite each
// other's settings. With an empty identifier the call reports success but stores nothing, which is
// why no file exists yet.
TEST_F(SettingsAppTest, ReminderSettingsAreKeptPerAccount) {
  auto settings = *base::json::parse(R"({"enabled":true,"cooldownSeconds":60,"apps":[]})");
  ASSERT_TRUE(write_minutes_app_reminder_settings(*app_, "", settings));
  EXPECT_FALSE(std::filesystem::exists(store_file()));
  ASSERT_TRUE(write_minutes_app_reminder_settings(*app_, "acc-1", settings));
  EXPECT_EQ(store()->get("minutesAppReminderSettings:acc-1"), settings.to_string());
}

// The JSON breaks off after the comma. Such a file must not block the application: the first read
// moves on to the defaults, and the unreadable text stays available beside the store.
TEST_F(SettingsAppTest, AFileThatIsNotJsonIsKeptAsideAndEveryPreferenceReadsItsDefault) {
  write_file("{\"theme\": \"dark\",");
  EXPECT_EQ(*resolve_theme(*app_), "device");
  EXPECT_TRUE(*resolve_message_notifications_enabled(*app_));
  std::filesystem::path aside = store_file();
  // The suffix is appended to the whole file name; replace_extension would lose the original
  // extension.
  aside += ".corrupt";
  ASSERT_TRUE(std::filesystem::exists(aside));
  // Saving must work again after the damaged file, and the new file must not touch the one set
  // aside, whose text is compared in full below.
  ASSERT_TRUE(write_theme(*app_, "light"));
  EXPECT_NE(read_file().find("\"theme\": \"light\""), std::string::npos) << read_file();
  std::ifstream kept(aside);
  std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{\"theme\": \"dark\",");
}

// A file an older version wrote may hold keys this one no longer knows (a folder it once
// remembered, say): the file still loads, the known keys read as stored, and nothing is set aside.
TEST_F(SettingsAppTest, AFileWithKeysNoLongerUsedStillLoads) {
  write_file(R"({"theme": "dark", "retiredFolder": "/home/alice/Documents/minutes", "devMode": true})");
  EXPECT_EQ(*resolve_theme(*app_), "dark");
  EXPECT_TRUE(*resolve_dev_mode(*app_));
  // This write saves a store loaded from the old file, so the last check shows that the loaded
  // theme survives the save.
  ASSERT_TRUE(write_enter_for_newline(*app_, true));
  EXPECT_TRUE(*resolve_enter_for_newline(*app_));
  std::filesystem::path aside = store_file();
  aside += ".corrupt";
  EXPECT_FALSE(std::filesystem::exists(aside));
  EXPECT_NE(read_file().find("\"theme\": \"dark\""), std::string::npos) << read_file();
}

TEST_F(SettingsAppTest, AFailedSaveKeepsThePreviousValue) {
  // The data folder is a file, so nothing can be saved below it.
  data_dir_ = root_ / "blocker";
  // A regular file in the place of a folder makes every path below it fail, even for root, which
  // permission bits would not ensure.
  std::ofstream(data_dir_) << "x";
  // The application has to be made anew after data_dir_ changes, so that its store lies under the
  // blocked path.
  make_app();
  auto r = write_message_notifications_enabled(*app_, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), matrix_core::CoreError::Kind::Storage);
  EXPECT_TRUE(r.error().text().starts_with("save settings store: ")) << r.error().text();
  // Notifications are on by default, so true here means that the unsaved false did not stay in
  // memory. Otherwise the running application would behave differently from the next start.
  EXPECT_TRUE(*resolve_message_notifications_enabled(*app_));

  auto theme = write_theme(*app_, "dark");
  ASSERT_FALSE(theme);
  EXPECT_EQ(*resolve_theme(*app_), "device");
}

// Not being able to read the file at all is treated differently from bad JSON: nothing is replaced
// by defaults, and the caller gets a Storage error instead.
TEST_F(SettingsAppTest, AStoreThatCannotBeOpenedFailsReadersAndWriters) {
  // A folder where the file should be exists but cannot be read as a file.
  std::filesystem::create_directories(store_file());
  auto r = resolve_dev_mode(*app_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), matrix_core::CoreError::Kind::Storage);
  EXPECT_TRUE(r.error().text().starts_with("open settings store: ")) << r.error().text();
  EXPECT_FALSE(write_dev_mode(*app_, true));
  // This function has no way to report the failure, so the call only has to return normally.
  persist_remembered_organization(*app_, Remember{"org.example"});  // silently nothing
}

}  // namespace
}  // namespace app::settings
