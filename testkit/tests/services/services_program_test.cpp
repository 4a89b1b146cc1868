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

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "testkit/temp_dir.hpp"

extern char** environ;

namespace testkit::services_test {
namespace {

using base::json::Value;
using namespace std::chrono_literals;

// The program, started; its "name value" lines up to "ready" are read.
class Program {
 public:
  explicit Program(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> text{TESTKIT_SERVICES_PROGRAM};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Program() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  // Reads lines until "ready" (true) or the end of the output or 30 s (false).
  bool wait_ready() {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string buffer;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        if (line == "ready") return true;
        auto space = line.find(' ');
        if (space != std::string::npos) lines_[line.substr(0, space)] = line.substr(space + 1);
      }
    }
    return false;
  }
  pid_t pid() const { return pid_; }
  std::string line(const std::string& name) const {
    auto it = lines_.find(name);
    return it == lines_.end() ? std::string() : it->second;
  }
  // Interrupts the program as Ctrl-C does; its exit status.
  int interrupt() {
    ::kill(pid_, SIGINT);
    int status = -1;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::map<std::string, std::string> lines_;
};

// "http://127.0.0.1:1234/x" -> a client of its origin.
httplib::Client client_of(const std::string& url) {
  auto slash = url.find('/', url.find("//") + 2);
  return httplib::Client(url.substr(0, slash));
}

std::optional<Value> json_of(const httplib::Result& r) {
  if (!r) return std::nullopt;
  auto parsed = base::json::parse(r->body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::string text_of(const Value* v) {
  return v && v->as_string() ? v->as_string()->str() : std::string();
}

std::string encode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The pids of the program's bots, found by their command lines.
std::vector<pid_t> bot_pids(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = base::fs::read_file(entry.path() / "stat");
    auto cmdline = base::fs::read_file(entry.path() / "cmdline");
    if (!stat || !cmdline || cmdline->find("--room-bot") == std::string::npos) continue;
    // "pid (comm) state ppid ..."
    auto close = stat->rfind(')');
    if (close == std::string::npos) continue;
    int ppid = std::atoi(stat->c_str() + close + 4);
    if (ppid == parent) out.push_back(std::stoi(name));
  }
  return out;
}

TEST(ServicesProgram, EveryServiceAnswersAndTheBotsAnswerInRoomsAndThreads) {
  TempDir dir("testkit-services");
  const auto settings = dir / "app-settings.json";
  ASSERT_TRUE(base::fs::write_atomic(settings, R"({"theme":"dark"})"));
  Program program({"--port", "0", "--data", (dir / "hs").string(), "--settings",
                   settings.string()});
  ASSERT_TRUE(program.wait_ready());
  const std::string hs = program.line("homeserver");
  ASSERT_TRUE(hs.starts_with("http://127.0.0.1:")) << hs;

  // The settings name the homeserver and keep what the file held.
  auto written = base::json::parse(*base::fs::read_file(settings));
  ASSERT_TRUE(written);
  EXPECT_EQ(text_of(written->find("customHomeserver")), hs);
  ASSERT_TRUE(written->find("customHomeserverEnabled"));
  EXPECT_TRUE(*written->find("customHomeserverEnabled")->as_bool());
  EXPECT_EQ(text_of(written->find("theme")), "dark");

  // The published configuration points at the minutes and meeting services and names the
  // providers of the platform's workspaces and of the agents, bots and workspaces pages.
  auto home = client_of(hs);
  auto config = json_of(home.Get("/.well-known/tamsi-messenger/config"));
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
  auto platform = client_of(program.line("platform"));
  auto refused = platform.Get("/api/v1/workspaces");
  ASSERT_TRUE(refused) << "the platform service does not answer";
  EXPECT_EQ(refused->status, 401);
  auto minutes = client_of(program.line("minutes"));
  ASSERT_TRUE(minutes.Get("/")) << "the minutes service does not answer";
  const std::string ca = program.line("test-ca");
  auto https = [&ca](const std::string& url) {
    auto slash = url.find('/', 8);
    std::string host_port = url.substr(8, slash == std::string::npos ? std::string::npos : slash - 8);
    auto colon = host_port.rfind(':');
    auto c = std::make_unique<httplib::SSLClient>(host_port.substr(0, colon),
                                                  std::stoi(host_port.substr(colon + 1)));
    c->set_ca_cert_path(ca.c_str());
    return c;
  };
  auto meeting = https(program.line("meeting"));
  auto page = meeting->Get("/");
  ASSERT_TRUE(page) << "the meeting service does not answer";
  EXPECT_EQ(page->status, 200);
  std::string feed = program.line("update-feed");
  auto path = feed.substr(feed.find('/', 8));
  for (auto [from, to] : {std::pair{"{{target}}", "linux"}, std::pair{"{{arch}}", "x86_64"},
                          std::pair{"{{current_version}}", "1.0.0"}}) {
    path.replace(path.find(from), std::string_view(from).size(), to);
  }
  auto updates = https(feed);
  auto none = updates->Get(path);
  ASSERT_TRUE(none) << "the update feed does not answer";
  EXPECT_EQ(none->status, 204);

  // Bob mentions the agent in the release room, at the top level and in a thread; the agent
  // answers each where it was asked, and the bot answers its own mention.
  auto login = json_of(home.Post(
      "/_matrix/client/v3/login",
      R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"bob"},"password":"bob-password"})",
      "application/json"));
  ASSERT_TRUE(login && login->find("access_token"));
  httplib::Headers auth{{"Authorization", "Bearer " + text_of(login->find("access_token"))}};
  auto rooms = json_of(home.Get("/_matrix/client/v3/joined_rooms", auth));
  ASSERT_TRUE(rooms);
  std::string release;
  for (const Value& r : *rooms->find("joined_rooms")->as_array()) {
    auto name = json_of(home.Get(
        "/_matrix/client/v3/rooms/" + encode(text_of(&r)) + "/state/m.room.name/", auth));
    if (name && text_of(name->find("name")) == "Release") release = text_of(&r);
  }
  ASSERT_FALSE(release.empty());
  const std::string room_path = "/_matrix/client/v3/rooms/" + encode(release);
  auto asked = json_of(home.Put(room_path + "/send/m.room.message/t1", auth,
                                R"({"msgtype":"m.text","body":"@helper a card please"})",
                                "application/json"));
  ASSERT_TRUE(asked && asked->find("event_id"));
  const std::string root = text_of(asked->find("event_id"));
  Value in_thread = Value::object(
      {{"msgtype", "m.text"},
       {"body", "helper, what now? and you, release bot?"},
       {"m.relates_to", Value::object({{"rel_type", "m.thread"}, {"event_id", root}})}});
  ASSERT_TRUE(home.Put(room_path + "/send/m.room.message/t2", auth, in_thread.to_string(),
                       "application/json"));

