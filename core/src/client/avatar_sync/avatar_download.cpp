/*
 * Downloads an avatar image while limiting where it may connect, how many redirects it follows and
 * how many bytes it accepts. Each hop goes through the same steps: check the URL, resolve its
 * host, check every address, then connect using those checked addresses. Redirects are followed by
 * hand so that their targets pass the same checks. The body is read in chunks against the size
 * limit, and its type is decided from its leading bytes, not from the response headers.
 */
#include "matrix_core/client/avatar_sync/avatar_download.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/http/client.hpp"
#include "base/http/response.hpp"
#include "base/runtime/blocking.hpp"
#include "base/url/url.hpp"
#include "matrix_core/client/avatar_sync/avatar_sync_state.hpp"

namespace matrix_core::client::avatar_sync {
namespace {

// The size test comes first, as substr throws when `at` lies beyond the end.
bool starts(std::string_view bytes, std::string_view magic, std::size_t at = 0) {
  return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

bool is_loopback(const IpAddress& address) {
  if (const auto* v4 = std::get_if<Ipv4Address>(&address)) return (*v4)[0] == 127;
  const auto& v6 = std::get<Ipv6Address>(address);
  static constexpr Ipv6Address kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (v6 == kLoopback) return true;
  // ::ffff:127.x.y.z
  bool mapped = true;
  // A mapped address has ten zero bytes, two 0xFF bytes, then the four IPv4 bytes, so byte 12 is
  // the first IPv4 octet.
  for (int i = 0; i < 10; ++i) mapped = mapped && v6[i] == 0;
  return mapped && v6[10] == 0xFF && v6[11] == 0xFF && v6[12] == 127;
}

std::string address_text(const IpAddress& address) {
  // Large enough for either family's text, and zeroed so that it is a valid empty string before
  // the conversion.
  char out[INET6_ADDRSTRLEN] = {};
  if (const auto* v4 = std::get_if<Ipv4Address>(&address)) {
    ::inet_ntop(AF_INET, v4->data(), out, sizeof out);
  } else {
    ::inet_ntop(AF_INET6, std::get<Ipv6Address>(address).data(), out, sizeof out);
  }
  return out;
}

// The addresses of `host` (an unbracketed name or literal) for `port`.
std::expected<std::vector<IpAddress>, std::string> resolve_host(const std::string& host,
                                                                std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) return std::unexpected(std::string(::gai_strerror(rc)));
  std::vector<IpAddress> out;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      Ipv4Address v4{};
      // The bytes stay in network order, so index 0 is the leading octet, which is_loopback
      // depends on.
      std::memcpy(v4.data(), &in->sin_addr, 4);
      out.emplace_back(v4);
    } else if (a->ai_family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      Ipv6Address v6{};
      std::memcpy(v6.data(), &in->sin6_addr, 16);
      out.emplace_back(v6);
    }
  }
  ::freeaddrinfo(found);
  return out;
}

// URLs write IPv6 hosts in brackets, but getaddrinfo and the address parser need them bare:
// "[::1]" becomes "::1".
std::string unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return std::string(host.substr(1, host.size() - 2));
  }
  return std::string(host);
}

// Visible ASCII and tabs only.
bool valid_location(std::string_view location) {
  if (location.empty()) return false;
  for (char c : location) {
    auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x21 || u > 0x7E)) return false;
  }
  return true;
}

// Accepts a value only if all of it is one number that fits 64 bits. "123" gives 123, while "12,
// 12" or an overflow gives nothing. That is no error, because the read loop in download_avatar
// enforces the limit anyway.
std::optional<std::uint64_t> declared_length(const base::http::Headers& headers) {
  auto value = headers.get("Content-Length");
  if (!value) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (ec != std::errc{} || end != value->data() + value->size()) return std::nullopt;
  return n;
}

