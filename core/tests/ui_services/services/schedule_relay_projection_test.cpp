// The background check of relay messages, with the schedule service's answers given per batch:
// batching, asking again only while the service is unavailable (on a virtual clock), what is
// cached, the in-flight marks, and the displays put on the stored main and thread timelines.
#include "matrix_core/ui_services/schedule_relay_projection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "base/runtime/runtime.hpp"
#include "client/testing/log_capture.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "ui_services/services/schedule_relay_messages.hpp"

namespace matrix_core::ui_services {
namespace {

using namespace schedule_relay_testing;
using testing::eventually;

using Answer = CoreResult<ScheduleRelayVerification>;

// The service's side: every call is recorded; answers are taken in order, and when none is left
// every asked event is verified.
struct ScriptedService {
  // Guards both lists, because the task calls next on the runtime while the test thread may read
  // calls().
  std::mutex mu;
  std::vector<std::vector<std::string>> batches;
  std::deque<Answer> answers;

  // A queued answer is handed out whatever ids were asked, so a test queues its answers in the
  // order of the calls it expects.
  Answer next(std::vector<std::string> ids) {
    std::lock_guard lock(mu);
    batches.push_back(ids);
    if (!answers.empty()) {
      Answer a = std::move(answers.front());
      answers.pop_front();
      return a;
    }
    ScheduleRelayVerification v{std::string(kBot), {}};
    // Rebuilds the message from its id alone, with the default body and mentions. Such a
    // projection verifies a message made by relay(id), but not one with another body.
    for (const auto& id : ids) v.projections.push_back(projection_of(relay(id)));
    return v;
  }
  std::size_t calls() {
    std::lock_guard lock(mu);
    return batches.size();
  }
};

base::Task<Answer> answer_now(Answer a) { co_return a; }

// The flag is set after the body has ended, so a test that sees it can look at the final state.
// Shared ownership keeps the flag alive for whichever of task and test ends last.
base::Task<void> run_and_flag(base::Task<void> body, std::shared_ptr<std::atomic<bool>> done) {
  co_await std::move(body);
  done->store(true);
}

// Runs the check task on a real runtime, with a virtual clock and a scripted service. A test fills
// a timeline with store, takes messages with candidates, spawns the task with start and waits for
// its end with drive. Only then are the cache, the marks and the sink compared.
class ScheduleRelayTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    read_model_->relay_to(sink_);
    // The scripted call is made as soon as verify is called, not when the returned task is
    // awaited.
    enrichment_.verify = [service = service_](std::string, std::vector<std::string> ids) {
      return answer_now(service->next(std::move(ids)));
    };
  }
  // Stops the runtime while the members still exist. They are destroyed in reverse order, rt_
  // last, so a task still running could otherwise use members already gone.
  void TearDown() override { rt_.shutdown(); }

  std::vector<std::string> logged(std::string_view message) { return log_.lines_with(message); }
  void store(const TimelineKey& key, std::vector<TimelineMessage> messages) {
    store::AccountStateTestAccess::write(*read_model_, [&](store::ReadModel& m) {
      auto& items = m.timelines[key].items;
      for (auto& msg : messages) items.emplace_back(timeline_item::Message{std::move(msg)});
    });
  }
  std::optional<ScheduleRelayDisplay> stored_display(const TimelineKey& key, std::size_t i) {
    return store::AccountStateTestAccess::write(*read_model_, [&](store::ReadModel& m) {
      return std::get<timeline_item::Message>(m.timelines[key].items.at(i))
          .message.schedule_relay_display;
    });
  }
  // Taking a message also marks it as in flight, so a second call for the same messages finds none
  // until a task has dealt with them.
  std::vector<ScheduleRelayCandidate> candidates(const std::vector<TimelineMessage>& messages,
                                                 std::optional<std::string> thread = {}) {
    std::vector<TimelineItemDto> items;
    for (const auto& m : messages) items.emplace_back(timeline_item::Message{m});
    return take_schedule_relay_candidates(enrichment_, kUser, kRoom, thread, items);
  }
  // The thread root must be the one given to candidates: there it goes into the cache keys, here
  // it picks the timeline that gets the displays.
  std::shared_ptr<std::atomic<bool>> start(std::vector<ScheduleRelayCandidate> taken,
                                           std::optional<std::string> thread = {}) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    ScheduleRelayTaskState state{.enrichment = enrichment_,
                                 .read_model = read_model_,
                                 .event_sink = sink_,
                                 .sender_profiles = nullptr};
    supervisor_.spawn(run_and_flag(
        run_schedule_relay_enrichment(state, std::string(kRoom), thread, std::move(taken)),
        done));
    return done;
  }
  // Lets the task wake from each of its waits; returns the waits in seconds.
  std::vector<long> drive(const std::shared_ptr<std::atomic<bool>>& done) {
    std::vector<long> waits;
    while (!done->load()) {
      // Nobody sleeps on the virtual clock, so the task is still working or about to end. This is
      // a short wait in real time and is not recorded.
      if (clock_.sleepers() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const auto deadline = *clock_.next_deadline();
      auto wait = deadline - clock_.monotonic_now();
      waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
      // Moves exactly to the deadline, so a wait of 30 seconds passes at once and is still
      // recorded as 30.
      clock_.advance(wait);
      // Woken: the task either ends or sleeps again, until a later deadline.
      EXPECT_TRUE(eventually([&] {
        // Without this check the next pass could find the old deadline again and record an extra
        // wait of 0 seconds.
        auto next = clock_.next_deadline();
        return done->load() || (next && *next != deadline);
      }));
    }
    return waits;
  }
  std::size_t cached() {
    return enrichment_.displays->with([](const auto& c) { return c.size(); });
  }
  std::size_t in_flight() {
    return enrichment_.in_flight->with([](const auto& s) { return s.size(); });
  }

  // The order of declaration matters: supervisor_ is built from rt_, and enrichment_ from
  // supervisor_ and clock_.
  base::Runtime rt_;
  base::VirtualClock clock_;
  AccountTaskSupervisor supervisor_{rt_.executor()};
  ScheduleRelayEnrichment enrichment_ =
      ScheduleRelayEnrichment::make(nullptr, supervisor_, clock_);
  std::shared_ptr<ScriptedService> service_ = std::make_shared<ScriptedService>();
  SharedReadModel read_model_ = std::make_shared<store::AccountState>();
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
  // Everything but this module is turned off, so the counts of log lines are not disturbed by
  // others.
  testing::LogCapture log_{"off,matrix_core::ui_services=debug"};
};

