// BlueZ mocked on a private bus with one pen and its simulator, for the tests of the bridge, the
// connection and the live capture.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "testkit/bluez_mock.hpp"
#include "testkit/pen_simulator.hpp"

namespace minutes::recording_pen::testing {

inline const std::string kPenAddress = "AA:BB:CC:DD:EE:01";

class PenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto mock = testkit::BluezMock::start();
    ASSERT_TRUE(mock) << mock.error();
    mock_ = std::move(*mock);
    mock_->use_as_system_bus();
  }

  // Adds the pen and starts its simulator.
  void add_pen(testkit::MockPen pen = {kPenAddress, "Vemra P1 20260001", true, {}, {}, true, true}) {
    ASSERT_TRUE(mock_->add_pen(pen));
    auto sim = testkit::PenSimulator::start(*mock_, pen.address);
    ASSERT_TRUE(sim) << sim.error();
    sim_ = std::move(*sim);
  }

  std::unique_ptr<testkit::BluezMock> mock_;
  std::unique_ptr<testkit::PenSimulator> sim_;
};

}  // namespace minutes::recording_pen::testing
