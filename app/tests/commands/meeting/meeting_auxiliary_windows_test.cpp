// The meeting window's auxiliary windows follow its always-on-top pin; a window that is not open
// is skipped without a word.

#include "app/commands/meeting/meeting_auxiliary_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "app/commands/meeting/meeting_window.hpp"
#include "base/log/log.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

// Exercises the always-on-top handling of the meeting's small windows on the fake shell. Tests
// open windows by label, call the sync or apply function and read the pin back from the window's
// options. A logger installed for the fixture collects its lines in memory, which lets a test show
// that a missing window was passed over silently or that a message was written. Changes asked for
// from another thread wait until the fake main thread is run.
class MeetingAuxiliaryWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    logger_ = std::make_shared<base::log::Logger>(
        base::log::LoggerOptions{.filter = base::log::Filter::default_filter(),
                                 .color = false,
                                 .clock = {},
                                 .output = [this](std::string&& line) {
                                   // The callback runs on whichever thread logs, and one test
                                   // calls in from a worker, so the lines are guarded.
                                   std::lock_guard lock(mutex_);
                                   lines_.push_back(std::move(line));
                                 }});
    ASSERT_TRUE(base::log::install_logger(logger_));
    app_ = std::make_unique<shell::FakeApp>(shell::AppBuilder{});
  }
  // The logger's output writes into this fixture, so it must not stay installed once the fixture
  // is gone.
  void TearDown() override { base::log::uninstall_logger(logger_.get()); }

  void open(std::string_view label) {
    shell::WindowOptions options;
    options.label = std::string(label);
    // A failed assertion here ends this helper only; the test that called it goes on.
    ASSERT_TRUE(app_->build_window(options));
  }
  // The window has to be open, since the result of the lookup is used unchecked.
  bool pinned(std::string_view label) { return app_->fake_window(label)->options().always_on_top; }
  // Takes the lock itself, so it must not be called while the test holds the mutex, which is not
  // recursive.
  std::size_t logged() {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::shared_ptr<base::log::Logger> logger_;
  std::unique_ptr<shell::FakeApp> app_;
};

TEST_F(MeetingAuxiliaryWindows, WithNeitherWindowOpenNothingChangesAndNothingIsLogged) {
  open("meeting");
  sync_meeting_auxiliary_windows_always_on_top(*app_, true);
  // The sync covers the auxiliary windows alone: the meeting window keeps its own pin, and the
  // count below shows that no window was created.
  EXPECT_FALSE(pinned("meeting"));
  EXPECT_EQ(app_->window_labels().size(), 1u);
  EXPECT_EQ(logged(), 0u);
}

TEST_F(MeetingAuxiliaryWindows, AnOpenInviteePickerFollowsThePinBothWays) {
  open(kMeetingInviteePickerLabel);
  sync_meeting_auxiliary_windows_always_on_top(*app_, true);
  EXPECT_TRUE(pinned(kMeetingInviteePickerLabel));
  sync_meeting_auxiliary_windows_always_on_top(*app_, false);
  EXPECT_FALSE(pinned(kMeetingInviteePickerLabel));
  EXPECT_FALSE(app_->window(kMeetingMemberInviteLabel));
  EXPECT_EQ(logged(), 0u);
}

TEST_F(MeetingAuxiliaryWindows, FromAnotherThreadTheChangeRunsOnTheMainThread) {
  open(kMeetingMemberInviteLabel);
  std::thread worker(
      [&] { sync_meeting_auxiliary_window_always_on_top(*app_, kMeetingMemberInviteLabel, true); });
  worker.join();
  // The worker has finished, yet the pin is unchanged: the request is only queued until the main
  // thread runs its pending work.
  EXPECT_FALSE(pinned(kMeetingMemberInviteLabel));
  app_->fake_main_thread().run_pending();
  EXPECT_TRUE(pinned(kMeetingMemberInviteLabel));
}

TEST_F(MeetingAuxiliaryWindows, PinningTheMeetingWindowPinsItsMemberInviteWindow) {
  open(kMeetingWindowLabel);
  open(kMeetingMemberInviteLabel);
  MeetingState state;
  EXPECT_TRUE(apply_meeting_always_on_top(*app_, state, true, true, true));
  EXPECT_TRUE(pinned(kMeetingWindowLabel));
  EXPECT_TRUE(pinned(kMeetingMemberInviteLabel));
  // False is the new state here and not a failure, as nothing is logged. The pin reaches the
  // invite window in both directions through this one call.
  EXPECT_FALSE(apply_meeting_always_on_top(*app_, state, false, false, true));
  EXPECT_FALSE(pinned(kMeetingMemberInviteLabel));
  EXPECT_EQ(logged(), 0u);
}

// The desired state is logged as a boolean.
TEST_F(MeetingAuxiliaryWindows, WithoutTheMeetingWindowTheDesiredStateIsLoggedAsABoolean) {
  MeetingState state;
  EXPECT_FALSE(apply_meeting_always_on_top(*app_, state, true, true, true));
  std::lock_guard lock(mutex_);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("meeting window is unavailable for always-on-top update"),
            std::string::npos);
  EXPECT_NE(lines_[0].find("desired=true"), std::string::npos) << lines_[0];
  // The value has to be written bare. Quotes around it would mean it was logged as a string.
  EXPECT_EQ(lines_[0].find("desired=\"true\""), std::string::npos) << lines_[0];
}

// The picker and the member-invite window stay on their own page; a page that tries to leave is
// stopped and the refusal names the window, like every other window's entry guard.
TEST_F(MeetingAuxiliaryWindows, TheSmallWindowsStayOnTheirPageAndSayWhichWindowWasStopped) {
  // The windows are opened by the functions under test and not by the fixture's helper, so their
  // own navigation rules are in place.
  ASSERT_TRUE(open_meeting_invitee_picker(*app_));
  ASSERT_TRUE(open_meeting_member_invite_window(*app_, "{}"));
  for (std::string_view label : {kMeetingInviteePickerLabel, kMeetingMemberInviteLabel}) {
    shell::NavigationRequest away;
    away.url = "https://elsewhere.example/phish";
    EXPECT_EQ(app_->fake_window(label)->simulate_navigation(away), shell::NavigationDecision::Deny);
    // Locked only after the navigation, because the refusal is logged through the callback that
    // takes the same mutex. Taking it earlier would deadlock.
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(std::ranges::any_of(lines_, [&](const std::string& line) {
      // Lines from the first window are still in the list on the second pass, so the label must be
      // found in the same line as the message.
      return line.find("blocked window navigation to unexpected entry") != std::string::npos &&
             line.find(std::string(label)) != std::string::npos;
    })) << label;
  }
}

}  // namespace
}  // namespace app::commands
