#include "app/commands/windows/typed_ahead.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "base/json/write.hpp"
#include "base/log/log.hpp"

namespace app::commands {
namespace {

constexpr std::string_view kLog = "typed_ahead";
// How often the new page is asked whether it can take the text, and for how long: a page that
// never focuses a field gets what was typed once the time is up, if it has a field by then.
constexpr auto kPollEvery = std::chrono::milliseconds(30);
constexpr int kPolls = 500;  // 15 s

struct Handover {
  shell::App* app = nullptr;
  std::vector<std::string> windows;  // every window whose keys are held: `from`, then `to`
  std::size_t from = 0;              // how many of them are `from`
  std::string to;
  std::string text;
  std::size_t keys = 0;
  int polls_left = kPolls;
  std::uint64_t focus_listener = 0;  // on `to`
  bool finishing = false;  // taking the keys typed before the hold from the pages
  bool done = false;
};

// The hand-over under way in an application (main thread only): a new one ends it first. It is
// kept in the application's own state, so that it goes with the application: one left unfinished
// by an application that has gone never reaches the next one's windows.
struct CurrentHandover {
  std::shared_ptr<Handover> handover;
};

std::shared_ptr<Handover>& current(shell::App& app) {
  auto slot = app.states().get<CurrentHandover>();
  if (!slot) {
    app.states().emplace<CurrentHandover>();
    slot = app.states().get<CurrentHandover>();
  }
  return slot->handover;
}

// Drops the last character of UTF-8 `text`: its continuation bytes and the byte that leads them.
void erase_last_character(std::string& text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (!text.empty()) text.pop_back();
}

void release(Handover& h) {
  h.done = true;
  for (const auto& label : h.windows) {
    if (auto w = h.app->window(label)) w->hold_keys(nullptr);
  }
  if (auto target = h.app->window(h.to); target && h.focus_listener) {
    target->remove_listener(h.focus_listener);
  }
  if (auto& now = current(*h.app); now.get() == &h) now.reset();
}

// Types the text into the focused field of `to`, and lets keys through again. The script goes
// to the page before any key typed after it: both travel to the page in order.
void deliver(Handover& h) {
  if (h.done) return;
  auto target = h.app->window(h.to);
  if (target && !h.text.empty()) {
    std::string script =
        "(() => { const f = document.activeElement; if (!f || f === document.body) return false;"
        " return document.execCommand('insertText', false, ";
    base::json::write_string(script, h.text);
    script += "); })()";
    if (auto r = target->evaluate_script(std::move(script)); !r) {
      base::log::warn(kLog, "keys typed while a window opened did not reach it",
                      {{"window", h.to}, {"error", r.error().message}});
    }
  }
  base::log::info(kLog, "keys typed while a window opened handed to it",
                  {{"window", h.to}, {"keys", std::to_string(h.keys)}});
  release(h);
}

// The keys typed before the hold began reached the pages of the windows they were typed into,
// where nothing took them (the clicked button had the focus): they come first, window by window
// in the order given, then the held ones.
void gather_from(std::shared_ptr<Handover> h, std::size_t next, std::string earlier) {
  if (h->done) return;
  while (next < h->from && !h->app->window(h->windows[next])) ++next;
  if (next >= h->from) {
    for (char c : earlier) h->keys += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    h->text = std::move(earlier) + h->text;
    return deliver(*h);
  }
  h->app->window(h->windows[next])->take_keys_since_click([h, next, earlier](std::string typed) {
    gather_from(h, next + 1, earlier + typed);
  });
}

void finish(std::shared_ptr<Handover> h) {
  if (h->done || h->finishing) return;
  h->finishing = true;
  gather_from(h, 0, {});
}

void poll(std::shared_ptr<Handover> h) {
  if (h->done) return;
  auto target = h->app->window(h->to);
  if (!target) return release(*h);
  if (h->polls_left-- <= 0) return finish(h);
  target->evaluate_script_with_result(kTypedAheadReadyProbe, [h](shell::Result<std::string> ready) {
    if (h->done) return;
    if (ready && *ready == "true") return finish(h);
    h->app->scheduler().schedule(kPollEvery, [h] { poll(h); });
  });
}

}  // namespace

const char* const kTypedAheadReadyProbe =
    "(() => { const f = document.activeElement; if (!f || f === document.body ||"
    " document.readyState === 'loading') return null;"
    " if (f.isContentEditable) return true;"
    " const text = f instanceof HTMLTextAreaElement || (f instanceof HTMLInputElement &&"
    " !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image',"
    " 'hidden'].includes(f.type));"
    " return text && !f.disabled && !f.readOnly ? true : null; })()";

void hand_typed_keys(shell::App& app, const std::vector<std::string>& from, std::string to) {
  // One hand-over at a time: what the earlier one holds goes to its window now.
  if (auto earlier = current(app)) {
    earlier->finishing = false;
    deliver(*earlier);
  }
  auto h = std::make_shared<Handover>();
  h->app = &app;
  h->to = std::move(to);
  h->windows = from;
  h->from = from.size();
  h->windows.push_back(h->to);
  std::weak_ptr<Handover> weak = h;
  for (const auto& label : h->windows) {
    auto w = app.window(label);
    if (!w) continue;
    w->hold_keys([weak](const shell::HeldKey& key) {
      auto held = weak.lock();
      if (!held || held->done) return false;
      if (key.erase) {
        // Nothing held to erase: the key goes on to the page.
        if (held->text.empty()) return false;
        erase_last_character(held->text);
      } else {
        held->text += key.text;
      }
      ++held->keys;
      return true;
    });
  }
  // Once the new window has the keyboard, what is typed into the others is theirs again: the user
  // went back to them.
  if (auto target = app.window(h->to)) {
    h->focus_listener = target->on_event([weak](const shell::WindowEvent& e) {
      auto held = weak.lock();
      if (!held || held->done || e.kind != shell::WindowEventKind::Focused || !e.focused) return;
      for (std::size_t i = 0; i < held->from; ++i) {
        if (auto w = held->app->window(held->windows[i])) w->hold_keys(nullptr);
      }
    });
  }
  current(app) = h;
  poll(h);
}

}  // namespace app::commands
