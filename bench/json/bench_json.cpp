// Writes and reads 10,000 timeline messages and 10,000 room list items through our codec, parses
// and writes the same texts (and the bench_sync response) as generic values, then runs the
// serde_json peer on the same bytes and prints both throughputs and their ratios. The generic
// value's parse of the sync response is also held against a warm simdjson DOM parse of the same
// bytes, in this process, round by round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "simdjson_floor.hpp"
#include "support/smoke.hpp"
#include "sync_response.hpp"

namespace {

using namespace matrix_core;

const int kRecords = bench::sized(10000, 300);
// Also passed to the peer on its command line, so both sides take their medians over the same
// number of runs. It must be at least 1, since median needs a value.
const int kPeerIterations = bench::sized(10, 1);

// Deterministic generator: the same records on every run.
struct Rng {
  // The whole state of the generator, a SplitMix64. Each draw advances it, so adding, dropping or
  // reordering a draw in any maker below changes every record made after it.
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must not be zero. The modulo's bias is negligible for the small ranges used here.
  std::size_t below(std::size_t n) { return next() % n; }
  // chance(30) is true for the draws 0 to 29 out of 0 to 99. It uses up one draw whatever the
  // outcome.
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
};

// Besides plain ASCII, the words hold what a JSON codec treats separately: multi-byte UTF-8, and a
// quote, a newline and a tab that have to be escaped.
constexpr const char* kWords[] = {"the",         "build",
                                  "review",      "deploy",
                                  "meeting",     "notes",
                                  "agent",       "thread",
                                  "release",     "schedule",
                                  "tomorrow",    "please",
                                  "check",       "logs",
                                  "server",      "fixed",
                                  "crash",       "on",
                                  "startup",     "with",
                                  "new",         "config",
                                  "and",         "tests",
                                  "passed",      "für",
                                  "café",        "研发",
                                  "进度",        "ready",
                                  "merge",       "branch",
                                  "\"quoted\"",  "path/to/file.rs",
                                  "line\nbreak", "tab\there",
                                  "emoji 🎉",     "ok"};

// Joins words with single spaces, so there is none at either end; zero words give an empty string.
std::string sentence(Rng& r, std::size_t words) {
  std::string s;
  for (std::size_t k = 0; k < words; ++k) {
    if (k) s += ' ';
    s += kWords[r.below(std::size(kWords))];
  }
  return s;
}

std::string user(Rng& r) {
  return "@user" + std::to_string(r.below(500)) + ":tovra.example.org";
}
// A `$` and 43 characters from the 62 of the alphabet, 44 in all. Callers that need a media id
// take substr(1, 24) of it, which skips the `$`.
std::string event_id(Rng& r) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s = "$";
  for (int k = 0; k < 43; ++k) s += kAlphabet[r.below(62)];
  return s;
}

// Draws 3 and 4 both fall to the default, so text makes up about two fifths of the previews and
// each other kind about one fifth.
RoomLatestPreview make_preview(Rng& r) {
  switch (r.below(5)) {
    case 0:
      return preview::Media{"m.image",
                            r.chance(50) ? std::optional<std::string>("photo.jpg") : std::nullopt};
    case 1:
      return preview::Encrypted{};
    case 2:
      return preview::MeetingMinutesReady{sentence(r, 6)};
    default:
      return preview::Text{sentence(r, 8)};
  }
}

