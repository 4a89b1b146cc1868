// The client's encrypted attachments: encrypted before upload, decrypted after download.

#include "client_crypto.hpp"
#include "mxc/crypto/attachments.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {
namespace {

using base::json::Value;
using crypto_detail::str;

}  // namespace

// Encrypts on the blocking pool, uploads only the ciphertext, and returns the upload with a file
// value. That value holds everything `decrypt_attachment` needs besides the bytes, so whoever has
// it can read the attachment. A failed encryption returns before any request is made.
base::Task<std::expected<EncryptedUpload, Error>> Client::upload_encrypted(
    std::string bytes, std::optional<std::string> filename) {
  auto job = [bytes = std::move(bytes)] { return crypto::encrypt_attachment(bytes); };
  auto job_task = blocking_job(std::move(job));
  auto enc = co_await std::move(job_task);
  if (!enc)
    co_return std::unexpected(crypto_error("encrypting the attachment failed", enc.error()));
  // The server sees opaque bytes only.
  auto up =
      co_await upload("application/octet-stream", std::move(enc->ciphertext), std::move(filename));
  if (!up) co_return std::unexpected(std::move(up.error()));
  Value file = std::move(enc->file);
  // The address exists only once the upload is done, so it joins the file value last;
  // `download_encrypted` reads it back from this field.
  file.set("url", up->content_uri);
  co_return EncryptedUpload{std::move(*up), std::move(file)};
}

base::Task<std::expected<std::string, Error>> Client::download_encrypted(Value file) {
  std::string url = str(file, "url");
  // A missing or non-string `url` comes out of `str` as an empty string, so it ends here too,
  // before any request.
  if (!url.starts_with("mxc://")) {
    co_return std::unexpected(Error::make(ErrorKind::InvalidInput, "the file has no mxc URL"));
  }
  auto bytes = co_await download(url);
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));
  auto job = [file, data = std::move(*bytes)] { return crypto::decrypt_attachment(data, file); };
  auto job_task = blocking_job(std::move(job));
  auto plain = co_await std::move(job_task);
  if (!plain)
    co_return std::unexpected(crypto_error("the attachment cannot be read", plain.error()));
  co_return std::move(*plain);
}

}  // namespace mxc
