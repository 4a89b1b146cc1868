// Receives the browser's way back from the authorisation server on a loopback address, for apps
// that have no URL scheme of their own. It listens on 127.0.0.1 on a free port: register
// `registered_uri()` ("http://127.0.0.1/callback", without a port, as native clients do), sign in
// with `redirect_uri()` (the same with the port), and `wait()` gives the URL the browser came back
// to, for OAuth::finish_login(), after answering the browser with a page that sends the user back
// to the app. Other requests are answered 404 and waited past.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <expected>
#include <memory>
#include <string>

#include "base/runtime/task.hpp"
#include "mxc/types/error.hpp"

namespace mxc::oauth {

class LoopbackRedirect {
 public:
  // `path` starts with "/".
  static std::expected<std::unique_ptr<LoopbackRedirect>, Error> listen(
      asio::any_io_executor executor, std::string path);

  std::string redirect_uri() const;
  std::string registered_uri() const;
  // The next GET of the path. Any local program can send one: when finish_login() refuses it
  // (StateMismatch), wait again for the browser's. Stops with an error when closed.
  base::Task<std::expected<std::string, Error>> wait();
  void close();

 private:
  LoopbackRedirect(asio::ip::tcp::acceptor acceptor, std::string path);

  asio::ip::tcp::acceptor acceptor_;
  std::string path_;
  std::uint16_t port_ = 0;
};

}  // namespace mxc::oauth
