#pragma once
// What the explorer journeys ask of the explorer's page: where its buttons and tree rows are, and
// whether it shows a text.

#include <string>
#include <string_view>

#include "support/page_probe.hpp"

namespace app::testing {

// The centre of the enabled button labelled `label` (its accessible label or its text).
inline std::string explorer_button(std::string_view label) {
  return "(() => { const want = " + js_string(label) +
         "; for (const b of document.querySelectorAll('button')) {"
         " if (b.disabled) continue; const name = b.getAttribute('aria-label') ?? b.textContent.trim();"
         " if (name !== want) continue; const r = b.getBoundingClientRect();"
         " if (r.width === 0 || r.height === 0) continue;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); }"
         " return null; })()";
}

// The centre of the tree row of `path`.
inline std::string explorer_row(std::string_view path) {
  return "(() => { const el = document.querySelector('[role=\"treeitem\"][data-path=' + JSON.stringify(" +
         js_string(path) +
         ") + ']'); if (!el) return null; const r = el.getBoundingClientRect();"
         " return r.width ? Math.round(r.x + 40) + ',' + Math.round(r.y + r.height / 2) : null; })()";
}

// True once the page shows `text` in an element matching `selector`.
inline std::string explorer_shows(std::string_view selector, std::string_view text) {
  return "(() => { for (const el of document.querySelectorAll(" + js_string(selector) +
         ")) if (el.textContent.includes(" + js_string(text) + ")) return true; return null; })()";
}

}  // namespace app::testing
