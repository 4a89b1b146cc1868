/*
 * Looks up one argument of a command's payload by key and words the error when that fails. The
 * payload is raw bytes, which have no keys, a ready JSON value, or JSON text that is parsed at the
 * first lookup and kept. Error texts that may echo a caller's value are cut to a bounded length.
 */
#include "app/ipc/args.hpp"

#include <fmt/format.h>

#include <atomic>

#include "base/text/text.hpp"

namespace app::ipc {

// The limit counts bytes of the text, and the ellipsis comes on top of it, so a cut result can be
// longer than max.
std::string cut_text(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  return std::string(base::text::utf8_prefix(text, max)) + "\u2026";
}

std::string cut_echoed_value(std::string_view cause) {
  // The reader's texts put what it found first and what it wanted after ", expected ": only the
  // first part can hold the caller's value.
  std::string_view found = cause;
  std::string_view wanted;
  // The search runs from the end, so a caller's value that itself contains this phrase does not
  // move the split.
  if (auto at = cause.rfind(", expected "); at != std::string_view::npos) {
    found = cause.substr(0, at);
    wanted = cause.substr(at);
  }
  // Only the found part is measured; a long list of what was wanted is kept in full.
  if (found.size() <= kMaxEchoedCause) return std::string(cause);
  std::string out = cut_text(found, kMaxEchoedCause);
  // The closing quote or backtick of the value, when it had one.
  if (char last = found.back(); last == '"' || last == '`') out += last;
  out += wanted;
  return out;
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command,
                     cut_echoed_value(cause));
}

Args::Args(std::string command, shell::Payload payload)
    : command_(std::move(command)), payload_(std::move(payload)) {}

namespace {
std::atomic<ArgReadObserver> g_arg_read_observer{nullptr};
}  // namespace

void set_arg_read_observer(ArgReadObserver observer) {
  // Pairs with the acquire load below: what the setting thread wrote before this store is visible
  // to a thread that reads the new observer.
  g_arg_read_observer.store(observer, std::memory_order_release);
}

ArgReadObserver arg_read_observer() {
  return g_arg_read_observer.load(std::memory_order_acquire);
}

std::expected<const base::json::Value*, std::string> Args::lookup(std::string_view key) const {
  if (payload_.is_bytes) {
    return std::unexpected(fail_whole(
        key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                         "payload",
                         command_, key)));
  }
  if (payload_.value) return payload_.value->find(key);
  // The outcome is cached whether the parse worked or not, so bad text is parsed once and later
  // lookups repeat the same cause under their own key.
  if (!parsed_) {
    auto value = base::json::parse(payload_.json);
    if (value) {
      parsed_.emplace(std::move(*value));
    } else {
      parsed_.emplace(std::unexpected(value.error().message));
    }
  }
  if (!*parsed_) return std::unexpected(fail(key, parsed_->error()));
  return (*parsed_)->find(key);
}

// Leaves the cause whole, unlike invalid_args_text, which passes it through cut_echoed_value.
std::string Args::fail_whole(std::string_view key, std::string_view cause) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, cause);
}

std::string Args::missing_key_cause(std::string_view key) const {
  return fmt::format("command {} missing required key {}", command_, key);
}

}  // namespace app::ipc
