#pragma once
// What the journeys on a workspace of the work platform's double share: the workspace, and the
// steps that open the explorer for it from the main window and open its folder.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/api/app.hpp"
#include "support/gui_steps.hpp"
#include "testkit/platform_service.hpp"

namespace app::testing {

// The text of "docs/readme.md" in the platform workspace.
inline constexpr std::string_view kPlatformReadme = "# Hello\n\nNotes kept on the platform.\n";

// Alice's workspace "ws-1" ("Docs", downloads allowed) with a folder "docs" holding "readme.md".
void add_platform_docs_workspace(testkit::PlatformService& service);

// A step run in the explorer window, whose label `explorer` holds once it is open.
Steps::Step in_explorer(std::shared_ptr<std::string> explorer,
                        std::function<Steps::Step(const std::string&)> make);

// Adds the steps that open the explorer for the workspace from the main window, wait for its
// tree and open the folder "docs" until its table lists "readme.md"; `explorer` gets the
// explorer window's label.
void add_open_platform_docs(Steps& steps, const WindowSteps& w, shell::App& app,
                            std::shared_ptr<std::string> explorer);

}  // namespace app::testing
