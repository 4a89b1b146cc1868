// The built application on a real display, signed in against the test homeserver and the minutes
// service stand-in: the minutes detail window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "support/gui_entry.hpp"
#include "app_window_steps.hpp"
#include "support/gui_steps.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/minutes_service.hpp"

namespace app::testing {
namespace {

// A meeting's minutes detail window for Alice, signed in at the minutes service stand-in that her
// homeserver's configuration names: it opens on its page with the meeting and her minutes
// identity, and the next meeting replaces its content in place.
TEST(MinutesDetailWindow, OpensSignedInOnTheMeetingAndTakesTheNextOneInPlace) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto service = testkit::MinutesService::start();
  ASSERT_TRUE(service) << service.error();
  testkit::HomeserverOptions options;
  // The closure copies a raw pointer and so does not own the service. `service` is declared before
  // `hs` and therefore destroyed after it, which keeps the pointer valid for as long as the
  // homeserver can call the handler.
  options.minutes_ticket = [s = service->get()](std::string_view user, std::string_view body) {
    return s->issue_ticket(user, body);
  };
  // The address exists only once the service has started, so the service must start before these
  // options are built and handed to the homeserver. The address goes into the JSON unescaped.
  options.app_config = R"({"wexel":{"minutes":{"base_url":")" + (*service)->base_url() + R"("}}})";
  auto hs = testkit::Homeserver::start(std::move(options));
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  (*service)->set_web_profile("@alice:localhost", "alice@example.org", "Alice");
  auto signed_in_root = root_with_alice_signed_in("tovra-minutes-detail-gui", (*hs)->base_url());
  ASSERT_TRUE(signed_in_root) << signed_in_root.error();
  const std::filesystem::path root = *signed_in_root;
  std::string failure;
  // Steps keep pointers to this map's values. Inserting into a `std::map` never moves its existing
  // elements, so `&seen["first"]` stays valid while later steps add their own keys.
  std::map<std::string, std::string> seen;
  // Gives null until both the meeting element and the status line exist, so the wait goes on. With
  // meeting "m-1" and the status "Read-only session ready" it gives "m-1 | Read-only session
  // ready".
  const std::string shown =
      "(() => { const c = document.querySelector('[data-meeting]'); const s = "
      "document.querySelector('[role=status]'); return c && s ? c.dataset.meeting + ' | ' + "
      "s.textContent : null; })()";

  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const AppWindowSteps w{{&app, steps}};
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null", nullptr));
        steps->add("signed in", w.signed_in());
        // The platform "wexel" is the same key under which the homeserver's configuration above
        // holds the service's address.
        steps->add("minutes session",
                   w.call("minutes_create_native_session",
                          R"({"workspaceId":"ws-1","workspacePlatform":"wexel"})"));
        steps->add("open detail",
                   w.call("open_minutes_detail_window", R"({"request":{"meetingId":"m-1"}})"));
        steps->add("detail shown", w.wait_in("minutes-detail", shown, &seen["first"]));
        steps->add("detail address", w.wait_in("minutes-detail", "location.pathname", &seen["address"]));
        steps->add("detail picture", w.picture("minutes-detail", "minutes-detail-window.png"));
        // A property set on `window` lasts only as long as the loaded document, so a reload would
        // lose it. The assignment itself evaluates to true, which ends this wait at once.
        steps->add("mark page", w.wait_in("minutes-detail", "(window.__sameLoad = true)", nullptr));
        steps->add("next meeting",
                   w.call("open_minutes_detail_window", R"({"request":{"meetingId":"m-2"}})"));
        // Null only while the second meeting is absent. Once it shows, a page that was loaded anew
        // gives "false" instead of null, so the step still completes and the comparison at the end
        // tells the difference.
        steps->add("next shown",
                   w.wait_in("minutes-detail",
                             "document.querySelector('[data-meeting=\"m-2\"]') ? "
                             "String(window.__sameLoad === true) : null",
                             &seen["same load"]));
        steps->add("close detail", w.close("minutes-detail"));
        steps->add("detail gone", w.until_gone("minutes-detail"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(60));

  EXPECT_EQ(code, 0) << failure;
  // Page results arrive as JSON, so a string keeps its quotation marks; the raw literals include
  // them.
  EXPECT_EQ(seen["first"], R"("m-1 | Read-only session ready")");
  EXPECT_EQ(seen["address"], R"("/pages/minutes-detail.html")");
  EXPECT_EQ(seen["same load"], R"("true")");
  EXPECT_EQ((*service)->web_sessions_redeemed(), 2u);
  // With an error code passed in, a failed removal does not throw and cannot fail the test.
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
