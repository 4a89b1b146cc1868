/*
 * Builds the handlers that answer the web view's custom-scheme requests: application assets, HTML
 * previews and recorded minutes audio. Each factory moves a shared pointer into the lambda it
 * returns, so what the handler reads stays alive as long as the handler does. The audio handler
 * depends on `run_setup`, which stores the application pointer in the shared route.
 */
#include "app/entry/schemes.hpp"

#include "app/commands/minutes/minutes_audio_commands.hpp"

namespace app {

shell::SchemeHandler app_scheme_handler(std::shared_ptr<const AppContext> context) {
  return [context = std::move(context)](shell::SchemeRequest request,
                                        shell::SchemeResponder responder) {
    AssetResponse asset = serve_asset(context->assets, context->config.security, request.path);
    shell::SchemeResponse response;
    response.status = asset.status;
    response.mime = asset.mime_type.empty() ? "application/octet-stream" : asset.mime_type;
    response.headers = std::move(asset.headers);
    // A HEAD request gets the same status, type and headers as a GET, but an empty body.
    if (request.method != "HEAD") response.body.assign(asset.body.begin(), asset.body.end());
    responder.respond(std::move(response));
  };
}

shell::SchemeHandler html_preview_handler(std::shared_ptr<HtmlPreviewStore> store) {
  return
      [store = std::move(store)](shell::SchemeRequest request, shell::SchemeResponder responder) {
        responder.respond(store->respond(request));
      };
}

shell::SchemeHandler minutes_audio_handler(std::shared_ptr<MinutesAudioRoute> route) {
  return [route = std::move(route)](shell::SchemeRequest request, shell::SchemeResponder responder) {
    // Null until setup fills the route, so an earlier request gets a JSON 404 instead of reaching
    // the command.
    shell::App* app = route->app.load();
    if (!app) {
      responder.respond(shell::SchemeResponse::text(
          404, R"({"code":"MINUTES_INVALID_ARGUMENT","message":"Minutes audio playback request is invalid"})",
          "application/json"));
      return;
    }
    commands::serve_minutes_audio(*app, std::move(request), std::move(responder));
  };
}

}  // namespace app
