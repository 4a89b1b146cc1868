/*
 * Builds and prints origins, which are either a scheme, host and port tuple or an opaque value
 * with a number of its own.
 */
#include "base/url/origin.hpp"

#include <atomic>

#include "base/url/url.hpp"

namespace base::url {

Origin Origin::opaque() {
  static std::atomic<std::uint64_t> next_id{1};
  Origin origin;
  // Relaxed order is enough, since the counter only has to hand out different numbers and guards
  // no other data.
  origin.opaque_id_ = next_id.fetch_add(1, std::memory_order_relaxed);
  return origin;
}

Origin Origin::tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port) {
  Origin origin;
  origin.scheme_ = std::move(scheme);
  origin.host_ = std::move(host);
  // Keep one form per origin, so that an explicit default port compares equal to none.
  origin.port_ = port && port == default_port(origin.scheme_) ? std::nullopt : port;
  return origin;
}

std::optional<std::uint16_t> Origin::effective_port() const {
  return port_ ? port_ : default_port(scheme_);
}

std::string Origin::serialize() const {
  if (is_opaque()) return "null";
  std::string out;
  // The 9 covers "://", the ":" and five port digits.
  out.reserve(scheme_.size() + host_.size() + 9);
  out += scheme_;
  out += "://";
  out += host_;
  if (port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}

}  // namespace base::url
