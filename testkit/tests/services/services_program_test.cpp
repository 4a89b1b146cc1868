// The stand-alone testkit-services program: started as `make services` starts it, every service
// it prints answers, the published configuration points the app at each of them, the settings
// file names the homeserver, the agent and the bot answer in a room and in a thread over the
// client-server API, and an interrupt stops everything, the bots included.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "services_program.hpp"
#include "testkit/homeserver/try_out.hpp"
#include "testkit/temp_dir.hpp"

extern char** environ;

namespace testkit::services_test {
namespace {

using base::json::Value;
using namespace std::chrono_literals;

// "https://127.0.0.1:1234/x" -> a client of its origin that trusts the PEM file `ca`.
std::unique_ptr<httplib::Client> client_of(const std::string& url, const std::string& ca = "") {
  auto slash = url.find('/', url.find("//") + 2);
  auto client = std::make_unique<httplib::Client>(url.substr(0, slash));
  // Without `ca` the client keeps httplib's own trust settings; the minutes service is reached
  // that way.
  if (!ca.empty()) client->set_ca_cert_path(ca.c_str());
  client->set_read_timeout(std::chrono::seconds(10));
  return client;
}

// No answer and a body that is not JSON both become nullopt. The status is not looked at, so an
// error answer with a JSON body comes back as a value, and callers check for the member they need.
std::optional<Value> json_of(const httplib::Result& r) {
  if (!r) return std::nullopt;
  auto parsed = base::json::parse(r->body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Takes the result of find() as it is: a null pointer and a value that is no string both give "".
// A missing key therefore looks the same as an empty text.
std::string text_of(const Value* v) {
  return v && v->as_string() ? v->as_string()->str() : std::string();
}

// Percent-encodes whatever isalnum does not accept, so a room id or file path stays one path
// segment or one query value: "docs/budget.xlsx" becomes "docs%2Fbudget%2Exlsx".
std::string encode(std::string_view s) {
  std::string out;
  // The bytes are taken as unsigned char because isalnum is undefined for negative values, and a
  // negative char would print as more than two hex digits.
  for (unsigned char c : s) {
    if (std::isalnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for "%", two hex digits and the terminating NUL.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

bool process_alive(pid_t pid) {
  // Signal 0 delivers nothing and only checks that the pid can be signalled. A process that has
  // ended but was not yet waited for still counts as alive.
  return ::kill(pid, 0) == 0;
}

// The pids of the program's bots, found by their command lines.
std::vector<pid_t> bot_pids(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    // Only the entries of /proc made up of digits are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process can end between the listing and these reads; a failed read then just skips it. The
    // arguments in cmdline are separated by NUL bytes, which the search in a std::string passes
    // over.
    auto stat = base::fs::read_file(entry.path() / "stat");
    auto cmdline = base::fs::read_file(entry.path() / "cmdline");
    if (!stat || !cmdline || cmdline->find("--room-bot") == std::string::npos) continue;
    // "pid (comm) state ppid ..."
    auto close = stat->rfind(')');
    // The command name may itself hold spaces and parentheses, so the fields are counted from the
    // last ")".
    if (close == std::string::npos) continue;
    // Four characters on from ")" lie behind the space, the one-letter state and the next space.
    // In "42 (sh) S 7 ..." the ")" is at 6, so the parent's pid is read from 10 and gives 7.
    int ppid = std::atoi(stat->c_str() + close + 4);
    if (ppid == parent) out.push_back(std::stoi(name));
  }
  return out;
}

// One program serves the whole test, so its parts depend on their order: the thread needs the
// event id of the first question, the approval needs the id of the tool call, and the bots' pids
// have to be read before the interrupt.
TEST(ServicesProgram, EveryServiceAnswersAndTheBotsAnswerInRoomsAndThreads) {
  TempDir dir("testkit-services");
  const auto settings = dir / "app-settings.json";
  // The file exists before the program starts, with a key the program does not write, so that the
  // check of "theme" below shows a merge and not a replacement.
  ASSERT_TRUE(base::fs::write_atomic(settings, R"({"theme":"dark"})"));
  // With port 0 no fixed port is asked for; the test takes the addresses from the lines the
  // program prints.
  Program program(
      {"--port", "0", "--data", (dir / "hs").string(), "--settings", settings.string()});
  // Has to come before the first line(), which gives "" for a name not yet read.
  ASSERT_TRUE(program.wait_ready());
  const std::string hs = program.line("homeserver");
  const std::string ca = program.line("test-ca");
  ASSERT_TRUE(hs.starts_with("https://127.0.0.1:")) << hs;

  // The settings name the homeserver and keep what the file held.
  auto written = base::json::parse(*base::fs::read_file(settings));
  ASSERT_TRUE(written);
  EXPECT_EQ(text_of(written->find("customHomeserver")), hs);
  ASSERT_TRUE(written->find("customHomeserverEnabled"));
  EXPECT_TRUE(*written->find("customHomeserverEnabled")->as_bool());
  EXPECT_EQ(text_of(written->find("theme")), "dark");

  // The published configuration points at the minutes and meeting services and names the
  // providers of the platform's workspaces and of the agents, bots and workspaces pages.
  auto home = client_of(hs, ca);
  auto config = json_of(home->Get("/.well-known/tamsi-messenger/config"));
  ASSERT_TRUE(config);
  EXPECT_EQ(text_of(config->find("wexel")->find("minutes")->find("base_url")),
            program.line("minutes"));
  EXPECT_EQ(text_of(config->find("meeting")->find("base_url")), program.line("meeting"));
  const Value* workspaces = config->find("workspaces");
  ASSERT_TRUE(workspaces && workspaces->find("wexel_provider") &&
              workspaces->find("bridge_provider"))
      << config->to_string();
  ASSERT_TRUE(config->find("bridges") && config->find("bridges")->as_array() &&
              !config->find("bridges")->as_array()->empty());

  // Each service answers on its own port.
  auto platform = client_of(program.line("platform"), ca);
  // Sent without a token: 401 shows both that the service is up and that it asks for one.
  auto refused = platform->Get("/api/v1/workspaces");
  ASSERT_TRUE(refused) << "the platform service does not answer";
  EXPECT_EQ(refused->status, 401);
  auto minutes = client_of(program.line("minutes"));
  // Any answer will do here, whatever its status; the second test signs in to this service and
  // reads its meetings.
  ASSERT_TRUE(minutes->Get("/")) << "the minutes service does not answer";
  auto meeting = client_of(program.line("meeting"), ca);
  auto page = meeting->Get("/");
  ASSERT_TRUE(page) << "the meeting service does not answer";
  EXPECT_EQ(page->status, 200);
  std::string feed = program.line("update-feed");
  auto path = feed.substr(feed.find('/', 8));
  for (auto [from, to] : {std::pair{"{{target}}", "linux"}, std::pair{"{{arch}}", "x86_64"},
                          std::pair{"{{current_version}}", "1.0.0"}}) {
    // The result of find goes straight into replace, so each placeholder has to be in the path:
    // for a missing one, npos would make replace throw std::out_of_range.
    path.replace(path.find(from), std::string_view(from).size(), to);
  }
  auto updates = client_of(feed, ca);
  auto none = updates->Get(path);
  ASSERT_TRUE(none) << "the update feed does not answer";
  // 204 carries no content: the feed has no update to offer to version 1.0.0.
  EXPECT_EQ(none->status, 204);

  // Bob mentions the agent in the release room, at the top level and in a thread; the agent
  // answers each where it was asked, and the bot answers its own mention.
  auto login = json_of(home->Post(
      "/_matrix/client/v3/login",
      R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"bob"},"password":"bob-password"})",
      "application/json"));
  // json_of also passes on an error answer in JSON, so the token itself is checked before it goes
  // into the header.
  ASSERT_TRUE(login && login->find("access_token"));
  httplib::Headers auth{{"Authorization", "Bearer " + text_of(login->find("access_token"))}};
  auto rooms = json_of(home->Get("/_matrix/client/v3/joined_rooms", auth));
  ASSERT_TRUE(rooms);
  std::string release;
  for (const Value& r : *rooms->find("joined_rooms")->as_array()) {
    auto name = json_of(
        home->Get("/_matrix/client/v3/rooms/" + encode(text_of(&r)) + "/state/m.room.name/", auth));
    // A room without a name gives an answer with no "name", which text_of turns into "", so it is
    // passed over.
    if (name && text_of(name->find("name")) == "Release") release = text_of(&r);
  }
  ASSERT_FALSE(release.empty());
  const std::string room_path = "/_matrix/client/v3/rooms/" + encode(release);
  // The last path segment is the transaction id. The Matrix API treats a repeated id from the same
  // device as a retry and sends nothing new, so the messages of this test count up from t1 to t5.
  auto asked = json_of(home->Put(room_path + "/send/m.room.message/t1", auth,
                                 R"({"msgtype":"m.text","body":"@helper a card please"})",
                                 "application/json"));
  ASSERT_TRUE(asked && asked->find("event_id"));
  const std::string root = text_of(asked->find("event_id"));
  // A single message names both the agent and the bot, and its thread hangs on the first question.
  // Each of the two has to answer it, and inside that thread.
  Value in_thread = Value::object(
      {{"msgtype", "m.text"},
       {"body", "helper, what now? and you, release bot?"},
       {"m.relates_to", Value::object({{"rel_type", "m.thread"}, {"event_id", root}})}});
  ASSERT_TRUE(home->Put(room_path + "/send/m.room.message/t2", auth, in_thread.to_string(),
                        "application/json"));

  // The flags stay set from one round to the next, so the three answers may come in any order and
  // need not be in the same page. The loop ends once all are set, or after 100 rounds with 100 ms
  // of sleep each, about 10 s plus the time of the requests.
  bool card = false, agent_in_thread = false, bot_in_thread = false;
  for (int i = 0; i < 100 && !(card && agent_in_thread && bot_in_thread); ++i) {
    std::this_thread::sleep_for(100ms);
    auto page = json_of(home->Get(room_path + "/messages?dir=b&limit=20", auth));
    // An answer that cannot be read costs one round and does not end the test.
    if (!page) continue;
    for (const Value& e : *page->find("chunk")->as_array()) {
      const std::string sender = text_of(e.find("sender"));
      const Value* content = e.find("content");
      const Value* rel = content ? content->find("m.relates_to") : nullptr;
      // Only the thread under this test's own question counts; a relation of another kind or to
      // another root does not.
      const bool threaded = rel && text_of(rel->find("rel_type")) == "m.thread" &&
                            text_of(rel->find("event_id")) == root;
      // The card must come outside the thread, as the question it answers was asked at the top
      // level.
      if (sender == program.line("agent") && content->find("tamsi.card") && !threaded) card = true;
      if (sender == program.line("agent") && threaded) agent_in_thread = true;
      if (sender == program.line("bot") && threaded) bot_in_thread = true;
    }
  }
  EXPECT_TRUE(card) << "the agent did not answer with a card";
  EXPECT_TRUE(agent_in_thread) << "the agent did not answer in the thread";
  EXPECT_TRUE(bot_in_thread) << "the bot did not answer in the thread";

  // Asked for a tool, the agent posts a call waiting for approval; approved, it edits the call
  // to completed with its output. Asked for its reasoning, it posts it still streaming and then
  // edits it to done.
  ASSERT_TRUE(
      home->Put(room_path + "/send/m.room.message/t3", auth,
                R"({"msgtype":"m.text","body":"@helper run the tool, then show your reasoning"})",
                "application/json"));
  std::string tool_event;
  for (int i = 0; i < 100 && tool_event.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    auto page = json_of(home->Get(room_path + "/messages?dir=b&limit=10", auth));
    if (!page) continue;
    for (const Value& e : *page->find("chunk")->as_array()) {
      const Value* call = e.find("content") ? e.find("content")->find("tamsi.tool_call") : nullptr;
      // Only a call in the waiting state with an undecided approval gets Approve and Deny.
      if (text_of(e.find("sender")) == program.line("agent") && call &&
          text_of(call->find("status")) == "inprogress" &&
          text_of(call->find("state")) == "approval-requested" && call->find("approval") &&
          !call->find("approval")->find("approved")) {
        // The event id is kept because both the approval and the later edit refer to the call by
        // it.
        tool_event = text_of(e.find("event_id"));
      }
    }
  }
  ASSERT_FALSE(tool_event.empty()) << "the agent posted no tool call";
  // The approval is an ordinary message that names the call twice, by its event id and by the id
  // of the approval, and carries the decision as a boolean.
  Value approval = Value::object(
      {{"msgtype", "m.text"},
       {"body", "Approved"},
       {"tamsi.tool_approval", Value::object({{"tool_event_id", tool_event},
                                              {"approve_id", "approve-release-checks"},
                                              {"approved", true}})}});
  ASSERT_TRUE(home->Put(room_path + "/send/m.room.message/t4", auth, approval.to_string(),
                        "application/json"));
  bool completed = false;
  for (int i = 0; i < 100 && !completed; ++i) {
    std::this_thread::sleep_for(100ms);
    auto page = json_of(home->Get(room_path + "/messages?dir=b&limit=10", auth));
    if (!page) continue;
    for (const Value& e : *page->find("chunk")->as_array()) {
      const Value* content = e.find("content");
      const Value* rel = content ? content->find("m.relates_to") : nullptr;
      const Value* edited = content ? content->find("m.new_content") : nullptr;
      // An edit is a new event in Matrix: it points at the first one with "m.replace" and carries
      // the new state in "m.new_content". Matching the target keeps an edit of some other event
      // from counting.
      if (rel && text_of(rel->find("rel_type")) == "m.replace" &&
          text_of(rel->find("event_id")) == tool_event && edited &&
          text_of(edited->find("tamsi.tool_call")->find("status")) == "completed") {
        completed = true;
      }
    }
  }
  EXPECT_TRUE(completed) << "the approved tool call was not edited to completed";

  ASSERT_TRUE(home->Put(room_path + "/send/m.room.message/t5", auth,
                        R"({"msgtype":"m.text","body":"@helper what is your reasoning?"})",
                        "application/json"));
  // The first post and its edit are separate events in the room, so both states can still be found
  // in one page when the edit arrives before the first poll.
  bool streaming = false, done = false;
  for (int i = 0; i < 100 && !(streaming && done); ++i) {
    std::this_thread::sleep_for(100ms);
    auto page = json_of(home->Get(room_path + "/messages?dir=b&limit=10", auth));
    if (!page) continue;
    for (const Value& e : *page->find("chunk")->as_array()) {
      const Value* content = e.find("content");
      if (!content || text_of(e.find("sender")) != program.line("agent")) continue;
      const Value* edited = content->find("m.new_content");
      // An edit keeps its current state in "m.new_content", a first post directly in its content.
      const Value* r = (edited ? edited : content)->find("tamsi.reasoning");
      // Entries without a boolean "streaming" are passed over here, so the next line can
      // dereference as_bool().
      if (!r || !r->find("streaming") || !r->find("streaming")->as_bool()) continue;
      const bool still = *r->find("streaming")->as_bool();
      // The streaming state counts only in a first post and the finished one only in an edit, so
      // reasoning posted as done from the start does not satisfy the test.
      if (still && !edited) streaming = true;
      if (!still && edited) done = true;
    }
  }
  EXPECT_TRUE(streaming) << "the agent's reasoning was not posted as streaming";
  EXPECT_TRUE(done) << "the agent's reasoning was not edited to done";

  // Ctrl-C stops the program and its bots.
  const std::vector<pid_t> bots = bot_pids(program.pid());
  // Without this count, an empty list would let the last loop pass without having checked a single
  // bot.
  EXPECT_EQ(bots.size(), 2u);
  const int status = program.interrupt();
  // interrupt() returns the raw status of waitpid. WIFEXITED is false if the signal itself killed
  // the program, so this asks that it handles SIGINT and exits on its own.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Checked at once, with no waiting: the bots have to be gone by the time the program has exited.
  for (pid_t bot : bots) EXPECT_FALSE(process_alive(bot)) << bot;
}

// Signs `user` in on the homeserver; the access token's header.
httplib::Headers signed_in(httplib::Client& home, const std::string& user,
                           const std::string& password) {
  Value body =
      Value::object({{"type", "m.login.password"},
                     {"identifier", Value::object({{"type", "m.id.user"}, {"user", user}})},
                     {"password", password}});
  auto login = json_of(home.Post("/_matrix/client/v3/login", body.to_string(), "application/json"));
  // Empty headers tell the caller that no JSON answer came.
  if (!login) return {};
  return {{"Authorization", "Bearer " + text_of(login->find("access_token"))}};
}

// The body of a GET that answered 200, "" otherwise.
std::string body_of(httplib::Client& client, const std::string& path,
                    const httplib::Headers& headers) {
  auto r = client.Get(path, headers);
  if (!r || r->status != 200) {
    // ADD_FAILURE notes the failure and lets the function go on to return; the fatal ASSERT macros
    // can be used only in functions that return void.
    ADD_FAILURE() << path << " answered "
                  << (r ? std::to_string(r->status) + " " + r->body : "nothing");
    return {};
  }
  return r->body;
}

// Unlike json_of, this asks for status 200: body_of records a failure for any other answer and
// gives "", which does not parse and so becomes nullopt.
std::optional<Value> json_at(httplib::Client& client, const std::string& path,
                             const httplib::Headers& headers) {
  auto parsed = base::json::parse(body_of(client, path, headers));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The names of the entries of a JSON array of {"name" or "path"} objects.
std::vector<std::string> names_in(const Value* list, const char* key) {
  // Sorted, so that callers compare against a fixed list whatever order the service uses. An entry
  // without the key adds "" and so still shows in the comparison; a missing list gives an empty
  // result.
  std::vector<std::string> out;
  if (!list || !list->as_array()) return out;
  for (const Value& e : *list->as_array()) out.push_back(text_of(e.find(key)));
  std::sort(out.begin(), out.end());
  return out;
}

// The id of the joined room named `room_name`, "" when there is none.
std::string room_named(httplib::Client& home, const httplib::Headers& auth,
                       const std::string& room_name) {
  auto rooms = json_at(home, "/_matrix/client/v3/joined_rooms", auth);
  if (!rooms) return {};
  for (const Value& r : *rooms->find("joined_rooms")->as_array()) {
    // Uses json_of and not json_at, because a room without a name may answer with an error, which
    // json_at would record as a failure of the test.
    auto name = json_of(home.Get(
        "/_matrix/client/v3/rooms/" + encode(text_of(&r)) + "/state/m.room.name/", auth));
    if (name && text_of(name->find("name")) == room_name) return text_of(&r);
  }
  ADD_FAILURE() << "no room " << room_name;
  return {};
}

// The messages of a room, newest first.
std::vector<Value> messages_of(httplib::Client& home, const httplib::Headers& auth,
                               const std::string& room_name) {
  const std::string room = room_named(home, auth, room_name);
  if (!room.empty()) {
    const std::string path = "/_matrix/client/v3/rooms/" + encode(room);
    // One page of at most 50 events is read, so anything older than that is not found.
    auto page = json_at(home, path + "/messages?dir=b&limit=50", auth);
    if (!page) return {};
    const auto& chunk = *page->find("chunk")->as_array();
    // The events are copied out because `page` ends with this block.
    return std::vector<Value>(chunk.begin(), chunk.end());
  }
  return {};
}

// Gives the first match, which is the newest event when the list comes from messages_of. The
// pointer leads into `events`, so the caller has to keep that vector for as long as it uses the
// result.
const Value* content_key(const std::vector<Value>& events, const char* key) {
  for (const Value& e : events) {
    const Value* content = e.find("content");
    if (content && content->find(key)) return content->find(key);
  }
  return nullptr;
}

TEST(ServicesProgram, EverySubsystemHasSeededDataReachableOverItsApi) {
  TempDir dir("testkit-services-seed");
  const auto settings = dir / "app-settings.json";
  // No settings file is written beforehand here, so the program has to create it.
  Program program(
      {"--port", "0", "--data", (dir / "hs").string(), "--settings", settings.string()});
  ASSERT_TRUE(program.wait_ready());
  const std::string hs = program.line("homeserver");

  // The settings name the developer certificate: the services' certificate and its authority,
  // which alone let a client reach every TLS double. The update feed is the build's own
  // configuration's business, not the settings'.
  auto written = base::json::parse(*base::fs::read_file(settings));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->find("updateServer"), nullptr);
  const std::string certificate = text_of(written->find("developerCertificate"));
  // An absolute path works from whatever folder the app is started in.
  ASSERT_TRUE(std::filesystem::path(certificate).is_absolute()) << certificate;
  auto pem = base::fs::read_file(certificate);
  ASSERT_TRUE(pem);
  // The first and the last BEGIN line differ only if the file holds at least two certificates.
  EXPECT_EQ(
      std::count(pem->begin(), pem->end(), '\n') > 0 &&
          pem->find("-----BEGIN CERTIFICATE-----") != pem->rfind("-----BEGIN CERTIFICATE-----"),
      true)
      << "the server certificate and its authority";
  // From here on the clients trust the file named in the settings, not the program's "test-ca"
  // line, which tests what the app itself would be given.
  auto home = client_of(hs, certificate);
  ASSERT_TRUE(home->Get("/_matrix/client/versions")) << "the homeserver refuses the certificate";
  auto meeting = client_of(program.line("meeting"), certificate);
  ASSERT_TRUE(meeting->Get("/")) << "the meeting service refuses the certificate";

  // Alice's homeserver sign-in, used for the homeserver and the bridge paths below it; the
  // platform and minutes services need tokens of their own.
  const httplib::Headers alice = signed_in(*home, "alice", "alice-password");
  ASSERT_FALSE(alice.empty());

  // The meeting records as the Meeting page asks for them: a sign-on ticket of the homeserver
  // that names its https origin and the meeting service's, then the records with it.
  const std::string state = "0123456789abcdef0123456789abcdef";
  // The same state goes into the request for the ticket and later to the meeting service together
  // with the ticket.
  Value ask =
      Value::object({{"browser_state", state}, {"meeting_origin", program.line("meeting")}});
  auto ticket = json_of(
      home->Post("/orvanet/v1/meeting/sso-ticket", alice, ask.to_string(), "application/json"));
  ASSERT_TRUE(ticket && ticket->find("ticket")) << (ticket ? ticket->to_string() : "no answer");
  EXPECT_EQ(text_of(ticket->find("homeserver_origin")), hs);
  EXPECT_TRUE(hs.starts_with("https://"))
      << "the app's meeting sign-on takes an https homeserver only";
  EXPECT_EQ(text_of(ticket->find("meeting_origin")), program.line("meeting"));
  // The ticket is passed on as the JSON value it came as, without going through text.
  Value with_ticket = Value::object({{"browserState", state}, {"ticket", *ticket->find("ticket")}});
  auto records = json_of(
      meeting->Post("/v1/messenger/meeting-records", with_ticket.to_string(), "application/json"));
  ASSERT_TRUE(records) << "no meeting records";
  EXPECT_NE(records->to_string().find("Launch review"), std::string::npos) << records->to_string();

  // The platform workspace: folders, the documents, search, preview and download, task items
  // with their details and comments.
  auto exchanged =
      json_of(home->Post("/kelvane/v1/platform-user-token", alice,
                         R"({"platform":"wexel","force_refresh":false})", "application/json"));
  ASSERT_TRUE(exchanged && exchanged->find("access_token"))
      << (exchanged ? exchanged->to_string() : "");
  // The homeserver hands out this token in exchange for alice's sign-in, and the platform's
  // requests below carry it instead of her homeserver token.
  const httplib::Headers on_platform{
      {"Authorization", "Bearer " + text_of(exchanged->find("access_token"))}};
  auto platform = client_of(program.line("platform"), certificate);
  const std::string files = "/api/v1/workspaces/ws-1/files/";
  auto top = json_at(*platform, files + "tree?source=PRIMARY&path=", on_platform);
  ASSERT_TRUE(top);
  // names_in sorts by byte value, which puts the capital R of "README.md" before the lower-case
  // names.
  EXPECT_EQ(names_in(top->find("data")->find("children"), "name"),
            (std::vector<std::string>{"README.md", "docs", "images", "notes"}));
  auto docs = json_at(*platform, files + "tree?source=PRIMARY&path=docs", on_platform);
  ASSERT_TRUE(docs);
  EXPECT_EQ(names_in(docs->find("data")->find("children"), "name"),
            (std::vector<std::string>{"architecture.pdf", "budget.xlsx", "release-plan.docx"}));
  auto found = json_at(*platform, files + "search?source=PRIMARY&keyword=budget", on_platform);
  ASSERT_TRUE(found);
  EXPECT_EQ(names_in(found->find("data"), "path"), (std::vector<std::string>{"docs/budget.xlsx"}));
  // `starts` is what the file has to begin with and `holds` a text found further in, so a file
  // with the right beginning but the wrong or cut-off contents is noticed. A docx or xlsx is a ZIP
  // archive, which stores the names of its entries uncompressed, so they can be searched for in
  // the raw bytes.
  struct Sample {
    const char* path;
    std::string_view starts;
    std::string_view holds;
  };
  for (const Sample& f : {Sample{"docs/release-plan.docx", "PK\x03\x04", "word/document.xml"},
                          Sample{"docs/budget.xlsx", "PK\x03\x04", "xl/worksheets/sheet1.xml"},
                          Sample{"docs/architecture.pdf", "%PDF-1.4", "%%EOF"},
                          Sample{"images/team-logo.png", "\x89PNG\r\n\x1a\n", "IEND"},
                          Sample{"notes/weekly-review.txt", "Weekly review", "translations"}}) {
    // Preview and download have to deliver the same kind of file; the purpose is sent only with
    // the preview.
    for (const char* mode : {"content", "download"}) {
      std::string query = std::string(mode) + "?source=PRIMARY&filePath=" + encode(f.path);
      if (std::string_view(mode) == "content") query += "&purpose=preview";
      const std::string bytes = body_of(*platform, files + query, on_platform);
      EXPECT_TRUE(bytes.starts_with(f.starts)) << f.path << " " << mode;
      EXPECT_NE(bytes.find(f.holds), std::string::npos) << f.path << " " << mode;
    }
  }
  auto tasks =
      json_at(*platform, "/api/v1/workspaces/ws-1/task-items?page=1&pageSize=20", on_platform);
  ASSERT_TRUE(tasks);
  // Numbers are compared through their JSON text, here and in the checks below.
  ASSERT_EQ(tasks->find("data")->find("total")->to_string(), "4");
  const Value& first = (*tasks->find("data")->find("list")->as_array())[0];
  auto detail = json_at(*platform, "/api/v1/task-items/" + text_of(first.find("id")), on_platform);
  ASSERT_TRUE(detail);
  EXPECT_FALSE(text_of(detail->find("data")->find("description")).empty());
  // The details above were asked for by the item's "id", the comments go by its "taskId".
  auto comments = json_at(
      *platform,
      "/api/v1/task-items/" + text_of(first.find("taskId")) + "/comments?page=1&pageSize=20",
      on_platform);
  ASSERT_TRUE(comments);
  EXPECT_NE(comments->find("data")->find("total")->to_string(), "0");

  auto config = json_of(home->Get("/.well-known/tamsi-messenger/config"));
  ASSERT_TRUE(config);
  // The Spaces page and the minutes window list the platform's workspaces through the bridge,
  // below the provider the configuration names for Wexel workspaces, with the query the pages
  // send, in the bridge's keys; the listed workspace names the platform as its source, whose
  // files and tasks are above. Alice made it, bob is a member: each is told whether they made it.
  const httplib::Headers bob = signed_in(*home, "bob", "bob-password");
  ASSERT_FALSE(bob.empty());
  // The provider's id is taken from the published configuration, so the test follows the same path
  // as an app that knows nothing but that configuration.
  const std::string wexel_id =
      text_of(config->find("workspaces")->find("wexel_provider")->find("id"));
  const std::string wexel = "/" + wexel_id + "/workspaces";
  // Two callers with three queries each make six requests. Both users have to see the one
  // workspace, and only the flag for its maker differs.
  for (const auto& [caller, made] : {std::pair{&alice, true}, std::pair{&bob, false}}) {
    for (const std::string& query :
         {std::string("?permission=all&page=1&pageSize=24&include_created_by=true"),
          std::string("?page=1&pageSize=50"), std::string("/categories?permission=all")}) {
      auto spaces = json_at(*home, wexel + query, *caller);
      ASSERT_TRUE(spaces) << wexel + query;
      EXPECT_EQ(spaces->find("total")->to_string(), "1") << query << " " << spaces->to_string();
      // The categories answer is checked for its total alone; the fields below belong to a listed
      // workspace.
      if (query.starts_with("/categories")) continue;
      ASSERT_EQ(spaces->find("workspaces")->as_array()->size(), 1u) << spaces->to_string();
      const Value& space = (*spaces->find("workspaces")->as_array())[0];
      EXPECT_EQ(text_of(space.find("name")), "Design reviews");
      EXPECT_EQ(text_of(space.find("source_type")), "wexel");
      EXPECT_EQ(text_of(space.find("source_id")), "ws-1");
      EXPECT_EQ(space.find("member_count")->to_string(), "2") << space.to_string();
      ASSERT_TRUE(space.find("created_by_current_user")) << space.to_string();
      EXPECT_EQ(space.find("created_by_current_user")->to_string(), made ? "true" : "false");
    }
  }
  // The members its group chat invites.
  auto provisioned = json_of(home->Post("/" + wexel_id + "/workspaces/ws-1/members/provision",
                                        alice, "{}", "application/json"));
  ASSERT_TRUE(provisioned);
  // Alice asks, and the answer has to give bob's Matrix id, which an invitation to a room needs.
  EXPECT_NE(provisioned->to_string().find(R"("matrix_mxid":"@bob:localhost")"), std::string::npos)
      << provisioned->to_string();

  // The bridge workspace under the provider the configuration names for bridge workspaces: its
  // listing, files, search, content, tasks with documents, task items and comments.
  const std::string provider =
      text_of(config->find("workspaces")->find("bridge_provider")->find("id"));
  const std::string bridge = "/" + provider + "/workspaces";
  auto listed = json_at(*home, bridge, alice);
  ASSERT_TRUE(listed);
  // The quotes are part of the search, so an id that merely begins with code-1, such as "code-10",
  // does not match.
  EXPECT_NE(listed->to_string().find("\"code-1\""), std::string::npos) << listed->to_string();
  auto bridged = json_at(*home, bridge + "/code-1/files/list?path=docs", alice);
  ASSERT_TRUE(bridged);
  for (const char* name : {"architecture.pdf", "budget.xlsx", "release-plan.docx"}) {
    EXPECT_NE(bridged->to_string().find(name), std::string::npos) << bridged->to_string();
  }
  auto searched = json_at(*home, bridge + "/code-1/files/search?keyword=team-logo", alice);
  ASSERT_TRUE(searched);
  EXPECT_NE(searched->to_string().find("images/team-logo.png"), std::string::npos);
  EXPECT_TRUE(body_of(*home, bridge + "/code-1/files/content?path=docs%2Fbudget.xlsx", alice)
                  .starts_with("PK\x03\x04"));
  auto bridge_tasks = json_at(*home, bridge + "/code-1/tasks", alice);
  ASSERT_TRUE(bridge_tasks);
  ASSERT_EQ(bridge_tasks->find("tasks")->as_array()->size(), 4u) << bridge_tasks->to_string();
  // Every task in one of the board's statuses, counted under it, with its requirement written out.
  std::map<std::string, std::string> counted;
  for (const Value& task : *bridge_tasks->find("tasks")->as_array()) {
    const std::string status = text_of(task.find("status"));
    // The counts are kept as text so that they compare directly with the JSON numbers of the stats
    // below. For a status seen the first time the entry is empty, counts as "0" and becomes "1".
    counted[status] = std::to_string(std::stoi(counted[status].empty() ? "0" : counted[status]) + 1);
    auto detail = json_at(
        *home, bridge + "/code-1/tasks/detail?slug=" + encode(text_of(task.find("slug"))), alice);
    ASSERT_TRUE(detail);
    const Value* docs = detail->find("docs");
    ASSERT_TRUE(docs) << detail->to_string();
    EXPECT_NE(text_of(docs->find("requirement")).find(text_of(task.find("title"))), std::string::npos)
        << detail->to_string();
  }
  // Four tasks in four different statuses, so each is counted once.
  EXPECT_EQ(counted, (std::map<std::string, std::string>{
                         {"backlog", "1"}, {"completed", "1"}, {"in_progress", "1"}, {"planned", "1"}}));
  auto stats = json_at(*home, bridge + "/code-1/tasks/stats", alice);
  ASSERT_TRUE(stats);
  std::map<std::string, std::string> by_status;
  for (const auto& m : *stats->find("byStatus")->as_object()) {
    by_status[std::string(m.key.view())] = m.value.to_string();
  }
  // The maps have to be equal as a whole: a status listed with a count of 0 would fail as well as
  // a wrong number.
  EXPECT_EQ(by_status, counted) << stats->to_string();
  EXPECT_EQ(names_in(stats->find("recentActiveTasks"), "slug"),
            (std::vector<std::string>{"dr-1", "dr-2", "dr-3", "dr-4"}))
      << stats->to_string();
  auto items = json_at(*home, bridge + "/code-1/task-items", alice);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->find("total")->to_string(), "4");
  // Task items name their states differently from the tasks above: there is a "review" here and no
  // "planned".
  EXPECT_EQ(names_in(items->find("list"), "statusKind"),
            (std::vector<std::string>{"backlog", "completed", "in_progress", "review"}));
  // The item's id is written in capitals, while the slugs of the tasks above are in lower case.
  auto item_comments = json_at(*home, bridge + "/code-1/task-items/DR-1/comments", alice);
  ASSERT_TRUE(item_comments);
  EXPECT_EQ(item_comments->find("total")->to_string(), "2");

  // The agent's tool call waiting for approval and its reasoning, whose text the bridge serves.
  const std::vector<Value> release = messages_of(*home, alice, "Release");
  const Value* tool = content_key(release, "tamsi.tool_call");
  ASSERT_TRUE(tool);
  EXPECT_EQ(text_of(tool->find("status")), "inprogress");
  // What makes the app offer Approve and Deny: the waiting state and an undecided approval.
  EXPECT_EQ(text_of(tool->find("state")), "approval-requested");
  ASSERT_TRUE(tool->find("approval") && tool->find("approval")->find("id"));
  // The key has to be absent: a value of false would already be a decision.
  EXPECT_EQ(tool->find("approval")->find("approved"), nullptr);
  const Value* reasoning = content_key(release, "tamsi.reasoning");
  ASSERT_TRUE(reasoning && reasoning->find("ref"));
  const Value* ref = reasoning->find("ref");
  // The message carries only a reference. The path on the homeserver is put together from the
  // reference's bridge id and its encoded reasoning path, and the text is fetched from there.
  auto text = json_at(*home,
                      "/" + text_of(ref->find("bridgeId")) +
                          "-bridge/reasoning?path=" + encode(text_of(ref->find("reasoningPath"))),
                      alice);
  ASSERT_TRUE(text);
  EXPECT_FALSE(text_of(text->find("text")).empty());

  // Each user's weekly review in the minutes service, with its transcript and minutes, as the
  // minutes window lists and opens it after signing in to the service with a homeserver ticket.
  auto minutes = client_of(program.line("minutes"));
  for (const auto& [user, password] : {std::pair{"alice", "alice-password"}, {"bob", "bob-password"}}) {
    const httplib::Headers auth = signed_in(*home, user, password);
    // The minutes service is given the same client state as the homeserver was asked for the
    // ticket with.
    const std::string state = "00112233445566778899aabbccddeeff";
    auto ticket = json_of(home->Post("/orvanet/v1/minutes/ticket", auth,
                                     R"({"client_state":")" + state + "\"}", "application/json"));
    ASSERT_TRUE(ticket && ticket->find("ticket")) << user;
    // to_string() writes the ticket as JSON with its own quotes, so none are put around it here;
    // the state is plain text and gets its quotes from the pieces beside it.
    const std::string exchange = R"({"ticket":)" + ticket->find("ticket")->to_string() +
                                 R"(,"client_state":")" + state +
                                 R"(","workspace_id":"ws-1","workspace_platform":"wexel"})";
    auto session = json_of(minutes->Post("/native/v1/session", exchange, "application/json"));
    ASSERT_TRUE(session && session->find("data")) << user;
    // Signing in gives a token of the minutes service itself, which the two requests below use.
    const httplib::Headers bearer{
        {"Authorization", "Bearer " + text_of(session->find("data")->find("accessToken"))}};
    auto listed = json_at(*minutes, "/native/v1/meetings?limit=20", bearer);
    ASSERT_TRUE(listed) << user;
    const Value* meetings = listed->find("data")->find("meetings");
    // Each user sees exactly this one meeting. The check is fatal because the next request takes
    // the first entry of the list.
    ASSERT_EQ(names_in(meetings, "title"), std::vector<std::string>{"Weekly design review"}) << user;
    auto shown = json_at(
        *minutes, "/native/v1/meetings/" + text_of((*meetings->as_array())[0].find("meetingId")) +
                       "/detail",
        bearer);
    ASSERT_TRUE(shown) << user;
    const Value* artifacts = shown->find("data")->find("artifacts");
    EXPECT_NE(artifacts->find("transcript")->to_string().find("test the exports on Friday"),
              std::string::npos)
        << user;
    EXPECT_NE(artifacts->find("minutes")->find("content")->to_string().find("Discussion"),
              std::string::npos)
        << user;
  }

  // The message search service: a kind of message without words lists that kind, the picture in
  // the general room for "m.image".
  const std::string general = room_named(*home, alice, "General");
  // The query is empty, so the kind of message is all that selects the results.
  auto images = json_of(home->Post(
      "/api/v1/rooms/" + encode(general) + "/search", alice,
      R"({"query":"","limit":20,"order":"recent","msgtypes":["m.image"]})", "application/json"));
  ASSERT_TRUE(images && images->find("results")) << (images ? images->to_string() : "no answer");
  // Exactly one result: a text message from the room among the results would fail this, and the
  // lines below use the first entry.
  ASSERT_EQ(names_in(images->find("results"), "body"), std::vector<std::string>{"team-logo.png"})
      << images->to_string();
  const Value& picture = (*images->find("results")->as_array())[0];
  EXPECT_EQ(text_of(picture.find("msgtype")), "m.image");
  EXPECT_TRUE(text_of(picture.find("media")->find("url")).starts_with("mxc://"))
      << images->to_string();

  // The schedule proposal announced in the planning room.
  const std::vector<Value> planning = messages_of(*home, alice, "Planning");
  const Value* proposal = content_key(planning, "tamsi.schedule_proposal");
  ASSERT_TRUE(proposal);
  EXPECT_EQ(text_of(proposal->find("assignee")), "@alice:localhost");
  EXPECT_FALSE(text_of(proposal->find("proposalDigest")).empty());

  EXPECT_EQ(WEXITSTATUS(program.interrupt()), 0);
}

