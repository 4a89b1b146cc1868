/*
 * Carries out the user's actions on a batch of uploaded audio: confirming it, removing a file,
 * retrying a failed analysis and refreshing from the service. The public functions are coroutines
 * that load the owner's session from disk, change that copy while talking to the draft service
 * through the client, and save it back. Requests that change the draft carry its revision and a
 * command id; the id is saved before the request goes out, and a revision conflict leads to a
 * fresh read and a limited number of repeats under the same id. Service errors are converted to
 * MinutesCommandError before they reach the caller.
 */
#include "minutes/upload/offline_draft_actions.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "minutes/upload/offline_upload_run.hpp"

namespace minutes::upload {
namespace fs = std::filesystem;
namespace {

// Draft refreshes after a revision conflict before the conflict is the answer.
constexpr int kConflictRefreshes = 2;

template <class T>
using Result = SessionResult<T>;

// Returns a bare std::unexpected rather than a Result, so the same helper fits functions whose
// success types differ.
std::unexpected<MinutesCommandError> invalid(std::string message) {
  return std::unexpected(MinutesCommandError::invalid_argument(std::move(message)));
}

std::unexpected<MinutesCommandError> client_error(const OfflineDraftError& e) {
  return std::unexpected(to_command_error(e));
}

std::unexpected<MinutesCommandError> mismatch(std::string message) {
  return std::unexpected(
      MinutesCommandError::make("OFFLINE_UPLOAD_CONFIRM_MISMATCH", std::move(message)));
}

// The session of `owner`: "没有待上传的音频会话" without one.
Result<AudioUploadSession> current_session(const fs::path& dir, const OfflineUploadOwner& owner) {
  // Two layers to unwrap: the outer result fails when loading fails, while a successful load can
  // still hold no session for this owner.
  auto loaded = load_session(dir, owner);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (!*loaded) return invalid("没有待上传的音频会话");
  return std::move(**loaded);
}

// The session of `owner` holding the file `client_file_id`: "上传文件不存在" without it.
Result<AudioUploadSession> session_with_file(const fs::path& dir, const OfflineUploadOwner& owner,
                                             std::string_view client_file_id) {
  auto loaded = current_session(dir, owner);
  if (!loaded) return loaded;
  // The lookup matters here only for its error. Callers move the session out of the result first
  // and then look the file up again in their own copy.
  if (auto found = find_file(*loaded, client_file_id); !found) return std::unexpected(std::move(found.error()));
  return loaded;
}

// The pointer refers into `draft.files`, so it is usable only while that draft is alive and
// unchanged. Null means the draft does not list the file.
const minutes::records::OfflineDraftFileDto* server_file(const minutes::records::OfflineDraftDto& draft,
                                            std::string_view file_id) {
  auto found = std::ranges::find_if(
      draft.files, [&](const minutes::records::OfflineDraftFileDto& f) { return f.file_id == file_id; });
  return found == draft.files.end() ? nullptr : &*found;
}

// Checks the service's workflows against the batch and marks every file confirmed.
Result<void> accept_workflows(AudioUploadSession& session, const minutes::records::OfflineConfirmDto& answer) {
  if (answer.workflows.size() != session.files.size()) {
    return mismatch("后台返回的听记数量与上传文件不一致");
  }
  // Equal counts alone prove nothing, because a repeated file id collapses into one map entry.
  // With files A and B and an answer of A, A, the sizes match at 2, but the lookup of B fails and
  // the answer is rejected. The stored pointers refer into `answer`, which outlives the map.
  std::map<std::string, const minutes::records::OfflineConfirmWorkflowDto*> by_file;
  for (const auto& workflow : answer.workflows) by_file[workflow.file_id] = &workflow;
  std::vector<std::size_t> confirmed;
  for (std::size_t i = 0; i < session.files.size(); ++i) {
    const AudioUploadFile& f = session.files[i];
    auto found = f.file_id ? by_file.find(*f.file_id) : by_file.end();
    if (found == by_file.end()) return mismatch("后台返回的听记缺少文件映射");
    // The meeting ids were chosen locally and sent with the confirm request, so the service has to
    // echo the same id for each file.
    if (!f.meeting_id || found->second->meeting_id != *f.meeting_id) {
      return mismatch("后台返回的 meetingId 与本地记录不一致");
    }
    confirmed.push_back(i);
  }
  // Marking waits until every file has passed, so a mismatch found halfway leaves the session's
  // files untouched.
  for (std::size_t i : confirmed) {
    session.files[i].status = "confirmed";
    session.files[i].error_code.reset();
  }
  return {};
}

}  // namespace

// Turns a fully analysed batch into meetings. It checks readiness locally, checks again against
// the service's draft, saves the ids it will send, then confirms with one pair of file id and
// meeting id per file. `dir` and `owner` are copied into the coroutine, but `client` is held by
// reference and must outlive the returned task.
base::Task<Result<AudioUploadSession>> confirm_offline_draft(fs::path dir, OfflineUploadOwner owner,
                                                             const OfflineDraftClient& client) {
  auto loaded = current_session(dir, owner);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  AudioUploadSession session = std::move(*loaded);
  if (!session.draft_id) co_return invalid("音频尚未上传，不能生成听记");
  // all_of is true for an empty list, so an empty batch has to be refused separately.
  const bool all_ready = !session.files.empty() &&
                         std::ranges::all_of(session.files, [](const AudioUploadFile& f) {
                           return f.status == "ready" && f.file_id.has_value();
                         });
  if (!all_ready) co_return invalid("所有音频都解析完成后才能生成听记");

  {
    auto reading = client.get_draft(*session.draft_id);
    auto draft = co_await std::move(reading);
    if (!draft) co_return client_error(draft.error());
    apply_draft(session, *draft);
  }
  // Applying the draft may have changed the statuses, so readiness is tested again on the
  // service's view before any id is assigned.
  if (!std::ranges::all_of(session.files, [](const AudioUploadFile& f) { return f.status == "ready"; })) {
    co_return invalid("仍有音频正在解析，请稍后重试");
  }
  // Once these ids are saved, remove_upload_file refuses the files, since it takes a present
  // meeting id as already transcribed.
  for (AudioUploadFile& f : session.files) ensure_command_id(f.meeting_id);
  const std::string command_id = ensure_command_id(session.confirm_command_id);
  // The ids must be on disk before the service sees them; otherwise an interruption during the
  // request would lose the ids it was made with.
  if (auto saved = save_session(dir, session); !saved) co_return std::unexpected(saved.error());

  std::vector<std::pair<std::string, std::string>> pairs;
  for (const AudioUploadFile& f : session.files) pairs.emplace_back(*f.file_id, *f.meeting_id);
  // Allows three confirm requests at most: conflicts at counts 0 and 1 each refresh the revision
  // and go round again, and a conflict at count 2 is returned. Other errors return at once.
  for (int conflicts = 0;; ++conflicts) {
    auto confirming = client.confirm(*session.draft_id, session.draft_revision.value_or(0),
                                     command_id, pairs);
    auto answer = co_await std::move(confirming);
    if (answer) {
      if (auto accepted = accept_workflows(session, *answer); !accepted) {
        co_return std::unexpected(std::move(accepted.error()));
      }
      break;
    }
    if (!is_revision_conflict(answer.error()) || conflicts == kConflictRefreshes) {
      co_return client_error(answer.error());
    }
    auto reading = client.get_draft(*session.draft_id);
    auto draft = co_await std::move(reading);
    if (!draft) co_return client_error(draft.error());
    // Only the revision is taken from this read. The pairs and command id stay as they were, so
    // the repeat is the same request against a newer revision.
    session.draft_revision = draft->revision;
    if (auto saved = save_session(dir, session); !saved) co_return std::unexpected(saved.error());
  }
  if (auto saved = save_session(dir, session); !saved) co_return std::unexpected(saved.error());
  co_return session;
}

// Deletes the file from the service first, if it got there, and then locally. A service error
// other than the tolerated 404s returns before the local removal, so the file stays in the session
// and the call can be made again.
base::Task<Result<AudioUploadSession>> remove_upload_file(fs::path dir, OfflineUploadOwner owner,
                                                          const OfflineDraftClient& client,
                                                          std::string client_file_id) {
  auto loaded = session_with_file(dir, owner, client_file_id);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  AudioUploadSession session = std::move(*loaded);
  // Dereferenced without a check because session_with_file has already failed for an unknown id.
  // The reference points into `session.files`.
  AudioUploadFile& file = *minutes::records::find_upload_file(session.files, client_file_id);
  if (file.meeting_id) co_return std::unexpected(MinutesCommandError::audio_already_transcribed());

  if (session.draft_id && file.file_id) {
    const std::string draft_id = *session.draft_id;
    const std::string file_id = *file.file_id;
    const std::string command_id = ensure_command_id(file.delete_command_id);
    if (auto saved = save_session(dir, session); !saved) co_return std::unexpected(saved.error());
    auto reading = client.get_draft(draft_id);
    auto draft = co_await std::move(reading);
    if (!draft && draft.error().status == 404) {
      // The draft is gone, and the file with it.
      session.draft_id.reset();
      session.draft_revision.reset();
    } else if (!draft) {
      co_return client_error(draft.error());
    } else {
      auto deleting = client.delete_file(draft_id, file_id, draft->revision, command_id);
      auto deleted = co_await std::move(deleting);
      // A conflict is answered with a single repeat, using a newly read revision and the same
      // command id.
      if (!deleted && is_revision_conflict(deleted.error())) {
        auto rereading = client.get_draft(draft_id);
        auto again = co_await std::move(rereading);
        if (!again) co_return client_error(again.error());
        auto redeleting = client.delete_file(draft_id, file_id, again->revision, command_id);
        deleted = co_await std::move(redeleting);
        if (!deleted) co_return client_error(deleted.error());
      }
      // A 404 on the delete means there is nothing left to remove on the service, so it counts as
      // done and the local removal goes ahead.
      if (deleted) {
        session.draft_revision = deleted->revision;
      } else if (deleted.error().status != 404) {
        co_return client_error(deleted.error());
      }
    }
  }
  if (auto removed = remove_local_file(dir, session, client_file_id); !removed) {
    co_return std::unexpected(removed.error());
  }
  co_return session;
}

// Picks the kind of retry from where the file stands: a file unknown to the service is reset for
// upload, one the service reports as failed gets a new analysis request, and in any other state
// the service's view is simply saved.
base::Task<Result<AudioUploadSession>> retry_upload_file(fs::path dir, OfflineUploadOwner owner,
                                                         const OfflineDraftClient& client,
                                                         std::string client_file_id) {
  auto loaded = session_with_file(dir, owner, client_file_id);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  AudioUploadSession session = std::move(*loaded);
  const AudioUploadFile* found = minutes::records::find_upload_file(session.files, client_file_id);
  // Both lambdas capture `session` by reference, so they save and return its state at the time of
  // the call, including changes made after this point.
  auto save = [&]() -> Result<void> { return save_session(dir, session); };
  auto saved_session = [&]() -> Result<AudioUploadSession> {
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
    return session;
  };
  if (!found->file_id || !session.draft_id) {
    // Never reached the service: the next run uploads it.
    reset_file_for_upload(session, client_file_id, false);
    co_return saved_session();
  }
  // Copied because `found` points into `session.files`, which apply_draft is free to change. The
  // file is looked up afresh further down for the same reason.
  const std::string file_id = *found->file_id;

  auto reading = fetch_offline_upload_draft(session, client);
  auto draft = co_await std::move(reading);
  if (!draft) co_return client_error(draft.error());
  apply_draft(session, *draft);
  const minutes::records::OfflineDraftFileDto* on_server = server_file(*draft, file_id);
  if (!on_server) {
    // The service lost it: uploaded again as a new file.
    reset_file_for_upload(session, client_file_id, true);
    co_return saved_session();
  }
  // Nothing to retry unless the service itself reports a failure; the state just applied is saved
  // and returned.
  if (on_server->status != "failed") co_return saved_session();

  std::string command_id;
  if (AudioUploadFile* f = minutes::records::find_upload_file(session.files, client_file_id)) {
    f->status = "retrying";
    f->error_code.reset();
    command_id = ensure_command_id(f->retry_command_id);
  }
  // The "retrying" status and the command id reach the disk before the request is sent.
  if (auto saved = save(); !saved) co_return std::unexpected(saved.error());
  std::int64_t revision = draft->revision;
  // Same limit as in confirm_offline_draft: up to three requests with two refreshes between them.
  // Here a refresh can also end the loop early, when the file is no longer failed.
  for (int conflicts = 0;; ++conflicts) {
    auto retrying = client.retry_analysis(*session.draft_id, file_id, revision, command_id);
    auto retried = co_await std::move(retrying);
    if (retried) {
      session.draft_revision = retried->revision;
      break;
    }
    if (!is_revision_conflict(retried.error()) || conflicts == kConflictRefreshes) {
      co_return client_error(retried.error());
    }
    // Only the first fetch reads a missing draft as an expired session; later ones report the
    // client's own error.
    auto refreshing = client.get_draft(*session.draft_id);
    auto fresh = co_await std::move(refreshing);
    if (!fresh) co_return client_error(fresh.error());
    apply_draft(session, *fresh);
    const minutes::records::OfflineDraftFileDto* now = server_file(*fresh, file_id);
    // Changed on the service meanwhile: the request is not repeated.
    if (!now || now->status != "failed") break;
    if (auto saved = save(); !saved) co_return std::unexpected(saved.error());
    revision = fresh->revision;
  }
  // The retry's answer supplied only a revision, and the loop may also have ended without a
  // successful request. This last read brings in the file's current state before the session is
  // saved.
  auto rereading = client.get_draft(*session.draft_id);
  auto latest = co_await std::move(rereading);
  if (!latest) co_return client_error(latest.error());
  apply_draft(session, *latest);
  co_return saved_session();
}

// Brings the saved session in line with the service's draft and returns it. If the fetch fails,
// nothing is saved and the session on disk stays as it was.
base::Task<Result<AudioUploadSession>> refresh_offline_draft(fs::path dir, OfflineUploadOwner owner,
                                                             const OfflineDraftClient& client) {
  auto loaded = current_session(dir, owner);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  AudioUploadSession session = std::move(*loaded);
  // Without a draft there is nothing to ask the service, so the session is returned just as it was
  // loaded.
  if (!session.draft_id) co_return session;
  auto reading = fetch_offline_upload_draft(session, client);
  auto draft = co_await std::move(reading);
  if (!draft) co_return client_error(draft.error());
  apply_draft(session, *draft);
  if (auto saved = save_session(dir, session); !saved) co_return std::unexpected(saved.error());
  co_return session;
}

}  // namespace minutes::upload
