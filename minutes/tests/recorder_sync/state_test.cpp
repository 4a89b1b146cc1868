/*
 * Checks the state machine of a recorder sync: which status changes it accepts, how a failure or a
 * cancel passes through the network restore, how each file moves through its own statuses, and how
 * a phase is written as JSON. Several tests start from transferring(), which takes a new state
 * through listing, opening the hotspot and joining its network, because a hotspot or an
 * association that comes too early is refused. A refused step comes back as an error text, and the
 * tests compare these texts exactly, so a new wording in the state code has to be matched here.
 */
#include "minutes/recorder_sync/state.hpp"

#include <gtest/gtest.h>

namespace minutes::recorder_sync {
namespace {

using S = RecorderSyncStatus;
using F = RecorderSyncFileStatus;
using C = RecorderSyncErrorCode;

// Uses EXPECT because ASSERT needs a function that returns void; a refused step is reported, but
// the caller still gets the state.
RecorderSyncState transferring(std::vector<std::string> ids) {
  RecorderSyncState state;
  EXPECT_TRUE(state.transition(S::Listing));
  EXPECT_TRUE(state.files_listed(ids));
  EXPECT_TRUE(state.hotspot_opened());
  EXPECT_TRUE(state.network_associated());
  return state;
}

TEST(RecorderSyncState, TextsAreTheStoredOnes) {
  EXPECT_EQ(as_str(S::WaitingHotspot), "waiting_hotspot");
  EXPECT_EQ(as_str(S::RestoringNetwork), "restoring_network");
  EXPECT_EQ(as_str(F::ReadyToUpload), "ready_to_upload");
  EXPECT_EQ(as_str(C::SyncInterrupted), "SYNC_INTERRUPTED");
  EXPECT_EQ(error_code_from_str("SYNC_CANCELLED"), C::SyncCancelled);
  EXPECT_EQ(error_code_from_str("LOCAL_STORAGE_FAILED"), C::LocalStorageFailed);
  // Near misses that must not be read as codes: matching is case-sensitive and a trailing space is
  // not trimmed. SYNC_INTERRUPTED is refused although as_str() writes that very text, so the two
  // functions are not full inverses.
  for (auto text : {"sync_cancelled", "SYNC_INTERRUPTED", "NATIVE_UPLOAD_FAILED", "", "TCP_SIZE_MISMATCH "}) {
    EXPECT_EQ(error_code_from_str(text), std::nullopt) << text;
  }
}

// The vocabulary lives with the pen: the state and the errors of a sync, and the run's reading of
// a stored code.
TEST(RecorderSyncState, NamesOfThePensSyncModules) {
  namespace sync = minutes::recording_pen::sync;
  sync::state::RecorderSyncState state;
  EXPECT_EQ(state.status(), sync::state::RecorderSyncStatus::Preparing);
  const sync::error::RecorderSyncError failure{sync::error::RecorderSyncErrorCode::SyncCancelled, "stop"};
  EXPECT_EQ(sync::runner::error_code_from_str("SYNC_CANCELLED"), failure.code);
  EXPECT_EQ(sync::runner::error_code_from_str("sync_cancelled"), std::nullopt);
}

TEST(RecorderSyncState, TransitionTable) {
  struct Case {
    S from, to;
    bool allowed;
  };
  // Transferring cannot go straight to Failed; it has to leave through RestoringNetwork. Failed
  // may start over at Preparing, Cancelled may not.
  for (const auto& c : std::vector<Case>{{S::Preparing, S::Listing, true},
                                         {S::Transferring, S::Failed, false},
                                         {S::Transferring, S::RestoringNetwork, true},
                                         {S::Decoding, S::Transferring, false},
                                         {S::RestoringNetwork, S::Cancelled, true},
                                         {S::Failed, S::Preparing, true},
                                         {S::Cancelled, S::Preparing, false},
                                         {S::Confirmed, S::Failed, false}}) {
    EXPECT_EQ(transition_allowed(c.from, c.to), c.allowed) << as_str(c.from) << "->" << as_str(c.to);
  }
  auto state = transferring({"a"});
  EXPECT_EQ(state.transition(S::Failed).error(), "invalid recorder sync transition transferring -> failed");
  EXPECT_EQ(state.status(), S::Transferring);
}

TEST(RecorderSyncState, FailureWhileOnTheHotspotPassesThroughTheRestore) {
  auto state = transferring({"a"});
  // On the hotspot, fail() moves to RestoringNetwork and keeps Failed as the status to take
  // afterwards. finish_network_restore() then applies the kept status, and the error code outlives
  // the restore.
  state.fail(C::TcpTransferTimeout);
  EXPECT_EQ(state.status(), S::RestoringNetwork);
  EXPECT_EQ(state.status_after_restore(), S::Failed);
  ASSERT_TRUE(state.finish_network_restore());
  EXPECT_EQ(state.status(), S::Failed);
  EXPECT_EQ(state.error_code(), C::TcpTransferTimeout);
  EXPECT_FALSE(state.hotspot_open() || state.associated() || state.network_restore_pending());

  RecorderSyncState listing;
  ASSERT_TRUE(listing.transition(S::Listing));
  // No hotspot was opened from Listing, so there is nothing to restore: cancel() ends in Cancelled
  // directly and sets the error code itself.
  listing.cancel();
  EXPECT_EQ(listing.status(), S::Cancelled);
  EXPECT_EQ(listing.error_code(), C::SyncCancelled);
}

TEST(RecorderSyncState, RestoreWithoutPendingTargetEndsReady) {
  auto state = transferring({"a"});
  // Neither fail() nor cancel() came first, so no end status is kept and the restore falls back to
  // Ready. A second finish is refused because the state has left RestoringNetwork.
  ASSERT_TRUE(state.begin_network_restore());
  ASSERT_TRUE(state.mark_network_restore_pending());
  EXPECT_TRUE(state.network_restore_pending());
  ASSERT_TRUE(state.finish_network_restore());
  EXPECT_EQ(state.status(), S::Ready);
  EXPECT_FALSE(state.network_restore_pending());
  EXPECT_EQ(state.finish_network_restore().error(), "cannot finish network restore from ready");
}

TEST(RecorderSyncState, FileOperations) {
  auto state = transferring({"a", "b", "c"});
  ASSERT_TRUE(state.begin_download("a"));
  ASSERT_TRUE(state.file_downloaded("a"));
  EXPECT_EQ(state.begin_download("a").error(), "file a cannot start downloading from downloaded");
  EXPECT_EQ(state.begin_download("zz").error(), "unknown recorder sync file zz");
  // b is still Listed here: file_failed() does not need a begin_download() before it.
  ASSERT_TRUE(state.file_failed("b", RecorderSyncFailureStage::Download, C::TcpTransferFailed));
  ASSERT_TRUE(state.begin_download("b"));  // a failed file may be downloaded again
  // Starting again clears the earlier code, so a file in progress does not carry an old error.
  EXPECT_EQ(state.files()[1].error_code, std::nullopt);
  ASSERT_TRUE(state.file_failed("b", RecorderSyncFailureStage::Download, C::TcpTransferFailed));
  // Moves only the downloaded file on: a becomes Decoding, while the failed b and the never
  // started c keep their statuses.
  ASSERT_TRUE(state.begin_decoding());
  EXPECT_EQ(state.begin_download("c").error(), "cannot download from decoding");
  EXPECT_EQ(state.files()[0].status, F::Decoding);
  EXPECT_EQ(state.files()[1].status, F::Failed);
  EXPECT_EQ(state.files()[2].status, F::Listed);
  ASSERT_TRUE(state.file_decoded("a"));
  EXPECT_EQ(state.files()[0].status, F::ReadyToUpload);
}

TEST(RecorderSyncState, AssociationBeforeTheHotspotIsRefused) {
  RecorderSyncState state;
  // The two refusals check different things: association asks whether the hotspot is open,
  // hotspot_opened() asks whether the status is far enough on.
  EXPECT_EQ(state.network_associated().error(), "cannot associate before the hotspot is open");
  EXPECT_EQ(state.hotspot_opened().error(), "cannot open hotspot from preparing");
}

TEST(RecorderSyncState, PhaseJsonLeavesAbsentKeysOut) {
  // The first four values are phase, hotspot SSID, attempt and attempts. An unset one drops its
  // key instead of writing null, and the quote inside the SSID must come out escaped.
  EXPECT_EQ(phase_json({"opening_hotspot", "AP_\"1", std::nullopt, std::nullopt, std::nullopt}),
            R"({"phase":"opening_hotspot","hotspotSsid":"AP_\"1"})");
  EXPECT_EQ(phase_json({"switching_wifi", "AP_1", 2, 3, std::nullopt}),
            R"({"phase":"switching_wifi","hotspotSsid":"AP_1","attempt":2,"attempts":3})");
}

TEST(RecorderSyncState, PhaseAttemptsAreSixtyFourBitCounts) {
  RecorderSyncPhase phase{"switching_wifi", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // 4294967297 is 2^32 + 1 and would shrink to 1 in a 32-bit count; the value below is 2^64 - 1,
  // which a signed 64-bit count cannot hold.
  phase.attempt = 4294967297ULL;
  phase.attempts = 18446744073709551615ULL;
  EXPECT_EQ(phase_json(phase),
            R"({"phase":"switching_wifi","attempt":4294967297,"attempts":18446744073709551615})");
}

}  // namespace
}  // namespace minutes::recorder_sync
