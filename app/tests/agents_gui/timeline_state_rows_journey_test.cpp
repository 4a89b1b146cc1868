// The built application on a real display: a room whose history starts with a run of membership
// and name changes. Alice opens it with a click; the client pages in the start of the room after
// the first rows are drawn, so the old first row loses its date line. While the rows settle, and
// after, the state sentences stand one under another with no blank band between two of them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/gtk/gtk_shell.hpp"
#include "support/agent_prompts.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

// Watches the rows for 120 looks (50 ms apart), and on until the start of the room has shown (a
// busy machine pages it in later; the wait's own bound is 600 looks): every pair of neighbouring
// state sentences that stands apart by more than a pixel on two looks in a row is noted (a band a
// person sees; one look can fall between a row's new content and the list's measuring of it,
// before anything is drawn). Null until the last look; then the notes (JSON), or an empty list
// once the whole run of sentences was seen.
std::string watch_state_rows() {
  return "(() => { const w = window; w.__looks = (w.__looks || 0) + 1; w.__apart = w.__apart || [];"
         " const rows = [...document.querySelectorAll('[role=\"log\"] [data-index]')]"
         "  .map((e) => ({ i: Number(e.dataset.index), box: e.getBoundingClientRect(), text: e.textContent,"
         "   state: !!e.querySelector('p[data-box-select-ignore]') }))"
         "  .sort((a, b) => a.i - b.i);"
         " const now = []; for (let k = 0; k + 1 < rows.length; k++) { const a = rows[k], b = rows[k + 1];"
         "  if (!a.state || !b.state || b.i !== a.i + 1) continue;"
         "  const gap = b.box.top - a.box.bottom;"
         "  if (Math.abs(gap) > 1) now.push(Math.round(gap) + ' px between [' + a.text + '] and [' + b.text + ']'); }"
         " for (const g of now) if ((w.__prev || []).includes(g) && !w.__apart.includes(g)) w.__apart.push(g);"
         " w.__prev = now;"
         " if (rows.some((r) => r.text.includes('Alice joined the room'))) w.__sawStart = true;"
         " if (w.__looks < 120 || (!w.__sawStart && w.__looks < 560)) return null;"
         " return JSON.stringify(w.__sawStart ? w.__apart : ['the start of the room never showed']); })()";
}

TEST(TimelineStateRowsJourney, StateSentencesStandWithoutABlankBandWhileTheStartOfTheRoomPagesIn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  auto made = release_room_with_agent(**hs);
  ASSERT_TRUE(made) << made.error();
  const std::string& room = made->room_id;
  auto bob = bob_joins_and_topic_is_set(**hs, room);
  ASSERT_TRUE(bob) << bob.error();
  ASSERT_TRUE((*hs)->send_text(bob->user_id, room, "Morning"));

  auto made_root = signed_in_app_root("timeline-state-rows", (*hs)->base_url(), "alice", "pw-a");
  ASSERT_TRUE(made_root) << made_root.error();
  const std::filesystem::path root = *made_root;

  std::string failure;
  std::string apart;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("open the room", w.click("main", centre_of_text("body", "Release")));
        steps->add("watch the state sentences settle", w.wait_in("main", watch_state_rows(), &apart));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));
  ASSERT_EQ(code, 0) << failure;
  EXPECT_EQ(apart, "\"[]\"");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
