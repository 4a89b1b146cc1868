// Build-time generator of the embedded front end: reads every file of a built front-end folder,
// brotli-compresses it, hashes it, and writes a C++ source with the asset table plus one binary
// blob of the compressed values that the source pulls in with `.incbin`.
//
// Usage: embed_assets <front-end folder> <output folder>
// Writes <output>/embedded_assets.cpp and <output>/embedded_assets.bin, each only when its
// content changed, so that an unchanged front end causes no recompilation.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/context/embedded_assets.hpp"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  std::string mime;
  std::string content;
  std::string compressed;
  std::string sha256_hex;
  std::vector<std::string> inline_hashes;
};

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_if_changed(const fs::path& path, const std::string& data) {
  if (auto old = read_file(path); old && *old == data) return true;
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out.write(data.data(), static_cast<std::streamsize>(data.size())) || !out.flush()) {
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

std::string sha256(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), len);
}

std::string hex(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string csp_hash(const std::string& content) {
  return "'sha256-" + base64(sha256(content)) + "'";
}

std::optional<std::string> brotli(const std::string& in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()), '\0');
  if (out.empty()) out.resize(16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             in.size(), reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string mime_type(const fs::path& path) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".pfb", "application/x-font-type1"},
      {".bcmap", "application/octet-stream"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  auto it = kTypes.find(lower(path.extension().string()));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// Whether a tag's attribute text (lower-cased) names the attribute `name`.
bool has_attribute(std::string_view attrs, std::string_view name) {
  for (std::size_t a = attrs.find(name); a != std::string_view::npos;
       a = attrs.find(name, a + name.size())) {
    bool starts = a == 0 || std::isspace(static_cast<unsigned char>(attrs[a - 1]));
    std::size_t e = a + name.size();
    while (e < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[e]))) ++e;
    if (starts && (e >= attrs.size() || attrs[e] == '=' || attrs[e] == '/' ||
                   std::isspace(static_cast<unsigned char>(attrs[e])))) {
      return true;
    }
  }
  return false;
}

// The text of every `tag` element (a lower-case name) of the page; with `skip_src`, those that
// name a src attribute are left out (they load a file rather than carry their text). Elements
// with a nonce are left out too: the nonce admits them, so their policy needs no hash.
std::vector<std::string> inline_elements(const std::string& html, std::string_view tag,
                                         bool skip_src) {
  std::vector<std::string> texts;
  const std::string doc = lower(html);
  const std::string open = "<" + std::string(tag);
  const std::string close_tag = "</" + std::string(tag);
  std::size_t pos = 0;
  while ((pos = doc.find(open, pos)) != std::string::npos) {
    std::size_t after_name = pos + open.size();
    if (after_name < doc.size() && !std::isspace(static_cast<unsigned char>(doc[after_name])) &&
        doc[after_name] != '>') {
      pos = after_name;
      continue;
    }
    std::size_t tag_end = doc.find('>', after_name);
    if (tag_end == std::string::npos) break;
    const std::string_view attrs = std::string_view(doc).substr(after_name, tag_end - after_name);
    std::size_t close = doc.find(close_tag, tag_end + 1);
    if (close == std::string::npos) break;
    const bool loads_file = skip_src && has_attribute(attrs, "src");
    if (!loads_file && !has_attribute(attrs, "nonce")) {
      texts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    }
    pos = close + close_tag.size();
  }
  return texts;
}

