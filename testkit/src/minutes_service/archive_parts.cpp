// The minutes service's archive parts: part upload and registration, the audio declaration, the
// recovery inventory and the settlement retry (see minutes_service.hpp).
#include <httplib.h>

#include <fmt/format.h>

#include "answers.hpp"
#include "base/crypto/base64.hpp"
#include "base/crypto/sha256.hpp"
#include "testkit/minutes_service.hpp"

namespace testkit {
namespace {

using namespace minutes_answers;

// Capture group 1 is the meeting id, any run of characters without a slash. The part routes append
// a second group for the part number, and the request handler relies on that order.
constexpr std::string_view kMeetings = "/native/v1/meetings/([^/]+)";

// The data must already be JSON text, because it goes into the envelope unescaped.
Answer success(std::string data) { return {200, "{\"code\":\"SUCCESS\",\"data\":" + data + "}"}; }

Answer bad(std::string_view message) { return refusal(400, "BAD_REQUEST", message); }

// Writes {2, 5} as "[2,5]" and an empty list as "[]"; a length above 1 means a number already
// follows the bracket, so a comma is due.
std::string numbers_json(const std::vector<std::uint64_t>& numbers) {
  std::string out = "[";
  for (std::uint64_t n : numbers) {
    if (out.size() > 1) out += ',';
    out += std::to_string(n);
  }
  return out + "]";
}

}  // namespace

// Builds a pattern matching one route for any meeting, with the part number written out:
// "register" and 3 give a pattern ending in "/audio/parts/3". The number matters only for "upload"
// and "register", and a name that matches none of the tests yields the settlement retry.
std::string MinutesService::archive_route(std::string_view which, std::uint64_t n) {
  const std::string meetings = "/native/v1/meetings/[^/]+";
  if (which == "upload") return meetings + "/audio/parts/" + std::to_string(n) + "/upload";
  if (which == "register") return meetings + "/audio/parts/" + std::to_string(n);
  if (which == "stop") return meetings + "/stop";
  if (which == "recovery") return meetings + "/audio/recovery";
  return meetings + "/audio/settlement/retry";
}

// Hands out a copy taken under the lock, so the caller can read it while requests go on changing
// the archive. Nothing is created for an unknown meeting.
std::optional<MinutesService::ArchiveView> MinutesService::archive(std::string_view meeting_id) const {
  std::lock_guard lock(mutex_);
  auto found = archives_.find(std::string(meeting_id));
  if (found == archives_.end()) return std::nullopt;
  return found->second.view;
}

// A given state overrides the one worked out from the parts until this is called again with
// nullopt, which makes settle compute it afresh. The archive is created if there is none yet; its
// user_id is not set here, so the first authorized request still claims it.
void MinutesService::set_settlement_state(std::string meeting_id, std::optional<std::string> state) {
  std::lock_guard lock(mutex_);
  Archive& a = archives_[meeting_id];
  a.view.meeting_id = meeting_id;
  a.forced_state = std::move(state);
  // Settling comes first so that finish_processing is handed the archive with its new state.
  settle(a);
  if (auto found = meetings_.find(meeting_id); found != meetings_.end() && !found->second.view.deleted) {
    finish_processing(found->second, a);
  }
}

void MinutesService::set_recovery_expires_at(std::string meeting_id, std::optional<std::string> at) {
  std::lock_guard lock(mutex_);
  Archive& a = archives_[meeting_id];
  a.view.meeting_id = meeting_id;
  a.recovery_expires_at = std::move(at);
}

// Recomputes the settlement state; it takes no lock, so mutex_ must be held. A forced state wins,
// and without a declaration there is no state. Otherwise parts 1 to the final number must all be
// registered and their sizes must add up to the declared total. With final part 2 and 300 bytes
// declared, registered parts of 100 and 200 bytes give "complete"; if part 2 is uploaded but not
// registered, the state is "awaiting_parts".
void MinutesService::settle(Archive& a) {
  ArchiveView& v = a.view;
  std::optional<std::string> before = v.settlement_state;
  if (a.forced_state) {
    v.settlement_state = a.forced_state;
  } else if (!v.declaration) {
    v.settlement_state.reset();
  } else {
    std::uint64_t total = 0;
    bool whole = true;
    for (std::uint64_t n = 1; n <= v.declaration->final_part_number; ++n) {
      auto part = v.parts.find(n);
      // Only registration sets sha256, so an uploaded part without it counts as absent here.
      if (part == v.parts.end() || !part->second.sha256) {
        whole = false;
        break;
      }
      total += part->second.bytes.size();
    }
    whole = whole && total == v.declaration->total_bytes;
    v.settlement_state = whole ? "complete" : "awaiting_parts";
  }
  // The revision moves only when the state really changes, so settling again with the same outcome
  // leaves the revision a client holds valid for a retry.
  if (v.settlement_state != before) ++v.settlement_revision;
}

// Joins the parts in number order once the archive is complete, and only for the user who owns it.
// It reads the shared maps without locking, so the caller must hold mutex_.
std::optional<std::string> MinutesService::settled_archive_audio(
    const std::string& meeting, std::string_view authorization) const {
  auto found = archives_.find(meeting);
  if (found == archives_.end()) return std::nullopt;
  const Archive& a = found->second;
  const std::string user = user_of(authorization);
  if (user.empty() || a.user_id != user) return std::nullopt;
  // An archive with no state also fails the comparison. The declaration is tested separately
  // because a forced "complete" can exist without one.
  if (a.view.settlement_state != "complete" || !a.view.declaration) return std::nullopt;
  std::string bytes;
  for (std::uint64_t n = 1; n <= a.view.declaration->final_part_number; ++n) {
    auto part = a.view.parts.find(n);
    // A forced state can claim completeness while a part is absent; returning nothing avoids
    // passing off audio with a gap as whole.
    if (part == a.view.parts.end()) return std::nullopt;
    bytes += part->second.bytes;
  }
  return bytes;
}

// Runs one request under a single lock, so its checks and the changes that follow them cannot
// interleave with another request. The user is checked first, then ownership, then the route's
// body; the archive's parts, declaration and revisions change only after the body has passed.
std::pair<int, std::string> MinutesService::archive_request(std::string_view route,
                                                            const std::string& meeting,
                                                            std::uint64_t number,
                                                            std::string_view authorization,
                                                            std::string_view content_type,
                                                            const std::string& body) {
  std::lock_guard lock(mutex_);
  const std::string user = user_of(authorization);
  if (user.empty()) return refusal(401, "UNAUTHORIZED", "Unknown or revoked session");
  // The first request from a known user creates the archive and claims it, even if it is only a
  // recovery query. Other users then get the same 404 as for a meeting that does not exist.
  Archive& a = archives_[meeting];
  if (a.user_id.empty()) a.user_id = user;
  if (a.user_id != user) return refusal(404, "NOT_FOUND", "No such meeting");
  a.view.meeting_id = meeting;

  // A meeting made through the meetings API has one workflow revision: its own, which every stop
  // and settlement request of the meeting carries, whoever sends it.
  Meeting* known = live_meeting(user, meeting);
  // This must stay a reference: a stop increments it, and the increment has to land in the meeting
  // or in the archive, whichever holds the counter.
  std::uint64_t& workflow_revision = known ? known->view.revision : a.view.workflow_revision;

  if (route == "recovery") {
    if (!body.empty()) return bad("A GET carries no body");
    std::vector<std::uint64_t> missing;
    std::uint64_t last = a.view.declaration ? a.view.declaration->final_part_number : 0;
    // The inventory runs to the declared final part or the highest part held, whichever is
    // greater. With parts 1 and 3 held, a declaration of 5 parts reports [2,4,5]; without a
    // declaration only [2] can be known.
    if (!a.view.parts.empty()) last = std::max(last, a.view.parts.rbegin()->first);
    for (std::uint64_t n = 1; n <= last; ++n) {
      // Any uploaded part counts as present here, registered or not, so the list can be empty
      // while the settlement state is still "awaiting_parts".
      if (!a.view.parts.contains(n)) missing.push_back(n);
    }
    const ArchiveView& v = a.view;
    return success(fmt::format(
        "{{\"settlementState\":{},\"settlementRevision\":{},\"workflowRevision\":{},"
        "\"missingPartNumbers\":{},\"recoveryExpiresAt\":{}}}",
        // Before the declaration the service has settled nothing yet: its state says so.
        json_text(v.settlement_state.value_or("awaiting_declaration")), v.settlement_revision,
        workflow_revision, numbers_json(missing),
        a.recovery_expires_at ? json_text(*a.recovery_expires_at) : "null"));
  }

  // The match is exact, so a value with a charset parameter is refused too.
  if (content_type != "application/json") return bad("Content-Type must be application/json");
  auto parsed = base::json::parse(body);
  if (!parsed || !parsed->as_object()) return bad("Body must be a JSON object");
  const base::json::Value& json = *parsed;

  if (route == "upload") {
    const auto* audio = string_member(json, "audioBase64");
    const std::uint64_t* length = u64_member(json, "byteLength");
    // The body is rebuilt from the parsed values and compared byte for byte, which refuses a
    // different member order, extra members and added whitespace. The null tests must come first,
    // since the rebuilding dereferences both pointers. The other routes use the same method.
    if (!audio || !length ||
        body != "{\"audioBase64\":" + json_text(*audio) + ",\"byteLength\":" +
                    std::to_string(*length) + ",\"contentType\":\"audio/wav\"}") {
      return bad("Body must be audioBase64, byteLength and contentType audio/wav in order");
    }
    auto bytes = base::crypto::base64_decode(*audio);
    if (!bytes) return bad("audioBase64 is not padded standard Base64");
    // The length is that of the decoded bytes: "AAAA" decodes to 3 bytes, so byteLength must be 3.
    if (bytes->size() != *length) return bad("byteLength differs from the bytes sent");
    if (number == 0) return bad("Part numbers start at 1");
    std::string held(bytes->begin(), bytes->end());
    // An existing entry is left untouched, so sending the same bytes again succeeds, keeps any
    // registration and just raises the upload count. Different bytes are refused before anything
    // is overwritten.
    auto [part, fresh] = a.view.parts.try_emplace(number);
    if (!fresh && part->second.bytes != held) {
      return refusal(409, "AUDIO_PART_CONFLICT", "Other bytes are held for this part");
    }
    part->second.bytes = std::move(held);
    ++part->second.uploads;
    return success(fmt::format("{{\"partNumber\":{},\"uploaded\":true}}", number));
  }

  if (route == "register") {
    const auto* sha = string_member(json, "sha256");
    const std::uint64_t* length = u64_member(json, "byteLength");
    const std::uint64_t* duration = u64_member(json, "durationMs");
    const auto* instance = string_member(json, "clientInstanceId");
    const std::uint64_t* epoch = u64_member(json, "sessionEpoch");
    // The two lease members must be both present or both absent; this is what makes it safe to
    // dereference epoch below when only instance is tested.
    if (!sha || !length || !duration || (instance == nullptr) != (epoch == nullptr)) {
      return bad("Body must be sha256, byteLength, durationMs and optionally the lease");
    }
    std::string expected = "{\"sha256\":" + json_text(*sha) + ",\"byteLength\":" +
                           std::to_string(*length) + ",\"durationMs\":" + std::to_string(*duration);
    if (instance) {
      expected += ",\"clientInstanceId\":" + json_text(*instance) +
                  ",\"sessionEpoch\":" + std::to_string(*epoch);
    }
    if (body != expected + "}") return bad("Registration members out of order");
    auto part = a.view.parts.find(number);
    if (part == a.view.parts.end()) return refusal(404, "AUDIO_PART_NOT_FOUND", "Part not uploaded");
    ArchivePart& p = part->second;
    // The digest is computed over the bytes held from the upload, so a part must be uploaded
    // before it can be registered.
    if (p.bytes.size() != *length || base::crypto::sha256_hex(p.bytes) != *sha) {
      return refusal(409, "AUDIO_PART_MISMATCH", "The digest or length differs from the bytes held");
    }
    p.sha256 = *sha;
    p.duration_ms = *duration;
    // Registering again without a lease leaves the lease recorded earlier in place.
    if (instance) {
      p.client_instance_id = *instance;
      p.session_epoch = *epoch;
    }
    ++p.registrations;
    // This part may be the last one the declaration was waiting for, so the state is worked out
    // again at once.
    settle(a);
    if (known) finish_processing(*known, a);
    return success("{\"registered\":true}");
  }

  if (route == "stop") {
    const auto* command = string_member(json, "command_id");
    const std::uint64_t* revision = u64_member(json, "revision");
    const base::json::Value* stream = json.find("stream_id");
    const base::json::Value* sequence = json.find("artifact_sequence");
    const base::json::Value* audio = json.find("audio");
    // The audio member must be present, but null is a valid value and means that this stop
    // declares no audio.
    const bool declared = audio && !audio->is_null();
    const std::uint64_t* final_part = declared ? u64_member(*audio, "finalPartNumber") : nullptr;
    const std::uint64_t* total = declared ? u64_member(*audio, "totalBytes") : nullptr;
    const std::uint64_t* duration = declared ? u64_member(*audio, "estimatedDurationMs") : nullptr;
    // The text "null" also marks a declaration that lacks one of its three numbers; the check
    // below refuses it when audio was not null.
    const std::string audio_text =
        final_part && total && duration
            ? fmt::format("{{\"finalPartNumber\":{},\"totalBytes\":{},\"estimatedDurationMs\":{}}}",
                          *final_part, *total, *duration)
            : std::string("null");
    if (!command || !revision || !stream || !(stream->is_null() || stream->as_string()) || !sequence ||
        !(sequence->is_null() || sequence->as_u64()) || !audio || (declared && audio_text == "null") ||
        body != fmt::format("{{\"command_id\":{},\"revision\":{},\"stream_id\":{},"
                            "\"artifact_sequence\":{},\"audio\":{}}}",
                            json_text(*command), *revision, stream->to_string(), sequence->to_string(),
                            audio_text)) {
      return bad("Body must be the stop request's members in order");
    }
    if (!is_lower_uuid(*command)) return bad("command_id must be a lower-case UUID v4");
    // A meeting made through the meetings API is answered whole.
    std::uint64_t& current = workflow_revision;
    // The revision passed in is used only when the meeting is not known; a known meeting is
    // answered with its present summary, even for a repeated command.
    auto answer = [&](std::uint64_t at) {
      return known ? success(meeting_summary_json(*known)) : success(fmt::format("{{\"revision\":{}}}", at));
    };
    // Repeats must be recognised before the revision check. A stop sent at revision 4 raises it to
    // 5, so the same command sent again still carries 4 and would otherwise be refused as a
    // conflict; here it gets the stored 5.
    if (auto seen = a.stop_revisions.find(*command); seen != a.stop_revisions.end()) {
      return answer(seen->second);
    }
    if (*revision != current) return refusal(409, "REVISION_CONFLICT", "The workflow moved on");
    // A later stop without audio keeps the declaration made earlier.
    if (declared) {
      a.view.declaration = ArchiveDeclaration{stream->as_string() ? *stream->as_string() : "",
                                              *final_part, *total, *duration};
    }
    ++current;
    // A meeting that has its minutes keeps them when its audio is declared again.
    if (known && known->view.status != "completed") known->view.status = "processing";
    // Stored after the increment, so a repeat is answered with the revision this stop produced.
    a.stop_revisions[*command] = current;
    a.view.stop_command_ids.push_back(*command);
    settle(a);
    // With no audio declared by this stop and no part held, there is nothing to wait for, so the
    // meeting is completed right away.
    if (known && !declared && a.view.parts.empty() && known->view.status == "processing") {
      complete_meeting(*known, {}, std::nullopt);
    }
    if (known) finish_processing(*known, a);
    return answer(current);
  }

  // The settlement retry, as the meeting's workflow action sends it: snake_case, the caller's
  // command id.
  if (const auto* command = string_member(json, "command_id")) {
    const std::uint64_t* revision = u64_member(json, "revision");
    const std::uint64_t* settlement = u64_member(json, "settlement_revision");
    // In this form any non-empty command id will do, whereas the camelCase form below insists on a
    // UUID v4.
    if (!revision || !settlement || command->empty() ||
        body != fmt::format("{{\"command_id\":{},\"revision\":{},\"settlement_revision\":{}}}",
                            json_text(*command), *revision, *settlement)) {
      return bad("Body must be command_id, revision and settlement_revision in order");
    }
    // Both numbers must be current: the first moves with each accepted stop, the second with each
    // change of settlement state. An accepted retry does not raise the workflow revision itself.
    if (*revision != workflow_revision || *settlement != a.view.settlement_revision) {
      return refusal(409, "REVISION_CONFLICT", "The workflow or settlement moved on");
    }
    a.view.retry_command_ids.push_back(*command);
    settle(a);
    if (known) finish_processing(*known, a);
    return success("{\"commandId\":" + json_text(*command) + ",\"workflow\":null,\"recordingLease\":null}");
  }
  const auto* command = string_member(json, "commandId");
  const std::uint64_t* revision = u64_member(json, "revision");
  const std::uint64_t* settlement = u64_member(json, "settlementRevision");
  if (!command || !revision || !settlement ||
      body != fmt::format("{{\"commandId\":{},\"revision\":{},\"settlementRevision\":{}}}",
                          json_text(*command), *revision, *settlement)) {
    return bad("Body must be commandId, revision and settlementRevision in order");
  }
  if (!is_lower_uuid(*command)) return bad("commandId must be a lower-case UUID v4");
  if (*revision != workflow_revision || *settlement != a.view.settlement_revision) {
    return refusal(409, "REVISION_CONFLICT", "The workflow or settlement moved on");
  }
  a.view.retry_command_ids.push_back(*command);
  // A retry repeats the same computation over the parts held, so by itself it cannot complete an
  // archive that still lacks some.
  settle(a);
  if (known) finish_processing(*known, a);
  return success("{\"accepted\":true}");
}

// Binds each URL pattern to archive_request through one shared handler. The route name is captured
// by value because the handlers outlive the call that makes them, and they use this object, which
// must exist for as long as they can run.
void MinutesService::add_archive_routes() {
  auto handle = [this](std::string route) {
    return [this, route](const httplib::Request& req, httplib::Response& res) {
      std::uint64_t number = 0;
      // Only the two part routes have a second capture group; for the others the number stays 0
      // and is not used.
      if (req.matches.size() > 2) {
        const std::string digits = req.matches[2].str();
        // Nine digits always fit, so std::stoull cannot throw for being out of range. Leading
        // zeros count towards the limit: "007" is part 7, but "0000000007" is refused.
        if (digits.size() > 9) {
          res.status = 400;
          res.set_content(bad("Part number out of range").second, "application/json");
          return;
        }
        number = std::stoull(digits);
      }
      auto [status, body] = archive_request(route, req.matches[1].str(), number,
                                            req.get_header_value("Authorization"),
                                            req.get_header_value("Content-Type"), req.body);
      res.status = status;
      res.set_content(body, "application/json");
    };
  };
  const std::string meetings(kMeetings);
  server_->post(meetings + "/audio/parts/([0-9]+)/upload", handle("upload"));
  server_->post(meetings + "/audio/parts/([0-9]+)", handle("register"));
  server_->post(meetings + "/stop", handle("stop"));
  server_->get(meetings + "/audio/recovery", handle("recovery"));
  // The name "retry" is not compared anywhere in archive_request; the request gets there by
  // matching none of the other routes.
  server_->post(meetings + "/audio/settlement/retry", handle("retry"));
}

}  // namespace testkit
