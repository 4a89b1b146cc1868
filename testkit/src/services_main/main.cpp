// testkit-services: every loopback double the app talks to, started together and seeded, for
// trying every subsystem of the app on one machine: the homeserver with alice and bob, the work
// platform and its workspaces, an agent and a bot that answer in rooms and threads (each its own
// process, speaking the client-server API), the meeting service, the minutes service and the
// update feed. It prints where each one listens and the app settings that point the app at the
// homeserver (writing them into an app-settings.json with --settings), then serves until
// interrupted.

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "room_bot.hpp"
#include "sample_files.hpp"
#include "seed.hpp"
#include "testkit/homeserver/agent_service.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/search_service.hpp"
#include "testkit/homeserver/try_out.hpp"
#include "testkit/homeserver/workspace_host_service.hpp"
#include "testkit/meeting_service.hpp"
#include "testkit/minutes_service.hpp"
#include "testkit/platform_service.hpp"
#include "testkit/server_sockets.hpp"
#include "testkit/test_ca.hpp"
#include "testkit/update_server.hpp"

extern char** environ;

namespace {

using base::json::Value;

constexpr const char* kAgent = "_agent_helper";
constexpr const char* kBot = "_wexel_release";

void usage() {
  std::fprintf(stderr,
               "usage: testkit-services [--port PORT] [--data DIR] [--settings FILE]\n"
               "                        [--user NAME:PASSWORD ...]\n");
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "testkit-services: %s\n", what.c_str());
  std::exit(1);
}

template <class T>
T take(std::expected<T, std::string> started, const char* what) {
  if (!started) fail(std::string(what) + ": " + started.error());
  return std::move(*started);
}

std::string random_password() {
  std::string out;
  std::FILE* f = std::fopen("/dev/urandom", "rb");
  for (int i = 0; i < 24; ++i) {
    int c = f ? std::fgetc(f) : i;
    out.push_back("0123456789abcdef"[static_cast<unsigned>(c) % 16]);
  }
  if (f) std::fclose(f);
  return out;
}

// The app configuration the homeserver publishes: what testkit-homeserver publishes with the
// minutes service and schedule rooms (the Wexel platform and its workspaces, the coding provider
// of the bridge), and the meeting service with the messenger's sign-on.
std::string app_config(const std::string& minutes, const std::string& meeting) {
  auto parsed = base::json::parse(*testkit::try_out_app_config(minutes, true));
  if (!parsed) fail("app configuration");
  // The app signs its user in to the meeting service with a ticket of the homeserver.
  parsed->set("meeting", Value::object({{"base_url", meeting}, {"seamless_login", true}}));
  return parsed->to_string();
}

