// testkit-homeserver: the test homeserver as a program, for the front end's end-to-end tests and
// for trying the app locally (with --minutes, the minutes service beside it). Prints the base
// URL, then serves until interrupted.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fs/fs.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/try_out.hpp"
#include "testkit/minutes_service.hpp"
#include "testkit/server_sockets.hpp"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: testkit-homeserver [--port PORT] [--server-name NAME] [--data DIR]\n"
               "                          [--user NAME:PASSWORD ...] [--sso-user NAME]\n"
               "                          [--token-lifetime-ms MS] [--versions v1.1,v1.2,...]\n"
               "                          [--unstable-feature NAME ...]\n"
               "                          [--oauth | --oauth-older-discovery]\n"
               "                          [--app-config FILE] [--schedule-room NAME]\n"
               "                          [--minutes]\n");
}

}  // namespace

int main(int argc, char** argv) {
  testkit::HomeserverOptions options;
  options.port = 8008;
  std::vector<std::string> users;
  std::vector<std::string> schedule_rooms;
  bool with_minutes = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "testkit-homeserver: %s needs a value\n", arg.c_str());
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
        std::fprintf(stderr, "testkit-homeserver: bad port %s\n", v.c_str());
        return 2;
      }
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--server-name") {
      options.server_name = value();
    } else if (arg == "--data") {
      options.data_dir = value();
    } else if (arg == "--user") {
      users.push_back(value());
    } else if (arg == "--sso-user") {
      options.sso_user = value();
    } else if (arg == "--token-lifetime-ms") {
      options.access_token_lifetime = std::chrono::milliseconds(std::atoll(value().c_str()));
    } else if (arg == "--versions") {
      options.versions.clear();
      std::string list = value();
      std::size_t start = 0;
      while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) options.versions.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (arg == "--unstable-feature") {
      options.unstable_features[value()] = true;
    } else if (arg == "--oauth") {
      options.oauth = testkit::OAuthMode::On;
    } else if (arg == "--oauth-older-discovery") {
      options.oauth = testkit::OAuthMode::OlderDiscovery;
    } else if (arg == "--app-config") {
      // The messenger's configuration document, served as it is.
      std::string path = value();
      auto text = base::fs::read_file(path);
      if (!text) {
        std::fprintf(stderr, "testkit-homeserver: cannot read %s\n", path.c_str());
        return 2;
      }
      options.app_config = std::move(*text);
    } else if (arg == "--schedule-room") {
      // A room of the first user with schedules switched on, for trying the schedule window.
      schedule_rooms.push_back(value());
    } else if (arg == "--minutes") {
      // The minutes service beside it, as the users' organisation's minutes server.
      with_minutes = true;
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      std::fprintf(stderr, "testkit-homeserver: unknown argument %s\n", arg.c_str());
      usage();
      return 2;
    }
  }

  // Signals are taken by sigwait below, so every thread started later must block them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // With --minutes: the minutes service on a port of its own, its sign-on tickets issued by the
  // homeserver, one Wexel workspace for the users, and a live transcript line for every half
  // second of audio a recording sends.
  std::unique_ptr<testkit::MinutesService> minutes;
  if (with_minutes) {
    if (options.app_config) {
      std::fprintf(stderr, "testkit-homeserver: --minutes makes the app configuration itself;"
                           " leave out --app-config\n");
      return 2;
    }
    auto started = testkit::MinutesService::start();
    if (!started) {
      std::fprintf(stderr, "testkit-homeserver: minutes service: %s\n", started.error().c_str());
      return 1;
    }
    minutes = std::move(*started);
    minutes->grant_realtime_sessions();
    testkit::realtime_ws::ConnectionPlan plan;
    plan.segment_every = 16000;
    plan.segment_times = true;
    minutes->set_default_realtime_plan(plan);
    options.minutes_ticket = [service = minutes.get()](std::string_view user, std::string_view body) {
      return service->issue_ticket(user, body);
    };
  }

  // The services beside the homeserver, and the schedule rooms, are named in the configuration
  // it publishes; a configuration of the caller's is served as it is.
  if (!options.app_config) {
    options.app_config = testkit::try_out_app_config(
        minutes ? std::optional<std::string>(minutes->base_url()) : std::nullopt,
        !schedule_rooms.empty());
  }

  auto server = testkit::Homeserver::start(options);
  if (!server) {
    std::fprintf(stderr, "testkit-homeserver: %s\n", server.error().c_str());
    const std::error_code refusal =
        options.port != 0 ? testkit::listen_refusal(options.port) : std::error_code();
    if (refusal) {
      if (refusal == std::errc::address_in_use) {
        std::fprintf(stderr,
                     "testkit-homeserver: another program listens on port %u"
                     " (`ss -ltnp 'sport = :%u'` names it)\n",
                     unsigned{options.port}, unsigned{options.port});
      }
      std::fprintf(stderr,
                   "testkit-homeserver: pick another port with --port PORT"
                   " (make homeserver HOMESERVER_PORT=PORT)\n");
    }
    return 1;
  }
  std::string first_user;
  for (const std::string& spec : users) {
    auto colon = spec.find(':', spec.starts_with("@") ? spec.find(':') + 1 : 0);
    if (colon == std::string::npos) {
      std::fprintf(stderr, "testkit-homeserver: --user wants NAME:PASSWORD, got %s\n",
                   spec.c_str());
      return 2;
    }
    auto user = (*server)->register_user(spec.substr(0, colon), spec.substr(colon + 1));
    // A user kept in the data folder from an earlier run is already there.
    if (!user && user.error().find("M_USER_IN_USE") == std::string::npos) {
      std::fprintf(stderr, "testkit-homeserver: registering %s: %s\n", spec.c_str(),
                   user.error().c_str());
      return 1;
    }
    if (first_user.empty()) first_user = user ? user->user_id : "";
  }
  for (const std::string& name : schedule_rooms) {
    auto room = first_user.empty()
                    ? std::expected<std::string, std::string>(
                          std::unexpected("--schedule-room needs a new --user to own it"))
                    : testkit::make_schedule_room(**server, first_user, name);
    if (!room) {
      std::fprintf(stderr, "testkit-homeserver: schedule room %s: %s\n", name.c_str(),
                   room.error().c_str());
      return 1;
    }
  }
  if (minutes) {
    (*server)->bridge_service().add_listed_workspace(
        base::json::Value::object({{"id", base::json::Value("ws-1")}, {"name", base::json::Value("Design reviews")}}));
  }
  std::printf("%s\n", (*server)->base_url().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&signals, &sig);
  (*server)->stop();
  return 0;
}
