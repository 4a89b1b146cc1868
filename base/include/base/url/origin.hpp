// The origin of a URL: who a URL belongs to, for same-origin checks. A tuple origin is scheme,
// host and port; every other URL gets an opaque origin, which equals only copies of itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base::url {

class Origin {
 public:
  // A new opaque origin, distinct from every other one made.
  static Origin opaque();

  // `port` is empty when the scheme's default port applies.
  static Origin tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port);

  bool is_opaque() const { return opaque_id_ != 0; }
  std::string_view scheme() const { return scheme_; }
  std::string_view host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }
  // The port with the scheme's default filled in, when there is one.
  std::optional<std::uint16_t> effective_port() const;

  // "scheme://host[:port]", or "null" for an opaque origin.
  std::string serialize() const;

  // Same origin: equal tuples, or the very same opaque origin.
  friend bool operator==(const Origin&, const Origin&) = default;

 private:
  Origin() = default;

  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::uint64_t opaque_id_ = 0;
};

}  // namespace base::url