// What lives only in memory and is set up on every start: the platform's workspaces with their
// files and tasks, its bots, the bridge's workspace files and tasks, hosted workspaces, the minutes
// service's meetings and each user's finished meetings in the meeting service: one with its
// minutes, one whose minutes wait to be synced into a workspace, one whose import failed and may be
// retried. The platform's own bot is connected through the bridge to the running release bot
// (`bot_user_id`), so that a chat with it can be tried.
void seed_services(testkit::Homeserver& hs, testkit::PlatformService& platform,
                   testkit::MinutesService& minutes, testkit::MeetingService& meetings,
                   const std::vector<std::string>& users, const std::string& bot_user_id) {
  // The workspace the first user made, with every user as a member.
  testkit::services::seed_platform_workspace(platform, "ws-1", "Design reviews", users);
  testkit::services::seed_minutes_meetings(minutes, users);
  // The Spaces page and the minutes window list the platform's workspaces through the bridge,
  // below the Wexel provider, in the bridge's own keys; it tells each caller whether they made
  // the workspace. Opened, a workspace's files and tasks come from the platform.
  const std::string wexel(testkit::kTryOutWexelProvider);
  hs.bridge_service().add_listed_workspace(
      wexel, Value::object({{"id", "ws-1"},
                            {"name", "Design reviews"},
                            {"source_type", "wexel"},
                            {"source_id", "ws-1"},
                            {"member_count", static_cast<std::uint64_t>(users.size())}}));
  if (!users.empty()) hs.bridge_service().set_listed_workspace_creator("ws-1", users.front());
  // Its members as the bridge provisions them for its group chat, which its creator's
  // Collaborate invites.
  Value members = Value::array({});
  for (const std::string& user : users) {
    members.push_back(Value::object(
        {{"user_id", user.substr(1, user.find(':') - 1)}, {"matrix_mxid", user}}));
  }
  hs.agent_service().set_member_provision(
      "ws-1", Value::object({{"members", std::move(members)}, {"failures", Value::array({})}}));
  const Value release_helper = Value::object({{"id", "release"},
                                              {"name", "Release helper"},
                                              {"description", "Ships releases"},
                                              {"isPublished", true}});
  platform.add_bot("OWNED", release_helper);
  hs.agent_service().add_connectable_bot(std::string(testkit::kTryOutWexelProvider), "release",
                                         release_helper, bot_user_id);
  platform.add_bot("MARKETPLACE", Value::object({{"id", "translator"},
                                                 {"name", "Translator"},
                                                 {"description", "Translates messages"},
                                                 {"isPublished", true}}));
  testkit::services::seed_bridge_workspace(hs.bridge_service(), hs.agent_service(),
                                           std::string(testkit::kTryOutCodingProvider), "code-1",
                                           "Release tooling", users.front());
  hs.workspace_host_service().add_hosted_workspace("hosted-1", "Release scripts");
  hs.agent_service().put_reasoning(std::string(testkit::services::kReasoningBridge) + "-bridge",
                                   testkit::services::kReasoningPath,
                                   testkit::services::agent_reasoning_detail());
  for (const std::string& user : users) {
    const std::string name = user.substr(1, user.find(':') - 1);
    auto finished = [&](const char* id, const char* day, const char* state) {
      testkit::MeetingService::FinishedMeeting m;
      m.id = id;
      m.host_user_id = user;
      m.host_display_name = name;
      m.started_at = std::string(day) + "T09:00:00.000Z";
      m.ended_at = std::string(day) + "T09:45:00.000Z";
      m.participant_count = 3;
      m.minutes_state = state;
      return m;
    };
    auto done = finished("6f1c2a8e-3b4d-4e5f-8a9b-0c1d2e3f4a5b", "2026-12-28", "completed");
    done.minutes_title = "Launch review";
    done.minutes_overview = "Ship 1.8 on Friday; Bob writes the release notes.";
    meetings.add_finished_meeting(done);
    auto unsynced = finished("7a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d", "2026-12-21", "unavailable");
    unsynced.sync_eligible = true;
    meetings.add_finished_meeting(unsynced);
    auto failed = finished("8b3c4d5e-6f7a-4b9c-8d1e-2f3a4b5c6d7e", "2026-12-14", "failed");
    failed.retryable = true;
    meetings.add_finished_meeting(failed);
  }
}

// The rooms, made once (they are kept in the data folder): a release room where the agent has
// posted a card, a question for alice, its reasoning and a tool call waiting for her approval and
// answered in a thread, and a planning room with schedules and a proposal the agent announced.
// The schedule room's record in the data folder: the schedule service keeps nothing across runs,
// so each later start puts the room's capabilities, schedule and proposal back from it.
constexpr const char* kScheduleRoomFile = "schedule-room.json";

void remember_schedule_room(const std::filesystem::path& data_dir, const std::string& room,
                            const std::string& announcement) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  const Value record = Value::object({{"roomId", room}, {"announcement", announcement}});
  if (!base::fs::write_atomic(data_dir / kScheduleRoomFile, record.to_string())) {
    fail("cannot write " + (data_dir / kScheduleRoomFile).string());
  }
}

