// The minutes service's meetings: the list, creation, snapshots, abandon, delete, detail, share
// and live summaries (see minutes_service.hpp).
#include <httplib.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "answers.hpp"
#include "base/url/form_urlencoded.hpp"
#include "testkit/minutes_service.hpp"

namespace testkit {
namespace {

using namespace minutes_answers;

// Has to agree with the limit=20 that the list route demands.
constexpr std::size_t kPageSize = 20;

// data must already be JSON text; it is put into the envelope unquoted.
Answer success(std::string data) { return {200, "{\"code\":\"SUCCESS\",\"data\":" + data + "}"}; }

Answer bad(std::string_view message) { return refusal(400, "BAD_REQUEST", message); }


// The workflow actions: the body members of each, in order (true marks an optional one).
const std::map<std::string, std::vector<std::pair<std::string_view, bool>>>& action_bodies() {
  // Each key is both the path segment of the route and the name after "action:" that
  // meeting_request looks up. The order of the members matters, since the expected body is rebuilt
  // from it.
  static const std::map<std::string, std::vector<std::pair<std::string_view, bool>>> bodies = {
      {"audio/abandon", {{"command_id", false}, {"revision", false}, {"settlement_revision", false},
                         {"confirmation", false}}},
      {"audio/truncate", {{"command_id", false}, {"revision", false}, {"settlement_revision", false},
                          {"preview_revision", false}, {"preview_hash", false}, {"confirmation", false}}},
      {"projection/retry", {{"command_id", false}}},
      {"transcript/retry", {{"command_id", false}, {"revision", false}, {"source", false}, {"draft_id", true},
                            {"file_id", true}, {"draft_revision", true}}},
      {"realtime/retry", {{"command_id", false}, {"client_instance_id", false}, {"session_epoch", false}}},
      {"recording-lease/acquire", {{"command_id", false}, {"client_instance_id", false}, {"mode", false}}},
  };
  return bodies;
}

}  // namespace

std::string MinutesService::meeting_summary_json(const Meeting& m) const {
  const MeetingView& v = m.view;
  std::string workflow = "null", lease = "null";
  // A lease appears only while the meeting is being recorded; in any other status both lease and
  // workflow stay null, even if m still holds one.
  if (v.status == "recording" && m.lease) {
    const bool gone = now() >= m.lease->expires;
    // The expiry lives on the clock of now(), so the time left is added to the wall clock to give
    // a timestamp. It is cut to whole seconds, so 29.7 left counts as 29, and it is negative once
    // the lease is over.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(m.lease->expires - now());
    const std::string expires = json_text(now_text(left));
    lease = fmt::format("{{\"clientInstanceId\":{},\"sessionEpoch\":{},\"expiresAt\":{}}}",
                        json_text(m.lease->client_instance_id), m.lease->session_epoch, expires);
    // Takeover is offered in both cases. Resume and canAcquire come only when the lease has
    // expired.
    workflow = fmt::format(
        "{{\"status\":{},\"lifecycle\":{{\"usabilityStatus\":\"live\",\"displayStatus\":{},\"endedReason\":null,"
        "\"activity\":{{\"lastProgressAt\":null}},\"deadline\":{{\"nextEvaluationAt\":null,\"absoluteDeadlineAt\":null}}}},"
        "\"error\":null,\"availableActions\":[{}],\"recordingLease\":{{\"status\":{},\"canAcquire\":{},"
        "\"canTakeover\":true,\"expiresAt\":{}}}}}",
        json_text(v.status), json_text(v.status), gone ? "\"resume\",\"takeover\"" : "\"takeover\"",
        gone ? "\"expired\"" : "\"active\"", gone ? "true" : "false", expires);
  }
  // Doubled braces are literal ones to fmt. updatedAt repeats the creation time, and an absent
  // duration or excerpt becomes null.
  return fmt::format(
      "{{\"meetingId\":{},\"workflowId\":{},\"title\":{},\"status\":{},\"revision\":{},"
      "\"createdAt\":{},\"updatedAt\":{},\"initiatorName\":null,\"durationMs\":{},"
      "\"sourceType\":\"realtime\",\"summaryExcerpt\":{},\"recordingLease\":{},\"workflow\":{}}}",
      json_text(v.meeting_id), json_text("wf-" + v.meeting_id), json_text(v.title), json_text(v.status),
      v.revision, json_text(v.created_at), json_text(v.created_at),
      m.duration_ms ? std::to_string(*m.duration_ms) : "null", m.excerpt ? json_text(*m.excerpt) : "null", lease,
      workflow);
}

// The first lease of a meeting has epoch 1 and each later grant adds one, to the same instance as
// well. Heartbeats must name the current epoch, so a grant shuts out the holder before it. The
// caller holds mutex_ or owns m alone.
void MinutesService::grant_lease(Meeting& m, std::string client_instance_id) {
  const std::uint64_t epoch = m.lease ? m.lease->session_epoch + 1 : 1;
  m.lease = Meeting::Lease{.client_instance_id = std::move(client_instance_id),
                           .session_epoch = epoch,
                           .expires = now() + kLeaseLifetime};
}

namespace {

// One transcript line: the speaker's name and the words, from "Name: words" or a segment.
struct Line {
  std::string speaker;
  std::string text;
};

// The final segments of a snapshot's transcript document, each with its speaker's name.
std::vector<Line> snapshot_lines(const base::json::Value& transcript) {
  // Segments without text, or with nothing but white space, are skipped. A missing or malformed
  // segment list gives no lines.
  std::vector<Line> out;
  const base::json::Value* segments = transcript.find("segments");
  const base::json::Value* names = transcript.find("speaker_map");
  if (!segments || !segments->as_array()) return out;
  for (const base::json::Value& s : *segments->as_array()) {
    const auto* text = string_member(s, "text");
    if (!text || text->str().find_first_not_of(" \t\r\n") == std::string::npos) continue;
    const auto* id = string_member(s, "speaker_id");
    const auto* name = id && names ? string_member(*names, id->str()) : nullptr;
    // The name comes from speaker_map; an id without a name shows as "Speaker 2" for id 2, and a
    // segment without an id as "Speaker".
    out.push_back({name ? name->str() : id ? "Speaker " + id->str() : "Speaker", text->str()});
  }
  return out;
}

}  // namespace

void MinutesService::complete_meeting(Meeting& m, const std::vector<std::string>& given,
                                      std::optional<std::uint64_t> duration_ms) {
  // Fills in the transcript, minutes, excerpt and duration and then sets the status. The last
  // snapshot is the preferred source; the given lines count only if it yields no transcript.
  std::vector<Line> lines;
  std::string transcript;
  if (!m.view.snapshots.empty()) {
    // A snapshot's transcript is kept as its own JSON even when no usable line comes out of it. In
    // that case the minutes say that nothing was transcribed, and the given lines are still not
    // used.
    auto last = base::json::parse(m.view.snapshots.back());
    if (last && last->find("transcript")) {
      transcript = last->find("transcript")->to_string();
      lines = snapshot_lines(*last->find("transcript"));
    }
  }
  if (transcript.empty()) {
    // Lines given as "Name: words", two seconds apart.
    std::map<std::string, std::string> ids;
    std::string segments, names;
    for (const std::string& l : given) {
      // Only the first ": " splits, so "Ann: note: buy milk" is Ann saying "note: buy milk". A
      // line without one belongs to "Speaker".
      const auto colon = l.find(": ");
      Line line = colon == std::string::npos ? Line{"Speaker", l} : Line{l.substr(0, colon), l.substr(colon + 2)};
      // try_emplace leaves a known speaker's id alone, and fresh is true only on the first line of
      // a speaker. Ids therefore run "1", "2" in order of first speaking, and each name is written
      // once.
      auto [id, fresh] = ids.try_emplace(line.speaker, std::to_string(ids.size() + 1));
      if (fresh) names += (names.empty() ? "" : ",") + json_text(id->second) + ":" + json_text(line.speaker);
      const std::size_t n = lines.size();
      // n counts the lines before this one. The third line has n = 2, so its sequence is "3" and
      // it runs from 4000 to 5900 ms.
      segments += fmt::format("{}{{\"sequence\":\"{}\",\"speaker_id\":{},\"start_ms\":{},\"end_ms\":{},"
                              "\"final\":true,\"text\":{}}}",
                              n == 0 ? "" : ",", n + 1, json_text(id->second), n * 2000, n * 2000 + 1900,
                              json_text(line.text));
      // Moved only now, because the segment above still reads the text.
      lines.push_back(std::move(line));
    }
    transcript = "{\"segments\":[" + segments + "],\"speaker_map\":{" + names + "}}";
  }
  // The minutes: who spoke, the first words as the topics, and every turn under its speaker.
  std::string participants, topics, body;
  // A plain list instead of a set, so that participants stay in the order in which they first
  // spoke.
  std::vector<std::string> seen;
  for (const Line& l : lines) {
    if (std::find(seen.begin(), seen.end(), l.speaker) == seen.end()) {
      seen.push_back(l.speaker);
      participants += (participants.empty() ? "" : ",") + fmt::format("{{\"name\":{}}}", json_text(l.speaker));
    }
    body += "- **" + l.speaker + "**: " + l.text + "\n";
  }
  // At most three topics, each the first 80 bytes of a line.
  for (std::size_t i = 0; i < lines.size() && i < 3; ++i) {
    topics += (topics.empty() ? "" : ",") + json_text(lines[i].text.substr(0, 80));
  }
  const std::string markdown =
      lines.empty() ? std::string("No speech was transcribed in this meeting.") : "## Discussion\n\n" + body;
  // The transcript and the minutes are both complete JSON texts; the detail route inserts them
  // unquoted as artifact content.
  m.transcript = transcript;
  m.minutes = fmt::format(
      "{{\"schema_version\":\"3.0\",\"title\":{},\"metadata\":{{\"subject\":{},\"time_text\":{},"
      "\"participants\":[{}],\"mentioned_non_speakers\":[]}},\"core_topics\":[{}],\"content_markdown\":{},"
      "\"decisions\":[],\"action_items\":[]}}",
      json_text(m.view.title), json_text(m.view.title), json_text(m.view.created_at.substr(0, 16)),
      participants, topics, json_text(markdown));
  m.excerpt = lines.empty() ? std::optional<std::string>() : std::optional(lines.front().text.substr(0, 120));
  // Without a given duration each line counts for two seconds, so three lines make 6000 ms.
  m.duration_ms = duration_ms ? duration_ms : std::optional<std::uint64_t>(lines.size() * 2000);
  m.view.status = "completed";
}

// Completes a meeting once its archive has settled in one of the three final states. Completion
// changes the status from processing, so another call for the same meeting does nothing.
void MinutesService::finish_processing(Meeting& m, const Archive& a) {
  const auto& state = a.view.settlement_state;
  if (m.view.status != "processing" || !state ||
      (*state != "complete" && *state != "truncated" && *state != "abandoned")) {
    return;
  }
  // Without a declaration the duration stays unset and complete_meeting derives it from the lines.
  // The transcript can come only from a snapshot here, since no lines are given.
  std::optional<std::uint64_t> duration;
  if (a.view.declaration) duration = a.view.declaration->duration_ms;
  complete_meeting(m, {}, duration);
}

std::string MinutesService::time_text(std::chrono::seconds from_now) { return now_text(from_now); }

// An unknown id, another user's meeting and a deleted one all give null, so callers answer each
// with the same 404. The pointer leads into meetings_ and is for use under mutex_.
MinutesService::Meeting* MinutesService::live_meeting(const std::string& user, const std::string& id) {
  auto found = meetings_.find(id);
  if (found == meetings_.end() || found->second.user_id != user || found->second.view.deleted) {
    return nullptr;
  }
  return &found->second;
}

// Places a meeting directly in any status. transcript_lines are used only for a completed one, and
// only a recording one gets a lease, with epoch 1 since m is new.
void MinutesService::put_meeting(std::string matrix_user_id, std::string meeting_id, std::string title,
                                 std::string status, std::string created_at,
                                 std::vector<std::string> transcript_lines) {
  std::lock_guard lock(mutex_);
  Meeting m;
  m.user_id = std::move(matrix_user_id);
  m.view = MeetingView{.meeting_id = meeting_id, .title = std::move(title), .status = std::move(status),
                       .revision = 1, .created_at = std::move(created_at), .snapshots = {}, .actions = {}, .deleted = false};
  // Runs after the view is filled in, because the minutes quote its title and creation time.
  if (m.view.status == "completed") complete_meeting(m, transcript_lines, std::nullopt);
  if (m.view.status == "recording") grant_lease(m, "instance-of-" + meeting_id);
  // A meeting put again under its id replaces the earlier one in its place.
  if (!meetings_.contains(meeting_id)) meeting_order_.push_back(meeting_id);
  meetings_[meeting_id] = std::move(m);
}

// Deleted meetings are included with their flag set. The lookup relies on meeting_order_ and
// meetings_ holding the same ids, which is why both are written together wherever a meeting is
// added.
std::vector<MinutesService::MeetingView> MinutesService::meetings() const {
  std::lock_guard lock(mutex_);
  std::vector<MeetingView> out;
  for (const auto& id : meeting_order_) out.push_back(meetings_.at(id).view);
  return out;
}

// Answers the routes of add_meeting_routes under one lock, so each request sees and changes a
// consistent state. The order of the branches matters: first those without a body, then the
// actions and the truncate preview, which ask less of command_id, then create, which needs no
// existing meeting, and last those that change one. Each branch relies on the checks made above
// it.
std::pair<int, std::string> MinutesService::meeting_request(std::string_view route,
                                                            const std::string& id,
                                                            std::string_view authorization,
                                                            std::string_view content_type,
                                                            const std::string& query,
                                                            const std::string& body) {
  std::lock_guard lock(mutex_);
  const std::string user = user_of(authorization);
  if (user.empty()) return refusal(401, "UNAUTHORIZED", "Unknown or revoked session");

  if (route == "list") {
    if (!body.empty()) return bad("A GET carries no body");
    auto pairs = base::url::form_urlencoded_parse(query);
    // The limit must be the first pair and exactly 20, so an empty query is refused as well.
    if (pairs.empty() || pairs[0] != base::url::FormPair{"limit", "20"}) return bad("limit=20 comes first");
    const std::vector<std::string> order = {"cursor", "keyword", "status", "createdFrom", "createdTo"};
    std::map<std::string, std::string> filters;
    std::size_t at = 0;
    for (std::size_t i = 1; i < pairs.size(); ++i) {
      // The search starts behind the filter matched last, so one check catches unknown, repeated
      // and misplaced names. After status, at is 3 and a following keyword at index 1 is no longer
      // found.
      auto known = std::find(order.begin() + static_cast<std::ptrdiff_t>(at), order.end(), pairs[i].first);
      if (known == order.end()) return bad("Unknown or repeated filter, or filters out of order");
      at = static_cast<std::size_t>(known - order.begin()) + 1;
      filters[pairs[i].first] = pairs[i].second;
    }
    std::vector<const Meeting*> matching;
    for (const auto& mid : meeting_order_) {
      const Meeting& m = meetings_.at(mid);
      if (m.user_id != user || m.view.deleted) continue;
      // A plain substring test on the title, with upper and lower case kept apart.
      if (filters.contains("keyword") && m.view.title.find(filters["keyword"]) == std::string::npos) continue;
      if (filters.contains("status") && m.view.status != filters["status"]) continue;
      // Timestamps are compared as text, which follows time as long as both sides use the
      // fixed-width form of now_text. Both bounds are inclusive.
      if (filters.contains("createdFrom") && m.view.created_at < filters["createdFrom"]) continue;
      if (filters.contains("createdTo") && m.view.created_at > filters["createdTo"]) continue;
      matching.push_back(&m);
    }
    std::size_t start = 0;
    if (filters.contains("cursor")) {
      const std::string& c = filters["cursor"];
      // A cursor is "c-" and the index to start from. Eight characters leave at most six digits,
      // so std::stoul below can neither fail nor overflow.
      if (!c.starts_with("c-") || c.size() > 8 || c.find_first_not_of("0123456789", 2) != std::string::npos ||
          c.size() == 2) {
        return bad("Unknown cursor");
      }
      start = std::stoul(c.substr(2));
    }
    std::string list = "[";
    // With 45 matches the pages start at 0, 20 and 40, and the last has no cursor. A start beyond
    // the matches leaves end below it, so the page is empty and hasMore is false.
    const std::size_t end = std::min(matching.size(), start + kPageSize);
    for (std::size_t i = start; i < end; ++i) {
      if (list.size() > 1) list += ',';
      list += meeting_summary_json(*matching[i]);
    }
    list += "]";
    const bool more = end < matching.size();
    // total counts the matches across all pages, not the ones listed here.
    return success(fmt::format("{{\"meetings\":{},\"total\":{},\"hasMore\":{},\"nextCursor\":{}}}", list,
                               matching.size(), more ? "true" : "false",
                               more ? json_text("c-" + std::to_string(end)) : "null"));
  }

  // A fixed answer for any live meeting; both hashes are equal, in line with stale being false.
  if (route == "insight") {
    if (!body.empty()) return bad("This request carries no body");
    if (!live_meeting(user, id)) return refusal(404, "MEETING_NOT_FOUND", "No such meeting");
    return success(fmt::format("{{\"status\":\"ready\",\"markdown\":\"# Insight\",\"sourceSummaryHash\":\"h1\","
                               "\"currentSummaryHash\":\"h1\",\"stale\":false,\"generatedAt\":{}}}",
                               json_text(now_text())));
  }

  if (route == "detail" || route == "share") {
    if (!body.empty()) return bad("This request carries no body");
    Meeting* m = live_meeting(user, id);
    if (!m) return refusal(404, "MEETING_NOT_FOUND", "No such meeting");
    // Each call makes a new random link that is said to last seven days; nothing about it is
    // stored.
    if (route == "share") {
      return success(fmt::format("{{\"url\":{},\"expiresAt\":{}}}",
                                 json_text("https://minutes.example/s/" + random_text(6)),
                                 json_text(now_text(std::chrono::hours(24 * 7)))));
    }
    const MeetingView& v = m->view;
    // The live parts come from the last snapshot that arrived and stay null before the first one.
    std::string live_summary = "null", live_transcript = "null";
    if (!v.snapshots.empty()) {
      auto last = base::json::parse(v.snapshots.back());
      if (last) {
        // The members are dereferenced unchecked because the snapshot branch stores a body only
        // after finding all of them, with the sequence as a number.
        live_summary = fmt::format("{{\"content\":{},\"updatedAt\":{},\"sequence\":{}}}",
                                   last->find("live_summary")->to_string(), json_text(now_text()),
                                   *last->find("sequence")->as_u64());
        live_transcript = last->find("transcript")->to_string();
      }
    }
    // The recording the service holds: put there, or sent part by part and complete.
    std::string audio = "null";
    if (audio_.contains(v.meeting_id) || settled_archive_audio(v.meeting_id, authorization)) {
      audio = R"({"status":"complete","playable":true})";
    }
    // content is JSON text and goes in unquoted; without it the artifact is pending with null. All
    // artifacts report the meeting's one artifact_version.
    auto artifact_with = [&](const std::optional<std::string>& content) {
      return fmt::format("{{\"status\":{},\"errorCode\":null,\"retryable\":false,\"updatedAt\":{},"
                         "\"artifactVersion\":{},\"content\":{}}}",
                         content ? "\"completed\"" : "\"pending\"", json_text(v.created_at), m->artifact_version,
                         content.value_or("null"));
    };
    // Chapters and the viewpoint tree share this pending artifact, even in a completed meeting.
    const std::string artifact = artifact_with(std::nullopt);
    return success(fmt::format(
        "{{\"meeting\":{{\"meetingId\":{},\"workflowId\":{},\"title\":{},\"titleSource\":\"user\","
        "\"titleUserEdited\":false,\"status\":{},\"revision\":{},\"sourceType\":\"realtime\","
        "\"ingestMode\":null,\"sourceLanguage\":\"fspk\",\"initiatorName\":null,"
        "\"recordingStartedAt\":null,\"createdAt\":{},\"updatedAt\":{},\"durationMs\":{},"
        "\"workflow\":null}},\"context\":null,\"speakerOverrides\":null,\"audio\":{},"
        "\"liveSummary\":{},\"liveTranscript\":{},\"insight\":null,\"artifacts\":{{\"transcript\":{},"
        "\"minutes\":{},\"chapters\":{},\"viewpoint_tree\":{}}}}}",
        json_text(v.meeting_id), json_text("wf-" + v.meeting_id), json_text(v.title), json_text(v.status),
        v.revision, json_text(v.created_at), json_text(v.created_at),
        m->duration_ms ? std::to_string(*m->duration_ms) : "null", audio, live_summary, live_transcript,
        artifact_with(m->transcript), artifact_with(m->minutes), artifact, artifact));
  }

  // The branches above take no body; from here on each one needs a JSON object.
  if (content_type != "application/json") return bad("Content-Type must be application/json");
  auto parsed = base::json::parse(body);
  if (!parsed || !parsed->as_object()) return bad("Body must be a JSON object");
  const base::json::Value& json = *parsed;
  // May be null here. Branches that need the command test it themselves, or sit below the UUID
  // check.
  const auto* command = string_member(json, "command_id");

  if (route.starts_with("action:")) {
    const std::string segment(route.substr(7));
    Meeting* m = live_meeting(user, id);
    if (!m) return refusal(404, "MEETING_NOT_FOUND", "No such meeting");
    // The lookup cannot miss for a registered route, because add_meeting_routes makes the action
    // routes from this same table.
    const auto& members = action_bodies().at(segment);
    std::string expected = "{";
    std::size_t used = 0;
    // Rebuilds the body the client should have sent, in table order and with its own values. An
    // absent optional member is left out, and an absent required one refuses the request.
    for (auto [key, optional] : members) {
      const base::json::Value* v = json.find(key);
      if (!v) {
        if (!optional) return bad("A member of the action is missing");
        continue;
      }
      if (expected.size() > 1) expected += ',';
      expected += json_text(key) + ":" + v->to_string();
      ++used;
    }
    // used falls short of the object's size when the body has a member the table does not know.
    // The text comparison then settles order and spacing.
    if (!command || command->empty() || used != json.as_object()->size() || body != expected + "}") {
      return bad("Body must be the action's members in order");
    }
    const auto* confirmation = string_member(json, "confirmation");
    // Each of the two actions has its own phrase, so a confirmation meant for one does not pass
    // for the other.
    if ((segment == "audio/abandon" && *confirmation != "ABANDON_AUDIO_RECOVERY") ||
        (segment == "audio/truncate" && *confirmation != "TRUNCATE_MISSING_AUDIO")) {
      return bad("The confirmation does not match the action");
    }
    // Applies to the actions that carry a revision. An accepted action leaves the meeting's
    // revision as it was.
    if (const std::uint64_t* revision = u64_member(json, "revision"); revision && *revision != m->view.revision) {
      return refusal(409, "REVISION_CONFLICT", "The meeting has changed");
    }
    std::string lease = "null";
    if (segment == "recording-lease/acquire") {
      const auto* mode = string_member(json, "mode");
      if (!mode || (*mode != "takeover" && *mode != "resume")) return bad("The mode is takeover or resume");
      if (m->view.status != "recording" || !m->lease) {
        return refusal(409, "NOT_RECORDING", "The meeting is not being recorded");
      }
      // Both modes lead to the same grant. Even a resume raises the epoch, so the client has to
      // use the one in this answer for its heartbeats.
      grant_lease(*m, std::string(*string_member(json, "client_instance_id")));
      lease = fmt::format("{{\"clientInstanceId\":{},\"sessionEpoch\":{},\"expiresAt\":{}}}",
                          json_text(m->lease->client_instance_id), m->lease->session_epoch,
                          json_text(now_text(kLeaseLifetime)));
    }
    // Reached only when nothing was refused, so the view lists just the accepted actions, each
    // with its exact body.
    m->view.actions.emplace_back(segment, body);
    return success(fmt::format("{{\"commandId\":{},\"workflow\":null,\"recordingLease\":{}}}", json_text(*command),
                               lease));
  }
  // Only computes what a truncation would keep; neither the meeting nor its archive is changed.
  if (route == "truncate-preview") {
    Meeting* m = live_meeting(user, id);
    if (!m) return refusal(404, "MEETING_NOT_FOUND", "No such meeting");
    const std::uint64_t* revision = u64_member(json, "revision");
    const std::uint64_t* settlement = u64_member(json, "settlement_revision");
    // The settlement revision has to be present but is not compared with anything, unlike the
    // meeting's revision below.
    if (!revision || !settlement ||
        body != fmt::format("{{\"revision\":{},\"settlement_revision\":{}}}", *revision, *settlement)) {
      return bad("Body must be revision and settlement_revision in order");
    }
    if (*revision != m->view.revision) return refusal(409, "REVISION_CONFLICT", "The meeting has changed");
    // The parts held from the first on are kept; the rest would be discarded.
    const auto held = archives_.find(id);
    std::uint64_t kept = 0, bytes = 0, duration = 0;
    std::vector<std::uint64_t> discarded;
    if (held != archives_.end()) {
      for (const auto& [n, part] : held->second.view.parts) {
        // Parts are numbered from 1 and visited in ascending order. With 1, 2 and 4 held, kept
        // stops at 2 and 4 is discarded, because playback could not continue across the gap at 3.
        if (n == kept + 1 && discarded.empty()) {
          kept = n;
          bytes += part.bytes.size();
          duration += part.duration_ms;
        } else {
          discarded.push_back(n);
        }
      }
    }
    std::string numbers = "[";
    for (std::uint64_t n : discarded) numbers += (numbers.size() > 1 ? "," : "") + std::to_string(n);
    // kept appears twice because, counting from 1 without gaps, the last number kept is also the
    // number of parts. The closing bracket of numbers stands in the format text.
    return success(fmt::format(
        "{{\"preview\":{{\"previewRevision\":{},\"previewHash\":\"sha256:{}\",\"keptThroughPartNumber\":{},"
        "\"includedPartCount\":{},\"includedBytes\":{},\"estimatedPlayableDurationMs\":{},"
        "\"discardedPartNumbers\":{}],\"reason\":\"missing_parts\",\"expiresAt\":{}}},"
        "\"workflow\":null}}",
        m->view.revision, std::string(64, 'c'), kept, kept, bytes, duration, numbers,
        json_text(now_text(std::chrono::minutes(10)))));
  }
  // The branches below ask for a proper UUID, where the actions above accept any non-empty
  // command_id.
  if (!command || !is_lower_uuid(*command)) return bad("command_id must be a lower-case UUID v4");

  if (route == "create") {
    const auto* meeting = string_member(json, "meeting_id");
    const auto* session = string_member(json, "client_session_id");
    const base::json::Value* title = json.find("title");
    // The title must be present, though it may be null. Comparing with the rebuilt text also
    // refuses unknown members and another order.
    if (!meeting || !session || !title || !(title->is_null() || title->as_string()) ||
        body != fmt::format("{{\"command_id\":{},\"meeting_id\":{},\"client_session_id\":{},\"title\":{}}}",
                            json_text(*command), json_text(*meeting), json_text(*session),
                            title->to_string())) {
      return bad("Body must be command_id, meeting_id, client_session_id and title in order");
    }
    if (!is_lower_uuid(*meeting) || !is_lower_uuid(*session)) return bad("Ids must be lower-case UUIDs");
    // Looks at all meetings, so an id that belongs to another user or to a deleted meeting cannot
    // be used again.
    if (meetings_.contains(*meeting)) return refusal(409, "MEETING_EXISTS", "The meeting exists");
    Meeting m;
    m.user_id = user;
    // Only a null title gets the default one; an empty string stays as it was sent.
    m.view = MeetingView{.meeting_id = *meeting,
                         .title = title->as_string() ? *title->as_string() : "未命名听记",
                         .status = "recording",
                         .revision = 1,
                         .created_at = now_text(),
                         .snapshots = {},
                         .actions = {},
                         .deleted = false};
    // The client's session id becomes the instance that holds the first lease, so its heartbeats
    // must name that id and epoch 1.
    grant_lease(m, std::string(*session));
    meeting_order_.push_back(*meeting);
    auto& stored = meetings_[*meeting] = std::move(m);
    return success(meeting_summary_json(stored));
  }

  // Everything below works on a live meeting of this user, and v refers to the stored one, so
  // changes to it last.
  Meeting* m = live_meeting(user, id);
  if (!m) return refusal(404, "MEETING_NOT_FOUND", "No such meeting");
  MeetingView& v = m->view;

  if (route == "live-summary") {
    const std::uint64_t* round = u64_member(json, "round");
    const base::json::Value* segments = json.find("transcript_segments");
    const base::json::Value* names = json.find("speaker_names");
    const base::json::Value* conversation = json.find("conversation_id");
    // Only the start of this body is compared as text, up to the conversation_id key. The other
    // members have to be present, in whatever order they come.
    if (!round || !segments || !segments->as_array() || segments->as_array()->empty() || !names ||
        !names->as_object() || !conversation || !json.find("title") || !json.find("background") ||
        !body.starts_with("{\"command_id\":" + json_text(*command) + ",\"round\":" + std::to_string(*round) +
                          ",\"conversation_id\":")) {
      return bad("Body must be the live summary request with at least one segment");
    }
    // The highest sequence counts, not the last one: 3, 7, 5 give 7. Segments without a sequence
    // are allowed, and if none has one the answer says null.
    std::optional<std::uint64_t> last;
    for (const base::json::Value& segment : *segments->as_array()) {
      const auto* text = string_member(segment, "text");
      const base::json::Value* final_segment = segment.find("finalSegment");
      if (!text || !final_segment || !final_segment->as_bool()) return bad("Each segment has text and finalSegment");
      if (const std::uint64_t* sequence = u64_member(segment, "sequence")) last = std::max(last.value_or(0), *sequence);
    }
    // A conversation id that was sent is returned unchanged; without one as a string a new random
    // id starts the conversation.
    const std::string conversation_id =
        conversation->as_string() ? conversation->as_string()->str() : "conv-" + random_text(4);
    return success(fmt::format(
        "{{\"meetingId\":{},\"conversationId\":{},\"responseId\":{},\"round\":{},\"lastSequence\":{},"
        "\"summary\":{},\"generatedAt\":{},\"commandId\":{}}}",
        json_text(v.meeting_id), json_text(conversation_id), json_text("resp-" + random_text(4)), *round,
        last ? std::to_string(*last) : "null",
        json_text(fmt::format("{} segments summarised", segments->as_array()->size())), json_text(now_text()),
        json_text(*command)));
  }

  // Stores the body exactly as sent. The detail route and complete_meeting parse it again later
  // and rely on the members checked here.
  if (route == "snapshot") {
    const auto* stream = string_member(json, "stream_id");
    const std::uint64_t* sequence = u64_member(json, "sequence");
    const base::json::Value* transcript = json.find("transcript");
    const base::json::Value* summary = json.find("live_summary");
    if (!stream || !sequence || !transcript || !summary ||
        body != fmt::format("{{\"command_id\":{},\"stream_id\":{},\"sequence\":{},\"transcript\":{},"
                            "\"live_summary\":{}}}",
                            json_text(*command), json_text(*stream), *sequence, transcript->to_string(),
                            summary->to_string())) {
      return bad("Body must be command_id, stream_id, sequence, transcript and live_summary in order");
    }
    // Sequences are not compared with earlier ones, so a repeated snapshot is added again, and the
    // latest to arrive is the one used later.
    v.snapshots.push_back(body);
    return success(fmt::format("{{\"acceptedSequence\":{},\"confirmedSequence\":{},\"persisted\":true,"
                               "\"meeting\":{}}}",
                               *sequence, *sequence, meeting_summary_json(*m)));
  }

  // Only raises the version and reports the artifact as queued; no content is produced. The body's
  // keys come in byte order here, so artifact_version stands before command_id.
  if (route.starts_with("regenerate:")) {
    const std::string artifact(route.substr(11));
    const std::uint64_t* version = u64_member(json, "artifact_version");
    const std::uint64_t* revision = u64_member(json, "revision");
    if (!version || !revision ||
        body != fmt::format("{{\"artifact_version\":{},\"command_id\":{},\"revision\":{}}}", *version,
                            json_text(*command), *revision)) {
      return bad("Body must be artifact_version, command_id and revision in byte order");
    }
    if (*revision != v.revision) return refusal(409, "REVISION_CONFLICT", "The meeting has changed");
    // One version serves all three artifacts. After the chapters are regenerated at version 4, a
    // request for the minutes must name 5.
    if (*version != m->artifact_version) return refusal(409, "ARTIFACT_VERSION_CONFLICT", "The artifact has changed");
    ++m->artifact_version;
    return success(fmt::format(
        "{{\"commandId\":{},\"meetingId\":{},\"workflowId\":{},\"artifactType\":{},\"artifactVersion\":{},"
        "\"status\":\"queued\",\"nextAction\":\"wait\"}}",
        json_text(*command), json_text(v.meeting_id), json_text("wf-" + v.meeting_id), json_text(artifact),
        m->artifact_version));
  }

  if (route == "action-item") {
    const base::json::Value* item = json.find("action_item");
    const auto* content = item ? string_member(*item, "content") : nullptr;
    const auto* item_id = item ? string_member(*item, "id") : nullptr;
    const base::json::Value* owner = item ? item->find("owner") : nullptr;
    // The owner must be given, as a string or as null, while the content must not be empty. The
    // comparison also fixes the operation to "upsert".
    if (!content || !item_id || !owner || !(owner->is_null() || owner->as_string()) || content->empty() ||
        body != fmt::format("{{\"action_item\":{{\"content\":{},\"id\":{},\"owner\":{}}},\"command_id\":{},"
                            "\"operation\":\"upsert\"}}",
                            json_text(*content), json_text(*item_id), owner->to_string(), json_text(*command))) {
      return bad("Body must be action_item, command_id and operation \"upsert\" in byte order");
    }
    // Keyed by the item's id, so sending the same id again replaces the earlier item, and its
    // status is open each time.
    m->action_items[*item_id] = fmt::format("{{\"id\":{},\"owner\":{},\"content\":{},\"status\":\"open\"}}",
                                            json_text(*item_id), owner->to_string(), json_text(*content));
    // The version rises although the client named none, so a regenerate request that still carries
    // the old version is refused afterwards.
    ++m->artifact_version;
    std::string items = "[";
    for (const auto& [_, json_item] : m->action_items) {
      if (items.size() > 1) items += ',';
      items += json_item;
    }
    // Returns all items of the meeting, not just the changed one. The closing bracket of the list
    // stands in the format text, and the hash changes with the version: version 3 gives "hash-3".
    return success(fmt::format("{{\"meetingId\":{},\"workflowId\":{},\"artifactVersion\":{},\"contentHash\":{},"
                               "\"commandId\":{},\"actionItems\":{}]}}",
                               json_text(v.meeting_id), json_text("wf-" + v.meeting_id), m->artifact_version,
                               json_text("hash-" + std::to_string(m->artifact_version)), json_text(*command), items));
  }

  const std::uint64_t* revision = u64_member(json, "revision");
  if (route == "context" || route == "speakers") {
    // The 0 only fills the text when the revision is missing; the check on revision further down
    // refuses such a request in any case.
    std::string expected = fmt::format("{{\"command_id\":{},\"revision\":{}", json_text(*command),
                                       revision ? *revision : 0);
    if (route == "context") {
      // The context's members come in ascending byte order of their keys.
      const auto* title = string_member(json, "title");
      const auto* background = string_member(json, "background");
      // "background" sorts before "command_id", so it goes in right after the opening brace at
      // index 1, while "title" sorts after "revision" and is appended.
      if (background) expected.insert(1, "\"background\":" + json_text(*background) + ",");
      if (title) expected += ",\"title\":" + json_text(*title);
      // A background alone is enough, but a title that is sent must not be empty.
      if ((!title && !background) || (title && title->empty())) return bad("A title or a background is required");
      if (title) v.title = *title;
    } else {
      const base::json::Value* segments = json.find("segment_speaker_names");
      const base::json::Value* speakers = json.find("speaker_annotations");
      if (!segments || !speakers || !segments->as_object() || !speakers->as_object()) {
        return bad("segment_speaker_names and speaker_annotations are objects");
      }
      expected += ",\"segment_speaker_names\":" + segments->to_string() + ",\"speaker_annotations\":" +
                  speakers->to_string();
    }
    if (!revision || body != expected + "}") return bad("Body members missing or out of order");
    if (*revision != v.revision) return refusal(409, "REVISION_CONFLICT", "The meeting has changed");
    // The rise makes every other client's copy outdated: its next change still carries the old
    // revision and gets the conflict. The answer holds the new one.
    ++v.revision;
    return success("{\"meeting\":" + meeting_summary_json(*m) + "}");
  }

  // Left are abandon and delete, which share this body and the revision check.
  if (!revision || body != fmt::format("{{\"command_id\":{},\"revision\":{}}}", json_text(*command), *revision)) {
    return bad("Body must be command_id and revision in order");
  }
  if (*revision != v.revision) return refusal(409, "REVISION_CONFLICT", "The meeting has changed");
  ++v.revision;
  // Whatever route has no branch of its own falls through to the deletion below, so a newly
  // registered name needs its branch before this point.
  if (route == "abandon") {
    v.status = "abandoned";
  } else {
    // Only the flag is set. The entry stays in meetings_, where meetings() still shows it and
    // create still finds its id taken.
    v.deleted = true;
  }
  return success("{\"meetingId\":" + json_text(v.meeting_id) + "}");
}

// Ties each path to the route name meeting_request branches on, so the two must be changed
// together.
void MinutesService::add_meeting_routes() {
  auto handle = [this](std::string route) {
    // The name is copied into the handler, which the server keeps after handle has returned.
    return [this, route](const httplib::Request& req, httplib::Response& res) {
      std::string query;
      // The query is taken raw from the target because the list route checks the order of its
      // pairs, which httplib's parsed parameters, sorted by key, would lose.
      if (auto q = req.target.find('?'); q != std::string::npos) query = req.target.substr(q + 1);
      // The list and create paths have no capture, so their id is empty; both are answered before
      // an id is looked up.
      auto [status, body] =
          meeting_request(route, req.matches.size() > 1 ? req.matches[1].str() : std::string(),
                          req.get_header_value("Authorization"), req.get_header_value("Content-Type"),
                          query, req.body);
      res.status = status;
      res.set_content(body, "application/json");
    };
  };
  const std::string meeting = "/native/v1/meetings/([A-Za-z0-9:_-]{1,256})";
  server_->get("/native/v1/meetings", handle("list"));
  server_->post("/native/v1/meetings", handle("create"));
  server_->put(meeting + "/snapshot", handle("snapshot"));
  server_->post(meeting + "/abandon", handle("abandon"));
  server_->del(meeting, handle("delete"));
  server_->get(meeting + "/detail", handle("detail"));
  server_->post(meeting + "/share", handle("share"));
  server_->post(meeting + "/live-summary/commands", handle("live-summary"));
  server_->post(meeting + "/insight", handle("insight"));
  server_->put(meeting + "/context", handle("context"));
  server_->put(meeting + "/speaker-overrides", handle("speakers"));
  server_->post(meeting + "/artifacts/minutes/action-items", handle("action-item"));
  // The artifact's name appears in the path and, behind "regenerate:", in the route name, from
  // which the answer takes its artifactType.
  for (const char* artifact : {"minutes", "chapters", "viewpoint_tree"}) {
    server_->post(meeting + "/artifacts/" + artifact + "/regenerate", handle(std::string("regenerate:") + artifact));
  }
  server_->post(meeting + "/audio/truncate/preview", handle("truncate-preview"));
  // The key "audio/abandon" becomes both the end of the path and the route "action:audio/abandon".
  // A new action therefore needs just its entry in action_bodies to be reachable.
  for (const auto& [segment, _] : action_bodies()) server_->post(meeting + "/" + segment, handle("action:" + segment));
}

}  // namespace testkit

namespace testkit::minutes_answers {

// A meeting made today is listed under "the last 14 days", as it is by the real service.
std::string now_text(std::chrono::seconds ahead) {
  // Works in milliseconds so that the fraction can be printed apart from the seconds: 1500 ms are
  // second 1 and .500. A negative ahead gives a time in the past, as for an expired lease.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      (std::chrono::system_clock::now() + ahead).time_since_epoch())
                      .count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  // The reentrant form fills a local struct, so concurrent request threads do not share a result.
  gmtime_r(&seconds, &utc);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. Every field is zero-padded,
  // which lets the list filters compare these texts as times.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec, ms % 1000);
}

}  // namespace testkit::minutes_answers
