/*
 * Runs a private PulseAudio server in a test's folder, with a null sink to play into and a pipe
 * source that acts as the microphone. start() launches it in the background and polls it through
 * pactl until the microphone is listed. Samples reach the microphone through a FIFO, and sinks
 * through pacat. The helper programs go through run(), which either waits for the program or
 * leaves it running. The socket, FIFO, logs and scratch files all live in folder_, so two servers
 * need two folders.
 */
#include "testkit/sound_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

extern char** environ;

namespace testkit {

namespace {

namespace fs = std::filesystem;

// Searches PATH from left to right. For "/a:/b" the entries are [0,2) and [3,5); then start
// becomes 6, past the size of 5, and the loop ends. An empty entry yields the bare name, which
// means the current directory.
std::optional<fs::path> find_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Runs a program to its end with `env` added to this process's environment; its output (both
// streams) goes to `log`. The exit status, or -1 when it could not be run.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const fs::path& log, pid_t* background = nullptr) {
  // The caller's entries go first, and an inherited variable is dropped when the caller sets the
  // same one. The key keeps its '=', so "HOME=" does not match "HOMEPAGE=...".
  std::vector<std::string> environment = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto key = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& own : env)
      if (own.starts_with(key)) replaced = true;
    if (!replaced) environment.push_back(entry);
  }
  // The pointers refer to the strings in argv and environment, which stay unchanged until the
  // program has been started.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  if (background != nullptr) {
    // A server must not outlive the test that started it (a test killed on purpose, or one that
    // crashed): it is killed when the thread that started it ends. Between fork and exec the child
    // only makes async-signal-safe calls, on what was prepared before the fork.
    const std::optional<fs::path> program = find_program(args[0]);
    if (!program) return -1;
    // Close-on-exec keeps these descriptors out of the program; the copies dup2 makes on 0, 1 and
    // 2 lack that flag and stay open.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) {
      if (out >= 0) ::close(out);
      if (in >= 0) ::close(in);
      return -1;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died before prctl took effect, no death signal would ever come; the changed
      // parent id reveals that case.
      if (::getppid() != parent) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execve(program->c_str(), args.data(), envp.data());
      ::_exit(127);
    }
    ::close(out);
    ::close(in);
    if (pid < 0) return -1;
    *background = pid;
    // Zero means only that the fork worked. A failed exec shows up later as a child that exited
    // with 127.
    return 0;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Standard error shares the descriptor already opened for standard output, so both streams land
  // in the log in the order written.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal has no exit status and also counts as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_all(const fs::path& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  // A pipe may take only part of the data, so the loop goes on from where the last write stopped.
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Looks for the server alone; pactl, pacat, espeak-ng and sox are not checked.
bool SoundServer::available() { return find_program("pulseaudio").has_value(); }

// Synthesizes the text to a WAV file, then has sox turn it into raw 16 kHz mono 16-bit samples,
// the format play() and feed_microphone() expect. The result is empty if either program fails. The
// file names are fixed, so calls running at the same time need different scratch folders.
std::vector<std::int16_t> SoundServer::speech(const std::string& text, const fs::path& scratch) {
  const fs::path wav = scratch / "speech.wav";
  const fs::path raw = scratch / "speech.raw";
  const fs::path log = scratch / "speech.log";
  if (run({"espeak-ng", "-w", wav.string(), text}, {}, log) != 0) return {};
  if (run({"sox", wav.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t",
           "raw", raw.string()},
          {}, log) != 0)
    return {};
  const std::string bytes = read_all(raw);
  // Two bytes make a sample: 32000 bytes give 16000 samples, one second of sound.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  fs::remove(wav);
  fs::remove(raw);
  return samples;
}

SoundServer::SoundServer(fs::path folder) : folder_(std::move(folder)) {
  std::error_code ec;
  fs::create_directories(folder_ / "run", ec);
  fs::create_directories(folder_ / "home", ec);
  ::chmod((folder_ / "run").c_str(), 0700);
  // A constructor has no result to return, so failure is left in error_, here and in start().
  if (!available()) {
    error_ = "pulseaudio is not installed";
    return;
  }
  start();
}

SoundServer::~SoundServer() { kill_server(); }

// Must name the same socket path that start() passes to the protocol module.
std::string SoundServer::address() const { return "unix:" + (folder_ / "native").string(); }