// `room` and `root` come from the message that carries the thread, so the ids agree. The root's
// body and time are set before the preview and the latest time that are derived from them.
RoomThreadSummary make_thread(Rng& r, const std::string& room, const std::string& root) {
  RoomThreadSummary t;
  t.room_id = room;
  t.thread_root_event_id = root;
  t.topic = sentence(r, 4);
  t.root_body = sentence(r, 10);
  t.root_preview = preview::Text{*t.root_body};
  t.root_sender = user(r);
  t.root_sender_display_name = "Root Sender";
  t.root_ts = 1700000000000 + static_cast<std::int64_t>(r.below(1u << 30));
  t.first_reply_sender = user(r);
  t.latest_event_id = event_id(r);
  t.latest_body = sentence(r, 7);
  t.latest_sender = user(r);
  t.latest_ts = *t.root_ts + 1000;
  t.reply_count = static_cast<std::uint32_t>(r.below(40));
  t.unread_count = r.below(5);
  t.unread_mention_count = r.below(2);
  t.current_user_participated = r.chance(50);
  t.agent_turn_status = AgentTurnStatus::Completed;
  return t;
}

// Builds the k-th message. Time depends on k alone, 61,000 more for each, so message 3 gets
// 1700000183000 and the list is in time order; the rest comes from the generator.
TimelineMessage make_message(Rng& r, int k) {
  TimelineMessage m;
  m.event_id = event_id(r);
  m.item_id = "event:" + m.event_id;
  m.render_key = m.item_id;
  m.room_id = "!room" + std::to_string(r.below(50)) + ":tovra.example.org";
  m.sender = user(r);
  m.sender_display_name = "User " + std::to_string(r.below(500));
  if (r.chance(70)) m.sender_avatar_url = "mxc://tovra.example.org/" + event_id(r).substr(1, 24);
  m.origin_server_ts = 1700000000000 + k * 61000LL;
  m.display_order_ts = m.origin_server_ts;
  m.event_type = "m.room.message";
  m.msgtype = "m.text";
  m.body = sentence(r, 8 + r.below(30));
  if (r.chance(30)) m.formatted_body = "<p>" + m.body + "</p>";
  m.markdown = r.chance(40);
  if (r.chance(20)) m.markdown_html = true;
  m.edited = r.chance(10);
  // Braced initialisation evaluates its parts from left to right, so the user is drawn before the
  // chance. Function arguments would leave that order to the compiler, and with it the generated
  // data.
  if (r.chance(30)) m.mentions = MessageMentionsDto{{user(r)}, r.chance(10)};
  // One draw from 0 to 9 picks the content: 0 to 5 text, 6 and 7 an image, 8 a file, 9
  // unsupported. The image and file branches also replace the msgtype set above, so that it
  // matches the content.
  std::size_t kind = r.below(10);
  if (kind < 6) {
    m.content = content::Text{};
  } else if (kind < 8) {
    TimelineMedia media;
    media.source = "mxc://tovra.example.org/" + event_id(r).substr(1, 24);
    media.filename = "IMG_" + std::to_string(r.below(9999)) + ".jpg";
    media.mimetype = "image/jpeg";
    media.size = r.below(5000000);
    media.width = 1920;
    media.height = 1080;
    media.thumbnail_source = media.source;
    media.thumbnail_mimetype = "image/jpeg";
    media.thumbnail_width = 320;
    media.thumbnail_height = 180;
    m.msgtype = "m.image";
    m.content = content::Image{media, 1920, 1080, "LEHV6nWB2yk8pyo0adR*.7kCMdnj"};
  } else if (kind < 9) {
    TimelineMedia media;
    media.source = "mxc://tovra.example.org/" + event_id(r).substr(1, 24);
    media.filename = "report-" + std::to_string(r.below(99)) + ".pdf";
    media.mimetype = "application/pdf";
    media.size = r.below(20000000);
    m.msgtype = "m.file";
    m.content = content::File{media};
  } else {
    m.content = content::Unsupported{"This message type is not supported"};
  }
  if (r.chance(30)) {
    // Drawn in field order, as the inputs were before.
    m.reply_summary = TimelineReplySummary{event_id(r)};
    m.reply_summary->sender = user(r);
    m.reply_summary->sender_display_name = "Replied User";
    m.reply_summary->body = sentence(r, 6);
    m.reply_summary->preview = make_preview(r);
  }
  if (r.chance(10)) m.thread_summary = make_thread(r, m.room_id, m.event_id);
  // Counts down from the number drawn: 3 gives a thumbs-up with three senders, an "ok" with two
  // and a thumbs-up with one. The stated count equals the number of sender ids pushed, though ids
  // may repeat.
  for (std::size_t n = r.below(4); n > 0; --n) {
    TimelineReaction reaction{n % 2 ? "👍" : "ok", static_cast<std::uint32_t>(n), {}, r.chance(30)};
    for (std::size_t s = 0; s < n; ++s) reaction.sender_ids.push_back(user(r));
    m.reactions.push_back(std::move(reaction));
  }
  m.agent_acknowledged = r.chance(5);
  m.send_state = r.chance(95) ? MessageSendState::Sent : MessageSendState::Failed;
  m.is_own = r.chance(20);
  return m;
}