// The page's inline scripts (script elements without a src attribute), then its style blocks:
// the sources its policy lists by hash.
std::vector<std::string> inline_sources(const std::string& html) {
  std::vector<std::string> sources = inline_elements(html, "script", true);
  for (auto& style : inline_elements(html, "style", false)) sources.push_back(std::move(style));
  return sources;
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_assets <front-end folder> <output folder>\n");
    return 2;
  }
  const fs::path root = fs::absolute(argv[1]);
  const fs::path out_dir = fs::absolute(argv[2]);
  if (!fs::is_directory(root) || !fs::exists(root / "index.html")) {
    std::fprintf(stderr, "embed_assets: %s is not a built front end (no index.html)\n",
                 root.c_str());
    return 1;
  }

  std::vector<Entry> entries;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    Entry e;
    e.key = "/" + fs::relative(item.path(), root).generic_string();
    auto content = read_file(item.path());
    if (!content) {
      std::fprintf(stderr, "embed_assets: cannot read %s\n", item.path().c_str());
      return 1;
    }
    e.content = std::move(*content);
    auto compressed = brotli(e.content);
    if (!compressed) {
      std::fprintf(stderr, "embed_assets: cannot compress %s\n", item.path().c_str());
      return 1;
    }
    e.compressed = std::move(*compressed);
    e.mime = mime_type(item.path());
    e.sha256_hex = hex(sha256(e.content));
    if (e.mime.starts_with("text/html")) {
      for (const auto& text : inline_sources(e.content)) e.inline_hashes.push_back(csp_hash(text));
    }
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });

  std::size_t slot_count = 16;
  while (slot_count < entries.size() * 2) slot_count *= 2;
  std::vector<int> slots(slot_count, -1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t s = app::asset_path_hash(entries[i].key) & (slot_count - 1);
    while (slots[s] != -1) s = (s + 1) & (slot_count - 1);
    slots[s] = static_cast<int>(i);
  }

  std::string blob;
  std::ostringstream src;
  const std::string bin_path = (out_dir / "embedded_assets.bin").string();
  src << "// Generated by tools/embed_assets from the built front end. Do not edit.\n"
      << "#include \"app/context/embedded_assets.hpp\"\n\n"
      << "__asm__(\".section .rodata\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".hidden tovra_embedded_assets_blob\\n\"\n"
      << "        \"tovra_embedded_assets_blob:\\n\"\n"
      << "        " << cpp_string(".incbin \"" + bin_path + "\"\n") << "\n"
      << "        \".byte 0\\n\"\n"
      << "        \".previous\\n\");\n\n"
      << "extern \"C\" const unsigned char tovra_embedded_assets_blob[];\n\n"
      << "namespace app {\nnamespace {\n\n";

  src << "constexpr EmbeddedAsset kAssets[] = {\n";
  std::vector<std::string> script_hashes;
  std::vector<std::string> inline_hashes;
  for (const auto& e : entries) {
    std::size_t offset = blob.size();
    blob += e.compressed;
    if (e.key.ends_with(".js") || e.key.ends_with(".mjs"))
      script_hashes.push_back(csp_hash(e.content));
    std::size_t begin = inline_hashes.size();
    inline_hashes.insert(inline_hashes.end(), e.inline_hashes.begin(), e.inline_hashes.end());
    src << "    {" << cpp_string(e.key) << ", " << cpp_string(e.mime) << ", " << offset << "u, "
        << e.compressed.size() << "u, " << e.content.size() << "u, " << cpp_string(e.sha256_hex)
        << ", " << begin << "u, " << e.inline_hashes.size() << "u},\n";
  }
  src << "};\n\n";
  auto list = [&](const char* name, const std::vector<std::string>& items) {
    src << "constexpr std::string_view " << name << "[] = {\n";
    for (const auto& h : items) src << "    " << cpp_string(h) << ",\n";
    if (items.empty()) src << "    \"\",\n";
    src << "};\n";
    src << "constexpr std::size_t " << name << "Count = " << items.size() << ";\n\n";
  };
  list("kScriptHashes", script_hashes);
  list("kInlineHashes", inline_hashes);
  src << "constexpr std::int32_t kSlots[] = {";
  for (std::size_t i = 0; i < slots.size(); ++i)
    src << (i % 16 == 0 ? "\n    " : " ") << slots[i] << ",";
  src << "\n};\n\n}  // namespace\n\n"
      << "EmbeddedAssetTable embedded_asset_table() {\n"
      << "  return {std::span(kAssets), tovra_embedded_assets_blob,\n"
      << "          std::span(kScriptHashes, kScriptHashesCount),\n"
      << "          std::span(kInlineHashes, kInlineHashesCount), std::span(kSlots)};\n"
      << "}\n\n}  // namespace app\n";

  std::error_code ec;
  fs::create_directories(out_dir, ec);
  // The blob first: the source names it, and its changes alone must also rebuild the source.
  std::string source = src.str();
  source += "// blob sha256 " + hex(sha256(blob)) + "\n";
  if (!write_if_changed(out_dir / "embedded_assets.bin", blob) ||
      !write_if_changed(out_dir / "embedded_assets.cpp", source)) {
    std::fprintf(stderr, "embed_assets: cannot write to %s\n", out_dir.c_str());
    return 1;
  }
  std::printf("embed_assets: %zu files, %zu bytes compressed, %zu script hashes\n", entries.size(),
              blob.size(), script_hashes.size());
  return 0;
}
