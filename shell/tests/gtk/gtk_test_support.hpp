#pragma once
// What tests of real windows share: LeakSanitizer suppressions for the GTK stack, and polling a
// page until a script gives an answer. Included once per test executable.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shell/api/app.hpp"

// GTK, fontconfig and WebKit keep process-lifetime allocations that LeakSanitizer would report.
// A library of test steps linked into a test that includes this header as well defines
// TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE before including it, so that the executable has them once.
#ifndef TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\n"
         "leak:libfontconfig\nleak:libwebkit2gtk\nleak:libjavascriptcoregtk\nleak:libgio-2.0\n"
         "leak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libdbus\nleak:libatk\n"
         "leak:libayatana\nleak:libdbusmenu\nleak:libX11\nleak:libEGL\nleak:libGL\n";
}
#endif

namespace shell::testing {

// Evaluates `expression` every 50 ms until it gives something other than null (or `tries`
// run out: "timeout"), then hands the JSON text on.
inline void poll_global(App& app, std::shared_ptr<Window> w, std::string expression,
                        std::function<void(std::string)> done, int tries = 100) {
  w->evaluate_script_with_result(expression, [&app, w, expression, done, tries](auto r) {
    if (r && *r != "null") return done(*r);
    if (tries <= 0) return done("timeout");
    app.scheduler().schedule(std::chrono::milliseconds(50), [&app, w, expression, done, tries] {
      poll_global(app, w, expression, done, tries - 1);
    });
  });
}

}  // namespace shell::testing
