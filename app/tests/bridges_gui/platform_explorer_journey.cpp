/*
 * Seeds the platform double with one small workspace and queues the steps that bring its explorer
 * up on the display. The window's label is unknown while the steps are being added, so it travels
 * through a shared string: one step finds the window and fills the string, and the steps after it
 * read it when they run. That makes their order binding.
 */
#include "platform_explorer_journey.hpp"

#include "base/json/value.hpp"
#include "explorer_journey.hpp"

namespace app::testing {
namespace {

constexpr const char* kExplorerPrefix = "bridge-explorer-wexel-";

// Pasted unquoted into the script as an object literal; its workspaceId has to match the "ws-1"
// that is seeded below.
const char* const kRequest =
    R"({"request":{"workspaceId":"ws-1","workspaceName":"Docs","bridgeProvider":"wexel-bridge",)"
    R"("sourceType":"wexel","initialFilePath":null,"initialPathKind":null,"initialLine":null,)"
    R"("externalFilePath":false,"externalFilePathFallback":false}})";

}  // namespace

void add_platform_docs_workspace(testkit::PlatformService& service) {
  using base::json::Value;
  service.add_workspace(
      Value::object({{"id", "ws-1"}, {"name", "Docs"}, {"downloadEnabled", true}}),
      {"@alice:localhost"});
  service.add_workspace_file("ws-1", "PRIMARY", testkit::PlatformService::folder("docs"));
  service.add_workspace_file(
      "ws-1", "PRIMARY",
      testkit::PlatformService::file("docs/readme.md", std::string(kPlatformReadme), "r3",
                                     "text/markdown"));
}

Steps::Step in_explorer(std::shared_ptr<std::string> explorer,
                        std::function<Steps::Step(const std::string&)> make) {
  // Dereferenced only when the step runs; reading the label while steps are being added would give
  // `make` an empty one.
  return [explorer, make](std::function<void()> next) { make (*explorer)(std::move(next)); };
}

void add_open_platform_docs(Steps& steps, const WindowSteps& w, shell::App& app,
                            std::shared_ptr<std::string> explorer) {
  steps.add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null", nullptr, 1200));
  // The script ends in `true` without awaiting the invoke, so this step passes before any window
  // exists; the next one waits for it.
  steps.add(
      "open the explorer",
      w.wait_in("main", std::string("window.__TOVRA__.invoke('open_bridge_explorer_window', ") +
                            kRequest + "); true"));
  steps.add("it opens", [&app, steps = &steps, explorer](std::function<void()> next) {
    poll_until(
        app,
        [&app, explorer] {
          for (const auto& label : app.window_labels()) {
            if (label.starts_with(kExplorerPrefix)) *explorer = label;
          }
          // Expects the string to start empty: a label left from before would end the wait at the
          // first look.
          return !explorer->empty();
        },
        [steps, next](bool opened) {
          if (!opened) return steps->fail("no explorer window");
          next();
        },
        /*tries=*/1200);
  });
  steps.add("the tree", in_explorer(explorer, [w](const std::string& l) {
              return w.wait_in(l, explorer_row("docs"), nullptr, 1200);
            }));
  steps.add("open the docs folder", in_explorer(explorer, [w](const std::string& l) {
              return w.click_until(l, explorer_row("docs"),
                                   explorer_shows("[role=\"table\"]", "readme.md"));
            }));
}

}  // namespace app::testing