// Checks one hop's URL and where its host points; the addresses to connect to.
base::Task<std::expected<std::vector<IpAddress>, std::string>> check_hop(
    const base::url::Url& url, const AvatarFetchRules& rules) {
  using Out = std::expected<std::vector<IpAddress>, std::string>;
  bool plain = url.scheme() == "http";
  // Plain http gets past this point only when loopback is allowed; the address loop below then
  // requires every address to be loopback.
  if (url.scheme() != "https" && !(plain && rules.allow_loopback)) {
    co_return Out(std::unexpect, "avatar url must use https");
  }
  if (url.has_credentials())
    co_return Out(std::unexpect, "avatar url must not contain credentials");
  if (!url.has_host() || url.hostname().empty())
    co_return Out(std::unexpect, "avatar url has no host");
  std::string host = unbracketed(url.hostname());
  std::uint16_t port = url.port_number().value_or(plain ? 80 : 443);
  // The lookup hands its answer back through a shared slot: GCC's optimiser mistakes the
  // destruction of an expected<vector> carried out of the worker for a free of a stack object.
  auto slot = std::make_shared<Out>(std::unexpect, std::string("not resolved"));
  // getaddrinfo blocks, so it runs through base::blocking. The lambda holds its own copies of the
  // host and port and shares ownership of the slot.
  auto resolving = base::blocking([host, port, slot] { *slot = resolve_host(host, port); });
  co_await std::move(resolving);
  Out resolved = std::move(*slot);
  if (!resolved) co_return Out(std::unexpect, "resolve avatar host: " + resolved.error());
  if (resolved->empty()) co_return Out(std::unexpect, "avatar host did not resolve");
  // The connection may use any address in the list, so a single unacceptable one rejects the whole
  // host, even if the others are public.
  for (const auto& address : *resolved) {
    bool loopback = is_loopback(address);
    if (plain && !loopback) co_return Out(std::unexpect, "avatar url must use https");
    if (!is_public_ip(address) && !(loopback && rules.allow_loopback)) {
      co_return Out(std::unexpect,
                    "avatar host resolves to a non-public address: " + address_text(address));
    }
  }
  co_return std::move(*resolved);
}

// "host:port:addr,addr" so that the connection goes to the addresses just checked.
std::string pin_entry(const base::url::Url& url, std::uint16_t port,
                      const std::vector<IpAddress>& addresses) {
  std::string out = std::string(url.hostname()) + ":" + std::to_string(port) + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i) out += ",";
    bool v6 = std::holds_alternative<Ipv6Address>(addresses[i]);
    out += v6 ? "[" + address_text(addresses[i]) + "]" : address_text(addresses[i]);
  }
  return out;
}

}  // namespace

