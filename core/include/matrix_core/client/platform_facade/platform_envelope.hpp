// The envelope of the task platform's answers: the platform sends either the record itself or an
// object that carries it under "data", and both are accepted. Bodies are taken in whole first
// (keys in input order, repeats kept), so the record readers still see a repeated key.
#pragma once

#include <expected>
#include <string_view>
#include <utility>
#include <variant>

#include "base/json/codec.hpp"

namespace matrix_core::client::platform_facade {

// The wrapped form: the record under "data"; the object's other keys are ignored.
template <class T>
struct PlatformWrapped {
  T data{};
};

// Tried in this order: the wrapped form (objects only), then the record itself (any form).
template <class T>
using PlatformEnvelope = std::variant<PlatformWrapped<T>, T>;

// The envelope's name in the text of an answer that fits neither form; a record may give its
// envelope a name of its own.
template <class T>
inline constexpr std::string_view envelope_name = "PlatformEnvelope";

template <class T>
T into_inner(PlatformEnvelope<T>&& envelope) {
  if (auto* wrapped = std::get_if<0>(&envelope)) return std::move(wrapped->data);
  return std::move(std::get<1>(envelope));
}

// Reads a platform answer body as T through the envelope. Errors of the record readers are not
// reported: when neither form reads, the error is the envelope's own text.
template <class T>
std::expected<T, base::json::Error> read_platform_answer(std::string_view body) {
  auto envelope = base::json::read<PlatformEnvelope<T>>(body);
  if (!envelope) return std::unexpected(std::move(envelope.error()));
  return into_inner(std::move(*envelope));
}

// The same, for an answer already taken in as a buffered value.
template <class T>
std::expected<T, base::json::Error> read_platform_answer(const base::json::Content& body) {
  auto envelope = base::json::from_content<PlatformEnvelope<T>>(body);
  if (!envelope) return std::unexpected(std::move(envelope.error()));
  return into_inner(std::move(*envelope));
}

}  // namespace matrix_core::client::platform_facade

template <class T>
struct base::json::Codec<matrix_core::client::platform_facade::PlatformWrapped<T>>
    : base::json::Record<matrix_core::client::platform_facade::PlatformWrapped<T>> {
  using R = matrix_core::client::platform_facade::PlatformWrapped<T>;
  static constexpr std::string_view name = "Wrapped";
  static constexpr auto fields = Fields{field("data", &R::data)};
};

template <class T>
struct base::json::Codec<matrix_core::client::platform_facade::PlatformEnvelope<T>>
    : base::json::UntaggedEnum<matrix_core::client::platform_facade::PlatformEnvelope<T>> {
  static constexpr std::string_view name = matrix_core::client::platform_facade::envelope_name<T>;
  static constexpr std::array<bool, 2> objects_only = {true, false};
};
