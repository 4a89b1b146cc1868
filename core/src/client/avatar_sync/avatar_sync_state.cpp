#include "matrix_core/client/avatar_sync/avatar_sync_state.hpp"

#include <arpa/inet.h>

#include <chrono>
#include <limits>

#include "base/fs/fs.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "matrix_core/json_file/json_file.hpp"

template <>
struct base::json::Codec<matrix_core::client::avatar_sync::AvatarSyncState>
    : base::json::Record<matrix_core::client::avatar_sync::AvatarSyncState> {
  using R = matrix_core::client::avatar_sync::AvatarSyncState;
  static constexpr std::string_view name = "AvatarSyncState";
  static constexpr auto fields = Fields{
      field("version", &R::version),
      field("status", &R::status),
      field("reason", &R::reason),
      field("source_id", &R::source_id),
      field("mxc_uri", &R::mxc_uri),
      field("attempts", &R::attempts, defaulted),
      field("updated_at", &R::updated_at, defaulted),
  };
};

namespace matrix_core::client::avatar_sync {
namespace {

constexpr std::string_view kLogTarget = "matrix_core::client::avatar_sync";

std::uint64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

AvatarSyncState AvatarSyncState::load(const std::filesystem::path& folder) {
  auto text = base::fs::read_file(folder / kAvatarSyncFileName);
  if (!text) return {};
  auto state = base::json::read<AvatarSyncState>(*text);
  if (!state || state->version != 1) return {};
  return std::move(*state);
}

CoreResult<void> AvatarSyncState::save(const std::filesystem::path& folder) const {
  if (auto created = base::fs::create_private_dirs(folder); !created) {
    return std::unexpected(
        CoreError::storage("create avatar sync dir: " + created.error().message));
  }
  auto text = json_file::to_pretty_json(*this);
  auto target = folder / kAvatarSyncFileName;
  auto temp = folder / fmt::format("{}.tmp", kAvatarSyncFileName);
  if (auto written = base::fs::write_temp_file(temp, text, 0600, /*replace_existing=*/true);
      !written) {
    return std::unexpected(
        CoreError::storage("write avatar sync state: " + written.error().message));
  }
  if (auto committed = base::fs::commit_temp_file(temp, target); !committed) {
    (void)base::fs::remove_file_if_exists(temp);
    return std::unexpected(
        CoreError::storage("commit avatar sync state: " + committed.error().message));
  }
  return {};
}

void AvatarSyncState::finish(std::string finish_reason) {
  status = "done";
  reason = std::move(finish_reason);
  updated_at = now_seconds();
}

CoreError record_failure(AvatarSyncState& state, const std::filesystem::path& folder,
                         CoreError error) {
  if (state.attempts < std::numeric_limits<std::uint32_t>::max()) ++state.attempts;
  bool gave_up = state.attempts >= 3;
  if (gave_up) {
    state.finish("failed");
  } else {
    state.updated_at = now_seconds();
  }
  if (auto saved = state.save(folder); !saved) return saved.error();
  base::log::warn(kLogTarget,
                  gave_up ? "avatar sync gave up" : "avatar sync failed; will retry on next launch",
                  {{"error", error.display()}, {"attempts", state.attempts}});
  return error;
}

// ---- addresses ----

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  std::string s(text);
  Ipv4Address v4{};
  if (::inet_pton(AF_INET, s.c_str(), v4.data()) == 1) return IpAddress{v4};
  Ipv6Address v6{};
  if (::inet_pton(AF_INET6, s.c_str(), v6.data()) == 1) return IpAddress{v6};
  return std::nullopt;
}

namespace {

struct Range4 {
  std::uint32_t base;
  int prefix;
};

constexpr std::uint32_t ip4(int a, int b, int c, int d) {
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(b) << 16) |
         (static_cast<std::uint32_t>(c) << 8) | static_cast<std::uint32_t>(d);
}

// IPv4 special-purpose ranges whose addresses are not globally reachable.
constexpr Range4 kNonPublic4[] = {
    {ip4(0, 0, 0, 0), 8},        // "this network"
    {ip4(10, 0, 0, 0), 8},       // private
    {ip4(100, 64, 0, 0), 10},    // shared address space (carrier-grade NAT)
    {ip4(127, 0, 0, 0), 8},      // loopback
    {ip4(169, 254, 0, 0), 16},   // link-local
    {ip4(172, 16, 0, 0), 12},    // private
    {ip4(192, 0, 0, 0), 24},     // IETF protocol assignments
    {ip4(192, 0, 2, 0), 24},     // documentation (TEST-NET-1)
    {ip4(192, 88, 99, 0), 24},   // deprecated 6to4 relay anycast
    {ip4(192, 168, 0, 0), 16},   // private
    {ip4(198, 18, 0, 0), 15},    // benchmarking
    {ip4(198, 51, 100, 0), 24},  // documentation (TEST-NET-2)
    {ip4(203, 0, 113, 0), 24},   // documentation (TEST-NET-3)
    {ip4(224, 0, 0, 0), 4},      // multicast
    {ip4(240, 0, 0, 0), 4},      // reserved, including the broadcast address
};

bool in_range4(std::uint32_t address, const Range4& range) {
  std::uint32_t mask = range.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - range.prefix);
  return (address & mask) == (range.base & mask);
}