// Started again on the data folder of a first run (as `make services` after Ctrl-C), the services
// keep the rooms they made and put back what only their memory held: the planning room's
// schedule proposal is still there to verify, as the proposal its announcement names.
TEST(ServicesProgram, AKeptDataFolderStillVerifiesThePlanningRoomsProposal) {
  TempDir dir("testkit-services-again");
  const auto settings = dir / "app-settings.json";
  // Both runs get the same arguments, so the second finds the data folder and the settings file of
  // the first.
  const std::vector<std::string> args{
      "--port", "0", "--data", (dir / "hs").string(), "--settings", settings.string()};
  {
    // The first program lives in its own block and is stopped in an orderly way, so its exit is
    // complete before the second opens the same folder.
    Program first(args);
    ASSERT_TRUE(first.wait_ready());
    EXPECT_EQ(WEXITSTATUS(first.interrupt()), 0);
  }
  Program again(args);
  ASSERT_TRUE(again.wait_ready());
  // Read only after the second start: with port 0 the address can differ from the first run's, and
  // the certificate has to be the one of the program now running.
  auto written = base::json::parse(*base::fs::read_file(settings));
  ASSERT_TRUE(written);
  auto home = client_of(again.line("homeserver"), text_of(written->find("developerCertificate")));
  const httplib::Headers alice = signed_in(*home, "alice", "alice-password");
  ASSERT_FALSE(alice.empty());

  std::string room, announcement;
  auto rooms = json_at(*home, "/_matrix/client/v3/joined_rooms", alice);
  ASSERT_TRUE(rooms);
  // The room's id is needed for the schedule path below, and the room has to have survived from
  // the first run.
  for (const Value& r : *rooms->find("joined_rooms")->as_array()) {
    const std::string path = "/_matrix/client/v3/rooms/" + encode(text_of(&r));
    auto name = json_of(home->Get(path + "/state/m.room.name/", alice));
    if (name && text_of(name->find("name")) == "Planning") room = text_of(&r);
  }
  ASSERT_FALSE(room.empty()) << "the planning room was kept";
  for (const Value& e : messages_of(*home, alice, "Planning")) {
    // The id of the announcement comes from the room's own history, so it can be compared with
    // what the schedule service says about the proposal.
    const Value* content = e.find("content");
    if (content && content->find("tamsi.schedule_proposal"))
      announcement = text_of(e.find("event_id"));
  }
  ASSERT_FALSE(announcement.empty());

  // The room id is encoded because it begins with "!" and holds a ":", and has to stay one segment
  // of the path.
  const std::string base =
      "/" + std::string(kTryOutCodingProvider) + "/schedule/api/v2/room/" + encode(room) + "/";
  auto capabilities = json_at(*home, base + "schedule-capabilities", alice);
  ASSERT_TRUE(capabilities);
  EXPECT_EQ(capabilities->to_string().find(R"("enabled":true)") != std::string::npos, true)
      << capabilities->to_string();
  auto proposal =
      json_at(*home, base + "schedule-proposals/" + std::string(kTryOutProposalId), alice);
  ASSERT_TRUE(proposal) << "the proposal is known again";
  // The proposal has to name the very event found in the room: one made anew with another
  // announcement would not fit the message the user sees.
  EXPECT_NE(proposal->to_string().find(announcement), std::string::npos) << proposal->to_string();
  // Still pending, so the restart has neither accepted nor dropped it.
  EXPECT_NE(proposal->to_string().find(R"("status":"pending")"), std::string::npos)
      << proposal->to_string();
  EXPECT_EQ(WEXITSTATUS(again.interrupt()), 0);
}

}  // namespace
}  // namespace testkit::services_test