// Puts the schedule service's side of the kept schedule room back; a data folder of an older run
// without the record keeps a room whose proposal cannot be verified, and says so.
void restore_schedule_room(testkit::Homeserver& hs, const std::filesystem::path& data_dir,
                           const std::string& owner) {
  const auto file = data_dir / kScheduleRoomFile;
  auto text = base::fs::read_file_if_exists(file);
  std::optional<Value> record;
  if (text && *text) {
    if (auto parsed = base::json::parse(**text); parsed && parsed->is_object()) {
      record = std::move(*parsed);
    }
  }
  const Value* room = record ? record->find("roomId") : nullptr;
  const Value* announcement = record ? record->find("announcement") : nullptr;
  if (!room || !room->as_string() || !announcement || !announcement->as_string()) {
    std::fprintf(stderr,
                 "testkit-services: %s is missing or unreadable: the Planning room's schedule "
                 "proposal cannot be verified (start with a new data folder to seed it again)\n",
                 file.c_str());
    return;
  }
  if (auto seeded = testkit::seed_schedule_service(hs, std::string(*room->as_string()), owner,
                                                   std::string(*announcement->as_string()));
      !seeded) {
    fail("schedule room: " + seeded.error());
  }
}

void seed_rooms(testkit::Homeserver& hs, const std::string& alice, const std::string& bob,
                const std::string& agent, const std::string& bot,
                const std::filesystem::path& data_dir) {
  auto room = take(hs.create_room(alice, Value::object({{"name", "Release"},
                                                        {"topic", "Shipping 1.8"},
                                                        {"preset", "private_chat"}})),
                   "release room");
  for (const std::string& member : {bob, agent, bot}) {
    if (!hs.invite(alice, room, member) || !hs.join_room(member, room)) fail("release room");
  }
  auto root = take(hs.send_text(bob, room, "Can we ship the release branch, @helper?"), "message");
  hs.send_event(agent, room, "m.room.message",
                Value::object({{"msgtype", "m.text"},
                               {"body", "The release branch is 3 commits ahead of main."},
                               {"m.relates_to", Value::object({{"rel_type", "m.thread"},
                                                               {"event_id", root},
                                                               {"is_falling_back", true}})}}));
  hs.send_event(agent, room, "m.room.message", testkit::services::agent_card_content());
  hs.send_event(agent, room, "m.room.message", testkit::services::agent_question_content(alice));
  hs.send_event(agent, room, "m.room.message",
                testkit::services::agent_reasoning_content(false, 4200));
  hs.send_event(agent, room, "m.room.message", testkit::services::agent_tool_call_content(alice));
  hs.send_text(bob, room,
               "Mention @helper with \"card\", \"question\", \"tool\" or \"reasoning\" to get "
               "another one.");
  std::string announcement;
  auto planning = take(testkit::make_schedule_room(hs, alice, "Planning", agent, &announcement),
                       "schedule room");
  remember_schedule_room(data_dir, planning, announcement);
  auto general = take(hs.create_room(alice, Value::object({{"name", "General"}})), "room");
  if (!hs.invite(alice, general, bob) || !hs.join_room(bob, general)) fail("general room");
  hs.send_text(bob, general, "Welcome to Tovra!");
  // A picture, for the message search's "Images" tab.
  const std::string logo = testkit::services::sample_png();
  const auto size = static_cast<std::uint64_t>(logo.size());
  const std::string logo_uri = hs.put_media(bob, logo, "image/png", "team-logo.png");
  hs.send_event(bob, general, "m.room.message",
                Value::object({{"msgtype", "m.image"},
                               {"body", "team-logo.png"},
                               {"url", logo_uri},
                               {"info", Value::object({{"mimetype", "image/png"},
                                                       {"size", size},
                                                       {"w", 64},
                                                       {"h", 64}})}}));
}

