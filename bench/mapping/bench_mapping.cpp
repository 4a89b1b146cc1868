// Maps the newest 500 items of a room timeline into the front end's records and writes them as
// the snapshot JSON a view receives, the way the snapshot writers do on every change. The room's
// events are of mixed kinds: chat text with mentions, edits, reactions, replies, thread roots,
// images and files, agent tool calls, process streams and cards, service notifications,
// membership and name changes, redactions. The floor is serde_json writing the same records.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "mxc/ui/timeline_state.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kEvents = 700;
constexpr std::size_t kItems = 500;
constexpr int kRuns = 25;
constexpr const char* kRoom = "!bench:example.org";

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string person(std::size_t i) {
  return "@user" + std::to_string(i % 12) + ":example.org";
}

Value message_content(std::size_t i) {
  return Value::object(
      {{"msgtype", "m.text"},
       {"body",
        "Message " + std::to_string(i) + ": hello [@Bob](@bob:example.org), a line of chat."},
       {"format", "org.matrix.custom.html"},
       {"formatted_body", "<p>Message " + std::to_string(i) + "</p>"},
       {"m.mentions", Value::object({{"user_ids", Value::array({person(i + 1)})}})}});
}

std::vector<mxc::Event> generate() {
  std::vector<mxc::Event> out;
  std::vector<std::string> messages;
  std::uint64_t ts = 1'700'000'000'000;
  for (std::size_t i = 0; i < kEvents; ++i, ts += 60'000) {
    std::string id = "$event" + std::to_string(i) + "abcdefghijklmnopqrstuvwxyz012";
    std::string type = "m.room.message";
    std::string who = person(i);
    std::optional<std::string> state_key;
    Value content;
    std::string last = messages.empty() ? std::string() : messages.back();
    switch (i % 16) {
      case 1:
        if (!last.empty()) {
          type = "m.reaction";
          content = Value::object(
              {{"m.relates_to",
                Value::object({{"rel_type", "m.annotation"}, {"event_id", last}, {"key", "👍"}})}});
          break;
        }
        [[fallthrough]];
      case 2:
        content = message_content(i);
        if (!last.empty()) {
          content.set("m.relates_to",
                      Value::object({{"m.in_reply_to", Value::object({{"event_id", last}})}}));
        }
        messages.push_back(id);
        break;
      case 3:
        if (messages.size() > 2) {
          who = "@_agent_coder:example.org";
          content = Value::object(
              {{"msgtype", "m.text"},
               {"body", "* edited"},
               {"m.new_content", Value::object({{"msgtype", "m.text"}, {"body", "edited text"}})},
               {"m.relates_to", Value::object({{"rel_type", "m.replace"},
                                               {"event_id", messages[messages.size() - 2]}})}});
          break;
        }
        [[fallthrough]];
      case 4:
        who = "@_agent_coder:example.org";
        content = Value::object(
            {{"msgtype", "m.text"},
             {"body", "Running the tests"},
             {"tamsi.initial_human_sender", person(i)},
             {"tamsi.tool_call",
              Value::object({{"name", "shell"},
                             {"status", "completed"},
                             {"tool_call_id", "call-" + std::to_string(i)},
                             {"input", Value::object({{"command", "make test"}})},
                             {"output", Value::object({{"exitCode", 0}, {"stdout", "ok"}})}})},
             {"tamsi.agent_session",
              Value::object({{"provider", "coding-agent"}, {"threadId", "t"}, {"turnId", "u"}})}});
        messages.push_back(id);
        break;
      case 5:
        who = "@_agent_coder:example.org";
        content =
            Value::object({{"msgtype", "m.text"},
                           {"body", "streaming"},
                           {"tamsi.sse", Value::object({{"kind", "agent-process"},
                                                        {"processId", "p" + std::to_string(i)},
                                                        {"bridgeId", "bridge-1"},
                                                        {"streaming", true}})},
                           {"tamsi.markdown", Value::object({{"html", false}})}});
        messages.push_back(id);
        break;
      case 6:
        content = Value::object(
            {{"msgtype", "m.image"},
             {"body", "photo.png"},
             {"url", "mxc://example.org/img" + std::to_string(i)},
             {"info", Value::object(
                          {{"mimetype", "image/png"}, {"size", 12345}, {"w", 640}, {"h", 480}})}});
        messages.push_back(id);
        break;
      case 7:
        content = Value::object(
            {{"msgtype", "m.file"},
             {"body", "report.pdf"},
             {"filename", "report.pdf"},
             {"file", Value::object({{"url", "mxc://example.org/f" + std::to_string(i)}})},
             {"info", Value::object({{"mimetype", "application/pdf"}, {"size", 99999}})}});
        messages.push_back(id);
        break;
      case 8:
        who = "@_agent_coder:example.org";
        content = Value::object(
            {{"msgtype", "m.text"},
             {"body", "Approve the deploy?"},
             {"tamsi.card",
              Value::object(
                  {{"title", "Deploy"},
                   {"blocks",
                    Value::array({Value::object({{"type", "markdown"}, {"markdown", "**prod**"}}),
                                  Value::object({{"type", "divider"}})})},
                   {"actions",
                    Value::array({Value::object(
                        {{"action_id", "ok"}, {"label", "Deploy"}, {"style", "primary"}})})}})}});
        messages.push_back(id);
        break;
      case 9:
        who = "@_service_notification:example.org";
        content = Value::object(
            {{"msgtype", "m.notice"},
             {"body", "Minutes ready"},
             {"tamsi.service_notification",
              Value::object({{"version", 1},
                             {"notificationId", "n" + std::to_string(i)},
                             {"serviceId", "meeting"},
                             {"title", "Minutes"},
                             {"fields", Value::array({Value::object(
                                            {{"label", "Room"}, {"value", "A"}})})}})}});
        messages.push_back(id);
        break;
      case 10:
        type = "m.room.member";
        state_key = person(i + 3);
        content =
            Value::object({{"membership", "join"}, {"displayname", "User " + std::to_string(i)}});
        break;
      case 11:
        if (!last.empty()) {
          content = Value::object({{"msgtype", "m.text"},
                                   {"body", "in the thread"},
                                   {"m.relates_to", Value::object({{"rel_type", "m.thread"},
                                                                   {"event_id", last},
                                                                   {"is_falling_back", true}})}});
          break;
        }
        [[fallthrough]];
      case 12:
        if (!last.empty() && i % 64 == 12) {
          type = "m.room.redaction";
          content = Value::object({{"redacts", last}});
          break;
        }
        [[fallthrough]];
      case 13:
        if (i % 48 == 13) {
          type = "m.room.name";
          state_key = "";
          content = Value::object({{"name", "Room " + std::to_string(i)}});
          break;
        }
        [[fallthrough]];
      default:
        content = message_content(i);
        messages.push_back(id);
        break;
    }
    Value event = Value::object({{"event_id", id},
                                 {"type", type},
                                 {"sender", who},
                                 {"origin_server_ts", ts},
                                 {"room_id", kRoom},
                                 {"content", std::move(content)},
                                 {"unsigned", Value::object({{"age", 1234}})}});
    if (state_key) event.set("state_key", Value(*state_key));
    if (type == "m.room.redaction") event.set("redacts", Value(last));
    out.emplace_back(std::move(event));
  }
  return out;
}

