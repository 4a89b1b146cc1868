// The progress of the one-time copy of the user's avatar from the upstream platform to the
// Matrix profile (avatar-sync.json in the account folder), so that a finished copy is never
// repeated and a failing one is tried on later launches, three attempts in all; and the address
// check applied to the avatar's host before anything is fetched from it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "matrix_core/error/core_error.hpp"

namespace matrix_core::client::avatar_sync {

inline constexpr std::string_view kAvatarSyncFileName = "avatar-sync.json";

struct AvatarSyncState {
  std::uint32_t version = 1;
  std::string status = "pending";  // "pending", then "done"
  std::optional<std::string> reason;
  std::optional<std::string> source_id;
  std::optional<std::string> mxc_uri;
  std::uint32_t attempts = 0;
  std::uint64_t updated_at = 0;  // seconds since the Unix epoch

  // The state in `folder`, or the default state when there is no usable file.
  static AvatarSyncState load(const std::filesystem::path& folder);
  CoreResult<void> save(const std::filesystem::path& folder) const;
  // Marks the copy as ended; does not save.
  void finish(std::string reason);

  friend bool operator==(const AvatarSyncState&, const AvatarSyncState&) = default;
};

// Counts one failed attempt (the third ends the copy with reason "failed"), saves and logs; hands
// back `error`, or the saving error when the state could not be saved.
CoreError record_failure(AvatarSyncState& state, const std::filesystem::path& folder,
                         CoreError error);

using Ipv4Address = std::array<std::uint8_t, 4>;
using Ipv6Address = std::array<std::uint8_t, 16>;
using IpAddress = std::variant<Ipv4Address, Ipv6Address>;

// Dotted IPv4 or textual IPv6 (no brackets, no zone); nothing for anything else.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// False for every address of a special-purpose range that is not globally reachable (loopback,
// private, link-local, shared, documentation, benchmarking, multicast, reserved, unique-local,
// ...); an IPv6 address that carries an IPv4 address (mapped, compatible, NAT64, 6to4) is judged
// by that IPv4 address.
bool is_public_ip(const IpAddress& address);
bool is_public_ip(const Ipv4Address& address);
bool is_public_ip(const Ipv6Address& address);

}  // namespace matrix_core::client::avatar_sync
