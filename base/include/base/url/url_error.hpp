// Why a text could not be read as a URL. Callers show `message()` to users and in error texts,
// so the wording stays stable.
#pragma once

#include <cstdint>
#include <string_view>

namespace base::url {

// UrlError::message() has one case for each kind and no default label, so a kind added here needs
// its own text there, or it gets the generic one.
enum class UrlErrorKind : std::uint8_t {
  kRelativeUrlWithoutBase,
  kRelativeUrlWithOpaquePathBase,
  kInvalidScheme,
  kEmptyHost,
  kInvalidPort,
  kInvalidIpv4Address,
  kInvalidIpv6Address,
  kInvalidDomainCharacter,
  kInvalidDomain,
  kNotAllowed,
};

struct UrlError {
  UrlErrorKind kind;

  // The view points at a string literal, which lives for the whole program, so it stays valid
  // after the UrlError is gone.
  std::string_view message() const {
    switch (kind) {
      case UrlErrorKind::kRelativeUrlWithoutBase:
        return "relative URL without a base";
      case UrlErrorKind::kRelativeUrlWithOpaquePathBase:
        return "relative URL with a cannot-be-a-base base";
      case UrlErrorKind::kInvalidScheme:
        return "invalid scheme";
      case UrlErrorKind::kEmptyHost:
        return "empty host";
      case UrlErrorKind::kInvalidPort:
        return "invalid port number";
      case UrlErrorKind::kInvalidIpv4Address:
        return "invalid IPv4 address";
      case UrlErrorKind::kInvalidIpv6Address:
        return "invalid IPv6 address";
      case UrlErrorKind::kInvalidDomainCharacter:
        return "invalid domain character";
      case UrlErrorKind::kInvalidDomain:
        return "invalid international domain name";
      case UrlErrorKind::kNotAllowed:
        return "this URL does not allow the change";
    }
    // Reached only when kind holds a value outside the enumerators, such as one cast from the
    // integer 200.
    return "invalid URL";
  }

  // Two errors are equal when their kinds are, as kind is the sole member.
  friend bool operator==(const UrlError&, const UrlError&) = default;
};

}  // namespace base::url
