// Built without the precompiled header: Boost.Asio must not meet the standalone Asio here.
#include "realtime/byte_stream.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>
#include <utility>

#include "realtime/byte_stream_layers.hpp"

namespace minutes::realtime::transport {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;

void ByteStream::Layers::fail_open(std::string text) {
  // Emptying the member before the call makes the report happen once. Nothing here touches the
  // layers after the callback has run.
  if (auto done = std::exchange(opened, nullptr)) done(std::move(text));
}

void ByteStream::Layers::connect(tcp::resolver::results_type results) {
  // One limit covers the whole list of addresses, not each attempt.
  tcp_layer().expires_after(peer.limit);
  tcp_layer().async_connect(results, [this](boost::system::error_code ec, const tcp::endpoint&) {
    if (ec) return fail_open(ec.message());
    if (!secure) return finish_open();
    auto& ssl = *secure;
    // The certificate must name the URL's host: its DNS name, or its address for an IP literal
    // (which is not sent as the server name).
    boost::system::error_code parse_error;
    net::ip::make_address(peer.host, parse_error);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.native_handle());
    // A certificate for *.example.com still matches, one for a*.example.com does not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool named = parse_error ? X509_VERIFY_PARAM_set1_host(param, peer.host.c_str(), 0) == 1
                                   : X509_VERIFY_PARAM_set1_ip_asc(param, peer.host.c_str()) == 1;
    // Without a registered name the handshake would check the certificate's chain but not whom it
    // belongs to, so a failure here stops the opening.
    if (!named || (parse_error && !SSL_set_tlsext_host_name(ssl.native_handle(), peer.host.c_str()))) {
      return fail_open("TLS server name refused");
    }
    // Restarts the clock: with a limit of 10 s, a connect that took 9 s still leaves the handshake
    // its full 10 s.
    tcp_layer().expires_after(peer.limit);
    ssl.async_handshake(net::ssl::stream_base::client, [this](boost::system::error_code e) {
      if (e) return fail_open(e.message());
      finish_open();
    });
  });
}

// The WebSocket keeps its own time limits from here on.
void ByteStream::Layers::finish_open() {
  // The deadline set for connecting would otherwise stay armed and cut off later reads and writes.
  tcp_layer().expires_never();
  if (auto done = std::exchange(opened, nullptr)) done(std::nullopt);
}

ByteStream::ByteStream(net::io_context& ioc)
    : executor_(ioc.get_executor()), layers_(std::make_unique<Layers>(ioc)) {}

// Defined here because Layers is an incomplete type in the header, and unique_ptr needs the full
// type to delete it.
ByteStream::~ByteStream() = default;

void ByteStream::open(Peer peer, OpenDone done) {
  Layers& l = *layers_;
  l.peer = std::move(peer);
  l.opened = std::move(done);
  if (l.peer.secure) {
    // The context must be complete before the stream is made from it, because an OpenSSL
    // connection copies settings such as the verify mode when it is created.
    l.tls.emplace(net::ssl::context::tls_client);
    l.tls->set_default_verify_paths();
    if (!l.peer.extra_root_pem.empty()) {
      boost::system::error_code ec;
      l.tls->add_certificate_authority(net::buffer(l.peer.extra_root_pem), ec);
    }
    l.tls->set_verify_mode(net::ssl::verify_peer);
    l.secure.emplace(l.ioc, *l.tls);
  } else {
    l.plain.emplace(l.ioc);
  }
  l.resolver.async_resolve(l.peer.host, l.peer.port,
                           [&l](boost::system::error_code ec, tcp::resolver::results_type results) {
                             if (ec) return l.fail_open(ec.message());
                             if (results.empty()) return l.fail_open("host name has no address");
                             l.connect(std::move(results));
                           });
}

}  // namespace minutes::realtime::transport