// A bot started: its process, and the pipe on which it says it is live.
struct StartedBot {
  pid_t pid = -1;
  int ready = -1;
  std::string name;
};

StartedBot start_bot(const std::string& self, const std::string& homeserver,
                     const std::string& ca, const testkit::HomeserverUser& user, const char* name,
                     const char* kind) {
  // The bot writes a byte on its descriptor 3 once its keys are up and its first sync is done.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail(std::string("cannot start the bot ") + name);
  std::vector<std::string> args{self,       "--room-bot",   "--homeserver", homeserver,
                                "--ca",     ca,             "--user",       user.user_id,
                                "--device", user.device_id, "--name",       name,
                                "--kind",   kind,           "--ready-fd",   "3"};
  // The token goes through the environment, not the command line that `ps` shows.
  std::vector<std::string> env_text{"TESTKIT_BOT_TOKEN=" + user.access_token};
  for (char** e = environ; *e; ++e) {
    if (!std::string_view(*e).starts_with("TESTKIT_BOT_TOKEN=")) env_text.emplace_back(*e);
  }
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The parent blocks the signals it waits for; the bot takes them as usual.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (spawned != 0) fail(std::string("cannot start the bot ") + name);
  return {pid, fds[0], name};
}

// Waits until every bot said it is live, so that what is sent after "ready" is answered and
// encrypted for the bots' devices. A bot that ended or stays silent is named, and the other
// services go on.
void wait_until_live(std::vector<StartedBot>& bots, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (StartedBot& bot : bots) {
    bool live = false;
    while (!live) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{bot.ready, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char byte = 0;
      if (::read(bot.ready, &byte, 1) != 1) break;  // it ended first
      live = true;
    }
    if (!live) {
      std::fprintf(stderr, "testkit-services: the bot %s is not answering\n", bot.name.c_str());
    }
    ::close(bot.ready);
    bot.ready = -1;
  }
}

int room_bot_main(int argc, char** argv) {
  testkit::services::RoomBotOptions options;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--homeserver") options.homeserver = argv[i + 1];
    if (arg == "--user") options.user_id = argv[i + 1];
    if (arg == "--device") options.device_id = argv[i + 1];
    if (arg == "--name") options.display_name = argv[i + 1];
    if (arg == "--kind") options.kind = argv[i + 1];
    if (arg == "--ca") options.ca_file = argv[i + 1];
    if (arg == "--ready-fd") options.ready_fd = std::atoi(argv[i + 1]);
  }
  const char* token = std::getenv("TESTKIT_BOT_TOKEN");
  if (!token || options.homeserver.empty() || options.user_id.empty() ||
      options.device_id.empty()) {
    std::fprintf(stderr,
                 "testkit-services: --room-bot needs --homeserver, --user, --device and a token\n");
    return 2;
  }
  options.access_token = token;
  ::unsetenv("TESTKIT_BOT_TOKEN");
  return testkit::services::run_room_bot(options);
}

// The keys that point the app at the homeserver and make it trust the services' certificate on
// loopback, merged into the settings file when one is named (the other keys of the file stay).
Value app_settings(const std::string& homeserver, const std::filesystem::path& certificate) {
  return Value::object({{"customHomeserverEnabled", true},
                        {"customHomeserver", homeserver},
                        {"developerCertificate", certificate.string()}});
}

// The certificate the services present followed by the authority that signed it, in the data
// folder: what the app's developer set-up trusts for loopback hosts. A new one is made at every
// start, so an app started before must be started again.
std::filesystem::path write_developer_certificate(const testkit::TestCa& ca,
                                                  const std::filesystem::path& data_dir) {
  auto server = base::fs::read_file(ca.server_cert_file());
  auto authority = base::fs::read_file(ca.ca_cert_file());
  if (!server || !authority) fail("reading the test certificates");
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  const auto file = std::filesystem::absolute(data_dir / "developer-certificate.pem", ec);
  if (ec || !base::fs::write_atomic(file, *server + *authority)) {
    fail("cannot write the developer certificate into " + data_dir.string());
  }
  return file;
}

