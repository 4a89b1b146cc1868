#pragma once
// The error value every fallible shell operation returns: a message in the form
// "what failed: cause", ready to be logged or shown.

#include <expected>
#include <string>

namespace shell {

struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace shell
