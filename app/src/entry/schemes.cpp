#include "app/entry/schemes.hpp"

#include <asio/post.hpp>

namespace app {

shell::SchemeHandler app_scheme_handler(std::shared_ptr<const AppContext> context) {
  return [context = std::move(context)](shell::SchemeRequest request,
                                        shell::SchemeResponder responder) {
    AssetResponse asset = serve_asset(context->assets, context->config.security, request.path);
    shell::SchemeResponse response;
    response.status = asset.status;
    response.mime = asset.mime_type.empty() ? "application/octet-stream" : asset.mime_type;
    response.headers = std::move(asset.headers);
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

shell::SchemeHandler minutes_audio_handler(std::shared_ptr<base::Runtime> runtime) {
  return [runtime = std::move(runtime)](shell::SchemeRequest request,
                                        shell::SchemeResponder responder) {
    asio::post(runtime->executor(),
               [request = std::move(request), responder = std::move(responder)]() mutable {
                 responder.respond(shell::SchemeResponse::text(404, "audio not found"));
               });
  };
}

}  // namespace app