struct Range6 {
  Ipv6Address base;
  int prefix;
};

bool in_range6(const Ipv6Address& a, const Ipv6Address& base, int prefix) {
  int full = prefix / 8;
  for (int i = 0; i < full; ++i) {
    if (a[i] != base[i]) return false;
  }
  int rest = prefix % 8;
  if (rest == 0) return true;
  std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (a[full] & mask) == (base[full] & mask);
}

Ipv6Address v6(std::initializer_list<std::uint16_t> groups) {
  Ipv6Address out{};
  int i = 0;
  for (auto g : groups) {
    out[i++] = static_cast<std::uint8_t>(g >> 8);
    out[i++] = static_cast<std::uint8_t>(g & 0xFF);
  }
  return out;
}

Ipv4Address v4_at(const Ipv6Address& a, int offset) {
  return {a[offset], a[offset + 1], a[offset + 2], a[offset + 3]};
}

}  // namespace

bool is_public_ip(const Ipv4Address& address) {
  std::uint32_t a = ip4(address[0], address[1], address[2], address[3]);
  for (const auto& range : kNonPublic4) {
    if (in_range4(a, range)) return false;
  }
  return true;
}

bool is_public_ip(const Ipv6Address& a) {
  // Addresses that carry an IPv4 address are as public as that address.
  static const Ipv6Address kMapped = v6({0, 0, 0, 0, 0, 0xffff, 0, 0});
  static const Ipv6Address kCompatible = v6({0, 0, 0, 0, 0, 0, 0, 0});
  static const Ipv6Address kNat64 = v6({0x64, 0xff9b, 0, 0, 0, 0, 0, 0});
  static const Ipv6Address k6to4 = v6({0x2002, 0, 0, 0, 0, 0, 0, 0});
  if (in_range6(a, kMapped, 96) || in_range6(a, kCompatible, 96) || in_range6(a, kNat64, 96)) {
    return is_public_ip(v4_at(a, 12));
  }
  if (in_range6(a, k6to4, 16)) return is_public_ip(v4_at(a, 2));

  // Only global unicast (2000::/3) is reachable; the rest is special-purpose or reserved
  // (unspecified, loopback, discard-only, local-use NAT64, unique-local, link-local, site-local,
  // multicast, ...).
  if ((a[0] & 0xE0) != 0x20) return false;

  // Inside 2000::/3: the sub-ranges that are reachable although their block is not.
  static const Range6 kReachable[] = {
      {v6({0x2001, 0x1, 0, 0, 0, 0, 0, 0x1}), 128},   // PCP anycast
      {v6({0x2001, 0x1, 0, 0, 0, 0, 0, 0x2}), 128},   // TURN anycast
      {v6({0x2001, 0x1, 0, 0, 0, 0, 0, 0x3}), 128},   // DNS-SD service registration anycast
      {v6({0x2001, 0x3, 0, 0, 0, 0, 0, 0}), 32},      // AMT
      {v6({0x2001, 0x4, 0x112, 0, 0, 0, 0, 0}), 48},  // AS112-v6
      {v6({0x2001, 0x20, 0, 0, 0, 0, 0, 0}), 28},     // ORCHIDv2
      {v6({0x2001, 0x30, 0, 0, 0, 0, 0, 0}), 28},     // drone remote ID
  };
  for (const auto& range : kReachable) {
    if (in_range6(a, range.base, range.prefix)) return true;
  }
  static const Range6 kNonPublic[] = {
      {v6({0x2001, 0, 0, 0, 0, 0, 0, 0}), 23},      // IETF protocol assignments (Teredo, ...)
      {v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0}), 32},  // documentation
      {v6({0x3fff, 0, 0, 0, 0, 0, 0, 0}), 20},      // documentation
  };
  for (const auto& range : kNonPublic) {
    if (in_range6(a, range.base, range.prefix)) return false;
  }
  return true;
}

bool is_public_ip(const IpAddress& address) {
  return std::visit([](const auto& a) { return is_public_ip(a); }, address);
}

}  // namespace matrix_core::client::avatar_sync
