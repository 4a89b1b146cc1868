// The ledger of answers to agents' prompts: a repeated answer, even one that arrives while the
// first is still being queued, gets the first answer's item id and is not sent again; a failed
// send is not remembered; the keys tell prompts, rooms and accounts apart.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "base/runtime/oneshot.hpp"
#include "base/runtime/testing.hpp"
#include "matrix_core/client/agent_replies/agent_replies.hpp"

namespace matrix_core::client {
namespace {

using SendFn = std::function<base::Task<CoreResult<std::string>>()>;

// Runs the ledger on a single-threaded context that moves only inside `drain`, so a test decides
// exactly when answers are queued, waiting or finished.
class AgentAnswerLedgerTest : public ::testing::Test {
 protected:
  // Starts a send_once whose result lands in `out`.
  void start(AgentAnswerLedger& ledger, std::string key, SendFn send,
             std::optional<CoreResult<std::string>>& out) {
    // The lambda captures nothing and takes everything as parameters, because parameters are kept
    // in the coroutine's frame while the lambda object itself is gone after this statement. The
    // ledger and `out` are held by reference and must outlive the last `drain`.
    base::testing::detail::spawn_void_detached(
        io_.get_executor(),
        [](AgentAnswerLedger& l, std::string k, SendFn s,
           std::optional<CoreResult<std::string>>& o) -> base::Task<void> {
          auto once = l.send_once(std::move(k), std::move(s));
          o = co_await std::move(once);
        }(ledger, std::move(key), std::move(send), out));
  }
  void drain() {
    // A context that has run out of work stays stopped, and a later `poll` would return without
    // running anything; the tests drain more than once.
    io_.restart();
    // Runs what is ready and returns, so a coroutine waiting on a gate stays suspended and does
    // not block the test.
    io_.poll();
  }
  // A send that counts its calls and answers `item`.
  SendFn counted(int& calls, std::string item) {
    // The coroutine reads `calls` and `item` through the lambda object, so the `SendFn` has to
    // stay alive until its task has finished.
    return [&calls, item]() -> base::Task<CoreResult<std::string>> {
      ++calls;
      co_return item;
    };
  }
  asio::io_context io_;
};

TEST_F(AgentAnswerLedgerTest, ASecondAnswerWhileTheFirstIsQueuedIsNotSentAgain) {
  AgentAnswerLedger ledger;
  // Holds the first send open until the test releases it, which creates the window in which the
  // second answer arrives.
  auto [release, gate] = base::oneshot::channel<>();
  int first_calls = 0, second_calls = 0, other_calls = 0;
  SendFn slow = [&first_calls, &gate]() -> base::Task<CoreResult<std::string>> {
    ++first_calls;
    co_await gate.recv();
    co_return std::string("item-1");
  };
  std::optional<CoreResult<std::string>> first, second, other;
  start(ledger, "k", slow, first);
  start(ledger, "k", counted(second_calls, "item-2"), second);
  start(ledger, "k2", counted(other_calls, "item-3"), other);
  drain();
  // Neither has a result yet: the first waits at the gate, and the second waits for the first and
  // does not send on its own.
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  ASSERT_TRUE(release.send(base::Unit{}));
  drain();
  ASSERT_TRUE(first && second && other);
  // The outer star opens the optional that says the task finished, the inner one the result of the
  // send.
  EXPECT_EQ(**first, "item-1");
  EXPECT_EQ(**second, "item-1");
  EXPECT_EQ(**other, "item-3");
  // One send for "k" and one for "k2"; the next line rules out that the second answer made one of
  // them.
  EXPECT_EQ(first_calls + second_calls + other_calls, 2);
  EXPECT_EQ(second_calls, 0);
}

// The ledger here holds two answers, so the third one already forces one out.
TEST_F(AgentAnswerLedgerTest, FailuresAreNotRememberedAndTheOldestAnswerIsForgottenFirst) {
  AgentAnswerLedger ledger(2);
  int failing_calls = 0;
  SendFn failing = [&failing_calls]() -> base::Task<CoreResult<std::string>> {
    ++failing_calls;
    co_return std::unexpected(CoreError::invalid_argument("approve id is required"));
  };
  std::optional<CoreResult<std::string>> a, b;
  // Same key twice: the second start cannot reuse a failure, so it makes its own attempt and the
  // count reaches 2.
  start(ledger, "f", failing, a);
  start(ledger, "f", failing, b);
  drain();
  EXPECT_EQ(failing_calls, 2);
  ASSERT_TRUE(a && !*a);
  EXPECT_EQ(ledger.size(), 0u);

  int calls = 0;
  std::optional<CoreResult<std::string>> r1, r2, r3, again;
  // After "1" and "2" the ledger is full, and "3" pushes out "1". The repeated "1" is therefore
  // unknown again, is sent a fourth time with the new item id, and pushes out "2". That leaves "3"
  // and "1", a size of 2.
  start(ledger, "1", counted(calls, "i1"), r1);
  start(ledger, "2", counted(calls, "i2"), r2);
  start(ledger, "3", counted(calls, "i3"), r3);
  start(ledger, "1", counted(calls, "i1-again"), again);
  drain();
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(**again, "i1-again");
  EXPECT_EQ(ledger.size(), 2u);
}

TEST(AgentAnswerKeys, PromptsRoomsAndAccountsAreToldApart) {
  AnswerPlace room{.account = "@a:x", .room_id = "!r:x"};
  AnswerPlace other_account{.account = "@b:x", .room_id = "!r:x"};
  ToolApprovalMessageContentDto approval;
  approval.tool_event_id = " $tool ";
  // The spaces are deliberate: the refusal below carries the same id without them, and the two
  // keys must still be equal.
  approval.approve_id = "ap1";
  approval.approved = true;
  ToolApprovalMessageContentDto refusal = approval;
  refusal.tool_event_id = "$tool";
  refusal.approved = false;
  refusal.reason = "no";
  // Approving and then refusing one approval request is a second answer to it.
  EXPECT_EQ(answer_key(room, approval), answer_key(room, refusal));
  AnswerPlace other_room{.account = "@a:x", .room_id = "!s:x"};
  EXPECT_NE(answer_key(room, approval), answer_key(other_room, approval));
  EXPECT_NE(answer_key(room, approval), answer_key(other_account, approval));
  ToolApprovalMessageContentDto next = approval;
  // Only the approval id changes, so one tool event can hold several requests that are answered
  // separately.
  next.approve_id = "ap2";
  EXPECT_NE(answer_key(room, approval), answer_key(room, next));

  CardReceiptMessageContentDto press;
  press.card_event_id = "$card";
  press.action_id = "ok";
  // Pressing the same button on the same card again is a new answer if it has its own idempotency
  // key.
  press.idempotency_key = "press-1";
  CardReceiptMessageContentDto later = press;
  later.idempotency_key = "press-2";
  EXPECT_NE(answer_key(room, press), answer_key(room, later));

  AskUserAnswerMessageContentDto answer;
  // The same event id as the approval's once trimmed, yet an answer to a question and an approval
  // must not share a key.
  answer.question_event_id = "$tool";
  EXPECT_NE(answer_key(room, answer), answer_key(room, approval));
}

}  // namespace
}  // namespace matrix_core::client
