// Local files of a message's image thumbnail or attachment, inside the account's media store. A
// file stored before is answered without the client; otherwise the room must be known to the
// client and the content is fetched through it (an encrypted attachment is decrypted there).
#include <fmt/format.h>

#include <chrono>

#include "base/runtime/time.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "matrix_core/media/load_or_store.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::client {
namespace {

using base::json::Value;

// The limit covers one whole fetch, waiting and reading together; looking in the store beforehand
// does not count against it.
constexpr std::chrono::seconds kFetchTimeout{120};

bool is_mxc_uri(const std::string& uri) {
  return uri.starts_with("mxc://");
}

// Why the value is not an encrypted file object; none when it is one.
std::optional<std::string> encrypted_file_fault(const Value& file) {
  if (!file.is_object()) return "invalid type: expected struct EncryptedFile";
  // Checks one member and returns the fault, if any. With `object` set the member must be a JSON
  // object, otherwise it must be a string; absence is told apart from a wrong type.
  const auto expect = [&](std::string_view key, bool object) -> std::optional<std::string> {
    const Value* member = file.find(key);
    if (!member) return fmt::format("missing field `{}`", key);
    if (object ? !member->is_object() : member->as_string() == nullptr) {
      return fmt::format("invalid type for `{}`: expected {}", key, object ? "a map" : "a string");
    }
    return std::nullopt;
  };
  // Members are checked in this order and the first fault ends the check: a file with good `url`,
  // `key` and `iv` but neither `hashes` nor `v` gives "missing field `hashes`".
  for (auto [key, object] :
       {std::pair{"url", false}, {"key", true}, {"iv", false}, {"hashes", true}, {"v", false}}) {
    if (auto fault = expect(key, object)) return fault;
  }
  return std::nullopt;
}

// The signed-in client, which must know the request's room; the error the command answers
// otherwise.
base::Task<CoreResult<ActiveClient>> client_of_room(const MatrixCore& core,
                                                    const std::string& room_id) {
  // Both parameters are references held across a suspension, so the caller must keep them alive
  // until the task ends; the downloads below pass their own parameters and await at once.
  auto taking = core.active_client();
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto parsed = mxc::RoomId::parse(room_id);
  if (!parsed) {
    co_return std::unexpected(
        CoreError::invalid_argument(fmt::format("room id: {}", mxc::text(parsed.error()))));
  }
  // An id that parses but belongs to no room of this client ends here, before anything is
  // requested for it.
  if (!active->client->room(*parsed)) co_return std::unexpected(CoreError::room_not_found(room_id));
  co_return std::move(*active);
}

// Runs a plain download or thumbnail task under the time limit; `what` opens the error text, so
// that the two kinds of failure can be told apart.
template <class Fetch>
base::Task<CoreResult<std::string>> bounded_fetch(Fetch fetch, std::string what) {
  auto bounded = base::timeout(kFetchTimeout, std::move(fetch));
  // Two results are nested here: the outer one fails when time runs out, the inner one carries the
  // client's own error. The outer has to be tested first, as there is no inner result after a
  // timeout.
  auto fetched = co_await std::move(bounded);
  if (!fetched) co_return std::unexpected(CoreError::matrix(what + ": download timed out"));
  if (!*fetched) co_return std::unexpected(from_mxc(what, fetched->error()));
  co_return std::move(**fetched);
}

// An encrypted attachment, decrypted: bytes that its key and hash do not open are told apart from
// a failed download, so the window can say the file itself cannot be read.
base::Task<CoreResult<std::string>> fetch_encrypted(std::shared_ptr<mxc::Client> client,
                                                    base::json::Value file) {
  auto bounded = base::timeout(kFetchTimeout, client->download_encrypted(std::move(file)));
  auto fetched = co_await std::move(bounded);
  if (!fetched) co_return std::unexpected(CoreError::matrix("message media: download timed out"));
  if (!*fetched) {
    const auto& error = fetched->error();
    // Only this kind becomes the undecryptable error, with the client's error kept as its source;
    // other kinds are reported like those of a plain download.
    if (error.kind == mxc::ErrorKind::Crypto) {
      co_return std::unexpected(CoreError(CoreError::Kind::AttachmentUndecryptable)
                                    .with_source(MatrixSource::of(error)));
    }
    co_return std::unexpected(from_mxc("message media", error));
  }
  co_return std::move(**fetched);
}

}  // namespace

