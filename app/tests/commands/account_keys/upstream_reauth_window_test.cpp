// The re-authorisation window on the fake shell: the navigation policy's rules, the window's
// life (opened once, brought forward, closed), and the two events it sends to every window.

#include "app/commands/account_keys/upstream_reauth_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

using base::json::Value;

// Failure output names the text, so a bad row in a table can be found. Pass only text that parses:
// EXPECT_TRUE does not end the function and the result is dereferenced right after it.
base::url::Url url(std::string_view text) {
  auto u = base::url::Url::parse(text);
  EXPECT_TRUE(u) << text;
  return *u;
}

// Success becomes the empty string, so one table can hold accepted rows (error "") and refused
// rows and compare both in the same way.
std::string error_of(const matrix_core::CoreResult<UpstreamReauthNavigation>& r) {
  return r ? std::string() : r.error().text();
}

TEST(UpstreamReauthNavigation, TheAuthorizePageAndTheOriginsAreChecked) {
  // A valid list for the rows that vary the page address, so that only the address can be the
  // cause of a refusal there.
  const std::vector<std::string> one{"https://login.example"};
  struct Case {
    std::string authorize;
    std::vector<std::string> origins;
    std::string error;
  };
  // The first four rows vary the address, the next two the number of origins (none, then nine
  // copies of a valid one), the rest the form of a single origin. A slash at the end is refused
  // after the page's path but accepted after an origin, where it adds no path of its own.
  const Case cases[] = {
      {"https://up.example/upstream/tamsione/reauth?t=1", one, ""},
      {"http://up.example/upstream/tamsione/reauth", one,
       "reauthorization url must be an https address without credentials"},
      {"https://me@up.example/upstream/tamsione/reauth", one,
       "reauthorization url must be an https address without credentials"},
      {"https://up.example/upstream/tamsione/reauth/", one,
       "reauthorization url is not a reauthorization page"},
      {"https://up.example/upstream/tamsione/reauth", {}, "invalid reauthorization origins"},
      {"https://up.example/upstream/tamsione/reauth", std::vector<std::string>(9, one[0]),
       "invalid reauthorization origins"},
      {"https://up.example/upstream/tamsione/reauth", {"https://login.example/"}, ""},
      {"https://up.example/upstream/tamsione/reauth",
       {"https://login.example/x"},
       "invalid reauthorization origin"},
      {"https://up.example/upstream/tamsione/reauth",
       {"https://login.example/?q"},
       "invalid reauthorization origin"},
      {"https://up.example/upstream/tamsione/reauth",
       {"https://login.example/#f"},
       "invalid reauthorization origin"},
      {"https://up.example/upstream/tamsione/reauth",
       {"http://login.example"},
       "invalid reauthorization origin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(UpstreamReauthNavigation::create(url(c.authorize), c.origins)), c.error)
        << c.authorize;
  }
  // Kept out of the table because the message continues with the URL parser's own words; only the
  // fixed prefix is compared.
  auto unparsable = UpstreamReauthNavigation::create(
      url("https://up.example/upstream/tamsione/reauth"), {"not a url"});
  // Stops the test on success, since error() may be read only from a failed result.
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(unparsable.error().text().starts_with("reauthorization origin: "));
}

TEST(UpstreamReauthNavigation, ItAllowsThePagesItNamesAndNothingElse) {
  // The list names one origin twice, with and without the default port, and also the page's own
  // origin. Neither makes creation fail.
  auto policy = UpstreamReauthNavigation::create(
      url("https://up.example/upstream/tamsione/reauth?t=1"),
      {"https://login.example", "https://login.example:443", "https://up.example"});
  ASSERT_TRUE(policy);
  // The last word of the page's path is exchanged: /upstream/tamsione/reauth gives
  // /upstream/tamsione/callback, and the query ?t=1 is not carried over.
  EXPECT_EQ(policy->callback_path(), "/upstream/tamsione/callback");
  struct Case {
    std::string target;
    bool allowed;
    bool callback;
  };
  // On the page's own host only the two known paths pass, even though that origin is in the list:
  // /elsewhere is denied. On a listed foreign origin every path tried passes. The query does not
  // matter, but even an empty fragment on the callback is refused, and http does not match an
  // https origin.
  const Case cases[] = {
      {"https://up.example/upstream/tamsione/reauth?other=2", true, false},
      {"https://up.example/upstream/tamsione/callback?code=x", true, true},
      {"https://up.example/upstream/tamsione/callback#", false, false},
      {"https://up.example/elsewhere", false, false},
      {"https://login.example/any/path?q=1", true, false},
      {"https://login.example:443/", true, false},
      {"http://login.example/", false, false},
      {"https://other.example/", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policy->allows(url(c.target)), c.allowed) << c.target;
    EXPECT_EQ(policy->is_callback(url(c.target)), c.callback) << c.target;
  }
  // The suffix is plain text: a prefix stays in front of the callback path.
  auto portal = UpstreamReauthNavigation::create(
      url("https://up.example/portal/xupstream/tamsione/reauth"), {"https://up.example"});
  ASSERT_TRUE(portal);
  // The x directly before "upstream" shows that the match need not begin at a slash.
  EXPECT_EQ(portal->callback_path(), "/portal/xupstream/tamsione/callback");
}

// Runs the open and close commands through the real dispatcher, with a fake application that has
// one main window. Tests look at the result in three places: the command's answer, the fake
// window, and the list of emitted events.
class UpstreamReauthWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto table = std::make_shared<ipc::CommandTable>();
    register_upstream_reauth_window_commands(*table);
    shell::AppBuilder builder;
    builder.info({"Tovra", "1.0.0", "tamsi.messenger"});
    // The handler holds its own shared pointer to the table, which therefore outlives SetUp for as
    // long as the application keeps the handler.
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    app_->manage(runtime_);
    shell::WindowOptions main;
    main.label = "main";
    // The re-authorisation window's expected position is worked out from this size, so changing it
    // changes the numbers in the first window test.
    main.inner_size = {1000, 800};
    ASSERT_TRUE(app_->build_window(main));
  }

  shell::FakeCall call(std::string command, std::string args = "{}") {
    auto c =
        app_->invoke("main", "tovra://localhost/index.html", std::move(command), std::move(args));
    // Asynchronous: the window work is queued to the main thread, which the test drains.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each round runs the queued main-thread work and then sleeps a millisecond so that other
    // threads can queue more. The deadline turns a lost answer into a failed check instead of a
    // test that hangs.
    while (!c.answered() && std::chrono::steady_clock::now() < until) {
      app_->fake_main_thread().run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(c.answered());
    return c;
  }
  // Built as a JSON value rather than by joining strings, so any address is escaped correctly,
  // including text that is not a URL.
  std::string open_args(const std::string& authorize) {
    return Value::object({{"authorizeUrl", authorize},
                          {"allowedOrigins", Value::array({Value("https://login.example")})}})
        .to_string();
  }
  std::size_t events(std::string_view name) {
    std::size_t n = 0;
    // An event with the right name but a payload other than null is not counted, so a wrong
    // payload shows up as a missing event.
    for (const auto& e : app_->emitted()) n += e.event == name && e.payload == "null";
    return n;
  }

  // Declared before app_ because members are destroyed in reverse order: the application goes
  // first, while the runtime still exists.
  std::shared_ptr<base::Runtime> runtime_ = std::make_shared<base::Runtime>();
  std::unique_ptr<shell::FakeApp> app_;
};

