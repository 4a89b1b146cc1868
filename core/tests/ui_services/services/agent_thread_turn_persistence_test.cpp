/*
 * The delayed saving of agent thread turns is tested with a real runtime and a virtual clock. A
 * change goes into the read model, schedule() tells the writer, and the file appears once the
 * clock has been moved 30 seconds past the first change. The writer runs as a task of the
 * supervisor on other threads, so the tests poll for its state before they move the clock or look
 * at the file.
 */
#include "matrix_core/ui_services/agent_thread_turn_persistence.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/session/unread_state.hpp"

namespace matrix_core::ui_services {
namespace {

// This waits in real time, up to 20 seconds, independently of the virtual clock. The condition is
// tested first, so one that already holds returns without sleeping.
bool eventually(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class AgentThreadTurnPersistenceTest : public ::testing::Test {
 protected:
  AgentThreadTurnPersistenceTest() {
    // Process id and test name keep parallel runs apart, and anything left from an earlier run
    // with the same name is removed first.
    dir_ = std::filesystem::temp_directory_path() /
           ("agent-turns-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~AgentThreadTurnPersistenceTest() override {
    // The runtime is stopped before the directory goes, so that no task is still writing into it.
    rt_.shutdown();
    std::filesystem::remove_all(dir_);
  }

  // This only changes the model; a caller that wants the writer to notice must call schedule()
  // itself. Each distinct root adds a separate turn.
  void add_turn(const std::string& root, std::int64_t at) {
    store::AccountStateTestAccess::write(*read_model_, [&](store::ReadModel& m) {
      m.update_current_agent_turn(TimelineKey::thread("!r:x", root), AgentTurnStatus::InProgress,
                                  std::nullopt, at);
    });
  }
  std::filesystem::path file() const { return dir_ / "agent-thread-turns.json"; }
  std::size_t saved_turns() const {
    auto turns = session::load_agent_thread_turns(dir_);
    // A failed load counts as zero, so this can be polled.
    return turns ? turns->size() : 0;
  }
  // The writer is asleep until `at` after the start.
  bool writer_due_at(std::chrono::seconds at) const {
    // Waiting for the registered deadline matters: if the clock moved before the writer slept, its
    // 30 seconds would start late.
    return eventually([&] { return clock_.next_deadline() == start_ + at; });
  }

  base::Runtime rt_;
  base::VirtualClock clock_;
  // Read from clock_, so it must be declared after it.
  base::Clock::MonotonicTime start_ = clock_.monotonic_now();
  std::filesystem::path dir_;
  SharedReadModel read_model_ = std::make_shared<store::AccountState>();
  AccountTaskSupervisor supervisor_{rt_.executor()};
};

TEST_F(AgentThreadTurnPersistenceTest, ChangesAreWrittenThirtySecondsAfterTheFirstOneWhateverFollows) {
  auto persistence = AgentThreadTurnPersistence::start(read_model_, dir_, supervisor_, clock_);
  ASSERT_TRUE(eventually([&] { return supervisor_.live_tasks() == 1; }));
  EXPECT_EQ(clock_.sleepers(), 0u) << "no change, no timer";
  add_turn("$a", 1);
  persistence.schedule();
  ASSERT_TRUE(writer_due_at(std::chrono::seconds(30)));
  // A change every ten seconds does not postpone the write.
  for (int i = 0; i < 2; ++i) {
    // The changes fall at 0, 10 and 20 seconds, and the deadline stays at 30.
    clock_.advance(std::chrono::seconds(10));
    add_turn("$b" + std::to_string(i), 2 + i);
    persistence.schedule();
  }
  EXPECT_FALSE(std::filesystem::exists(file()));
  ASSERT_TRUE(writer_due_at(std::chrono::seconds(30)));
  clock_.advance(std::chrono::seconds(10));
  ASSERT_TRUE(eventually([&] { return saved_turns() == 3; }));
  // Quiet afterwards: the writer waits for the next change without a timer.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 0; }));
  base::testing::block_on(rt_, supervisor_.shutdown());
}

TEST_F(AgentThreadTurnPersistenceTest, DroppingEveryHandleEndsTheWriterWithoutWritingAndPersistNowWrites) {
  {
    auto persistence = AgentThreadTurnPersistence::start(read_model_, dir_, supervisor_, clock_);
    add_turn("$a", 1);
    persistence.schedule();
    ASSERT_TRUE(writer_due_at(std::chrono::seconds(30)));
    // At 10 of 30 seconds the write is still pending when the handle goes out of scope.
    clock_.advance(std::chrono::seconds(10));
  }
  ASSERT_TRUE(eventually([&] { return supervisor_.live_tasks() == 0; }));
  EXPECT_FALSE(std::filesystem::exists(file()));

  // A closed supervisor runs no writer; the stopping path's explicit write still saves.
  base::testing::block_on(rt_, supervisor_.shutdown());
  auto persistence = AgentThreadTurnPersistence::start(read_model_, dir_, supervisor_, clock_);
  persistence.schedule();
  base::testing::block_on(rt_, persistence.persist_now());
  // The one turn is $a, added before the first writer ended and still in the model.
  EXPECT_EQ(saved_turns(), 1u);
  // Nothing left to keep: the file goes instead of being written empty.
  store::AccountStateTestAccess::write(*read_model_,
                                       [](store::ReadModel& m) { m.remove_room("!r:x"); });
  base::testing::block_on(rt_, persistence.persist_now());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace matrix_core::ui_services