TEST_F(ScheduleRelayTaskTest, AsksInBatchesOfAHundredAndShowsEveryVerifiedRelayOnce) {
  std::vector<TimelineMessage> messages;
  for (int i = 0; i < 250; ++i) messages.push_back(relay("$e" + std::to_string(i)));
  const TimelineKey key = TimelineKey::main(std::string(kRoom));
  store(key, messages);
  auto done = start(candidates(messages));
  // No waits recorded means that the task did not pause between its batches.
  EXPECT_TRUE(drive(done).empty());

  ASSERT_EQ(service_->batches.size(), 3u);
  EXPECT_EQ(service_->batches[0].size(), 100u);
  EXPECT_EQ(service_->batches[1].size(), 100u);
  EXPECT_EQ(service_->batches[2].size(), 50u);
  // Order is kept across batches: two hundreds take $e0 to $e199, so the third starts at $e200.
  EXPECT_EQ(service_->batches[2].front(), "$e200");
  EXPECT_EQ(cached(), 250u);
  EXPECT_EQ(in_flight(), 0u);
  // Index 249 is the last message, so its display comes from the third and shorter batch.
  auto shown = stored_display(key, 249);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->created_by, "@carol:example.org");
  EXPECT_EQ(shown->relay_sender, kBot);
  EXPECT_EQ(shown->relay_sender_display_name, "Schedule Bot");
  // Three batches lead to a single notice for the timeline, not one for each batch.
  EXPECT_EQ(sink_->count("timeline_updated !room:example.org"), 1u);
}

TEST_F(ScheduleRelayTaskTest, AnUnavailableServiceIsAskedFiveTimesThenTheBatchIsGivenUp) {
  for (int i = 0; i < 5; ++i) {
    service_->answers.push_back(
        std::unexpected(CoreError(CoreError::Kind::RoomScheduleServiceUnavailable)));
  }
  auto done = start(candidates({relay("$a")}));
  // Five calls have four waits between them, 52 virtual seconds in all; the fifth failure ends the
  // batch without another wait.
  EXPECT_EQ(drive(done), (std::vector<long>{2, 5, 15, 30}));

  EXPECT_EQ(service_->calls(), 5u);
  auto lines = logged("schedule relay projection is temporarily unavailable");
  ASSERT_EQ(lines.size(), 5u);
  // A line carries the delay that came before the failed call, so the first shows 0 and the last
  // 30.
  const char* delays[] = {"delay_seconds=0", "delay_seconds=2", "delay_seconds=5",
                          "delay_seconds=15", "delay_seconds=30"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NE(lines[i].find(delays[i]), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("room schedule service is unavailable"), std::string::npos)
        << lines[i];
  }
  EXPECT_EQ(cached(), 0u);
  EXPECT_EQ(in_flight(), 0u) << "the next snapshot may ask again";
  EXPECT_EQ(candidates({relay("$a")}).size(), 1u);
}