std::string text_of_member(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v && v->as_string() ? v->as_string()->str() : std::string();
}

void write_settings(const std::filesystem::path& file, const Value& settings) {
  Value merged = Value::empty_object();
  if (auto text = base::fs::read_file_if_exists(file); text && *text) {
    if (auto parsed = base::json::parse(**text); parsed && parsed->is_object()) {
      merged = std::move(*parsed);
    }
  }
  for (const auto& m : *settings.as_object()) merged.set(m.key.view(), m.value);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (auto w = base::fs::write_atomic(file, merged.to_string()); !w) {
    fail("cannot write " + file.string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--room-bot") return room_bot_main(argc, argv);

  testkit::HomeserverOptions options;
  options.port = 8008;
  std::optional<std::filesystem::path> settings_file;
  std::vector<std::string> users;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "testkit-services: %s needs a value\n", arg.c_str());
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--port") {
      std::string v = value();
      char* end = nullptr;
      long port = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "testkit-services: bad port %s\n", v.c_str());
        return 2;
      }
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--data") {
      options.data_dir = value();
    } else if (arg == "--settings") {
      settings_file = value();
    } else if (arg == "--user") {
      users.push_back(value());
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      std::fprintf(stderr, "testkit-services: unknown argument %s\n", arg.c_str());
      usage();
      return 2;
    }
  }
  if (users.empty()) users = {"alice:alice-password", "bob:bob-password"};
  if (users.size() < 2) {
    std::fprintf(stderr, "testkit-services: give two users (or none for alice and bob)\n");
    return 2;
  }

  // Signals are taken by sigwait below, so every thread started later must block them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto ca = take(testkit::TestCa::create(), "test certificate authority");

  auto minutes = take(testkit::MinutesService::start(), "minutes service");
  minutes->grant_realtime_sessions();
  testkit::realtime_ws::ConnectionPlan plan;
  plan.segment_every = 16000;
  plan.segment_times = true;
  minutes->set_default_realtime_plan(plan);
  options.minutes_ticket = [service = minutes.get()](std::string_view user, std::string_view body) {
    return service->issue_ticket(user, body);
  };

  // Over TLS: the app takes a platform API only at an https address.
  auto platform = take(testkit::PlatformService::start({.tls = &ca}), "platform service");
  options.platform_token_exchange =
      [p = platform.get()](std::string_view user, std::string_view body, std::string_view type) {
        auto answer = p->exchange(user, body, type);
        return std::pair{answer.status, answer.body};
      };

  // The meeting service's own sign-in checks a password with the homeserver's login.
  auto homeserver_url = std::make_shared<std::string>();
  auto meetings = take(
      testkit::MeetingService::start(
          ca, {.check_password =
                   [homeserver_url, ca_file = ca.ca_cert_file().string()](std::string_view user,
                                                                          std::string_view pw) {
                     httplib::Client client(*homeserver_url);
                     client.set_ca_cert_path(ca_file.c_str());
                     Value body = Value::object(
                         {{"type", "m.login.password"},
                          {"identifier",
                           Value::object({{"type", "m.id.user"}, {"user", std::string(user)}})},
                          {"password", std::string(pw)}});
                     auto answer = client.Post("/_matrix/client/v3/login", body.to_string(),
                                               "application/json");
                     return answer && answer->status == 200;
                   }}),
      "meeting service");
  options.meeting_ticket = [m = meetings.get()](std::string_view user, std::string_view body) {
    return m->issue_ticket(user, body);
  };

  auto updates = take(testkit::UpdateServer::start(ca), "update feed");

  options.app_config = app_config(minutes->base_url(), meetings->origin());
  // Over TLS as a real homeserver is: the meeting service's sign-on wants an https homeserver.
  options.tls = &ca;
  auto started = testkit::Homeserver::start(options);
  if (!started) {
    std::fprintf(stderr, "testkit-services: homeserver: %s\n", started.error().c_str());
    if (options.port != 0 && testkit::listen_refusal(options.port) == std::errc::address_in_use) {
      std::fprintf(stderr,
                   "testkit-services: another program listens on port %u; pick another one with"
                   " --port PORT (make services SERVICES_PORT=PORT)\n",
                   unsigned{options.port});
    }
    return 1;
  }
  testkit::Homeserver& hs = **started;
  *homeserver_url = hs.base_url();
  // The message search service beside the API, as the app searches the rooms and their kinds of
  // message through it.
  hs.search_service().publish();
  meetings->set_homeserver_origin(hs.base_url());

  // The people, then the agent and the bot; a user kept in the data folder is signed in anew.
  std::vector<std::string> ids;
  bool fresh = true;
  for (const std::string& spec : users) {
    auto colon = spec.find(':');
    if (colon == std::string::npos) fail("--user wants NAME:PASSWORD, got " + spec);
    auto user = hs.register_user(spec.substr(0, colon), spec.substr(colon + 1));
    if (!user && user.error().find("M_USER_IN_USE") == std::string::npos) {
      fail("registering " + spec + ": " + user.error());
    }
    if (!user) fresh = false;
    ids.push_back("@" + spec.substr(0, colon) + ":" + hs.server_name());
  }
  auto bot_user = [&](const char* localpart, const char* name) {
    auto user = hs.register_user(localpart, random_password(), name);
    if (user) return *user;
    return take(hs.login("@" + std::string(localpart) + ":" + hs.server_name(), "bot"), localpart);
  };
  testkit::HomeserverUser agent = bot_user(kAgent, "Helper");
  testkit::HomeserverUser bot = bot_user(kBot, "Release bot");

  seed_services(hs, *platform, *minutes, *meetings, ids, bot.user_id);
  const std::filesystem::path data_dir = options.data_dir.value_or(ca.folder());
  if (fresh) {
    seed_rooms(hs, ids[0], ids[1], agent.user_id, bot.user_id, data_dir);
  } else {
    restore_schedule_room(hs, data_dir, ids[0]);
  }

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string ca_file = ca.ca_cert_file().string();
  std::vector<StartedBot> bots{start_bot(self, hs.base_url(), ca_file, agent, "Helper", "agent"),
                               start_bot(self, hs.base_url(), ca_file, bot, "Release bot", "bot")};
  wait_until_live(bots, std::chrono::seconds(60));

  const Value settings = app_settings(hs.base_url(), write_developer_certificate(ca, data_dir));
  if (settings_file) write_settings(*settings_file, settings);

  std::printf("homeserver %s\n", hs.base_url().c_str());
  std::printf("platform %s\n", platform->api_base().c_str());
  std::printf("minutes %s\n", minutes->base_url().c_str());
  std::printf("meeting %s\n", meetings->origin().c_str());
  std::printf("update-feed %s\n", updates->endpoint().c_str());
  std::printf("test-ca %s\n", ca.ca_cert_file().c_str());
  std::printf("developer-certificate %s\n",
              text_of_member(settings, "developerCertificate").c_str());
  std::printf("agent %s\nbot %s\n", agent.user_id.c_str(), bot.user_id.c_str());
  std::printf("app-settings %s\n", settings.to_string().c_str());
  if (settings_file) std::printf("written-to %s\n", settings_file->c_str());
  std::printf("ready\n");
  std::fflush(stdout);

  int sig = 0;
  sigwait(&signals, &sig);
  for (const StartedBot& b : bots) ::kill(b.pid, SIGTERM);
  for (const StartedBot& b : bots) ::waitpid(b.pid, nullptr, 0);
  hs.stop();
  return 0;
}
