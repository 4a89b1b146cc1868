/*
 * Maps MIME types to file extensions through one constant table, searched from the top and without
 * regard to ASCII case. Callers pass the bare type, with parameters and blanks already removed.
 * The returned views point at string literals, so they stay valid for the whole run of the
 * program. An unknown type gives an empty list, or `bin` where a single extension is asked for.
 */
#include "matrix_core/media/mime_types.hpp"

#include <array>

namespace matrix_core::media_store {
namespace {

// One row of the table. Several types may share an extension, as `audio/wav` and `audio/x-wav`
// both give `wav`, so an extension does not lead back to one type.
struct MimeEntry {
  std::string_view type;
  // The row for `application/x-msdownload` fills all five slots. A row with a sixth extension does
  // not compile until the array is made larger.
  std::array<std::string_view, 5> extensions;  // unused slots stay empty
};

// Common types of chat attachments; the first extension of each is the preferred one.
constexpr MimeEntry kTable[] = {
    {"image/jpeg", {"jpg", "jpeg", "jpe", "jfif"}},
    {"image/png", {"png"}},
    {"image/gif", {"gif"}},
    {"image/webp", {"webp"}},
    {"image/avif", {"avif"}},
    {"image/heic", {"heic"}},
    {"image/heif", {"heif"}},
    {"image/bmp", {"bmp"}},
    {"image/tiff", {"tiff", "tif"}},
    {"image/svg+xml", {"svg", "svgz"}},
    {"image/x-icon", {"ico"}},
    {"image/vnd.microsoft.icon", {"ico"}},
    {"audio/mpeg", {"mp3", "mpga", "m2a"}},
    {"audio/ogg", {"ogg", "oga", "opus"}},
    {"audio/opus", {"opus"}},
    {"audio/wav", {"wav"}},
    {"audio/x-wav", {"wav"}},
    {"audio/webm", {"weba"}},
    {"audio/aac", {"aac"}},
    {"audio/mp4", {"m4a", "mp4a"}},
    {"audio/flac", {"flac"}},
    {"audio/x-flac", {"flac"}},
    {"video/mp4", {"mp4", "m4v", "mp4v"}},
    {"video/webm", {"webm"}},
    {"video/ogg", {"ogv"}},
    {"video/quicktime", {"mov", "qt"}},
    {"video/x-matroska", {"mkv"}},
    {"video/x-msvideo", {"avi"}},
    {"video/mpeg", {"mpeg", "mpg", "mpe"}},
    {"text/plain", {"txt", "text", "conf", "log"}},
    {"text/html", {"html", "htm"}},
    {"text/css", {"css"}},
    {"text/csv", {"csv"}},
    {"text/markdown", {"md", "markdown"}},
    {"text/calendar", {"ics"}},
    {"text/vcard", {"vcf"}},
    {"text/javascript", {"js", "mjs"}},
    {"text/xml", {"xml"}},
    {"application/xml", {"xml"}},
    {"application/json", {"json"}},
    {"application/pdf", {"pdf"}},
    {"application/zip", {"zip"}},
    {"application/gzip", {"gz"}},
    {"application/x-gzip", {"gz"}},
    {"application/x-tar", {"tar"}},
    {"application/x-bzip2", {"bz2"}},
    {"application/x-xz", {"xz"}},
    {"application/zstd", {"zst"}},
    {"application/x-7z-compressed", {"7z"}},
    {"application/vnd.rar", {"rar"}},
    {"application/x-rar-compressed", {"rar"}},
    {"application/rtf", {"rtf"}},
    {"application/msword", {"doc", "dot"}},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", {"docx"}},
    {"application/vnd.ms-excel", {"xls", "xlt"}},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", {"xlsx"}},
    {"application/vnd.ms-powerpoint", {"ppt", "pps", "pot"}},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", {"pptx"}},
    {"application/vnd.oasis.opendocument.text", {"odt"}},
    {"application/vnd.oasis.opendocument.spreadsheet", {"ods"}},
    {"application/vnd.oasis.opendocument.presentation", {"odp"}},
    {"application/vnd.ms-word.document.macroenabled.12", {"docm"}},
    {"application/vnd.ms-excel.sheet.macroenabled.12", {"xlsm"}},
    {"application/vnd.ms-powerpoint.presentation.macroenabled.12", {"pptm"}},
    {"application/epub+zip", {"epub"}},
    {"application/x-msdownload", {"exe", "dll", "com", "bat", "msi"}},
    {"application/vnd.microsoft.portable-executable", {"exe", "dll"}},
    {"application/x-ms-installer", {"msi"}},
    {"application/x-sh", {"sh"}},
    {"application/java-archive", {"jar"}},
    {"application/vnd.android.package-archive", {"apk"}},
    {"application/x-apple-diskimage", {"dmg"}},
    {"application/x-debian-package", {"deb"}},
    {"application/x-rpm", {"rpm"}},
    {"application/wasm", {"wasm"}},
    {"application/octet-stream", {"bin"}},
    {"font/ttf", {"ttf"}},
    {"font/otf", {"otf"}},
    {"font/woff", {"woff"}},
    {"font/woff2", {"woff2"}},
};

// Folds only A to Z, so `Image/PNG` equals `image/png`, while any other byte must match exactly.
// Nothing is trimmed: `image/png; q=1` matches no row.
bool iequals(std::string_view a, std::string_view b) {
  // Equal lengths are what allows the loop to index `b` with the bounds of `a`.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// The first matching row wins and ends the search, so a second row for the same type would have no
// effect. `image/tiff` gives `tiff` and `tif`, in the table's order.
std::vector<std::string_view> extensions_for_mime(std::string_view essence) {
  for (const auto& entry : kTable) {
    if (!iequals(entry.type, essence)) continue;
    std::vector<std::string_view> out;
    for (auto ext : entry.extensions) {
      // Slots a row does not name are empty views; leaving them out means the size of the result
      // is the real number of extensions.
      if (!ext.empty()) out.push_back(ext);
    }
    return out;
  }
  return {};
}

// The order inside a row matters here: `audio/ogg` gives `ogg` and not `opus`, `video/quicktime`
// gives `mov`. Reordering a row changes the names of thumbnails stored from then on, and those
// stored under the old extension are no longer found.
std::string_view preferred_extension(std::string_view essence) {
  // Answers without searching the table or building a list. The result is therefore fixed to `jpg`
  // even if the table's JPEG row is reordered.
  if (iequals(essence, "image/jpeg")) return "jpg";
  auto extensions = extensions_for_mime(essence);
  // The emptiness test comes first because `front()` on an empty vector is undefined.
  return extensions.empty() ? std::string_view("bin") : extensions.front();
}

}  // namespace matrix_core::media_store
