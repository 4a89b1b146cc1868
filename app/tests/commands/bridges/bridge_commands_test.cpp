// The workspace registries and the commands that withdraw their entries.

#include "app/commands/bridges/bridge_commands.hpp"

#include <gtest/gtest.h>

#include "app/commands/core/app_state.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

using Clock = std::chrono::steady_clock;
// Exercises the registries for running uploads, picked local files and pending workspace creations
// directly, then through the commands that cancel or release their entries. Registering an upload
// or a creation returns a token and a receiver for the cancel signal. Removal needs both the id
// and the token, so an operation that finishes late cannot drop a newer one that reuses its id.
// The last test manages an AppState holding the three registries and checks that commands sent as
// JSON reach them.
constexpr const char* kPage = "tovra://localhost/index.html";

TEST(ActiveWorkspaceUploads, CancelSignalsTheTrimmedIdUntilItsUploadLeaves) {
  ActiveWorkspaceUploads uploads;
  uploads.cancel("u1");  // before registration: no effect later
  auto first = uploads.register_upload(" u1 ");
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->cancelled.has_changed());
  // The id was stored trimmed, so " u1 " and "u1" are the same upload. An id of nothing but blanks
  // trims to empty and is refused.
  EXPECT_EQ(uploads.register_upload("u1").error().text(), "upload id is already active");
  EXPECT_EQ(uploads.register_upload(" \t").error().text(), "upload id is required");
  // Cancelling trims as well, including the no-break space.
  uploads.cancel("\u00A0u1\n");
  EXPECT_TRUE(first->cancelled.has_changed());
  EXPECT_TRUE(first->cancelled.borrow());

  // The upload leaves; a new one under the same id is not removed by the first one's late removal.
  uploads.remove("u1", first->token);
  auto second = uploads.register_upload("u1");
  ASSERT_TRUE(second);
  // The token belongs to the first upload, so the second stays registered and the cancel that
  // follows still reaches it.
  uploads.remove("u1", first->token);
  uploads.cancel("u1");
  EXPECT_TRUE(second->cancelled.has_changed());
}

TEST(WorkspaceUploadSelections, TakeReleaseAndExpiry) {
  WorkspaceUploadSelections selections;
  const auto t0 = Clock::now();
  // The time is passed in, so the test can age selections without waiting.
  auto ids = selections.add({{"/tmp/a.txt", "a.txt", {}}, {"/tmp/b.txt", "b.txt", {}}}, t0);
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 2u);
  EXPECT_EQ((*ids)[0].size(), 36u);
  EXPECT_NE((*ids)[0], (*ids)[1]);
  // Taking trims the id and removes the entry, which is why a second take of the same id fails.
  auto taken = selections.take(" " + (*ids)[0] + " ");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->name, "a.txt");
  EXPECT_FALSE(selections.take((*ids)[0]));
  // Released twice, unknown ids skipped.
  selections.release({(*ids)[1], (*ids)[1], "never-issued"});
  EXPECT_EQ(selections.size(), 0u);

  // Selections an hour old go when the next ones are added; younger ones stay.
  auto old = selections.add({{"/tmp/c", "c", {}}}, t0);
  auto young = selections.add({{"/tmp/d", "d", {}}}, t0 + std::chrono::seconds(10));
  // At this moment the first selection is exactly one lifetime old and is dropped, so the limit
  // itself counts as expired. The second is ten seconds short of it and stays.
  selections.add({{"/tmp/e", "e", {}}}, t0 + kLocalFileSelectionLifetime);
  EXPECT_FALSE(selections.take((*old)[0]));
  EXPECT_TRUE(selections.take((*young)[0]));
}