bool SoundServer::start() {
  std::error_code ec;
  // Leftovers of an earlier run must go first: the readiness check below takes an existing FIFO as
  // a sign that the new server made it.
  fs::remove(fifo(), ec);
  fs::remove(folder_ / "native", ec);
  // With -n the default startup script is skipped, so only the modules named here are loaded; the
  // negative idle time keeps the server up with no clients.
  const std::vector<std::string> argv = {
      "pulseaudio",
      "--daemonize=no",
      "-n",
      "--exit-idle-time=-1",
      "--use-pid-file=no",
      "--log-target=stderr",
      "-L",
      "module-native-protocol-unix auth-anonymous=1 socket=" + (folder_ / "native").string(),
      "-L",
      std::string("module-null-sink sink_name=") + kSink,
      "-L",
      std::string("module-pipe-source source_name=") + kMicrophone + " file=" + fifo().string() +
          " format=s16le rate=16000 channels=1",
  };
  const std::vector<std::string> env = {
      "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
      "PULSE_RUNTIME_PATH=" + (folder_ / "run").string(),
      "HOME=" + (folder_ / "home").string(),
      // Off the session bus: a server there claims one name per session, so a second test's
      // server would refuse to start ("D-Bus name org.PulseAudio1 already taken").
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder_ / "no-session-bus").string(),
  };
  if (run(argv, env, folder_ / "pulseaudio.log", &pid_) != 0) {
    error_ = "pulseaudio could not be started";
    return false;
  }
  // Ready once it answers and lists the microphone; a loaded machine may take a few seconds.
  auto lists_microphone = [&] {
    // The short listing separates its columns with tabs, so asking for a tab on both sides matches
    // the whole name and not part of a longer one.
    const Result sources = pactl({"list", "short", "sources"});
    return sources.status == 0 &&
           sources.output.find(std::string("\t") + kMicrophone + "\t") != std::string::npos;
  };
  // Up to 200 rounds with a 50 ms pause: at least 10 seconds, plus the time the pactl calls take.
  for (int i = 0; i < 200; ++i) {
    if (pactl({"info"}).status == 0 && fs::exists(fifo()) && lists_microphone()) {
      error_.clear();
      return true;
    }
    int status = 0;
    // The server has already exited and is now reaped. Clearing pid_ stops kill_server() from
    // signalling a number the system may have given to another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "pulseaudio did not come up: " + read_all(folder_ / "pulseaudio.log");
  return false;
}

void SoundServer::kill_server() {
  if (fifo_fd_ >= 0) ::close(std::exchange(fifo_fd_, -1));
  // Zero or a negative number would make kill() address a whole group of processes instead of one.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

SoundServer::Result SoundServer::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const fs::path out = folder_ / "pactl.out";
  std::error_code ec;
  // run() appends to its log, so the previous call's output has to be removed first. The output
  // holds both streams, and the one file serves all calls on this object, which therefore must not
  // overlap.
  fs::remove(out, ec);
  Result result;
  result.status = run(argv, {"PULSE_SERVER=" + address()}, out);
  result.output = read_all(out);
  return result;
}

bool SoundServer::feed_microphone(std::span<const std::int16_t> samples) {
  // Opening a FIFO for writing waits until a reader has it open. The descriptor is then kept for
  // later calls; after a failed write it is closed, so the next call opens it anew. Success means
  // the samples are in the pipe, not that a client has recorded them.
  if (fifo_fd_ < 0) fifo_fd_ = ::open(fifo().c_str(), O_WRONLY | O_CLOEXEC);
  if (fifo_fd_ < 0) return false;
  if (!write_all(fifo_fd_, samples.data(), samples.size_bytes())) {
    ::close(std::exchange(fifo_fd_, -1));
    return false;
  }
  return true;
}

bool SoundServer::play(std::span<const std::int16_t> samples, const std::string& sink) {
  // One file and log per sink, so that two sinks can play at once.
  const fs::path raw = folder_ / ("play-" + sink + ".raw");
  {
    // The inner scope closes the stream, and so flushes the file, before pacat reads it.
    std::ofstream out(raw, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size_bytes()));
  }
  const int status = run({"pacat", "--playback", "--raw", "--format=s16le", "--rate=16000",
                          "--channels=1", "--device=" + sink, raw.string()},
                         {"PULSE_SERVER=" + address()}, folder_ / ("pacat-" + sink + ".log"));
  std::error_code ec;
  fs::remove(raw, ec);
  return status == 0;
}

bool SoundServer::unload_microphone() {
  // The descriptor belongs to the FIFO of the module being unloaded; the next feed_microphone()
  // must open the new one.
  if (fifo_fd_ >= 0) ::close(std::exchange(fifo_fd_, -1));
  return pactl({"unload-module", "module-pipe-source"}).status == 0;
}

bool SoundServer::load_microphone() {
  std::error_code ec;
  fs::remove(fifo(), ec);
  // Same name, file and format as in start(), so clients find the microphone again as it was.
  return pactl({"load-module", "module-pipe-source", std::string("source_name=") + kMicrophone,
                "file=" + fifo().string(), "format=s16le", "rate=16000", "channels=1"})
             .status == 0;
}

bool SoundServer::restart() {
  // Ends the old server and waits for it before its folder is reused. The new one has the modules
  // from start(), including a microphone that was unloaded, and is tied to the life of the thread
  // calling this.
  kill_server();
  return start();
}

}  // namespace testkit