TEST_F(UpstreamReauthWindow, OpensOnceOnTheAuthorizePageAndReportsTheCallbackAndTheClose) {
  const std::string page = "https://up.example/upstream/tamsione/reauth?ticket=T";
  auto opened = call("matrix_open_upstream_reauthorization_window", open_args(page));
  ASSERT_TRUE(opened.ok()) << opened.json();
  EXPECT_EQ(opened.json(), "null");
  auto window = app_->fake_window("upstream-reauth");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->options().title, "Tovra");
  EXPECT_EQ(window->options().url.value, page);
  EXPECT_EQ(window->options().inner_size, (shell::Size{480, 720}));
  EXPECT_EQ(window->options().min_inner_size, (shell::Size{400, 560}));
  EXPECT_TRUE(window->options().parent.empty());
  EXPECT_TRUE(window->is_visible().value_or(false));
  // Centred over the 1000 by 800 main window: (1000 - 480) / 2 = 260 and (800 - 720) / 2 = 40.
  EXPECT_EQ(window->outer_position().value(), (shell::Position{260, 40}));

  using shell::NavigationDecision;
  // The navigation policy is attached to the window: an unlisted host is denied, and the origin
  // given in allowedOrigins passes.
  EXPECT_EQ(window->simulate_navigation({"https://elsewhere.example/", false, false, ""}),
            NavigationDecision::Deny);
  EXPECT_EQ(window->simulate_navigation({"https://login.example/sso", true, false, ""}),
            NavigationDecision::Allow);
  // Being a listed origin is enough to navigate, but not to open a second window or to start a
  // download.
  EXPECT_EQ(window->options().on_new_window({"https://login.example/", true, false, "_blank"}),
            shell::NewWindowDecision::Deny);
  EXPECT_FALSE(window->options().on_download({"https://login.example/f", "f.exe"}));

  // Neither load may be reported: the first is the callback page with the flag false, the second
  // has the flag true but is another page. Only the third load, which has both, sends the event.
  window->simulate_page_load({"https://up.example/upstream/tamsione/callback?ok=1", false});
  window->simulate_page_load({"https://up.example/upstream/tamsione/reauth?ticket=T", true});
  EXPECT_EQ(events("app:upstream-reauth-callback-loaded"), 0u);
  window->simulate_page_load({"https://up.example/upstream/tamsione/callback?ok=1", true});
  EXPECT_EQ(events("app:upstream-reauth-callback-loaded"), 1u);

  // Opening again only brings it forward; a bad address is still refused.
  ASSERT_TRUE(window->minimize());
  // This address differs from the first but is valid, so the call succeeds; the open window stays
  // on its first page and is only restored.
  EXPECT_EQ(call("matrix_open_upstream_reauthorization_window",
                 open_args("https://up.example/other/upstream/tamsione/reauth"))
                .json(),
            "null");
  // The fallback is the failing value, so a window that cannot tell its state does not pass the
  // check.
  EXPECT_FALSE(window->is_minimized().value_or(true));
  EXPECT_EQ(window->options().url.value, page);
  // The window is still open here, so the refusal shows that the address is checked even when
  // nothing would be loaded.
  auto bad = call("matrix_open_upstream_reauthorization_window",
                  open_args("http://up.example/upstream/tamsione/reauth"));
  EXPECT_FALSE(bad.ok());
  EXPECT_NE(bad.json().find("reauthorization url must be an https address without credentials"),
            std::string::npos)
      << bad.json();
  // The parser's own words follow the prefix, so only the start of the argument is compared.
  auto unparsable = call("matrix_open_upstream_reauthorization_window", open_args("::"));
  EXPECT_NE(unparsable.json().find(R"("arg":"reauthorization url: )"), std::string::npos)
      << unparsable.json();

  EXPECT_EQ(call("matrix_close_upstream_reauthorization_window").json(), "null");
  EXPECT_FALSE(app_->window("upstream-reauth"));
  EXPECT_EQ(events("app:upstream-reauth-window-closed"), 1u);
  // Closing when no window exists is not an error, and it must not send the closed event a second
  // time.
  EXPECT_EQ(call("matrix_close_upstream_reauthorization_window").json(), "null");
  EXPECT_EQ(events("app:upstream-reauth-window-closed"), 1u);
}

// The event is tied to the window going away, not to the close command: a close by the user sends
// it exactly once too.
TEST_F(UpstreamReauthWindow, ClosingByHandAlsoReportsTheClose) {
  ASSERT_TRUE(call("matrix_open_upstream_reauthorization_window",
                   open_args("https://up.example/upstream/tamsione/reauth"))
                  .ok());
  ASSERT_TRUE(app_->fake_window("upstream-reauth")->user_close());
  EXPECT_EQ(events("app:upstream-reauth-window-closed"), 1u);
  // Both arguments are required; the refusal has to name the one that is absent.
  auto missing = call("matrix_open_upstream_reauthorization_window",
                      R"({"authorizeUrl":"https://up.example/upstream/tamsione/reauth"})");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.json().find("allowedOrigins"), std::string::npos) << missing.json();
}

}  // namespace
}  // namespace app::commands