// Builds the k-th room. The id comes from k, so it is unique within the list, while messages name
// one of 50 room numbers.
RoomSummary make_room(Rng& r, int k) {
  RoomSummary s;
  s.room_id = "!room" + std::to_string(k) + ":tovra.example.org";
  s.name = sentence(r, 3);
  if (r.chance(60)) s.avatar_url = "mxc://tovra.example.org/" + event_id(r).substr(1, 24);
  for (std::size_t n = r.below(4); n > 0; --n) {
    s.avatar_members.push_back({user(r), "Member " + std::to_string(n), std::nullopt});
  }
  if (r.chance(40)) s.topic = sentence(r, 12);
  if (r.chance(30)) {
    // The draws inside the braces run in the order written, which keeps the record the same under
    // every compiler.
    RoomWorkspace w{"ws_" + std::to_string(r.below(100)),
                    sentence(r, 2),
                    sentence(r, 8),
                    "/home/dev/src/project",
                    "wexel",
                    "tun_" + std::to_string(k),
                    "wexel",
                    "src_" + std::to_string(k)};
    // The same workspace goes into both the single field and the list, so a room that has one
    // writes it twice.
    s.workspace = w;
    s.workspaces.push_back(w);
  }
  if (r.chance(5))
    s.invitation = RoomInvitationDetails{user(r), "Inviter", std::nullopt, std::nullopt};
  // Derived from the draw above, so an invitation and the membership "invite" appear together or
  // not at all.
  s.membership = s.invitation ? "invite" : "join";
  s.latest_event_id = event_id(r);
  s.latest_body = sentence(r, 10);
  s.latest_preview = make_preview(r);
  s.latest_sender = user(r);
  s.latest_sender_display_name = "Latest Sender";
  s.latest_is_own = r.chance(30);
  s.latest_ts = 1700000000000 + k * 1000LL;
  s.active_member_count = 2 + r.below(200);
  s.unread_count = r.below(30);
  s.unread_mention_count = r.below(3);
  // The kind is set only when there are mentions to describe.
  if (s.unread_mention_count) s.unread_mention_kind = UnreadMentionKind::Personal;
  s.has_unread_thread = r.chance(20);
  if (r.chance(10)) s.unread_agent_turn_status = AgentTurnStatus::WaitingForUser;
  s.is_direct = r.chance(30);
  if (s.is_direct) s.direct_user_id = user(r);
  s.is_encrypted = r.chance(50);
  return s;
}

// The records and their JSON texts, held together so that the benchmarks and compare work on the
// same input.
struct Data {
  std::vector<TimelineMessage> messages;
  std::vector<RoomSummary> rooms;
  std::string messages_json;
  std::string rooms_json;
  // The initial sync response of bench_sync: what the sync model parses into values.
  std::string sync_json;
};