// Arguments are checked first, then the store is asked, and only on a miss are the client and the
// room needed.
base::Task<CoreResult<std::string>> download_message_thumbnail(
    MatrixCore core, DownloadMessageThumbnailRequest request) {
  if (!is_mxc_uri(request.mxc_uri)) {
    co_return std::unexpected(
        CoreError::invalid_argument("message thumbnail source must be an mxc uri"));
  }
  if (request.width == 0) {
    co_return std::unexpected(CoreError::invalid_argument("thumbnail width is required"));
  }
  if (request.height == 0) {
    co_return std::unexpected(CoreError::invalid_argument("thumbnail height is required"));
  }
  // The same settings name the stored format, shape the request and go to the store. If they
  // differed between these steps, a thumbnail saved once would not be found by the next lookup.
  media_store::ThumbnailSettings settings{
      .method = "scale", .width = request.width, .height = request.height, .animated = false};
  auto root = core.active_media_store_root();
  if (!root) co_return std::unexpected(std::move(root.error()));
  const auto format = media_store::MediaFormat::thumbnail_of(settings);
  if (auto cached = media_store::MediaStore(*root).cached_message_media_path(
          request.mxc_uri, format, request.created_at_ms, request.mimetype, request.filename)) {
    co_return std::move(*cached);
  }
  auto taking = client_of_room(core, request.room_id);
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto client = active->client;
  // The step is run later by the store helper, so it owns its copies of the client pointer, the
  // uri and the settings instead of referring to this frame.
  media_downloads::DownloadStep fetch = [client, uri = request.mxc_uri, settings] {
    return bounded_fetch(client->thumbnail(uri, settings.width, settings.height, settings.method),
                         "message thumbnail");
  };
  const auto store = active->media_store();
  // The last, empty member is the ciphertext hash, which only the attachment path below fills in.
  auto storing = media_downloads::load_or_store_thumbnail(
      store, {request.mxc_uri, request.created_at_ms, request.mimetype, request.filename, {}},
      settings, std::move(fetch));
  auto stored = co_await std::move(storing);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // Success without a path means that there was nothing to store, which the caller gets as an
  // error and not as an empty path.
  if (!*stored) co_return std::unexpected(CoreError::matrix("message thumbnail is empty"));
  co_return std::move(**stored);
}

// Works like the thumbnail path, with two additions for encrypted attachments: a stored copy may
// be rejected, and the file's description is validated before the fetch.
base::Task<CoreResult<std::string>> download_message_media(MatrixCore core,
                                                           DownloadMessageMediaRequest request) {
  if (!is_mxc_uri(request.mxc_uri)) {
    co_return std::unexpected(
        CoreError::invalid_argument("message media source must be an mxc uri"));
  }
  auto root = core.active_media_store_root();
  if (!root) co_return std::unexpected(std::move(root.error()));
  // A stored copy of an encrypted attachment may be its ciphertext, kept by a build that did not
  // decrypt: that one is replaced below, through the client.
  const auto ciphertext = request.encrypted_file
                              ? media_downloads::ciphertext_sha256_of(*request.encrypted_file)
                              : std::nullopt;
  if (auto cached = media_store::MediaStore(*root).cached_message_media_path(
          request.mxc_uri, media_store::MediaFormat::file(), request.created_at_ms,
          request.mimetype, request.filename)) {
    // Stays false when no ciphertext hash is known, so a stored copy is then returned as it is.
    // With a hash, the file is compared with it, and a match sends the request on to the client.
    bool undecrypted = false;
    if (ciphertext) {
      auto checking = media_downloads::holds_ciphertext(*cached, *ciphertext);
      undecrypted = co_await std::move(checking);
    }
    if (!undecrypted) co_return std::move(*cached);
  }
  auto taking = client_of_room(core, request.room_id);
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(std::move(active.error()));
  // The description is validated only once a fetch is needed, so a stored copy can be answered
  // without this check.
  if (request.encrypted_file) {
    if (auto fault = encrypted_file_fault(*request.encrypted_file)) {
      co_return std::unexpected(CoreError::invalid_argument("encrypted media source: " + *fault));
    }
    // The dereferences rely on the check above having proved that `url` is present and a string,
    // so the order must stay. The comparison keeps the content of one uri from being stored under
    // another.
    if (*request.encrypted_file->find("url")->as_string() != request.mxc_uri) {
      co_return std::unexpected(
          CoreError::invalid_argument("encrypted media source does not match mxc uri"));
    }
  }
  auto client = active->client;
  // The presence of the file description picks the fetch when the step runs. Both branches yield
  // the same task type, which the conditional expression requires.
  media_downloads::DownloadStep fetch = [client, uri = request.mxc_uri,
                                         file = request.encrypted_file] {
    return file ? fetch_encrypted(client, *file) : bounded_fetch(client->download(uri), "message media");
  };
  const auto store = active->media_store();
  // The hash goes along with the request, so that the store helper too can tell a ciphertext copy
  // from the decrypted file.
  auto storing = media_downloads::load_or_store_downloaded_file(
      store,
      {request.mxc_uri, request.created_at_ms, request.mimetype, request.filename, ciphertext},
      std::move(fetch));
  auto stored = co_await std::move(storing);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  if (!*stored) co_return std::unexpected(CoreError::matrix("message media is empty"));
  co_return std::move(**stored);
}

}  // namespace matrix_core::client
