// What the sync benchmark's generator draws from: a seeded random source, identifiers in the
// shapes a homeserver gives them, a pool of people with display names and avatars, and the
// texts of messages, plain and rich, room names and reactions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench_sync {

inline constexpr std::string_view kServer = "tovra.example.org";

// splitmix64: small, fast and the same everywhere.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& a) {
    return a[below(N)];
  }
};

struct User {
  std::string id, display_name, avatar;
};

// User 0 is the account the response is for.
std::vector<User> make_users(Rng& r, std::size_t n);

std::string html_escape(std::string_view s);
std::string alnum(Rng& r, int n);
// Event ids of room versions 4 and later: '$' and the url-safe base64 of a SHA-256.
std::string event_id(Rng& r);
std::string mxc(Rng& r);

struct Text {
  std::string body;
  std::string html;  // empty when the message is plain text
};

// One line of chat.
std::string line(Rng& r);
// A message as a client sends it: plain text most of the time, rich text (markdown turned into
// HTML) some of the time.
Text message_text(Rng& r);

inline constexpr std::array<std::string_view, 8> kServices = {
    "sync-worker",  "media-repo",  "push-gateway", "auth-service",
    "search-index", "billing-api", "web-client",   "notification-service"};

inline constexpr std::array<std::string_view, 8> kReactions = {"👍", "❤️", "😂", "🎉",
                                                               "👀", "✅",      "🙏", "🚀"};

inline constexpr std::array<std::string_view, 24> kTopics = {
    "Platform", "Release", "Design",    "Backend", "Mobile",   "Infra",  "Support",     "Security",
    "Data",     "Growth",  "QA",        "Docs",    "Payments", "Search", "Onboarding",  "Analytics",
    "Incident", "Hiring",  "Marketing", "Legal",   "Finance",  "Office", "Café Berlin", "研发"};
inline constexpr std::array<std::string_view, 12> kKinds = {
    "team",   "war room", "standup", "reviews", "planning",  "announcements",
    "random", "on-call",  "guild",   "sync",    "help desk", "retro"};

}  // namespace bench_sync