  bool card = false, agent_in_thread = false, bot_in_thread = false;
  for (int i = 0; i < 100 && !(card && agent_in_thread && bot_in_thread); ++i) {
    std::this_thread::sleep_for(100ms);
    auto page = json_of(home.Get(room_path + "/messages?dir=b&limit=20", auth));
    if (!page) continue;
    for (const Value& e : *page->find("chunk")->as_array()) {
      const std::string sender = text_of(e.find("sender"));
      const Value* content = e.find("content");
      const Value* rel = content ? content->find("m.relates_to") : nullptr;
      const bool threaded = rel && text_of(rel->find("rel_type")) == "m.thread" &&
                            text_of(rel->find("event_id")) == root;
      if (sender == program.line("agent") && content->find("tamsi.card") && !threaded) card = true;
      if (sender == program.line("agent") && threaded) agent_in_thread = true;
      if (sender == program.line("bot") && threaded) bot_in_thread = true;
    }
  }
  EXPECT_TRUE(card) << "the agent did not answer with a card";
  EXPECT_TRUE(agent_in_thread) << "the agent did not answer in the thread";
  EXPECT_TRUE(bot_in_thread) << "the bot did not answer in the thread";

  // Ctrl-C stops the program and its bots.
  const std::vector<pid_t> bots = bot_pids(program.pid());
  EXPECT_EQ(bots.size(), 2u);
  const int status = program.interrupt();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (pid_t bot : bots) EXPECT_FALSE(process_alive(bot)) << bot;
}

}  // namespace
}  // namespace testkit::services_test
