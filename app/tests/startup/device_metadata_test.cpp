// The device description of usage analytics events.

#include "app/startup/device_metadata.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace app::startup {
namespace {

TEST(DeviceMetadata, ValuesAreTrimmedCutAndNeverEmpty) {
  auto dir = std::filesystem::temp_directory_path() / ("dmi-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "sys_vendor") << "  LENOVO\n";
  // No product_name: unreadable.
  shell::OsInfo os;
  os.name = "Debian GNU/Linux";
  os.version = std::string(70, '1') + "\n";
  auto d = collect_device_metadata(os, dir);
  EXPECT_EQ(d.device_brand, "LENOVO");
  EXPECT_EQ(d.device_model, "Unknown");
  EXPECT_EQ(d.os_name, "Debian GNU/Linux");
  EXPECT_EQ(d.os_version, std::string(64, '1'));
  EXPECT_EQ(device_field(" \t ", 10), "Unknown");
  EXPECT_EQ(device_field("ÄÖÜ", 2), "ÄÖ");
  // The first characters of the trimmed text, as they are; a text that is not UTF-8 says nothing.
  EXPECT_EQ(device_field("  ab cd\n", 3), "ab ");
  EXPECT_EQ(device_field("Think\xffPad", 64), "Unknown");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace app::startup