// Maps the items and writes the snapshot JSON, as a snapshot writer does.
std::string map_and_write(const std::vector<mxc::ui::TimelineItemPtr>& items,
                          const matrix_core::mapping::MappingContext& ctx, std::size_t& mapped) {
  matrix_core::TimelineSnapshotDto snapshot;
  snapshot.items.reserve(items.size());
  for (const auto& item : items) {
    if (auto dto = matrix_core::mapping::timeline_item_to_dto_with_local_content(ctx, *item)) {
      snapshot.items.push_back(std::move(*dto));
    }
  }
  mapped = snapshot.items.size();
  return base::json::to_json(snapshot);
}

std::optional<double> floor_ms(const fs::path& file) {
  const char* peer = TOVRA_MAPPING_SERDE_PEER;
  if (!fs::exists(peer)) {
    std::printf("serde_json floor: %s is not built\n", peer);
    return std::nullopt;
  }
  std::string cmd = std::string("'") + peer + "' '" + file.string() + "' " + std::to_string(kRuns);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  double ms = 0;
  std::size_t bytes = 0;
  int got = std::fscanf(p, "write-ms %lf bytes %zu", &ms, &bytes);
  int rc = pclose(p);
  if (got != 2 || rc != 0) {
    std::printf("serde_json floor: the peer failed (exit %d)\n", rc);
    return std::nullopt;
  }
  std::printf("serde_json floor: %.3f ms median of %d writes (%zu bytes)\n", ms, kRuns, bytes);
  return ms;
}

}  // namespace

int main() {
  mxc::ui::TimelineState state(mxc::ui::TimelineFocus::live(), "@user0:example.org");
  state.push_back_events(generate());
  state.take_diffs();
  const auto& all = state.items();
  std::vector<mxc::ui::TimelineItemPtr> items;
  for (auto it = all.rbegin(); it != all.rend() && items.size() < kItems; ++it) {
    if ((*it)->as_event()) items.push_back(*it);
  }
  std::reverse(items.begin(), items.end());

  auto policy = matrix_core::trust::SenderTrustPolicy::from_config("example.org",
                                                                   matrix_core::RawTamsiConfig{});
  matrix_core::mapping::MappingContext ctx{kRoom, "@user0:example.org", nullptr, nullptr, &policy};
  std::vector<double> runs;
  std::string json;
  std::size_t mapped = 0;
  for (int k = 0; k < kRuns; ++k) {
    auto t0 = Clock::now();
    json = map_and_write(items, ctx, mapped);
    runs.push_back(ms_since(t0));
  }
  std::printf("mapping: %zu items -> %zu records, %zu bytes of JSON, %.3f ms median of %d\n",
              items.size(), mapped, json.size(), median(runs), kRuns);

  std::string tmpl = (fs::temp_directory_path() / "tovra_bench_mapping.XXXXXX").string();
  std::optional<double> floor;
  if (mkdtemp(tmpl.data())) {
    fs::path file = fs::path(tmpl) / "snapshot.json";
    std::ofstream(file, std::ios::binary) << json;
    floor = floor_ms(file);
    std::error_code ec;
    fs::remove_all(tmpl, ec);
  }
  char line[160];
  if (floor) {
    std::snprintf(line, sizeof line,
                  "SUMMARY mapping: map-ms=%.3f items=%zu floor-ms=%.3f ratio=%.2f", median(runs),
                  items.size(), *floor, median(runs) / *floor);
  } else {
    std::snprintf(line, sizeof line, "SUMMARY mapping: map-ms=%.3f items=%zu floor-ms=n/a",
                  median(runs), items.size());
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line);
  return 0;
}
