#pragma once
// Reading a command's arguments from its invoke payload. Each argument stands under its own
// camelCase key of the payload object and is converted by its type's JSON codec. A missing key,
// a null where a value is required, a value of the wrong type and a raw byte payload are errors
// with fixed texts, never a default: only optional arguments read a missing key or null as
// absent.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "shell/api/ipc.hpp"

namespace app::ipc {

// `text` when it has at most `max` bytes, else its longest whole-character prefix
// (base::text::utf8_prefix) followed by an ellipsis.
std::string cut_text(std::string_view text, std::size_t max);

// How much of the value a caller sent an argument error repeats: a longer one is cut, on a
// UTF-8 boundary, and marked with an ellipsis.
inline constexpr std::size_t kMaxEchoedCause = 120;

// `cause` with the part that repeats the caller's value cut to kMaxEchoedCause bytes; the reader's
// own "expected ..." tail stays whole.
std::string cut_echoed_value(std::string_view cause);

// "invalid args `{key}` for command `{command}`: {cause}", the cause cut by cut_echoed_value.
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view cause);

template <class T>
struct IsList : std::false_type {};
template <class X>
struct IsList<std::vector<X>> : std::true_type {};

// The JSON type an argument of type T is read as, as the contract writes it: "string",
// "boolean", "number", "object" (a record or a map), "JsonValue" (free JSON passed through),
// "unknown" (any value), or one of these
// followed by "[]" for a list.
template <class T>
std::string arg_json_type() {
  if constexpr (std::is_same_v<T, std::string> || std::is_enum_v<T>) {
    return "string";
  } else if constexpr (std::is_same_v<T, base::json::Value>) {
    return "JsonValue";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (requires { typename T::value_type; typename T::mapped_type; }) {
    return "object";
  } else if constexpr (IsList<T>::value) {
    return arg_json_type<typename T::value_type>() + "[]";
  } else if constexpr (requires { base::json::Codec<T>::fields; }) {
    return "object";
  } else {
    return "unknown";
  }
}

// Called with the command, the key and the JSON type of every argument read, on the reading
// thread; none by default. Tests install one to hold each command's readers to its contract.
using ArgReadObserver = void (*)(std::string_view command, std::string_view key,
                                 std::string_view json_type);
void set_arg_read_observer(ArgReadObserver observer);
ArgReadObserver arg_read_observer();

class Args {
 public:
  // Takes the payload over; it is parsed on the first read, on the thread that reads.
  Args(std::string command, shell::Payload payload);

  // The argument under `key`; the error is the whole answer text (not yet a JSON string).
  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    if (auto observe = arg_read_observer()) observe(command_, key, arg_json_type<T>());
    auto found = lookup(key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(fail_whole(key, missing_key_cause(key)));
    return convert<T>(key, **found);
  }

  // Absent when the key is missing, its value is null or the payload is not an object.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    if (auto observe = arg_read_observer()) observe(command_, key, arg_json_type<T>());
    auto found = lookup(key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found || (*found)->is_null()) return std::optional<T>();
    auto value = convert<T>(key, **found);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<T>(std::move(*value));
  }

  const std::string& command() const { return command_; }

 private:
  // The member under `key` (null pointer when there is none); an error for a bytes payload.
  std::expected<const base::json::Value*, std::string> lookup(std::string_view key) const;
  std::string missing_key_cause(std::string_view key) const;
  std::string fail(std::string_view key, std::string_view cause) const {
    return invalid_args_text(key, command_, cause);
  }
  // A cause of this reader's own (a bytes payload, a missing key) holds no value of the caller's
  // and is given whole.
  std::string fail_whole(std::string_view key, std::string_view cause) const;

  template <class T>
  std::expected<T, std::string> convert(std::string_view key, const base::json::Value& v) const {
    auto value = base::json::from_value<T>(v);
    if (!value) return std::unexpected(fail(key, value.error().reason()));
    return std::move(*value);
  }

  std::string command_;
  shell::Payload payload_;
  // The parsed payload, or the parser's text when the payload was not JSON.
  mutable std::optional<std::expected<base::json::Value, std::string>> parsed_;
};

}  // namespace app::ipc
