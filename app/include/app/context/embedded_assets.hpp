// The table of front-end files that the build embeds into the executable. The build generates
// the table (tools/embed_assets); AssetProvider reads it. Values stay brotli-compressed in the
// executable and are decompressed when served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace app {

struct EmbeddedAsset {
  std::string_view path;       // below the front-end folder, with a leading "/"
  std::string_view mime_type;  // chosen from the file's extension
  std::size_t offset;          // of the compressed bytes in the blob
  std::size_t compressed_size;
  std::size_t size;                 // uncompressed
  std::string_view sha256_hex;      // of the uncompressed bytes
  std::uint32_t inline_hash_begin;  // its inline scripts' and styles' hashes in `inline_hashes`
  std::uint32_t inline_hash_count;
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> assets;
  const unsigned char* blob = nullptr;
  // "'sha256-<base64>'" of every JavaScript module.
  std::span<const std::string_view> script_hashes;
  // "'sha256-<base64>'" of the inline scripts and style blocks of the HTML pages, grouped by page.
  std::span<const std::string_view> inline_hashes;
  // Open-addressing slots (power-of-two size) holding asset indices, -1 when empty; probed
  // linearly from asset_path_hash(path).
  std::span<const std::int32_t> slots;
};

// Defined by the generated sources.
EmbeddedAssetTable embedded_asset_table();

// FNV-1a, 64 bits: the generator and the lookup must agree on it.
constexpr std::uint64_t asset_path_hash(std::string_view path) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : path) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace app
