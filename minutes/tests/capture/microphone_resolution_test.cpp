/*
 * Checks resolve_microphone against a fixed, hand-built list of four sources, so no sound server
 * has to run. Each table row sets the default source and an identifier, and the row's expected
 * name, or its absence, decides which check runs on the result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/sound_server.hpp"

namespace minutes::capture {
namespace {

SourceEntry source(std::uint32_t index, std::string name, std::string description, bool monitor = false) {
  SourceEntry s;
  s.index = index;
  s.name = std::move(name);
  s.description = std::move(description);
  s.monitor = monitor;
  s.rate = 48000;
  s.channels = monitor ? 2 : 1;
  return s;
}

// The default is stored unchecked, so a row can name a missing source or a monitor.
ServerState server(std::string default_source) {
  ServerState state;
  state.default_source = std::move(default_source);
  state.sources = {source(1, "alsa_input.usb", "USB Microphone"),
                   source(2, "alsa_output.hdmi.monitor", "Monitor of HDMI", true),
                   source(3, "bluez_input.headset", "Headset Speaker Phone"),
                   source(4, "alsa_input.builtin", "Built-in Microphone")};
  return state;
}

TEST(MicrophoneResolution, EachIdentifierFormNamesItsSource) {
  struct Case {
    std::string default_source;
    std::string id;
    // Empty when the identifier must resolve to nothing.
    std::optional<std::string> source;
  };
  // 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and wrongly pick the USB microphone.
  // The device_identifier rows pass index 0 and no description, yet the USB one must still match
  // entry 1, so identifiers may depend on neither.
  for (const auto& c : std::vector<Case>{
           {"alsa_input.builtin", "auto", "alsa_input.builtin"},
           {"alsa_input.builtin", "", "alsa_input.builtin"},
           // The default input as it is, even when its name sounds like an output.
           {"bluez_input.headset", "auto", "bluez_input.headset"},
           // No default input: nothing, not the first microphone on the server.
           {"", "auto", std::nullopt},
           {"gone", "auto", std::nullopt},
           {"alsa_output.hdmi.monitor", "auto", std::nullopt},
           // A number needs only a source that records.
           {"", "3", "bluez_input.headset"},
           {"", "1", "alsa_input.usb"},
           {"", "2", std::nullopt},
           {"", "9", std::nullopt},
           {"", "1x", std::nullopt},
           {"", "4294967297", std::nullopt},
           // The identifier of the device list leaves outputs out.
           {"", device_identifier(source(0, "alsa_input.usb", "")), "alsa_input.usb"},
           {"", device_identifier(source(0, "bluez_input.headset", "")), std::nullopt},
           {"", device_identifier(source(0, "alsa_output.hdmi.monitor", "")), std::nullopt},
       }) {
    SCOPED_TRACE(c.default_source + " / " + c.id);
    const ServerState state = server(c.default_source);
    const SourceEntry* found = resolve_microphone(state, c.id);
    if (c.source) {
      // Stops the test here on null, before the name is read through the pointer.
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->name, *c.source);
    } else {
      EXPECT_EQ(found, nullptr);
    }
  }
}

}  // namespace
}  // namespace minutes::capture
