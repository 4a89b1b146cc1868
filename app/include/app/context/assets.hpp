// The embedded front end at run time: looks files up by path, decompresses them, and answers a
// page request with the bytes, the MIME type and, for HTML pages, the content security policy
// extended with the hashes of the scripts the page may run.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/context/config.hpp"
#include "app/context/embedded_assets.hpp"

namespace app {

class AssetProvider {
 public:
  explicit AssetProvider(EmbeddedAssetTable table = embedded_asset_table());

  // The asset with exactly this key ("/index.html"; case-sensitive, leading "/"), or nullptr.
  const EmbeddedAsset* find_asset(std::string_view key) const;
  // The decompressed bytes of the asset, or an error when the key is absent or the stored
  // value is damaged.
  std::expected<std::string, std::string> get_asset(std::string_view key) const;
  std::expected<std::string, std::string> decompress(const EmbeddedAsset& asset) const;

  std::span<const EmbeddedAsset> assets() const { return table_.assets; }
  std::span<const std::string_view> script_hashes() const { return table_.script_hashes; }
  std::span<const std::string_view> page_hashes(const EmbeddedAsset& page) const;

 private:
  EmbeddedAssetTable table_;
};

struct AssetResponse {
  int status = 200;
  std::string mime_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of a header (names compared case-insensitively), or empty.
  std::string_view header(std::string_view name) const;
};

// Maps a request path to an asset key: drops query and fragment, decodes %XX, maps "" and
// directories to their "index.html", and refuses "..", ".", backslashes, NUL and "//" paths.
std::expected<std::string, int> asset_key_for_request(std::string_view request_path);

// Serves a request path of the application's own scheme: 200 with the file, 404 for an unknown
// path, 400 for a refused one, 500 for a damaged value.
AssetResponse serve_asset(const AssetProvider& assets, const SecurityConfig& security,
                          std::string_view request_path);

}  // namespace app
