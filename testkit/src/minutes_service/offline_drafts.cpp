// The minutes service's offline drafts: drafts, their files and the chunked upload of each file,
// as strict as the protocol (see minutes_service.hpp).
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "answers.hpp"
#include "base/crypto/sha256.hpp"
#include "testkit/minutes_service.hpp"

namespace testkit {
namespace {

using namespace minutes_answers;

// Answers the offline-draft routes from memory, from an empty draft to meetings made of its files.
// add_draft_routes reduces a request to a route name, path ids, headers and body for
// draft_request, which holds mutex_ while it checks the session, finds the draft and then the
// file, and answers. A file goes through add, chunk, finish and complete, then through gets until
// it is ready to confirm. Requests that pass through the changing lambda name the revision they
// build on and raise it when they succeed. set_analysis, bump_revision and expire_draft alter the
// same state from outside the protocol, under the same mutex.
constexpr std::uint64_t kChunk = 5'242'880;
constexpr std::string_view kDrafts = "/native/v1/offline-drafts";

// The data goes in as it stands, so it must already be valid JSON, with its texts passed through
// json_text.
Answer success(std::string_view data) { return {200, "{\"code\":\"SUCCESS\",\"data\":" + std::string(data) + "}"}; }

Answer bad(std::string_view message) { return refusal(400, "MINUTES_INVALID_ARGUMENT", message); }

// A JSON object body of exactly `keys` (and `optional` ones), or nothing.
std::optional<base::json::Value> object_of(std::string_view content_type, std::string_view body,
                                           std::initializer_list<std::string_view> keys,
                                           std::initializer_list<std::string_view> optional = {}) {
  // The comparison is exact: "application/json; charset=utf-8" is refused like any other type.
  if (content_type != "application/json") return std::nullopt;
  auto parsed = base::json::parse(body);
  if (!parsed || !parsed->as_object()) return std::nullopt;
  // Required keys are looked for first, then any key outside both lists is refused: with keys
  // {commandId}, a body that also has "note" gives nothing. Callers rely on this, since find on a
  // required key cannot come back null afterwards; the type of the value is still theirs to check.
  for (std::string_view key : keys) {
    if (!parsed->find(key)) return std::nullopt;
  }
  for (const auto& member : *parsed->as_object()) {
    if (std::ranges::find(keys, std::string_view(member.key)) == keys.end() &&
        std::ranges::find(optional, std::string_view(member.key)) == optional.end()) {
      return std::nullopt;
    }
  }
  return std::move(*parsed);
}

// A UUID v4 in lower case, hyphenated (36 characters) or as its 32 digits alone.
bool is_uuid_v4(std::string_view id) {
  // The version digit is at index 12 here; in the hyphenated form the hyphens at 8 and 13 push it
  // to 14.
  if (id.size() == 32) {
    return id[12] == '4' && std::ranges::all_of(id, [](char c) {
             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
  }
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return id[14] == '4';
}

std::string chunk_sha(std::string_view bytes) { return base::crypto::sha256_hex(bytes); }

}  // namespace

// Gives a pattern, not a path: any draft and file id match, but only chunk n. For n = 2 it ends in
// "/upload/chunks/2".
std::string MinutesService::chunk_route(std::uint64_t n) {
  return std::string(kDrafts) + "/[^/]+/files/[^/]+/upload/chunks/" + std::to_string(n);
}

std::string MinutesService::issue_session(std::string user_id, std::string workspace_id,
                                          std::string workspace_platform) {
  std::lock_guard lock(mutex_);
  std::string token = "mns_" + random_text(24);
  sessions_[token] = Session{.user_id = std::move(user_id),
                             .workspace_id = std::move(workspace_id),
                             .workspace_platform = std::move(workspace_platform)};
  return token;
}

// An analysis ends at the get numbered `reads` after it began; with 0, complete ends it at once. A
// file takes the fail code when it is completed or retried, so a later change does not reach an
// analysis under way, while a new number of reads does, because draft_json looks it up on each
// get.
void MinutesService::set_analysis(std::size_t reads, std::optional<std::string> fail_code) {
  std::lock_guard lock(mutex_);
  analysis_reads_ = reads;
  analysis_fail_code_ = std::move(fail_code);
}

// Makes the draft look changed by another client: a new command that still carries the old
// revision gets 409. An unknown id is ignored.
void MinutesService::bump_revision(std::string_view draft_id) {
  std::lock_guard lock(mutex_);
  if (auto d = drafts_.find(std::string(draft_id)); d != drafts_.end()) ++d->second.revision;
}

// The draft's files and remembered answers go with it, and its routes answer 404 from then on.
// Sending its create command again makes a new draft.
void MinutesService::expire_draft(std::string_view draft_id) {
  std::lock_guard lock(mutex_);
  drafts_.erase(std::string(draft_id));
}

std::vector<MinutesService::DraftView> MinutesService::drafts() const {
  std::lock_guard lock(mutex_);
  std::vector<DraftView> out;
  for (const auto& [id, d] : drafts_) out.push_back({d.draft_id, d.revision, d.files});
  return out;
}

// Gives the bytes held so far, whether or not the upload was finished: an empty string for a file
// without chunks, nothing for an unknown draft or file.
std::optional<std::string> MinutesService::assembled(std::string_view draft_id,
                                                     std::string_view file_id) const {
  std::lock_guard lock(mutex_);
  auto d = drafts_.find(std::string(draft_id));
  if (d == drafts_.end()) return std::nullopt;
  for (const DraftFile& f : d->second.files) {
    if (f.file_id != file_id) continue;
    std::string out;
    for (const auto& [n, bytes] : f.chunks) out += bytes;
    return out;
  }
  return std::nullopt;
}

std::size_t MinutesService::repeated_chunks() const {
  std::lock_guard lock(mutex_);
  return repeated_chunks_;
}

// Takes no lock, so the caller must hold mutex_. An empty result stands for every failure: a
// header without the exact "Bearer " prefix, an unknown token, or a session that is no longer
// valid.
std::string MinutesService::user_of(std::string_view authorization) const {
  constexpr std::string_view kPrefix = "Bearer ";
  if (!authorization.starts_with(kPrefix)) return {};
  auto found = sessions_.find(std::string(authorization.substr(kPrefix.size())));
  if (found == sessions_.end() || !found->second.valid) return {};
  return found->second.user_id;
}

// Takes no lock, so the caller must hold mutex_. With `reading` set, the call also moves the
// analysis on, so only the get route sets it; the replies to create and complete must not count as
// a poll.
std::string MinutesService::draft_json(Draft& draft, bool reading) {
  std::string files = "[";
  for (DraftFile& f : draft.files) {
    // With analysis_reads_ at 2, the first get still shows "analyzing" and the second shows the
    // result. The status changes before the file is written out, so the get that reaches the
    // number already reports it. The increment stands last in the condition so that it counts only
    // reads of a file under analysis.
    if (reading && f.status == "analyzing" && ++f.reads_since_complete >= analysis_reads_) {
      f.status = f.error_code ? "failed" : "ready";
    }
    if (files.size() > 1) files += ',';
    std::uint64_t bytes = 0;
    for (const auto& [n, chunk] : f.chunks) bytes += chunk.size();
    files += "{\"fileId\":" + json_text(f.file_id) + ",\"name\":" + json_text(f.name) +
             ",\"contentType\":" + json_text(f.content_type) + ",\"byteLength\":" +
             std::to_string(bytes) + ",\"durationMs\":null,\"status\":" + json_text(f.status) +
             ",\"errorCode\":" + (f.error_code ? json_text(*f.error_code) : "null") + "}";
  }
  files += "]";
  return "{\"draftId\":" + json_text(draft.draft_id) + ",\"revision\":" +
         std::to_string(draft.revision) + ",\"status\":\"open\",\"files\":" + files + "}";
}

std::pair<int, std::string> MinutesService::draft_request(
    std::string_view route, const std::vector<std::string>& ids,
    std::string_view authorization, std::string_view content_type, std::string_view length_header,
    const std::string& body) {
  // Held for the whole request: user_of and draft_json depend on it, and the references into
  // drafts_ taken below must stay valid until the answer is built.
  std::lock_guard lock(mutex_);
  const std::string user = user_of(authorization);
  if (user.empty()) return refusal(401, "UNAUTHORIZED", "Unknown or revoked session");

  if (route == "create") {
    auto req = object_of(content_type, body, {"commandId"});
    const auto* command = req ? string_member(*req, "commandId") : nullptr;
    if (!command || !is_uuid_v4(*command)) return bad("Body must be {\"commandId\"} with a UUID");
    // A repeated create finds the user's draft by its command id and reports it as it is now, with
    // files and revision gained since. The changing lambda differs: it repeats the stored answer
    // word for word.
    for (auto& [id, d] : drafts_) {
      if (d.user_id == user && d.create_command_id == *command) return success(draft_json(d, false));
    }
    Draft d;
    d.user_id = user;
    d.draft_id = "draft-" + random_text(8);
    d.create_command_id = *command;
    // std::move by itself moves nothing, so the key is still read from d.draft_id before the
    // assignment empties d. After this line only `stored` may be used.
    auto& stored = drafts_[d.draft_id] = std::move(d);
    return success(draft_json(stored, false));
  }

  auto found = drafts_.find(ids.at(0));
  // Another user's draft gets the same answer as an unknown id.
  if (found == drafts_.end() || found->second.user_id != user) {
    return refusal(404, "OFFLINE_DRAFT_NOT_FOUND", "No such draft");
  }
  Draft& draft = found->second;
  if (route == "get") {
    if (!body.empty()) return bad("A GET carries no body");
    return success(draft_json(draft, true));
  }

  // The changing requests: revision and command id, a repeated id answered as before.
  auto changing = [&](std::initializer_list<std::string_view> keys,
                      std::initializer_list<std::string_view> optional,
                      auto apply) -> Answer {
    auto req = object_of(content_type, body, keys, optional);
    const auto* command = req ? string_member(*req, "commandId") : nullptr;
    const base::json::Value* revision = req ? req->find("revision") : nullptr;
    if (!command || !is_uuid_v4(*command) || !revision || !revision->as_i64()) {
      return bad("Body must carry an integer revision and a UUID commandId");
    }
    // Must come before the revision check, because the first success has already raised the
    // revision. An add sent at revision 3 leaves the draft at 4; sent again with 3 it gets its
    // first answer, where the check below would give 409. Ids are kept per draft, not per route.
    if (auto seen = draft.answers.find(*command); seen != draft.answers.end()) {
      return {200, seen->second};
    }
    if (*revision->as_i64() != draft.revision) {
      return refusal(409, "REVISION_CONFLICT", "The draft has changed");
    }
    Answer answer = apply(*req);
    // Only a success is remembered, so a refused command may be sent again under the same id and
    // is tried afresh. For that to hold, `apply` must make its refusals before it changes
    // anything.
    if (answer.first == 200) draft.answers[*command] = answer.second;
    return answer;
  };

  if (route == "add") {
    return changing({"revision", "commandId", "name", "contentType"}, {},
                    [&](const base::json::Value& req) -> Answer {
                      const auto* name = string_member(req, "name");
                      const auto* type = string_member(req, "contentType");
                      if (!name || !type || name->empty() || !type->starts_with("audio/")) {
                        return bad("name and an audio contentType are required");
                      }
                      DraftFile f;
                      f.file_id = "file-" + random_text(8);
                      f.name = *name;
                      f.content_type = *type;
                      f.status = "uploading";
                      // Copied in, since the id is still needed for the answer. The revision rises
                      // before the answer is built, so the client learns the value its next
                      // command must carry.
                      draft.files.push_back(f);
                      ++draft.revision;
                      return success("{\"fileId\":" + json_text(f.file_id) +
                                     ",\"revision\":" + std::to_string(draft.revision) + "}");
                    });
  }

  if (route == "confirm") {
    return changing({"revision", "commandId", "sourceLanguage", "initiatorName", "files"}, {},
                    [&](const base::json::Value& req) -> Answer {
      const base::json::Value* language = req.find("sourceLanguage");
      const base::json::Value* initiator = req.find("initiatorName");
      const base::json::Value* files = req.find("files");
      // object_of has made sure that the three pointers are not null, so only types and values are
      // left to check. initiatorName may be JSON null but may not be left out.
      if (!language->as_string() || *language->as_string() != "fspk" ||
          !(initiator->is_null() || initiator->as_string()) || !files->as_array() ||
          files->as_array()->empty()) {
        return bad("sourceLanguage \"fspk\", an initiatorName and files are required");
      }
      std::string workflows = "[";
      // One meeting for each file, listed once every file is known to be ready.
      std::vector<std::pair<std::string, std::string>> made;
      // This pass only checks and collects, so a refusal at the last entry leaves no meetings from
      // the earlier ones and the revision as it was.
      for (const base::json::Value& entry : *files->as_array()) {
        const auto* file_id = entry.as_object() ? string_member(entry, "fileId") : nullptr;
        const auto* meeting_id = entry.as_object() ? string_member(entry, "meetingId") : nullptr;
        if (!file_id || !meeting_id || !is_uuid_v4(*meeting_id)) {
          return bad("Each file is {\"fileId\",\"meetingId\"} with a UUID meeting id");
        }
        auto f = std::ranges::find_if(draft.files, [&](const DraftFile& d) { return d.file_id == *file_id; });
        if (f == draft.files.end()) return refusal(404, "OFFLINE_DRAFT_NOT_FOUND", "No such file");
        if (f->status != "ready") return refusal(409, "FILE_NOT_READY", "Only ready files are confirmed");
        if (workflows.size() > 1) workflows += ',';
        workflows += "{\"fileId\":" + json_text(*file_id) + ",\"meetingId\":" + json_text(*meeting_id) +
                     ",\"workflowId\":" + json_text("wf-" + random_text(6)) + ",\"status\":\"queued\"}";
        made.emplace_back(*meeting_id, f->name);
      }
      // Made now: the window lists recent meetings first.
      const std::string created_at = now_text();
      for (auto& [meeting_id, name] : made) {
        // A known meeting is left alone, though its workflow is still listed in the answer. This
        // also covers one meeting id given twice in a request, and keeps it from entering
        // meeting_order_ a second time.
        if (meetings_.contains(meeting_id)) continue;
        Meeting m;
        m.user_id = draft.user_id;
        m.view = MeetingView{.meeting_id = meeting_id, .title = std::move(name), .status = "processing",
                             .revision = 1, .created_at = created_at, .snapshots = {},
                             .actions = {}, .deleted = false};
        meeting_order_.push_back(meeting_id);
        meetings_[meeting_id] = std::move(m);
      }
      ++draft.revision;
      return success("{\"workflows\":" + workflows + "]}");
    });
  }

  // The routes from here on name a file, so ids must hold its id at index 1. The iterator stays
  // good until draft.files changes, which below this point only delete does.
  auto file = std::ranges::find_if(draft.files, [&](const DraftFile& f) { return f.file_id == ids.at(1); });
  if (file == draft.files.end()) return refusal(404, "OFFLINE_DRAFT_NOT_FOUND", "No such file");

  if (route == "chunks") {
    if (!body.empty()) return bad("A GET carries no body");
    std::string parts = "[";
    // The digests are worked out from the held bytes at each request, so a client that resumes can
    // compare them with its own chunks.
    for (const auto& [n, bytes] : file->chunks) {
      if (parts.size() > 1) parts += ',';
      parts += "{\"number\":" + std::to_string(n) + ",\"byteLength\":" + std::to_string(bytes.size()) +
               ",\"sha256\":" + json_text(chunk_sha(bytes)) + "}";
    }
    parts += "]";
    return success(std::string("{\"completed\":") + (file->chunks_complete ? "true" : "false") +
                   ",\"parts\":" + parts + "}");
  }

  if (route == "chunk") {
    if (content_type != "application/octet-stream") return bad("Chunks are application/octet-stream");
    // Compared as text, so only the plain decimal form passes: for a body of 100 bytes "100" is
    // taken and "0100" is not.
    if (length_header != std::to_string(body.size())) {
      return bad("x-minutes-content-length must be the body's size");
    }
    if (file->chunks_complete) return refusal(409, "UPLOAD_COMPLETED", "The upload is complete");
    const std::string& number_text = ids.at(2);
    // The route's pattern lets through one or more digits, so front() is valid. Six digits at most
    // keep stoull from overflowing, and refusing a leading zero rules out chunk 0 as well as a
    // second spelling such as "07".
    if (number_text.size() > 6 || number_text.front() == '0') return bad("Invalid chunk number");
    const std::uint64_t n = std::stoull(number_text);
    if (body.empty() || body.size() > kChunk) return bad("A chunk holds 1 to 5 MiB");
    // With chunks 1 and 2 held, 3 is taken and 4 is refused because 3 is missing. This also
    // guarantees that at(n - 1) below finds its chunk.
    for (std::uint64_t before = 1; before < n; ++before) {
      if (!file->chunks.contains(before)) return bad("Chunks go up in order");
    }
    // A held chunk sent again succeeds if the bytes match and conflicts if they differ; the held
    // bytes stay either way, and both cases are counted.
    if (auto held = file->chunks.find(n); held != file->chunks.end()) {
      ++repeated_chunks_;
      if (held->second != body) return refusal(409, "CHUNK_CONFLICT", "Another chunk is held");
      return {200, "{\"code\":\"SUCCESS\"}"};
    }
    // A chunk after a short one would leave a gap in the file.
    if (n > 1 && file->chunks.at(n - 1).size() != kChunk) return bad("Only the last chunk is short");
    file->chunks[n] = body;
    return {200, "{\"code\":\"SUCCESS\"}"};
  }

  if (route == "finish") {
    auto req = object_of(content_type, body, {"partCount", "totalBytes"});
    const base::json::Value* count = req ? req->find("partCount") : nullptr;
    const base::json::Value* total = req ? req->find("totalBytes") : nullptr;
    if (!count || !total || !count->as_u64() || !total->as_u64()) {
      return bad("Body must be {\"partCount\",\"totalBytes\"}");
    }
    std::uint64_t sum = 0;
    for (const auto& [n, bytes] : file->chunks) sum += bytes.size();
    // Rounds up without first adding to totalBytes, which could overflow for a huge number. For
    // 12,000,000 bytes the division gives 2 with 1,514,240 left over, so 3 chunks are expected.
    const std::uint64_t expected = *total->as_u64() / kChunk + (*total->as_u64() % kChunk ? 1 : 0);
    if (*count->as_u64() != expected || file->chunks.size() != expected || sum != *total->as_u64()) {
      return refusal(400, "CHUNKS_INCOMPLETE", "The chunks do not make the file");
    }
    // From here on the chunk route refuses with UPLOAD_COMPLETED and complete is allowed. A
    // repeated finish with the same numbers succeeds again, as the chunks can no longer change.
    file->chunks_complete = true;
    file->total_bytes = sum;
    return success("{\"uploaded\":true}");
  }

  if (route == "complete") {
    DraftFile& f = *file;
    return changing({"revision", "commandId"}, {"durationMs"}, [&](const base::json::Value&) -> Answer {
      if (!f.chunks_complete) return refusal(409, "UPLOAD_INCOMPLETE", "The chunks are not complete");
      f.status = "analyzing";
      f.reads_since_complete = 0;
      f.error_code = analysis_fail_code_;
      // With no reads to wait for, the result is set here so that this very answer shows it;
      // otherwise draft_json sets it at a later get.
      if (analysis_reads_ == 0) f.status = f.error_code ? "failed" : "ready";
      ++draft.revision;
      return success(draft_json(draft, false));
    });
  }
  if (route == "retry") {
    DraftFile& f = *file;
    return changing({"revision", "commandId"}, {}, [&](const base::json::Value&) -> Answer {
      if (f.status != "failed") return refusal(409, "FILE_NOT_FAILED", "Only a failed file is retried");
      f.status = "analyzing";
      f.reads_since_complete = 0;
      // The fail code is read afresh, so a retry succeeds once set_analysis has cleared it. The
      // file stays "analyzing" even when analysis_reads_ is 0, and the next get ends it.
      f.error_code = analysis_fail_code_;
      ++draft.revision;
      return success("{\"revision\":" + std::to_string(draft.revision) + "}");
    });
  }

  if (route == "delete") {
    // A copy, because erase_if shifts later files over the removed one, and comparing through
    // `file` would then read another file's id.
    const std::string file_id = file->file_id;
    return changing({"revision", "commandId"}, {}, [&](const base::json::Value&) -> Answer {
      std::erase_if(draft.files, [&](const DraftFile& f) { return f.file_id == file_id; });
      ++draft.revision;
      return success("{\"revision\":" + std::to_string(draft.revision) + ",\"cancelled\":false}");
    });
  }
  return refusal(404, "NOT_FOUND", "No such route");
}

void MinutesService::add_draft_routes() {
  // The inner handler copies the route name because it runs long after this function has returned.
  // It also keeps `this`, so the service must outlive the server's handling of requests.
  auto handle = [this](std::string route) {
    return [this, route](const httplib::Request& req, httplib::Response& res) {
      std::vector<std::string> ids;
      // Match 0 is the whole path, so ids begins with the first captured part: draft, file, chunk
      // number, the order in which draft_request indexes them.
      for (std::size_t i = 1; i < req.matches.size(); ++i) ids.push_back(req.matches[i].str());
      auto [status, body] =
          draft_request(route, ids, req.get_header_value("Authorization"),
                        req.get_header_value("Content-Type"),
                        req.get_header_value("x-minutes-content-length"), req.body);
      res.status = status;
      res.set_content(body, "application/json");
    };
  };
  const std::string drafts(kDrafts);
  const std::string file = drafts + "/([^/]+)/files/([^/]+)";
  server_->post(drafts, handle("create"));
  server_->get(drafts + "/([^/]+)", handle("get"));
  server_->post(drafts + "/([^/]+)/files", handle("add"));
  server_->get(file + "/upload/chunks", handle("chunks"));
  // Digits only, which keeps "/upload/chunks/complete" out of this route.
  server_->post(file + "/upload/chunks/([0-9]+)", handle("chunk"));
  server_->post(file + "/upload/chunks/complete", handle("finish"));
  server_->post(file + "/complete", handle("complete"));
  server_->post(file + "/retry-analysis", handle("retry"));
  server_->del(file, handle("delete"));
  server_->post(drafts + "/([^/]+)/confirm", handle("confirm"));
}

}  // namespace testkit
