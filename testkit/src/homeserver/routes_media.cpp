// Media: upload, download and thumbnails, under the legacy /_matrix/media/v3 paths and the
// authenticated /_matrix/client/v1/media ones. Thumbnails of images are the original bytes:
// nothing here can scale an image, and a client must cope with a thumbnail larger than asked.

#include "routes.hpp"

namespace testkit::hs {
namespace {

// Keeps uploaded files in the core's shared media table and serves them back. An upload files the
// bytes, type and name under a random id and answers with an mxc URI made of the server name and
// that id; a download or thumbnail request names the same two parts, which serve uses to find the
// entry. Both path families share the download, thumbnail and config code, and a flag tells it
// whether to demand version support and an access token first.
constexpr const char* kLegacy = "/_matrix/media/v3";
constexpr const char* kAuthed = "/_matrix/client/v1/media";

// Works byte by byte: a space becomes %20, and the UTF-8 bytes C3 A9 become %C3%A9. The loop
// variable is unsigned because a negative char would index outside kHex and is not allowed in
// std::isalnum.
std::string percent_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back('%');
      out.push_back(kHex[ch >> 4]);
      out.push_back(kHex[ch & 15]);
    }
  }
  return out;
}

// Types a browser may show in place without running anything.
bool inline_safe(const std::string& type) {
  static const std::vector<std::string> kSafe = {
      "text/plain", "text/csv",   "application/json", "image/jpeg", "image/gif",  "image/png",
      "image/apng", "image/webp", "image/avif",       "video/mp4",  "video/webm", "video/ogg",
      "audio/mp4",  "audio/webm", "audio/ogg",        "audio/mpeg", "audio/wav",  "audio/flac"};
  // Parameters are cut off first, so text/plain; charset=utf-8 matches text/plain. A type not in
  // the list, such as image/svg+xml or an empty one, makes serve answer with attachment.
  std::string base = type.substr(0, type.find(';'));
  return std::find(kSafe.begin(), kSafe.end(), base) != kSafe.end();
}

// Looks the media up; `authenticated` requires and checks an access token.
void serve(Core& core, const httplib::Request& req, httplib::Response& res, const Args& a,
           bool authenticated, bool thumbnail) {
  Media media;
  {
    std::lock_guard lock(core.mutex());
    if (authenticated) {
      // Checked before the token, so a server without v1.11 answers as if the path did not exist,
      // whatever the token.
      if (!core.supports_locked("v1.11")) {
        return reply_error(res, err(404, "M_UNRECOGNIZED", "Unrecognized request"));
      }
      auto caller = core.authenticate_locked(access_token_of(req));
      if (!caller) return reply_error(res, caller.error());
    }
    auto it = core.state().media.find(a[1]);
    // Media of another server is not fetched: a foreign server name gives 404 even if the id
    // exists here.
    if (a[0] != core.server_name() || it == core.state().media.end()) {
      return reply_error(res, not_found("Not found"));
    }
    // Copied, so that the answer can be built after the lock is released and the bytes moved into
    // it while the stored entry stays whole for later requests.
    media = it->second;
  }
  if (thumbnail) {
    for (const char* key : {"width", "height"}) {
      std::string v = req.get_param_value(key);
      // The order matters: std::stoul throws on empty or non-numeric text and on overflow, so
      // those are ruled out before it runs. Values from 1 to 999999 pass.
      if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 6 ||
          std::stoul(v) == 0) {
        return reply_error(res,
                           err(400, "M_INVALID_PARAM", std::string("Invalid or missing ") + key));
      }
    }
    if (!media.content_type.starts_with("image/")) {
      return reply_error(
          res, err(400, "M_UNKNOWN", "Cannot generate thumbnails for the requested content"));
    }
  }
  // A name given in the download path wins over the one stored at upload.
  std::string filename = a.size() > 2 && !a[2].empty() ? a[2] : media.filename;
  std::string disposition = inline_safe(media.content_type) ? "inline" : "attachment";
  if (!filename.empty() && !thumbnail) {
    disposition += "; filename*=utf-8''" + percent_encode(filename);
  }
  res.status = 200;
  res.set_header("Content-Disposition", disposition);
  res.set_header("Content-Security-Policy",
                 "sandbox; default-src 'none'; script-src 'none'; plugin-types application/pdf; "
                 "style-src 'unsafe-inline'; object-src 'self';");
  res.set_header("Cross-Origin-Resource-Policy", "cross-origin");
  std::string type = media.content_type.empty() ? "application/octet-stream" : media.content_type;
  res.set_content(std::move(media.bytes), type.c_str());
}

}  // namespace

void add_media_routes(Front& front, Core& core) {
  front.route(
      "POST", std::string(kLegacy) + "/upload",
      authed(core, [&core](const httplib::Request& req, auto&, const Caller& who) -> Result<Value> {
        if (req.body.size() > core.options().max_upload_size) {
          return std::unexpected(err(413, "M_TOO_LARGE",
                                     "Cannot upload files larger than " +
                                         std::to_string(core.options().max_upload_size) +
                                         " bytes"));
        }
        std::string id = random_token(24);
        Media m;
        // The type is stored as the client sent it, not worked out from the bytes; the disposition
        // and the thumbnail check in serve rely on it.
        m.content_type = req.get_header_value("Content-Type");
        m.filename = req.get_param_value("filename");
        m.uploader = who.user_id;
        m.bytes = req.body;
        core.state().media[id] = std::move(m);
        core.touch_locked();
        return Value::object({{"content_uri", "mxc://" + core.server_name() + "/" + id}});
      }));
  // Built on `open` so that the legacy path needs no token; the other variant checks version and
  // token itself, in the same order as serve.
  auto config = [&core](bool authenticated) {
    return open(core, [&core, authenticated](const httplib::Request& req, auto&) -> Result<Value> {
      if (authenticated) {
        if (!core.supports_locked("v1.11")) {
          return std::unexpected(err(404, "M_UNRECOGNIZED", "Unrecognized request"));
        }
        auto caller = core.authenticate_locked(access_token_of(req));
        if (!caller) return std::unexpected(caller.error());
      }
      return Value::object({{"m.upload.size", std::uint64_t(core.options().max_upload_size)}});
    });
  };
  front.route("GET", std::string(kLegacy) + "/config", config(false));
  front.route("GET", std::string(kAuthed) + "/config", config(true));

  for (bool authenticated : {false, true}) {
    std::string base = authenticated ? kAuthed : kLegacy;
    front.route(
        "GET", base + "/download/" + kSeg + "/" + kSeg + "(?:/([^/]*))?",
        [&core, authenticated](const httplib::Request& req, httplib::Response& res, const Args& a) {
          serve(core, req, res, a, authenticated, false);
        });
    front.route(
        "GET", base + "/thumbnail/" + kSeg + "/" + kSeg,
        [&core, authenticated](const httplib::Request& req, httplib::Response& res, const Args& a) {
          serve(core, req, res, a, authenticated, true);
        });
  }
}

}  // namespace testkit::hs
