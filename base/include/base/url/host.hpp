// Hosts as URLs carry them: domains (after IDNA processing), IPv4 and IPv6 addresses, opaque
// hosts of non-special schemes and the empty host.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/url/url_error.hpp"

namespace base::url {

enum class HostKind : std::uint8_t { kDomain, kIpv4, kIpv6, kOpaque, kEmpty };

struct Host {
  HostKind kind = HostKind::kEmpty;
  // The serialised form: a lower-case ASCII domain, dotted IPv4, bracketed compressed IPv6, or
  // the percent-encoded opaque host.
  std::string text;

  friend bool operator==(const Host&, const Host&) = default;
};

// Parses a host as it appears in a URL. `is_opaque` is true for non-special schemes, whose hosts
// are kept (percent-encoded) rather than resolved through IDNA.
std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque);

// Domain to ASCII: IDNA (UTS #46, non-transitional) processing, then the forbidden code point
// checks. `input` is UTF-8.
std::expected<std::string, UrlError> domain_to_ascii(std::string_view input);

}  // namespace base::url
