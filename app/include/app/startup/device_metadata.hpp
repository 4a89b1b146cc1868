#pragma once
// The device description attached to every usage analytics event: maker and model from the
// firmware's DMI tables, the operating system's name and version.

#include <filesystem>
#include <string>
#include <string_view>

#include "analytics/analytics.hpp"
#include "shell/api/os_info.hpp"

namespace app::startup {

// Each value trimmed and cut to 128 (brand, model) or 64 (OS name, version) characters; empty or
// unreadable gives "Unknown".
analytics::AnalyticsDeviceMetadata collect_device_metadata(
    const shell::OsInfo& os, const std::filesystem::path& dmi_dir = "/sys/class/dmi/id");

// `text` trimmed and cut to its first `limit` characters (code points), or "Unknown".
std::string device_field(std::string_view text, std::size_t limit);

}  // namespace app::startup