// Built once, on the first call, and shared by const reference afterwards. The benchmarks call it
// while passing arguments, before their timed loop begins, so generation does not enter a
// measurement. Messages and rooms draw from one generator in turn: another number of messages
// gives other rooms as well.
const Data& data() {
  static const Data d = [] {
    Data d;
    Rng r{42};
    for (int k = 0; k < kRecords; ++k) d.messages.push_back(make_message(r, k));
    for (int k = 0; k < kRecords; ++k) d.rooms.push_back(make_room(r, k));
    d.messages_json = base::json::to_json(d.messages);
    d.rooms_json = base::json::to_json(d.rooms);
    d.sync_json = bench_sync::generate_initial_sync().json;
    return d;
  }();
  return d;
}

// Times writing into one string that is reused, so after the first pass the cost of growing it has
// mostly gone. Each pass writes the same records, which lets the final size stand for all
// iterations in the byte count.
template <class T>
void write_bench(benchmark::State& state, const std::vector<T>& records) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    base::json::write(records, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

// T has to be named by the caller, since the text does not reveal it. The records are destroyed at
// the end of each pass, so freeing them counts towards the time.
template <class T>
void read_bench(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto got = base::json::read<std::vector<T>>(text);
    if (!got) state.SkipWithError(got.error().message.c_str());
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WriteMessages(benchmark::State& s) {
  write_bench(s, data().messages);
}
void BM_ReadMessages(benchmark::State& s) {
  read_bench<TimelineMessage>(s, data().messages_json);
}
void BM_WriteRooms(benchmark::State& s) {
  write_bench(s, data().rooms);
}
void BM_ReadRooms(benchmark::State& s) {
  read_bench<RoomSummary>(s, data().rooms_json);
}
BENCHMARK(BM_WriteMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRooms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRooms)->Unit(benchmark::kMillisecond);

// As in read_bench, each tree is freed inside the loop, and the figure covers parsing and freeing
// together.
void parse_value_bench(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto got = base::json::parse(text);
    if (!got) state.SkipWithError(got.error().message.c_str());
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The text is parsed once before the loop, so only the writing is timed. The result is used
// without a check, so the text must be valid JSON.
void write_value_bench(benchmark::State& state, const std::string& text) {
  auto value = *base::json::parse(text);
  std::string out;
  for (auto _ : state) {
    out.clear();
    base::json::write_value(out, value);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

void BM_ParseValueMessages(benchmark::State& s) {
  parse_value_bench(s, data().messages_json);
}
void BM_ParseValueRooms(benchmark::State& s) {
  parse_value_bench(s, data().rooms_json);
}
void BM_ParseValueSync(benchmark::State& s) {
  parse_value_bench(s, data().sync_json);
}
void BM_WriteValueMessages(benchmark::State& s) {
  write_value_bench(s, data().messages_json);
}
void BM_WriteValueSync(benchmark::State& s) {
  write_value_bench(s, data().sync_json);
}
BENCHMARK(BM_ParseValueMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseValueRooms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseValueSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteValueMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteValueSync)->Unit(benchmark::kMillisecond);

// Takes a copy, so the caller's order survives the sort; compare needs that, because it later
// reads the same vectors by round number. For an even count it returns the upper of the two middle
// values: of 10 times, the sixth smallest. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Our throughput in MB/s: the median over the peer's number of iterations, timed each on its
// own, the same way the peer times its own (what is read replaces what was read before; the
// output buffer is reserved once).
template <class Read, class Write>
std::pair<double, double> timed(const std::string& text, Read read, Write write) {
  using Clock = std::chrono::steady_clock;
  // An untimed first read. It warms the caches and gives the first timed read something to
  // replace, so each timed read includes freeing an earlier result.
  auto held = read(text);
  std::vector<double> read_s, write_s;
  for (int k = 0; k < kPeerIterations; ++k) {
    auto t0 = Clock::now();
    held = read(text);
    read_s.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::string out;
  // Reserved at the size of the input, so a text written back at the same length needs no
  // reallocation while the clock runs.
  out.reserve(text.size());
  for (int k = 0; k < kPeerIterations; ++k) {
    out.clear();
    auto t0 = Clock::now();
    write(held, out);
    write_s.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  // Bytes over seconds over 1e6: 20,000,000 bytes in a median of 0.05 s are 400 MB/s. Reading is
  // measured by the input's size, writing by the output's.
  return {text.size() / median(read_s) / 1e6, out.size() / median(write_s) / 1e6};
}

// Records read straight from the text and written back.
template <class T>
std::pair<double, double> ours(const std::string& text) {
  return timed(
      text, [](const std::string& t) { return *base::json::read<std::vector<T>>(t); },
      [](const std::vector<T>& records, std::string& out) { base::json::write(records, out); });
}

// The same text parsed into a generic value and written back.
std::pair<double, double> ours_value(const std::string& text) {
  return timed(
      text, [](const std::string& t) { return *base::json::parse(t); },
      [](const base::json::Value& v, std::string& out) { base::json::write_value(out, v); });
}

// The generic value's parse alone, in MB/s: each tree is freed outside the timed part, so the
// figure tells how much of the parse above goes to freeing the tree it replaces.
double value_parse_only(const std::string& text) {
  using Clock = std::chrono::steady_clock;
  auto held = *base::json::parse(text);
  std::vector<double> read_s;
  for (int k = 0; k < kPeerIterations; ++k) {
    auto t0 = Clock::now();
    auto next = base::json::parse(text);
    // The clock is read before `held` gives up its old tree in the next statement, which keeps the
    // freeing out of the figure.
    read_s.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    held = std::move(*next);
  }
  return text.size() / median(read_s) / 1e6;
}

// Binary mode keeps the bytes as they are on disk, as the comparisons need. A file that can't be
// opened gives an empty string, which then shows up as a difference.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the peer on the same files; its lines are "read|write <set> <MB/s>".
std::map<std::string, double> peer(const std::filesystem::path& dir) {
  // Keyed by operation and set, such as "read messages", the same names that compare gives our own
  // figures. It stays empty when the peer can't be started or prints nothing that fits.
  std::map<std::string, double> figures;
  std::string cmd =
      std::string(TOVRA_SERDE_PEER) + " '" + dir.string() + "' " + std::to_string(kPeerIterations);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return figures;
  char op[16], set[32];
  double mbs;
  // The widths leave one byte in each buffer for the terminator. Reading ends at the first input
  // that does not give all three fields, so later figures would be lost with it.
  while (std::fscanf(p, "%15s %31s %lf", op, set, &mbs) == 3) {
    figures[std::string(op) + " " + set] = mbs;
  }
  pclose(p);
  return figures;
}

// Our side over the total of the given sets: all their bytes over all the time they took, so
// that each set weighs by its size, not by how fast one side reads it.
double combined(const std::map<std::string, double>& mbs,
                const std::map<std::string, double>& bytes, const std::string& op,
                std::initializer_list<const char*> sets) {
  // Example: 10 MB at 100 MB/s take 0.1 s and 30 MB at 600 MB/s take 0.05 s, so the total is 40 MB
  // in 0.15 s, about 267 MB/s, where a plain average of the speeds would say 350.
  double total_bytes = 0, total_s = 0;
  for (const char* set : sets) {
    auto it = mbs.find(op + " " + set);
    // One missing or zero figure makes the whole result 0, which the caller reads as "no figure";
    // a total over fewer sets would not be comparable.
    if (it == mbs.end() || it->second <= 0) return 0;
    double b = bytes.at(set);
    total_bytes += b;
    total_s += b / (it->second * 1e6);
  }
  return total_s > 0 ? total_bytes / total_s / 1e6 : 0;
}

// Writes the texts to disk for the peer, runs both sides in rounds, then prints a table, the
// checks of the peer's output and a summary line. The files must be written before the first call
// of peer, which is given only their directory.
void compare() {
  const Data& d = data();
  auto dir = std::filesystem::temp_directory_path() / "tovra_bench_json";
  std::filesystem::create_directories(dir);
  // Each stream is a temporary that closes at the end of its statement, so the bytes have reached
  // the file before the peer opens it.
  std::ofstream(dir / "messages.json", std::ios::binary) << d.messages_json;
  std::ofstream(dir / "rooms.json", std::ios::binary) << d.rooms_json;
  std::ofstream(dir / "sync.json", std::ios::binary) << d.sync_json;
  std::printf("records: %d messages (%zu bytes), %d rooms (%zu bytes); sync response %zu bytes\n",
              kRecords, d.messages_json.size(), kRecords, d.rooms_json.size(), d.sync_json.size());
  const std::map<std::string, double> bytes = {
      {"messages", static_cast<double>(d.messages_json.size())},
      {"rooms", static_cast<double>(d.rooms_json.size())},
      {"sync", static_cast<double>(d.sync_json.size())}};

  // Rounds that alternate between the two sides, so that both see the same load on the
  // machine; each figure is the median over the rounds, and each ratio the median of the
  // rounds' own ratios, so that a side is only ever compared with the run next to it.
  const int kRounds = bench::sized(5, 1);
  // One entry per round under each name, in round order, so that the same index in both maps means
  // neighbouring runs.
  std::map<std::string, std::vector<double>> mine_rounds, peer_rounds;
  std::vector<double> simdjson_mbs, per_simdjson;
  for (int round = 0; round < kRounds; ++round) {
    auto [rm, wm] = ours<TimelineMessage>(d.messages_json);
    auto [rr, wr] = ours<RoomSummary>(d.rooms_json);
    mine_rounds["read messages"].push_back(rm);
    mine_rounds["write messages"].push_back(wm);
    mine_rounds["read rooms"].push_back(rr);
    mine_rounds["write rooms"].push_back(wr);
    for (const auto& [set, text] :
         {std::pair{"messages", &d.messages_json}, std::pair{"rooms", &d.rooms_json},
          std::pair{"sync", &d.sync_json}}) {
      auto [vr, vw] = ours_value(*text);
      mine_rounds[std::string("vread ") + set].push_back(vr);
      mine_rounds[std::string("vwrite ") + set].push_back(vw);
    }
    mine_rounds["vparse sync"].push_back(value_parse_only(d.sync_json));
    // Skipped when there is no time or it is zero, which also avoids a division by zero. Bytes
    // over milliseconds times 1e3 is MB/s: 5,000,000 bytes in 2.5 ms are 2000 MB/s.
    if (auto ms = bench_sync::simdjson_parse_ms(d.sync_json, kPeerIterations); ms && *ms > 0) {
      simdjson_mbs.push_back(static_cast<double>(d.sync_json.size()) / (*ms * 1e3));
      // Both back() calls mean this round's values, so the "vread sync" figure has to be pushed
      // before this point.
      per_simdjson.push_back(mine_rounds["vread sync"].back() / simdjson_mbs.back());
    }
    // A name the peer leaves out in some round ends up with fewer than kRounds entries, which the
    // ratios below test for.
    for (const auto& [name, mbs] : peer(dir)) peer_rounds[name].push_back(mbs);
  }
  std::map<std::string, double> mine, theirs;
  for (const auto& [name, v] : mine_rounds) mine[name] = median(v);
  for (const auto& [name, v] : peer_rounds) theirs[name] = median(v);
  std::printf("%-16s %12s %12s\n", "MB/s", "ours", "serde_json");
  for (const char* name :
       {"read messages", "write messages", "read rooms", "write rooms", "vread messages",
        "vwrite messages", "vread rooms", "vwrite rooms", "vread sync", "vwrite sync"}) {
    // A figure the peer never gave is printed as 0.0.
    double t = theirs.count(name) ? theirs[name] : 0;
    std::printf("%-16s %12.1f %12.1f\n", name, mine[name], t);
  }
  // Checks that both sides did equal work: the peer's typed output should have the very bytes our
  // codec wrote. A difference is only printed; it does not stop the run.
  for (const char* f : {"messages.json", "rooms.json"}) {
    auto theirs_text = slurp(dir / (std::string(f) + ".serde"));
    std::printf("%s written by serde_json %s ours\n", f,
                theirs_text == slurp(dir / f) ? "is byte-identical to" : "DIFFERS from");
  }
  // The same check for generic values. Our side is parsed from the file and written again here,
  // since a value's text need not match the one written from the records.
  for (const char* f : {"messages.json", "rooms.json", "sync.json"}) {
    auto value = base::json::parse(slurp(dir / f));
    auto theirs_text = slurp(dir / (std::string(f) + ".value.serde"));
    std::printf(
        "%s as a value written by serde_json %s ours\n", f,
        value && theirs_text == value->to_string() ? "is byte-identical to" : "DIFFERS from");
  }
  // Each ratio: total bytes over total time on both sets, ours against serde_json's, in each
  // round; the median over the rounds.
  auto ratio = [&](const std::string& op) {
    std::vector<double> rounds;
    for (int round = 0; round < kRounds; ++round) {
      std::map<std::string, double> m, t;
      for (const auto& [name, v] : mine_rounds) m[name] = v[round];
      for (const auto& [name, v] : peer_rounds) {
        // With a round missing, an index would no longer point to the matching run, so the whole
        // name is left out. combined then finds no figure and the ratio comes out as 0.
        if (static_cast<int>(v.size()) == kRounds) t[name] = v[round];
      }
      double theirs_mbs = combined(t, bytes, op, {"messages", "rooms"});
      if (theirs_mbs <= 0) return 0.0;
      // Above 1 means ours is faster: 600 MB/s against 400 gives 1.50. The sync response takes no
      // part in these ratios.
      rounds.push_back(combined(m, bytes, op, {"messages", "rooms"}) / theirs_mbs);
    }
    return median(rounds);
  };
  // Stays "n/a" unless simdjson gave a time in every round, so the summary line keeps its field
  // either way.
  std::string value_per_simdjson = "n/a";
  if (static_cast<int>(per_simdjson.size()) == kRounds) {
    std::printf("vread sync: %.1f MB/s ours, %.1f MB/s simdjson DOM (warm, same process)\n",
                mine["vread sync"], median(simdjson_mbs));
    std::printf("vread sync without freeing the tree it replaces: %.1f MB/s\n",
                mine["vparse sync"]);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", median(per_simdjson));
    value_per_simdjson = buf;
  } else {
    std::printf("simdjson floor: %s\n", bench_sync::kHaveSimdjson
                                            ? "the parse failed"
                                            : "not built (libsimdjson-dev missing)");
  }
  // Standard output may be buffered while standard error usually is not; flushing first keeps the
  // summary after the table when both go to the same place.
  std::fflush(stdout);
  std::fprintf(stderr,
               "SUMMARY json: read-ratio=%.2f write-ratio=%.2f value-read-ratio=%.2f "
               "value-write-ratio=%.2f value-sync-mbps=%.1f value-per-simdjson=%s\n",
               ratio("read"), ratio("write"), ratio("vread"), ratio("vwrite"), mine["vread sync"],
               value_per_simdjson.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bench::BenchmarkArgs args(argc, argv);
  // Takes the library's own flags out of the arguments. What is left over is reported as
  // unrecognised, and the program exits with 1 before it generates any data.
  benchmark::Initialize(args.argc(), args.argv());
  if (benchmark::ReportUnrecognizedArguments(*args.argc(), args.argv())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  // Ends the library's part before the comparison, which does its own timing and is not affected
  // by a benchmark filter. Only the presence of the variable below counts, so even an empty value
  // turns the comparison off.
  benchmark::Shutdown();
  // Profiling runs of one benchmark leave the comparison out.
  if (!std::getenv("TOVRA_BENCH_NO_PEER")) compare();
  return 0;
}