TEST_F(ScheduleRelayTaskTest, OneUnavailableAnswerThenTheDisplays) {
  service_->answers.push_back(
      std::unexpected(CoreError(CoreError::Kind::RoomScheduleServiceUnavailable)));
  const TimelineKey key = TimelineKey::main(std::string(kRoom));
  store(key, {relay("$a")});
  auto done = start(candidates({relay("$a")}));
  // The one scripted failure is used up by the first call; the second finds the queue empty and
  // gets the verified answer.
  EXPECT_EQ(drive(done), (std::vector<long>{2}));
  EXPECT_EQ(logged("temporarily unavailable").size(), 1u);
  EXPECT_TRUE(stored_display(key, 0));
}

TEST_F(ScheduleRelayTaskTest, AnyOtherErrorGivesTheBatchUpAtOnce) {
  // This kind also has Unavailable in its name, yet it is not asked again: one call, no wait.
  service_->answers.push_back(
      std::unexpected(CoreError(CoreError::Kind::RoomScheduleIntentUnavailable)));
  auto done = start(candidates({relay("$a")}));
  EXPECT_TRUE(drive(done).empty());
  EXPECT_EQ(service_->calls(), 1u);
  auto lines = logged("schedule relay projection rejected");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("room_id=\"!room:example.org\""), std::string::npos) << lines[0];
  EXPECT_EQ(cached(), 0u);
  EXPECT_EQ(in_flight(), 0u);
}

TEST_F(ScheduleRelayTaskTest, ContradictedRelaysAreCachedWithoutDisplayAndUnansweredOnesNot) {
  TimelineMessage forged = relay("$forged");
  ScheduleRelayProjectionDto pending = projection_of(forged);
  pending.verification_status = "revoked";
  TimelineMessage other_bot = relay("$other-bot");
  // $late has a projection although it was not asked about, and $silent was asked about but has
  // none. Neither may end up in the cache.
  service_->answers.push_back(ScheduleRelayVerification{
      std::string(kBot), {pending, projection_of(other_bot), projection_of(relay("$late"))}});
  // Changed after the projection was made but before the message is stored and taken, so the
  // sender disagrees with the bot that the service names.
  other_bot.sender = "@mallory:example.org";
  const TimelineKey key = TimelineKey::main(std::string(kRoom));
  store(key, {forged, other_bot, relay("$silent")});
  auto done = start(candidates({forged, other_bot, relay("$silent")}));
  drive(done);

  EXPECT_EQ(cached(), 2u) << "the two contradicted ones; the unanswered one stays new";
  EXPECT_TRUE(candidates({forged, other_bot}).empty());
  // An event the service left out has neither a cached outcome nor a mark, so it can be taken
  // again.
  EXPECT_EQ(candidates({relay("$silent")}).size(), 1u);
  EXPECT_FALSE(stored_display(key, 0));
  EXPECT_FALSE(stored_display(key, 1));
  EXPECT_EQ(sink_->count("timeline_updated !room:example.org"), 0u);
}

TEST_F(ScheduleRelayTaskTest, AThreadTimelineGetsItsDisplaysAndItsOwnNotification) {
  const TimelineKey thread = TimelineKey::thread(std::string(kRoom), "$root");
  const TimelineKey main = TimelineKey::main(std::string(kRoom));
  store(thread, {relay("$a")});
  store(main, {relay("$a")});
  // The root is given twice, once for the keys of the candidates and once for the timeline that
  // the task updates.
  auto done = start(candidates({relay("$a")}, std::string("$root")), std::string("$root"));
  drive(done);
  EXPECT_TRUE(stored_display(thread, 0));
  EXPECT_FALSE(stored_display(main, 0)) << "the main timeline has a key of its own";
  EXPECT_EQ(sink_->count("timeline_updated !room:example.org $root"), 1u);
}

TEST_F(ScheduleRelayTaskTest, NoNotificationWhenTheStoredMessageShowsTheDisplayOrChanged) {
  TimelineMessage shown = relay("$shown");
  // Equal to what the check would put on: the creator's name and picture are unset because the
  // task is given no sender profiles.
  shown.schedule_relay_display = ScheduleRelayDisplay{
      "@carol:example.org", std::nullopt, std::nullopt, std::string(kBot), "Schedule Bot",
      std::nullopt};
  TimelineMessage edited = relay("$edited");
  // The candidates below are built with the old body, so the stored message has changed since it
  // was taken and must not get a display meant for other text.
  edited.body = "standup moved";
  const TimelineKey key = TimelineKey::main(std::string(kRoom));
  store(key, {shown, edited});
  auto done = start(candidates({relay("$shown"), relay("$edited")}));
  drive(done);
  // Both messages verified as they were taken, so both outcomes are cached even though the
  // timeline did not change.
  EXPECT_EQ(cached(), 2u);
  EXPECT_FALSE(stored_display(key, 1));
  EXPECT_EQ(sink_->count("timeline_updated !room:example.org"), 0u);
}

}  // namespace
}  // namespace matrix_core::ui_services
