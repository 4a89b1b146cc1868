// The room page on a real display, used as a person would: Alice opens the room with Bob, widens
// the room's side panel from the keyboard on its separator (the width is kept for the next
// start), and starts a meeting from the room's header, which opens the meeting invitee picker for
// that room, where she is ticked and counted as selected. The same page is drawn in the dark
// theme, and in Chinese in both themes; in each, the header's message search finds a message.

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/room_client.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

constexpr std::string_view kSidePanelHandle =
    "[role=\"separator\"][aria-label=\"Resize room side panel\"]";
// The same separator in any language.
constexpr std::string_view kAnySidePanelHandle = "[data-testid=\"room-side-panel-resize-handle\"]";

// The centre of the first visible element matching `selector`, or null.
std::string centre_of(std::string_view selector) {
  return "(() => { const el = document.querySelector(" + js_string(selector) +
         "); if (!el) return null; const r = el.getBoundingClientRect();"
         " if (r.width === 0 || r.height === 0 || el.disabled) return null;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()";
}

// True once the side panel's separator says the panel is `width` px wide.
std::string side_panel_is(int width) {
  return "document.querySelector(" + js_string(kAnySidePanelHandle) +
         ")?.getAttribute('aria-valuenow') === '" + std::to_string(width) + "' ? true : null";
}

// Opens the thread of `root` in the room, as a link to it would.
std::string open_thread(const std::string& room_id, const std::string& root) {
  return "(location.hash = '#/rooms/' + encodeURIComponent(" + js_string(room_id) +
         ") + '/thread/' + encodeURIComponent(" + js_string(root) + "), true)";
}

// The thread's close button, in English or Chinese.
constexpr std::string_view kThreadShown =
    "document.querySelector('[data-pane=\"right\"] button[aria-label=\"Close thread\"], "
    "[data-pane=\"right\"] button[aria-label=\"关闭话题\"]') ? true : null";

// The message search of the room's header, as a person uses it: the header's button (named
// `open` in the page's language) opens the panel, "launch" typed with real keys and Enter finds
// Bob's message with the word marked; the panel is drawn as `picture`, then Escape closes it.
void search_steps(WindowSteps& w, Steps& steps, const std::string& open, const std::string& picture) {
  const std::string field = "[role=\"dialog\"] input[type=\"search\"]";
  steps.add("open the message search",
            w.click_until("main", centre_of("button[aria-label=" + js_string(open) + "]"), centre_of(field)));
  steps.add("click the search field", w.click("main", centre_of(field)));
  steps.add("the field has the keyboard",
            w.wait_in("main", "document.activeElement?.matches(" + js_string(field) + ") ? true : null"));
  steps.add("type launch and Enter", [input = w.input](std::function<void()> next) {
    input->type("launch");
    input->key("Return");
    input->sync();
    next();
  });
  steps.add("the hit shows with the word marked",
            w.wait_in("main", "[...document.querySelectorAll('[role=\"dialog\"] mark')].some((m) => "
                              "m.textContent.toLowerCase() === 'launch') ? true : null"));
  steps.add("search picture", w.picture("main", picture));
  steps.add("press Escape", [input = w.input](std::function<void()> next) {
    input->key("Escape");
    input->sync();
    next();
  });
  steps.add("the search closes", w.wait_in("main", "document.querySelector('[role=\"dialog\"]') ? null : true"));
}

