/*
 * Answers page requests from a table of Brotli-compressed files held in memory. serve_asset drives
 * the work: asset_key_for_request turns the request path into a key, find_asset looks that key up
 * through a hash table, and decompress unpacks the entry found. HTML answers also carry a
 * Content-Security-Policy that includes the provider's script hashes and those of the page itself.
 * A refused path, an unknown key and a failed unpacking end in plain-text answers with status 400,
 * 404 and 500.
 */
#include "app/context/assets.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <cctype>

namespace app {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative value other than EOF, and a plain
    // char may be negative.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

AssetResponse plain(int status, std::string_view text) {
  AssetResponse r;
  r.status = status;
  r.mime_type = "text/plain; charset=utf-8";
  r.headers = {{"Content-Type", r.mime_type}, {"X-Content-Type-Options", "nosniff"}};
  r.body = std::string(text);
  return r;
}

}  // namespace

AssetProvider::AssetProvider(EmbeddedAssetTable table) : table_(table) {}

// Linear probing: a slot holds an index into assets, or a negative number if it is empty, which
// ends the search. The mask needs a slot count that is a power of two: with 8 slots, hash 13
// starts at 13 & 7 = 5 and goes on to 6, 7 and 0. Counting the probes ends the loop even when no
// slot is empty.
const EmbeddedAsset* AssetProvider::find_asset(std::string_view key) const {
  if (table_.slots.empty()) return nullptr;
  const std::size_t mask = table_.slots.size() - 1;
  for (std::size_t s = asset_path_hash(key) & mask, probes = 0; probes < table_.slots.size();
       s = (s + 1) & mask, ++probes) {
    std::int32_t index = table_.slots[s];
    if (index < 0) return nullptr;
    const auto& asset = table_.assets[static_cast<std::size_t>(index)];
    if (asset.path == key) return &asset;
  }
  return nullptr;
}

std::expected<std::string, std::string> AssetProvider::decompress(
    const EmbeddedAsset& asset) const {
  std::string out(asset.size, '\0');
  // Goes in as the room available in out and comes back as the number of bytes written, so data
  // that unpacks to less than the recorded size is rejected too.
  std::size_t decoded = asset.size;
  auto result = BrotliDecoderDecompress(asset.compressed_size, table_.blob + asset.offset, &decoded,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return std::unexpected(fmt::format("embedded asset {}: damaged value", asset.path));
  }
  return out;
}

std::expected<std::string, std::string> AssetProvider::get_asset(std::string_view key) const {
  const EmbeddedAsset* asset = find_asset(key);
  if (!asset) return std::unexpected(fmt::format("no embedded asset {}", key));
  return decompress(*asset);
}

std::span<const std::string_view> AssetProvider::page_hashes(const EmbeddedAsset& page) const {
  return table_.inline_hashes.subspan(page.inline_hash_begin, page.inline_hash_count);
}

// The first match wins. The view points into this response and must not outlive it; a missing
// header and an empty value both give an empty view.
std::string_view AssetResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignore_case(key, name)) return value;
  }
  return {};
}

std::expected<std::string, int> asset_key_for_request(std::string_view request_path) {
  // The query and fragment go before decoding, so an encoded "%3F" stays part of the path. The
  // segment checks below run on decoded text, so "%2e%2e" is refused just like "..".
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%') {
      int hi = i + 2 < path.size() ? hex_value(path[i + 1]) : -1;
      int lo = i + 2 < path.size() ? hex_value(path[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::unexpected(400);
      decoded += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      decoded += path[i];
    }
  }
  if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) {
    return std::unexpected(400);
  }
  // Window code names pages relative to the root ("pages/settings.html").
  if (!decoded.starts_with('/')) decoded.insert(decoded.begin(), '/');
  // "//host/x" would be a network path, never one of ours.
  if (decoded.starts_with("//")) return std::unexpected(400);
  for (std::size_t start = 1; start <= decoded.size();) {
    std::size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string_view segment(decoded.data() + start, end - start);
    if (segment == ".." || segment == ".") return std::unexpected(400);
    // An empty segment may only come last, where it stands for a trailing slash: "/a/" becomes
    // "/a/index.html", while "/a//b" is refused.
    if (segment.empty() && end != decoded.size()) return std::unexpected(400);
    start = end + 1;
  }
  if (decoded.ends_with('/')) decoded += "index.html";
  return decoded;
}

AssetResponse serve_asset(const AssetProvider& assets, const SecurityConfig& security,
                          std::string_view request_path) {
  auto key = asset_key_for_request(request_path);
  if (!key) return plain(key.error(), "Bad request");
  const EmbeddedAsset* asset = assets.find_asset(*key);
  if (!asset) return plain(404, "Not found");
  auto body = assets.decompress(*asset);
  if (!body) return plain(500, body.error());

  AssetResponse r;
  r.status = 200;
  r.mime_type = std::string(asset->mime_type);
  r.body = std::move(*body);
  r.headers = {{"Content-Type", r.mime_type}};
  if (r.mime_type.starts_with("text/html")) {
    std::vector<std::string_view> sources(assets.script_hashes().begin(),
                                          assets.script_hashes().end());
    for (auto h : assets.page_hashes(*asset)) sources.push_back(h);
    r.headers.emplace_back("Content-Security-Policy",
                           security.content_security_policy_with_scripts(sources));
  }
  return r;
}

}  // namespace app