TEST(PendingHostedWorkspaceCreations, CancelReachesAWaitingCreationOnce) {
  PendingHostedWorkspaceCreations pending;
  auto waiting = pending.register_creation("r1");
  ASSERT_TRUE(waiting);
  EXPECT_EQ(pending.register_creation("r1").error().text(),
            "duplicate hosted workspace creation request id: r1");
  EXPECT_EQ(pending.register_creation("r1").error().kind(),
            matrix_core::CoreError::Kind::InvalidArgument);
  EXPECT_FALSE(pending.cancel(" r1"));  // no trimming
  // A successful cancel uses up the entry, so repeating it below answers false.
  EXPECT_TRUE(pending.cancel("r1"));
  EXPECT_TRUE(waiting->cancelled.try_recv());
  EXPECT_FALSE(pending.cancel("r1"));

  // Unlike an upload id, an empty request id is accepted.
  auto gone = pending.register_creation("");
  ASSERT_TRUE(gone);
  // Replacing the receiver destroys the one the registry would signal. With nobody listening,
  // cancel answers false although the entry was registered.
  gone->cancelled = base::oneshot::Receiver<base::Unit>(nullptr);  // the creation stopped waiting
  EXPECT_FALSE(pending.cancel(""));

  auto stale = pending.register_creation("r2");
  pending.remove("r2", stale->token);
  auto fresh = pending.register_creation("r2");
  pending.remove("r2", stale->token);
  EXPECT_TRUE(pending.cancel("r2"));
}

TEST(BridgeCancelCommands, AnswersThroughTheDispatcher) {
  auto table = std::make_shared<ipc::CommandTable>();
  register_bridge_cancel_commands(*table);
  shell::AppBuilder builder;
  builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
    return table->dispatch(app, std::move(invoke));
  });
  shell::FakeApp app(std::move(builder));
  auto call = [&](std::string command, std::string args) {
    auto c = app.invoke("main", kPage, std::move(command), std::move(args));
    EXPECT_TRUE(c.answered());
    return c.json();
  };
  // No AppState is managed yet, and the command reports that as an error answer.
  EXPECT_EQ(call("hosted_workspace_create_cancel", R"({"requestId":"r"})"),
            R"("state not managed for field `state` on command `hosted_workspace_create_cancel`. )"
            R"(You must call `.manage()` before using this command")");

  auto state = std::make_shared<AppState>(app, nullptr, false);
  ASSERT_TRUE(app.manage(state));
  // Entries are put straight into the registries, so the effect of each command can be seen on the
  // objects held here.
  auto upload = state->workspace_uploads.register_upload("up");
  auto creation = state->pending_hosted_workspace_creations->register_creation("r");
  auto ids = state->workspace_upload_selections.add({{"/tmp/x", "x", {}}}, Clock::now());
  ASSERT_TRUE(upload && creation && ids);

  EXPECT_EQ(call("bridge_explorer_cancel_upload", R"({"uploadId":" up "})"), "null");
  EXPECT_TRUE(upload->cancelled.has_changed());
  // An empty id cancels nothing and is no error, although registering one is refused.
  EXPECT_EQ(call("bridge_explorer_cancel_upload", R"({"uploadId":""})"), "null");
  EXPECT_EQ(call("bridge_explorer_release_local_files", R"({"selectionIds":[]})"), "null");
  EXPECT_EQ(
      call("bridge_explorer_release_local_files", R"({"selectionIds":[")" + (*ids)[0] + R"("]})"),
      "null");
  EXPECT_EQ(state->workspace_upload_selections.size(), 0u);
  EXPECT_EQ(call("bridge_explorer_release_local_files", R"({"selectionIds":"x"})"),
            R"("invalid args `selectionIds` for command `bridge_explorer_release_local_files`: )"
            R"(invalid type: string \"x\", expected a sequence")");
  // True because the receiver in creation is still alive; the second call finds the entry gone.
  EXPECT_EQ(call("hosted_workspace_create_cancel", R"({"requestId":"r"})"), "true");
  EXPECT_EQ(call("hosted_workspace_create_cancel", R"({"requestId":"r"})"), "false");
  EXPECT_EQ(call("hosted_workspace_create_cancel", R"({})"),
            R"("invalid args `requestId` for command `hosted_workspace_create_cancel`: command )"
            R"(hosted_workspace_create_cancel missing required key requestId")");
}

}  // namespace
}  // namespace app::commands
