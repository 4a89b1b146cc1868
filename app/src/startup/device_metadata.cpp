/*
 * Builds the device description for analytics from two files in dmi_dir and the system's name and
 * version, with "Unknown" for a value that is missing, blank or not UTF-8.
 */
#include "app/startup/device_metadata.hpp"

#include <fstream>
#include <sstream>

#include "base/text/text.hpp"

namespace app::startup {
namespace {

std::string read_small_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  if (!in) return {};
  std::string out(4096, '\0');
  // A file shorter than the buffer fails this read, yet gcount() still tells how many bytes
  // arrived; anything past 4096 is left out.
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

}  // namespace

std::string device_field(std::string_view text, std::size_t limit) {
  // A text that is not UTF-8 tells nothing about the device.
  if (!base::text::is_valid_utf8(text)) return "Unknown";
  std::string_view trimmed = base::text::trim(text);
  // Cut at a code point boundary.
  std::size_t count = 0, i = 0;
  // limit counts code points, not bytes: the lead byte gives the width, so 0xC3 (0xC3 >> 5 is 6)
  // advances i by 2 and count by 1.
  while (i < trimmed.size() && count < limit) {
    unsigned char c = static_cast<unsigned char>(trimmed[i]);
    i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    ++count;
  }
  std::string out(trimmed.substr(0, std::min(i, trimmed.size())));
  return out.empty() ? "Unknown" : out;
}

analytics::AnalyticsDeviceMetadata collect_device_metadata(const shell::OsInfo& os,
                                                           const std::filesystem::path& dmi_dir) {
  analytics::AnalyticsDeviceMetadata d;
  d.device_brand = device_field(read_small_file(dmi_dir / "sys_vendor"), 128);
  d.device_model = device_field(read_small_file(dmi_dir / "product_name"), 128);
  d.os_name = device_field(os.name, 64);
  d.os_version = device_field(os.version, 64);
  return d;
}

}  // namespace app::startup