// Recognizes a format by its leading bytes alone; it does not decode the image or show that the
// rest is intact.
std::expected<ImageFormat, std::string> detect_image_format(std::string_view b) {
  if (starts(b, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (starts(b, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (starts(b, "GIF87a") || starts(b, "GIF89a")) return ImageFormat::Gif;
  // RIFF is a container shared with other media, so the "WEBP" tag at offset 8 is needed too; the
  // four bytes between hold a size.
  if (starts(b, "RIFF") && starts(b, "WEBP", 8)) return ImageFormat::WebP;
  // Two letters match too easily by themselves, so a minimum length is also required.
  if (starts(b, "BM") && b.size() >= 14) return ImageFormat::Bmp;
  // The explicit length keeps the NUL byte in the signature; a view built from the bare literal
  // would stop before it.
  if (starts(b, std::string_view("II*\0", 4)) || starts(b, std::string_view("MM\0*", 4))) {
    return ImageFormat::Tiff;
  }
  if (starts(b, std::string_view("\0\0\1\0", 4))) return ImageFormat::Ico;
  return std::unexpected(std::string("the image format could not be determined"));
}

std::string_view image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "PNG";
    case ImageFormat::Jpeg:
      return "JPEG";
    case ImageFormat::Gif:
      return "GIF";
    case ImageFormat::WebP:
      return "WebP";
    case ImageFormat::Bmp:
      return "BMP";
    case ImageFormat::Tiff:
      return "TIFF";
    case ImageFormat::Ico:
      return "ICO";
  }
  return "unknown";
}

bool is_loopback_homeserver(std::string_view homeserver_url) {
  auto url = base::url::Url::parse(homeserver_url);
  if (!url || !url->has_host()) return false;
  std::string host = unbracketed(url->hostname());
  if (host == "localhost") return true;
  auto address = parse_ip_address(host);
  return address && is_loopback(*address);
}

base::Task<std::expected<DownloadedAvatar, std::string>> download_avatar(
    asio::any_io_executor executor, std::string url_text, AvatarFetchRules rules) {
  using Out = std::expected<DownloadedAvatar, std::string>;
  base::http::ClientOptions options;
  options.timeout = rules.timeout;
  options.connect_timeout = rules.timeout;
  options.max_body_size = 0;
  base::http::Client client(executor, options);

  auto url = base::url::Url::parse(url_text);
  if (!url)
    co_return Out(std::unexpect, "invalid avatar url: " + std::string(url.error().message()));

  // Attempt 0 is the original URL, so the limit counts redirects, not requests. With a limit of 3
  // there are at most four requests, and a redirect on attempt 3 is refused.
  for (int attempt = 0; attempt <= kMaxAvatarRedirects; ++attempt) {
    // The task borrows `*url`, which must not change until the check has finished; it is replaced
    // only at the end of a hop.
    auto checking = check_hop(*url, rules);
    auto addresses = co_await std::move(checking);
    if (!addresses) co_return Out(std::unexpect, std::move(addresses.error()));

    auto request = base::http::Request::get(url->href_without_fragment());
    // If the HTTP client followed redirects itself, their targets would skip check_hop.
    request.follow_redirects = false;
    request.timeout = rules.timeout;
    request.connect_timeout = rules.timeout;
    request.decompress = false;
    request.max_body_size = 0;
    // Pinning stops a second lookup from returning an address that was never checked. The port
    // must equal the one the connection uses, hence the same defaults as in check_hop. An IP
    // literal needs no lookup and so no pin.
    if (url->host_kind() == base::url::HostKind::kDomain) {
      std::uint16_t port = url->port_number().value_or(url->scheme() == "http" ? 80 : 443);
      request.resolve.push_back(pin_entry(*url, port, *addresses));
    }
    auto sending = client.send_streaming(std::move(request));
    auto response = co_await std::move(sending);
    if (!response)
      co_return Out(std::unexpect, "avatar request failed: " + response.error().message());

    int status = response->status();
    // Every 3xx status is handled as a redirect, so one without a usable Location header ends in
    // an error.
    if (status >= 300 && status <= 399) {
      if (attempt == kMaxAvatarRedirects) co_return Out(std::unexpect, "too many avatar redirects");
      auto location = response->headers().get("Location");
      if (!location || !valid_location(*location)) {
        co_return Out(std::unexpect, "avatar redirect is missing a location");
      }
      auto next = base::url::Url::parse(*location, &*url);
      if (!next) {
        co_return Out(std::unexpect,
                      "invalid avatar redirect: " + std::string(next.error().message()));
      }
      url = std::move(next);
      continue;
    }
    if (status < 200 || status > 299) {
      co_return Out(std::unexpect,
                    "avatar download failed with status " + base::http::status_with_reason(status));
    }
    // Refuses early when the server declares too large a size; an absent or smaller value proves
    // nothing, so the loop below still counts.
    if (auto length = declared_length(response->headers()); length && *length > rules.max_bytes) {
      co_return Out(std::unexpect, "avatar image is larger than 10 MiB");
    }
    std::string body;
    for (;;) {
      auto reading = response->next_chunk();
      auto chunk = co_await std::move(reading);
      if (!chunk) co_return Out(std::unexpect, "read avatar body: " + chunk.error().message());
      // An empty optional marks the end of the body.
      if (!*chunk) break;
      // `body` never exceeds the limit, so the subtraction cannot wrap. With a limit of 10 and 8
      // bytes read, a chunk of 2 is accepted and a chunk of 3 refused before it is appended.
      if ((*chunk)->size() > rules.max_bytes - body.size()) {
        co_return Out(std::unexpect, "avatar image is larger than 10 MiB");
      }
      body += **chunk;
    }
    if (body.empty()) co_return Out(std::unexpect, "avatar image is empty");
    auto format = detect_image_format(body);
    if (!format) co_return Out(std::unexpect, "unsupported avatar format: " + format.error());
    std::string_view type;
    switch (*format) {
      case ImageFormat::Png:
        type = "image/png";
        break;
      case ImageFormat::Jpeg:
        type = "image/jpeg";
        break;
      case ImageFormat::Gif:
        type = "image/gif";
        break;
      case ImageFormat::WebP:
        type = "image/webp";
        break;
      // BMP, TIFF and ICO are recognized but not accepted; knowing them lets the error name the
      // format.
      default:
        co_return Out(std::unexpect,
                      "unsupported avatar format: " + std::string(image_format_name(*format)));
    }
    co_return DownloadedAvatar{std::move(body), std::string(type)};
  }
  co_return Out(std::unexpect, "too many avatar redirects");
}

}  // namespace matrix_core::client::avatar_sync
