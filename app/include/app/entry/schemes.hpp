#pragma once
// The URI schemes of the application: its own pages from the embedded front end, the HTML
// previews, and the audio of recorded minutes.

#include <atomic>
#include <memory>

#include "app/context/context.hpp"
#include "app/html_preview/html_preview_store.hpp"
#include "base/runtime/runtime.hpp"
#include "shell/api/app.hpp"
#include "shell/api/scheme.hpp"

namespace app {

inline constexpr std::string_view kHtmlPreviewScheme = "html-preview";
inline constexpr std::string_view kMinutesAudioScheme = "minutes-audio";

// "tovra://localhost/<path>": the embedded asset with its MIME type and, for pages, the
// content security policy header.
shell::SchemeHandler app_scheme_handler(std::shared_ptr<const AppContext> context);

// Answered at once, on the calling thread, from the shared store.
shell::SchemeHandler html_preview_handler(std::shared_ptr<HtmlPreviewStore> store);

// Where the audio of recorded minutes is asked for: the running application once its setup has
// run, none before it or after it has ended.
struct MinutesAudioRoute {
  std::atomic<shell::App*> app{nullptr};
};

// Answered from a task on the application's runtime; the handler itself returns at once. Audio is
// served only for a playback token that `minutes_prepare_meeting_audio` issued under the current
// minutes session; any other request gets the error document.
shell::SchemeHandler minutes_audio_handler(std::shared_ptr<MinutesAudioRoute> route);

}  // namespace app