// Signs Alice in below a fresh folder named after `name` (in the dark theme when `dark`, in
// `language` when given) and runs the application with the steps `add` gives, on a real display;
// a failure goes to the test.
void run_journey(
    const char* name, bool dark, const char* language,
    const std::function<void(WindowSteps&, Steps&, const PlanningRoom&, const std::string&)>& add,
    testkit::HomeserverOptions options = {}) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room(base::json::Value::empty_object(), std::move(options));
  ASSERT_TRUE(planning) << planning.error();
  const std::string thread_root = send_message_as(
      *planning->hs, planning->bob.access_token, planning->room_id, "journey-1",
      base::json::Value::object({{"msgtype", "m.text"}, {"body", "Shall we plan the launch?"}}));
  ASSERT_NE(thread_root, "");
  auto root =
      std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in =
      sign_in_account(root / "data" / "tamsi.messenger", planning->hs->base_url(), "alice", "pw-a",
                      std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();
  auto settings = base::json::Value::object({});
  if (dark) settings = base::json::Value::object({{"theme", "dark"}});
  if (language) {
    settings = dark ? base::json::Value::object({{"theme", "dark"}, {"language", language}})
                    : base::json::Value::object({{"language", language}});
  }
  if (dark || language)
    std::ofstream(root / "data" / "tamsi.messenger" / "app-settings.json") << settings.to_string();

  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps& steps = Steps::kept_by(app, failure);
        WindowSteps w{&app, &steps, &*input};
        add(w, steps, *planning, thread_root);
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  EXPECT_EQ(code, 0) << failure;
  EXPECT_EQ(failure, "");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

TEST(RoomPageJourney, TheSidePanelWidensFromTheKeyboardAndTheHeaderStartsAMeetingForTheRoom) {
  run_journey(
      "tovra-room-page-gui", false, nullptr,
      [](WindowSteps& w, Steps& steps, const PlanningRoom& planning,
         const std::string& thread_root) {
        steps.add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps.add("the side panel stands at its narrowest", w.wait_in("main", side_panel_is(240)));
        steps.add("room page picture", w.picture("main", "room_page_side_panel_light.png"));
        search_steps(w, steps, "Search messages", "search_window_light.png");
        steps.add("take the side panel's separator", w.click("main", centre_of(kSidePanelHandle)));
        steps.add("the separator has the keyboard",
                  w.wait_in("main", "document.activeElement?.matches(" +
                                        js_string(kSidePanelHandle) + ") ? true : null"));
        steps.add("press Left", [input = w.input](std::function<void()> next) {
          input->key("Left");
          input->sync();
          next();
        });
        steps.add("the panel is 16 px wider", w.wait_in("main", side_panel_is(256)));
        steps.add("the width is kept",
                  w.wait_in("main",
                            "localStorage.getItem('roomSidePanel:width') === '256' ? true : null"));
        steps.add("click Start a meeting",
                  w.click_until_window("main", centre_of("button[aria-label=\"Start a meeting\"]"),
                                       "meeting-invitee-picker"));
        steps.add("the picker is for the room",
                  w.wait_in("meeting-invitee-picker",
                            "window.__MessengerRoomMeetingInviteePicker__?.roomId === " +
                                js_string(planning.room_id) + " ? true : null"));
        // The selected column counts only the people chosen, never the user or joined members.
        steps.add("nobody is chosen yet",
                  w.wait_in("meeting-invitee-picker", centre_of_text("body", "Selected (0)")));
  steps.add("the room's members are listed", w.wait_in("meeting-invitee-picker", centre_of_text("body", "Bob")));
        steps.add("picker picture", w.picture("meeting-invitee-picker", "meeting_picker_light.png"));
        steps.add("close the picker", w.close("meeting-invitee-picker"));
        steps.add("open the thread", w.wait_in("main", open_thread(planning.room_id, thread_root)));
        steps.add("the thread lies on top of the room",
                  w.wait_in("main", std::string(kThreadShown)));
        steps.add("stacked picture", w.picture("main", "room_page_stacked_light.png"));
        steps.add("click the room's strip",
                  w.click("main", centre_of("button[aria-label=\"Bring left panel to front\"]")));
        steps.add("the room comes to the front",
                  w.wait_in("main",
                            "document.querySelector('[data-pane=\"left\"]')?.dataset.active === "
                            "'true' && "
                            "getComputedStyle(document.querySelector('[data-pane=\"left\"]'))."
                            "opacity === '1' ? true : null"));
        steps.add("room in front picture", w.picture("main", "room_page_stacked_room_light.png"));
      });
}

TEST(RoomPageJourney, TheRoomPageInTheDarkTheme) {
  run_journey(
      "tovra-room-page-dark-gui", true, nullptr,
      [](WindowSteps& w, Steps& steps, const PlanningRoom& planning,
         const std::string& thread_root) {
        steps.add(
            "the page is dark",
            w.wait_in("main", "document.documentElement.classList.contains('dark') ? true : null"));
        steps.add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps.add("the side panel shows", w.wait_in("main", side_panel_is(240)));
        steps.add("room page picture", w.picture("main", "room_page_side_panel_dark.png"));
        search_steps(w, steps, "Search messages", "search_window_dark.png");
        steps.add("open the thread", w.wait_in("main", open_thread(planning.room_id, thread_root)));
        steps.add("the thread lies on top of the room",
                  w.wait_in("main", std::string(kThreadShown)));
        steps.add("stacked picture", w.picture("main", "room_page_stacked_dark.png"));
      });
}

// The page in Chinese: the header's meeting button opens the picker, which counts only
// the people chosen.
void chinese_steps(WindowSteps& w, Steps& steps, const PlanningRoom& planning,
                   const std::string& thread_root, const std::string& theme) {
  steps.add("the page is in Chinese",
            w.wait_in("main", "document.documentElement.lang === 'zh-CN' ? true : null"));
  steps.add("open the room", w.click("main", centre_of_text("body", "Planning")));
  steps.add("the side panel shows", w.wait_in("main", side_panel_is(240)));
  steps.add("room page picture", w.picture("main", "room_page_side_panel_zh_" + theme + ".png"));
  search_steps(w, steps, "搜索消息", "search_window_zh_" + theme + ".png");
  steps.add("click 发起会议",
            w.click_until_window("main", centre_of("button[aria-label=\"发起会议\"]"),
                                 "meeting-invitee-picker"));
  steps.add("nobody is chosen yet",
            w.wait_in("meeting-invitee-picker", centre_of_text("body", "已选（0）")));
  steps.add("the room's members are listed", w.wait_in("meeting-invitee-picker", centre_of_text("body", "Bob")));
  steps.add("picker picture",
            w.picture("meeting-invitee-picker", "meeting_picker_zh_" + theme + ".png"));
  steps.add("close the picker", w.close("meeting-invitee-picker"));
  steps.add("open the thread", w.wait_in("main", open_thread(planning.room_id, thread_root)));
  steps.add("the thread lies on top of the room", w.wait_in("main", std::string(kThreadShown)));
  steps.add("the thread shows its message",
            w.wait_in("main", centre_of_text_within(
                                  "document.querySelector('[data-pane=\"right\"]')",
                                  "Shall we plan the launch?")));
  steps.add("stacked picture", w.picture("main", "room_page_stacked_zh_" + theme + ".png"));
}

TEST(RoomPageJourney, TheRoomPageInChineseLight) {
  run_journey("tovra-room-page-zh-gui", false, "zh-CN",
              [](WindowSteps& w, Steps& steps, const PlanningRoom& planning,
                 const std::string& thread_root) {
                chinese_steps(w, steps, planning, thread_root, "light");
              });
}

TEST(RoomPageJourney, TheRoomPageInChineseDark) {
  run_journey("tovra-room-page-zh-dark-gui", true, "zh-CN",
              [](WindowSteps& w, Steps& steps, const PlanningRoom& planning,
                 const std::string& thread_root) {
                chinese_steps(w, steps, planning, thread_root, "dark");
              });
}

// Sizes the main window's page to `width` by `height` and waits until the page has that width.
void size_steps(WindowSteps& w, Steps& steps, int width, int height) {
  steps.add("size the window to " + std::to_string(width) + " by " + std::to_string(height),
            [app = w.app, steps = w.steps, width, height](std::function<void()> next) {
              auto window = app->window("main");
              if (!window) return steps->fail("no main window");
              auto sized = window->set_inner_size({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
              if (!sized) return steps->fail("the window was not resized");
              next();
            });
  steps.add("the page is " + std::to_string(width) + " px wide",
            w.wait_in("main", "window.innerWidth === " + std::to_string(width) + " ? true : null"));
}

// True once the page fits its window: nothing scrolls sideways but stacked panes in a section
// narrower than their limit width (which keep that width, the section scrolling as far as they
// reach), `composers` composers show (the stacked pane underneath not counted), and each one's
// field spans its column (less the composer's padding) with Send and, in a thread, the way back
// and the thread's buttons inside the pane.
std::string fits_with_composers(int composers) {
  return "(() => {"
         " if (document.documentElement.scrollWidth > window.innerWidth) return null;"
         " const split = document.querySelector('[data-mode]');"
         " const reach = split?.dataset.mode === 'limit' ? split.firstElementChild.getBoundingClientRect().width : 0;"
         " if (!split || split.scrollWidth > Math.max(split.clientWidth, reach) + 1) return null;"
         " const shown = [...document.querySelectorAll('.composer')].filter((c) => !c.closest('[inert]'));"
         " if (shown.length !== " + std::to_string(composers) + ") return null;"
         " const inside = (el, box) => { const r = el.getBoundingClientRect();"
         "   return r.width > 0 && r.left >= box.left - 0.5 && r.right <= box.right + 0.5; };"
         " for (const c of shown) {"
         "   const pane = c.closest('[data-pane]').getBoundingClientRect();"
         "   const field = c.querySelector('[role=\"textbox\"]');"
         "   if (!field || field.getBoundingClientRect().width < c.getBoundingClientRect().width - 32) return null;"
         "   if (field.scrollWidth > field.clientWidth) return null;"
         "   const controls = [...c.querySelectorAll('button')];"
         "   const header = c.closest('[data-pane]').querySelectorAll('button[aria-label]');"
         "   if (![...controls, ...header].every((b) => b.getClientRects().length === 0 || inside(b, pane))) return null;"
         " }"
         " return true; })()";
}

// A homeserver that offers the Tovra platform to every organisation: the rail then shows all its
// entries, the platform's web site among them.
testkit::HomeserverOptions tovra_platform() {
  testkit::HomeserverOptions options;
  using base::json::Value;
  options.app_config =
      Value::object({{"tovra", Value::object({{"blocked_organization_ids", Value::array({})}})}})
          .to_string();
  return options;
}

// True once the rail shows the platform's web button and its bottom buttons (that one and Settings) lie
// inside the window and a click at the centre of each lands on it.
constexpr std::string_view kRailBottomInside =
    "(() => { const buttons = [...document.querySelectorAll('nav[aria-label=\"Tovra\"] button')].slice(-2);"
    " if (buttons.length < 2 || !document.querySelector('nav[aria-label=\"Tovra\"] button[aria-label=\"Open Tovra Web\"]')) return null;"
    " return buttons.every((b) => { const r = b.getBoundingClientRect();"
    "   if (r.height === 0 || r.top < 0 || r.bottom > window.innerHeight + 0.5) return false;"
    "   const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
    "   return hit !== null && b.contains(hit); }) ? true : null; })()";

TEST(RoomPageJourney, TheComposerTakesItsColumnAtTheDefaultSizeAndTheSmallest) {
  run_journey(
      "tovra-room-page-sizes-gui", false, nullptr,
      [](WindowSteps& w, Steps& steps, const PlanningRoom& planning,
         const std::string& thread_root) {
        steps.add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps.add("the composer shows",
                  w.wait_in("main", "document.querySelector('.composer [role=\"textbox\"]') ? true : null"));
        size_steps(w, steps, 1100, 720);
        steps.add("the room fits at the default size", w.wait_in("main", fits_with_composers(1)));
        steps.add("open the thread", w.wait_in("main", open_thread(planning.room_id, thread_root)));
        steps.add("the thread shows", w.wait_in("main", std::string(kThreadShown)));
        steps.add("the thread fits at the default size", w.wait_in("main", fits_with_composers(1)));
        steps.add("default size picture", w.picture("main", "room_page_thread_default_size.png"));
        size_steps(w, steps, 976, 528);
        // The section beside the room list and the side panel is narrower than the stacked panes'
        // limit width: they keep it, and the section scrolls sideways to the thread's far end.
        steps.add("the thread stacks at its limit width in the smallest window",
                  w.wait_in("main", "document.querySelector('[data-mode=\"limit\"]') ? true : null"));
        steps.add("the thread fits the smallest window", w.wait_in("main", fits_with_composers(1)));
        steps.add("smallest size picture", w.picture("main", "room_page_thread_smallest_size.png"));
        // A person scrolls the section sideways to the thread's buttons.
        steps.add("close the thread",
                  w.click("main", "(() => { const b = document.querySelector('[data-pane=\"right\"] button[aria-label=\"Close thread\"]');"
                                  " if (!b) return null; const r = b.getBoundingClientRect(), s = b.closest('[data-mode]').getBoundingClientRect();"
                                  " if (r.left < s.left || r.right > s.right) { b.scrollIntoView({ inline: 'nearest', block: 'nearest' }); return null; }"
                                  " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()"));
        steps.add("the thread is closed",
                  w.wait_in("main", "document.querySelector('[data-pane=\"right\"] button[aria-label=\"Close thread\"]') ? null : true"));
        steps.add("the room fits the smallest window", w.wait_in("main", fits_with_composers(1)));
        steps.add("the rail's last buttons lie inside the smallest window",
                  w.wait_in("main", std::string(kRailBottomInside)));
      },
      tovra_platform());
}

// Bob answers the room's first message with a reply and then removes it: the reply drops its
// quote with its text in alice's open room, in the row and in what the page is given.
TEST(RoomPageJourney, AReplyItsSenderRemovesKeepsNothingOfItsQuote) {
  run_journey(
      "tovra-room-page-removed-reply-gui", false, nullptr,
      [](WindowSteps& w, Steps& steps, const PlanningRoom& planning,
         const std::string& thread_root) {
        using base::json::Value;
        const std::string reply = send_message_as(
            *planning.hs, planning.bob.access_token, planning.room_id, "removed-reply-1",
            Value::object(
                {{"msgtype", "m.text"},
                 {"body", "I will bring the slides"},
                 {"m.relates_to",
                  Value::object({{"m.in_reply_to", Value::object({{"event_id", thread_root}})}})}}));
        ASSERT_NE(reply, "");
        const std::string row =
            "document.querySelector('[data-event-id=' + JSON.stringify(" + js_string(reply) + ") + ']')";
        const std::string quote = "button[aria-label=\"Go to referenced message\"]";
        steps.add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps.add("the reply shows its quote",
                  w.wait_in("main", "(" + row + ")?.querySelector(" + js_string(quote) +
                                        ") && (" + row + ").textContent.includes('I will bring the slides') ? true : null"));
        steps.add("bob removes the reply", [&planning, reply, steps = w.steps](std::function<void()> next) {
          const int status = client_send(*planning.hs, planning.bob.access_token, "PUT",
                                         room_path(planning.room_id) + "/redact/" + reply + "/removed-reply-2",
                                         Value::object({}));
          if (status != 200) return steps->fail("the redaction answered " + std::to_string(status));
          next();
        });
        steps.add("the row says the reply was removed, without its quote",
                  w.wait_in("main", "(() => { const r = " + row + ";"
                                    " return r && r.textContent.includes('Message removed') && !r.querySelector(" +
                                        js_string(quote) + ") && !r.textContent.includes('Shall we plan') ? true : null; })()"));
        steps.add("the page is given no quote of it",
                  w.wait_in("main", "(() => { window.__removedReply = window.__removedReply ?? window.__TOVRA__.invoke("
                                    "'matrix_get_room_timeline_snapshot', { roomId: " + js_string(planning.room_id) +
                                    ", limit: null }).then((s) => (window.__removedMessage = s.items.find((i) => i.message?.eventId === " +
                                    js_string(reply) + ")?.message ?? null));"
                                    " const m = window.__removedMessage; if (m === undefined) return null;"
                                    " window.__removedReply = undefined; window.__removedMessage = undefined;"
                                    " return m?.content?.kind === 'redacted' && m.replySummary == null ? true : null; })()"));
      });
}

// Where the timeline's scroll bar runs through the open dialog: "x,top,bottom" of a band of the
// dialog's empty lower part along the timeline's right edge, once both show.
constexpr std::string_view kScrollBarUnderDialog =
    "(() => { const d = document.querySelector('[role=\"dialog\"]');"
    " const l = document.querySelector('[data-pane=\"left\"] [role=\"log\"]');"
    " if (!d || !l) return null; const dr = d.getBoundingClientRect(), lr = l.getBoundingClientRect();"
    " if (lr.right - 4 < dr.left + 80 || lr.right > dr.right) return null;"
    " return [Math.round((lr.right - 4) * devicePixelRatio), Math.round((dr.bottom - 150) * devicePixelRatio),"
    " Math.round((dr.bottom - 20) * devicePixelRatio), Math.round(60 * devicePixelRatio)].join(','); })()";

// The pixels of a PNG picture, or null when it does not decode.
GdkPixbuf* decode_picture(const shell::Bytes& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

TEST(RoomPageJourney, TheRoomSettingsDialogCoversTheTimelinesScrollBar) {
  run_journey(
      "tovra-room-page-settings-gui", false, nullptr,
      [](WindowSteps& w, Steps& steps, const PlanningRoom& planning, const std::string&) {
        // A history longer than the window, so the timeline has a scroll bar.
        for (int i = 0; i < 40; ++i) {
          send_message_as(*planning.hs, planning.bob.access_token, planning.room_id,
                          "history-" + std::to_string(i),
                          base::json::Value::object({{"msgtype", "m.text"}, {"body", "Line " + std::to_string(i)}}));
        }
        steps.add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps.add("the history shows", w.wait_in("main", centre_of_text("body", "Line 39")));
        steps.add("open the room's members",
                  w.click_until("main", centre_of("button[title^=\"View all\"]"),
                                "document.querySelector('[role=\"dialog\"]') ? true : null"));
        // The dialog reaches its final size once its member list has loaded.
        steps.add("the dialog shows its members",
                  w.wait_in("main", centre_of_text("[role=\"dialog\"]", "Manage members")));
        steps.add("the dialog lies over the timeline's edge",
                  w.wait_settled("main", std::string(kScrollBarUnderDialog)));
        // Scrolling shows the scroll bar (an overlay scroll bar hides again while nothing moves).
        steps.add("the timeline scrolls under the dialog",
                  w.wait_in("main", "(() => { const l = document.querySelector('[data-pane=\"left\"] [role=\"log\"]');"
                                    " l.scrollTop = Math.max(0, l.scrollTop - 60); return true; })()"));
        // The band is measured in the page the picture shows.
        steps.add("no scroll bar shows through the dialog",
                  w.measured_picture(
                      "main", std::string(kScrollBarUnderDialog), "room_settings_over_timeline.png",
                      [](const std::string& band, const shell::Bytes& png) -> std::string {
                        int x = 0, top = 0, bottom = 0, inset = 0;
                        if (std::sscanf(band.c_str(), "\"%d,%d,%d,%d\"", &x, &top, &bottom, &inset) != 4)
                          return "no band: " + band;
                        GdkPixbuf* picture = decode_picture(png);
                        if (!picture) return "the picture does not decode";
                        const int stride = gdk_pixbuf_get_rowstride(picture);
                        const int channels = gdk_pixbuf_get_n_channels(picture);
                        const guchar* pixels = gdk_pixbuf_get_pixels(picture);
                        std::string found;
                        if (bottom > gdk_pixbuf_get_height(picture) || x >= gdk_pixbuf_get_width(picture)) found = "band outside the picture";
                        // Each pixel of the band against the dialog's own fill further in on its row.
                        for (int y = top; found.empty() && y < bottom; ++y) {
                          const guchar* edge = pixels + y * stride + x * channels;
                          const guchar* fill = pixels + y * stride + (x - inset) * channels;
                          for (int c = 0; c < 3; ++c) {
                            if (std::abs(edge[c] - fill[c]) > 8) {
                              found = "a scroll bar shows at " + std::to_string(x) + "," + std::to_string(y);
                              break;
                            }
                          }
                        }
                        g_object_unref(picture);
                        return found;
                      }));
      });
}

// Where the room list's scroll bar runs through the open dialog: "x,top,bottom,inset" of a band of
// the dialog's empty lower part along the room list's right edge, once both show. The list is
// scrolled so that its scroll bar's thumb lies along the band, and moved by a pixel at each read,
// so that an overlay scroll bar, which hides while nothing moves, shows.
constexpr std::string_view kRoomListScrollBarUnderDialog =
    "(() => { const d = document.querySelector('[role=\"dialog\"]');"
    " const l = document.querySelector('[class*=\"_roomScroll_\"]');"
    " if (!d || !l || l.scrollHeight <= l.clientHeight * 2) return null;"
    " const dr = d.getBoundingClientRect(), lr = l.getBoundingClientRect();"
    " if (lr.right - 4 < dr.left + 4 || lr.right + 60 > dr.right || dr.bottom - 150 < lr.top) return null;"
    " const at = Math.round((dr.bottom - 160 - lr.top) / lr.height * l.scrollHeight);"
    " l.scrollTop = Math.abs(l.scrollTop - at) === 1 ? at : at + 1;"
    " return [Math.round((lr.right - 4) * devicePixelRatio), Math.round((dr.bottom - 150) * devicePixelRatio),"
    " Math.round((dr.bottom - 20) * devicePixelRatio), Math.round(60 * devicePixelRatio)].join(','); })()";

TEST(RoomPageJourney, TheRoomSettingsDialogCoversTheRoomListsScrollBar) {
  run_journey(
      "tovra-room-page-room-list-gui", false, nullptr,
      [](WindowSteps& w, Steps& steps, const PlanningRoom& planning, const std::string&) {
        // More rooms than the list shows, so it has a scroll bar.
        for (int i = 0; i < 30; ++i) {
          auto made = planning.hs->create_room(
              "@alice:localhost",
              base::json::Value::object({{"name", "Extra " + std::to_string(i)}, {"preset", "private_chat"}}));
          EXPECT_TRUE(made.has_value()) << "room " << i;
        }
        // Rooms made within the same moment come in any order, and the list draws only the rows
        // in its view: the list is full once it scrolls more than two heights.
        steps.add("the rooms are listed",
                  w.wait_in("main", "(() => { const l = document.querySelector('[class*=\"_roomScroll_\"]');"
                                    " return l && l.scrollHeight > l.clientHeight * 2 ? true : null; })()"));
        // Planning, spoken in last, comes first.
        steps.add("Bob writes in Planning", [&planning](std::function<void()> next) {
          send_message_as(*planning.hs, planning.bob.access_token, planning.room_id, "latest",
                          base::json::Value::object({{"msgtype", "m.text"}, {"body", "Latest words"}}));
          next();
        });
        steps.add("open the room", w.click("main", centre_of_text("body", "Latest words")));
        steps.add("open the room's members",
                  w.click_until("main", centre_of("button[title^=\"View all\"]"),
                                "document.querySelector('[role=\"dialog\"]') ? true : null"));
        steps.add("the dialog shows its members",
                  w.wait_in("main", centre_of_text("[role=\"dialog\"]", "Manage members")));
        steps.add("the dialog lies over the room list's edge",
                  w.wait_settled("main", std::string(kRoomListScrollBarUnderDialog)));
        steps.add("no scroll bar shows through the dialog",
                  w.measured_picture(
                      "main", std::string(kRoomListScrollBarUnderDialog), "room_settings_over_room_list.png",
                      [](const std::string& band, const shell::Bytes& png) -> std::string {
                        int x = 0, top = 0, bottom = 0, inset = 0;
                        if (std::sscanf(band.c_str(), "\"%d,%d,%d,%d\"", &x, &top, &bottom, &inset) != 4)
                          return "no band: " + band;
                        GdkPixbuf* picture = decode_picture(png);
                        if (!picture) return "the picture does not decode";
                        const int stride = gdk_pixbuf_get_rowstride(picture);
                        const int channels = gdk_pixbuf_get_n_channels(picture);
                        const guchar* pixels = gdk_pixbuf_get_pixels(picture);
                        std::string found;
                        if (bottom > gdk_pixbuf_get_height(picture) || x + inset >= gdk_pixbuf_get_width(picture))
                          found = "band outside the picture";
                        // Each pixel of the band against the dialog's own fill further in on its row.
                        for (int y = top; found.empty() && y < bottom; ++y) {
                          const guchar* edge = pixels + y * stride + x * channels;
                          const guchar* fill = pixels + y * stride + (x + inset) * channels;
                          for (int c = 0; c < 3; ++c) {
                            if (std::abs(edge[c] - fill[c]) > 8) {
                              found = "a scroll bar shows at " + std::to_string(x) + "," + std::to_string(y);
                              break;
                            }
                          }
                        }
                        g_object_unref(picture);
                        return found;
                      }));
      });
}

}  // namespace
}  // namespace app::testing
