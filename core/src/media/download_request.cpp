/*
 * Turns what a message declares about an attachment into a download request: a cleaned file name,
 * a normalised MIME type, a decision on whether to store it with an extra ".bin", and a hash that
 * serves as its media key. The name is cleaned first, since the danger check and the key both work
 * on the cleaned form. The functions for numbered names, dated folders and the current time are
 * used by the index when it reserves a file. Apart from constant tables, the code here keeps no
 * state.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include "base/crypto/sha256.hpp"
#include "base/text/text.hpp"
#include "matrix_core/media/media_downloads.hpp"
#include "matrix_core/media/mime_types.hpp"

namespace matrix_core::media_downloads {
namespace {

// Entries are lower case and without the dot, because they are compared with a lowered extension.
// The array size has to grow with the list: an extra entry won't compile, and a size too large
// leaves empty entries.
constexpr std::array<std::string_view, 59> kDangerousExtensions = {
    "js",     "sh",      "vb",      "ws",       "ade",        "adp",  "apk",  "app",  "bat",
    "cmd",    "com",     "cpl",     "dmg",      "exe",        "hta",  "inf",  "ins",  "ipa",
    "jar",    "jse",     "lnk",     "msc",      "msi",        "msp",  "mst",  "pif",  "pkg",
    "ps1",    "reg",     "rpm",     "scf",      "scr",        "url",  "vbe",  "vbs",  "wsc",
    "wsf",    "wsh",     "docm",    "dotm",     "jnlp",       "potm", "ppam", "ppsm", "pptm",
    "psc1",   "psc2",    "sldm",    "xlam",     "xlsb",       "xlsm", "xltm", "xapk", "gadget",
    "ps1xml", "command", "desktop", "appimage", "application"};

// Compared with the lowered type after its parameters are cut off, so entries must be lower case
// and have no ";" part.
constexpr std::array<std::string_view, 23> kDangerousMimeTypes = {
    "application/x-sh",
    "application/x-rpm",
    "application/x-dosexec",
    "application/java-archive",
    "application/x-executable",
    "application/x-msdownload",
    "application/x-ms-installer",
    "application/x-msdos-program",
    "application/x-debian-package",
    "application/x-apple-diskimage",
    "application/vnd.android.package-archive",
    "application/vnd.microsoft.portable-executable",
    "application/vnd.ms-excel.addin.macroenabled.12",
    "application/vnd.ms-excel.sheet.macroenabled.12",
    "application/vnd.ms-excel.sheet.binary.macroenabled.12",
    "application/vnd.ms-excel.template.macroenabled.12",
    "application/vnd.ms-word.document.macroenabled.12",
    "application/vnd.ms-word.template.macroenabled.12",
    "application/vnd.ms-powerpoint.addin.macroenabled.12",
    "application/vnd.ms-powerpoint.slide.macroenabled.12",
    "application/vnd.ms-powerpoint.slideshow.macroenabled.12",
    "application/vnd.ms-powerpoint.template.macroenabled.12",
    "application/vnd.ms-powerpoint.presentation.macroenabled.12",
};

// Windows device names, which are reserved there with an extension too. Entries are upper case to
// match the raised stem.
constexpr std::array<std::string_view, 24> kReservedNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3",   "COM4",
    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2",   "LPT3",
    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"};

// Changes only the bytes of A to Z, so multi-byte UTF-8 sequences pass through intact and the
// locale has no influence.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Covers control characters, the punctuation that Windows forbids in names, and the invisible
// direction marks that can make a name display in a different order from its characters.
bool is_replaced(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
    case 0x061C:
    case 0x200E:
    case 0x200F:
      return true;
    default:
      return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  }
}

// Replaces the characters above by "_"; the text is valid UTF-8.
std::string replace_unsafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Keeps the reads below inside the text if a sequence is cut short at the end.
    len = std::min(len, text.size() - i);
    char32_t c = lead;
    if (len == 2) c = ((lead & 0x1F) << 6) | (text[i + 1] & 0x3F);
    // For example, the bytes E2 80 AE give 0x2000 | 0 | 0x2E = 0x202E, a direction mark, so the
    // three bytes become a single "_".
    if (len == 3) c = ((lead & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
    if (len == 4) {
      c = ((lead & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
          (text[i + 3] & 0x3F);
    }
    if (is_replaced(c)) {
      out.push_back('_');
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

// The extension for the danger check and the suffix split: after the last ".", when that dot is
// not the first character and 1 to 32 bytes follow it.
std::optional<std::size_t> extension_dot(std::string_view name) {
  auto dot = name.rfind('.');
  // ".profile" therefore has no extension, while "a.tar.gz" has "gz".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::size_t len = name.size() - dot - 1;
  if (len < 1 || len > 32) return std::nullopt;
  return dot;
}

std::string fallback_name(const std::optional<std::string>& mime) {
  if (!mime) return "file.bin";
  return fmt::format("file.{}", media_store::preferred_extension(*mime));
}

// Reduces a declared name to its last path segment and cleans it, or gives nothing if no
// characters are left. For example, "C:\tmp\con.txt." is cut to "con.txt.", loses its final dot,
// and becomes "_con.txt" because "CON" is reserved.
std::optional<std::string> sanitise_name(std::string_view declared) {
  auto cut = declared.find_last_of("/\\");
  std::string_view segment = cut == std::string_view::npos ? declared : declared.substr(cut + 1);
  segment = base::text::trim(segment);
  if (segment.empty()) return std::nullopt;
  std::string valid = base::text::to_valid_utf8(segment);
  auto composed = base::text::to_nfc(valid);
  std::string name = replace_unsafe(composed ? *composed : valid);
  std::string_view trimmed = base::text::trim(name);
  // Windows drops trailing dots and spaces, so they are removed here. It also means that "." and
  // ".." end up empty and never become file names.
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) {
    trimmed.remove_suffix(1);
  }
  if (trimmed.empty()) return std::nullopt;
  std::string result(trimmed);
  // The stem ends at the first dot, not the last, so "nul.tar.gz" is recognised as reserved.
  std::string_view stem = std::string_view(result).substr(0, result.find('.'));
  if (!stem.empty()) {
    std::string upper = ascii_upper(stem);
    if (std::ranges::find(kReservedNames, upper) != kReservedNames.end() || upper == "CLOCK$") {
      result = fmt::format("_{}", result);
    }
  }
  // With counter 0 and no ".bin", this only cuts the name to the length limit.
  return file_name_with_suffix(result, 0, false);
}

}  // namespace

// Puts the counter before the extension and ".bin" after it: "run.exe" with counter 2 gives "run
// (2).exe.bin". Only the stem is shortened to fit.
std::string file_name_with_suffix(std::string_view name, std::uint32_t counter, bool append_bin) {
  std::string_view stem = name;
  std::string tail;
  if (auto dot = extension_dot(name)) {
    stem = name.substr(0, *dot);
    tail = fmt::format(".{}", name.substr(*dot + 1));
  }
  if (append_bin) tail += ".bin";
  std::string counter_part = counter != 0 ? fmt::format(" ({})", counter) : std::string();
  std::size_t used = counter_part.size() + tail.size();
  // The check avoids an unsigned underflow. Since an extension has at most 32 bytes, the tail with
  // its dot and ".bin" is at most 37, and " (9999)" adds 7, so reserve uses up to 44 bytes beside
  // the stem.
  std::size_t budget = used >= kMaxFileNameBytes ? 0 : kMaxFileNameBytes - used;
  budget = std::max<std::size_t>(budget, 1);
  stem = base::text::utf8_prefix(stem, budget);
  return fmt::format("{}{}{}", stem, counter_part, tail);
}

std::filesystem::path message_media_dir(std::int64_t created_at_ms) {
  auto [year, month, day] = media_store::date_path_segments(created_at_ms);
  // The cleanup of partial files starts from the same "objects/message-media" prefix, so the two
  // must change together.
  return std::filesystem::path("objects") / "message-media" / year / month / day;
}

std::int64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 would give a negative count, which is reported as 0.
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

DownloadRequest DownloadRequest::create(std::string_view uri,
                                        const media_store::MediaFormat& format,
                                        std::int64_t created_at_ms,
                                        const std::optional<std::string>& mime_type,
                                        const std::optional<std::string>& file_name) {
  DownloadRequest request;
  request.created_at_ms = created_at_ms;
  if (mime_type) {
    // "Image/PNG; q=1" becomes "image/png". Without a ";" the whole text is kept, and a type that
    // is empty after trimming counts as not given.
    std::string_view essence = std::string_view(*mime_type).substr(0, mime_type->find(';'));
    essence = base::text::trim(essence);
    if (!essence.empty()) request.mime_type = ascii_lower(essence);
  }
  std::optional<std::string> name;
  if (file_name) name = sanitise_name(*file_name);
  request.file_name = name ? std::move(*name) : fallback_name(request.mime_type);

  bool dangerous = false;
  if (auto dot = extension_dot(request.file_name)) {
    std::string ext = ascii_lower(std::string_view(request.file_name).substr(*dot + 1));
    dangerous = std::ranges::find(kDangerousExtensions, ext) != kDangerousExtensions.end();
  }
  if (!dangerous && request.mime_type) {
    dangerous =
        std::ranges::find(kDangerousMimeTypes, *request.mime_type) != kDangerousMimeTypes.end();
  }
  request.safety_applied = dangerous;
  // "run.exe" is stored as "run.exe.bin". A name already ending in ".bin" with a dangerous type is
  // still flagged but gets no second suffix.
  request.needs_bin_suffix = dangerous && !ascii_lower(request.file_name).ends_with(".bin");

  // The order, the separators and the cleaned name all feed the key, so changing any of them, or
  // the cleaning rules, makes existing index rows unreachable. The creation time is left out, so
  // the same attachment seen at another time finds the same row.
  base::crypto::Sha256 hasher;
  hasher.update("message-download\n").update(uri).update("\n");
  hasher.update(media_store::format_label(format)).update("\n").update(request.file_name);
  hasher.update("\n");
  if (request.mime_type) hasher.update(*request.mime_type);
  request.media_key = base::crypto::to_hex(hasher.finish());
  return request;
}

}  // namespace matrix_core::media_downloads
