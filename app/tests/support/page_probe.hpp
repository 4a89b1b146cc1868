#pragma once
// Scripts that find what a person would click in a page of a real window, and reading their
// answers: a point of an element as "x,y" in the page's coordinates, null while there is none.

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/value.hpp"
#include "base/json/write.hpp"

namespace app::testing {

inline std::string js_string(std::string_view text) {
  std::string out;
  base::json::write_string(out, text);
  return out;
}

// The centre of the innermost visible element below the element `root` (a script giving an
// element or null) whose text holds `text`. Elements hidden by their style do not count, nor do
// those hidden from assistive technology (the page's tooltip repeats a title there, and nobody
// clicks a tooltip).
inline std::string centre_of_text_within(std::string_view root, std::string_view text) {
  return "(() => { const root = " + std::string(root) +
         "; if (!root) return null; const want = " + js_string(text) +
         "; let best = null; for (const el of root.querySelectorAll('*')) {"
         " if (!el.textContent || !el.textContent.includes(want)) continue;"
         " if (el.closest('[aria-hidden=\"true\"]')) continue;"
         " const r = el.getBoundingClientRect(); if (r.width === 0 || r.height === 0) continue;"
         " if (getComputedStyle(el).visibility !== 'visible') continue;"
         " best = r; } return best ? Math.round(best.x + best.width / 2) + ',' +"
         " Math.round(best.y + best.height / 2) : null; })()";
}

// The centre of the innermost visible element under `scope` (a selector) whose text holds
// `text`.
inline std::string centre_of_text(std::string_view scope, std::string_view text) {
  return centre_of_text_within("document.querySelector(" + js_string(scope) + ")", text);
}

// As `centre_of_text`, for an element that may lie outside the page's view (a row of a long
// list): one outside it is scrolled into view and answers null, so that a poll asks again once it
// shows.
inline std::string centre_of_text_in_view(std::string_view scope, std::string_view text) {
  return "(() => { const root = document.querySelector(" + js_string(scope) +
         "); if (!root) return null; const want = " + js_string(text) +
         "; let best = null; for (const el of root.querySelectorAll('*')) {"
         " if (!el.textContent || !el.textContent.includes(want)) continue;"
         " if (el.closest('[aria-hidden=\"true\"]')) continue;"
         " const r = el.getBoundingClientRect(); if (r.width === 0 || r.height === 0) continue;"
         " if (getComputedStyle(el).visibility !== 'visible') continue;"
         " best = el; } if (!best) return null; const r = best.getBoundingClientRect();"
         " if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) {"
         " best.scrollIntoView({ block: 'center', inline: 'nearest' }); return null; }"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()";
}

// The centre of the element `element` (a script giving an element or null) while it shows.
inline std::string centre_of(std::string_view element) {
  return "(() => { const el = " + std::string(element) +
         "; if (!el) return null; const r = el.getBoundingClientRect();"
         " if (r.width === 0 || r.height === 0) return null;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()";
}

// The first element matching `selector` below `root` whose text holds `text`, as a script.
inline std::string element_with_text(std::string_view root, std::string_view selector,
                                     std::string_view text) {
  return "(() => { const root = " + std::string(root) +
         "; if (!root) return null; return [...root.querySelectorAll(" + js_string(selector) +
         ")].find((el) => el.textContent.includes(" + js_string(text) + ")) ?? null; })()";
}

// The script that is true once a writing area below `root` has the keyboard focus and its
// value (`value` in the script) meets `condition`.
inline std::string focused_field_where(std::string_view root, std::string_view condition) {
  return "(() => { const root = " + std::string(root) +
         "; const f = document.activeElement; if (!root || !document.hasFocus() || !f ||"
         " !root.contains(f)) return null; if (!(f.isContentEditable || f.tagName === 'TEXTAREA' ||"
         " f.tagName === 'INPUT')) return null; const value = f.tagName === 'INPUT' ||"
         " f.tagName === 'TEXTAREA' ? f.value : f.textContent; return (" +
         std::string(condition) + ") ? true : null; })()";
}

// The script that is true once a writing area below `root` has the keyboard focus and holds
// `text` (any text when empty).
inline std::string focused_field_within(std::string_view root, std::string_view text) {
  return focused_field_where(root, "value.includes(" + js_string(text) + ")");
}

// A point near the start of the first visible element matching `selector`: where a person
// clicks to write in a field (a notice may cover its far end).
inline std::string start_of(std::string_view selector) {
  return "(() => { for (const el of document.querySelectorAll(" + js_string(selector) +
         ")) { const r = el.getBoundingClientRect(); if (r.width > 0 && r.height > 0)"
         " return Math.round(r.x + Math.min(24, r.width / 2)) + ',' +"
         " Math.round(r.y + r.height / 2); }"
         " return null; })()";
}

// The composer's writing area.
inline constexpr std::string_view kComposerField = "[contenteditable=\"true\"], textarea";

// The script that is true once the composer has the keyboard focus.
inline constexpr std::string_view kComposerFocused =
    "document.hasFocus() && document.activeElement && "
    "(document.activeElement.isContentEditable || "
    "document.activeElement.tagName === 'TEXTAREA') ? true : null";

// The centre of the enabled button whose whole text is `label`, null while there is none.
inline std::string centre_of_button(std::string_view label) {
  return "(() => { const want = " + js_string(label) +
         "; for (const b of document.querySelectorAll('button')) {"
         " if (b.disabled || b.textContent.trim() !== want) continue;"
         " const r = b.getBoundingClientRect(); if (r.width === 0 || r.height === 0) continue;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); }"
         " return null; })()";
}

// The centre of the text of the option `label` (its label), null while there is none.
inline std::string centre_of_option(std::string_view label) {
  return "(() => { const want = " + js_string(label) +
         "; for (const l of document.querySelectorAll('label')) {"
         " const t = l.querySelector('span span'); if (!t || t.textContent !== want) continue;"
         " const r = t.getBoundingClientRect(); if (r.width === 0) continue;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); }"
         " return null; })()";
}

// True once the option `label` is chosen.
inline std::string option_checked(std::string_view label) {
  return "(() => { for (const l of document.querySelectorAll('label')) {"
         " const t = l.querySelector('span span'); const i = l.querySelector('input');"
         " if (t && i && t.textContent === " +
         js_string(label) + " && i.checked) return true; } return null; })()";
}

// "x,y" (a JSON string) as numbers; -1, -1 when it is not one.
inline std::pair<int, int> parse_point(const std::string& json) {
  auto v = base::json::parse(json);
  const auto* s = v ? v->as_string() : nullptr;
  if (!s) return {-1, -1};
  auto comma = s->find(',');
  if (comma == std::string::npos) return {-1, -1};
  return {std::atoi(s->substr(0, comma).c_str()), std::atoi(s->substr(comma + 1).c_str())};
}

// Clicks at a point of the page ("x,y" as the scripts above give it): the page's corner on the
// screen plus the point.
template <class Window, class Input>
void click_at(Window& window, Input& input, const std::string& point) {
  auto [x, y] = parse_point(point);
  auto at = window.page_position();
  input.click((at ? at->x : 0) + x, (at ? at->y : 0) + y);
  input.sync();
}

}  // namespace app::testing
