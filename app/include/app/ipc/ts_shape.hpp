/*
 * Walks a JSON value and a C++ type side by side: the type picks a branch of ts_mismatch at
 * compile time, and lists, maps, records and variants check their parts through further calls with
 * the path so far. Records go through record_mismatch, which looks at the object's keys and then
 * runs row_mismatch for the rows of the codec's table. A mismatch travels back up unchanged,
 * unless another alternative of an untagged union fits. The branches follow the spellings TsTypes
 * chooses, so a change there needs the matching change here.
 */
#pragma once
// Whether a JSON value has the shape of the TypeScript type TsTypes writes for T: the keys of each
// record (none missing that the type requires, none it does not name), the texts of each
// enumeration and the JSON type of each value. The contract test holds every typed command's
// encoded answer to it, so that an answer written by hand, or passed through from a server, that
// leaves its type fails there rather than in the window.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/ipc/ts_types.hpp"

namespace app::ipc {

// The first place where `value` leaves T's type ("at `.a[2].b`: ..."), or nothing.
template <class T>
std::optional<std::string> ts_mismatch(const base::json::Value& value, std::string path = "");

namespace ts_detail {

// An empty path is the root, written as `.`: a void command that answers 3 gives "at `.`: not
// null".
inline std::optional<std::string> mismatch(const std::string& path, std::string_view what) {
  return "at `" + (path.empty() ? std::string(".") : path) + "`: " + std::string(what);
}

template <class R, std::size_t I>
std::optional<std::string> row_mismatch(const base::json::Object& object, const std::string& path) {
  constexpr const auto& f = row<R, I>();
  using M = typename std::remove_cvref_t<decltype(f)>::Member;
  const std::string key_path = path + "." + std::string(f.key);
  const base::json::Value* found = nullptr;
  // The loop runs to the end, so with a duplicate key the last one is checked.
  for (const auto& member : object) {
    if (member.key == f.key) found = &member.value;
  }
  if (!found) {
    // A plain optional member has no omit flag, so its missing key is a mismatch: the codec writes
    // null there.
    if (may_omit(f)) return std::nullopt;
    return mismatch(key_path, "missing key");
  }
  if constexpr (Optional<M>::value) {
    // A key left out when absent still holds null when its value is itself optional.
    if (found->is_null()) {
      // `key?: string` admits no null, so an optional<string> left out when absent fails here,
      // while optional<optional<string>> is spelled `key?: string | null` and passes.
      if (f.options.has(base::json::kOmitWhenAbsent) &&
          !Optional<typename Optional<M>::Inner>::value) {
        return mismatch(key_path, "null where the key is left out when absent");
      }
      return std::nullopt;
    }
    return ts_mismatch<typename Optional<M>::Inner>(*found, key_path);
  } else {
    return ts_mismatch<M>(*found, key_path);
  }
}

// A fold over no rows is false, so in a record without fields every key is unknown.
template <class R>
bool names_key(std::string_view key) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((row<R, I>().key == key) || ...);
  }(std::make_index_sequence<kRows<R>>());
}

template <class R>
std::optional<std::string> record_mismatch(const base::json::Value& value, const std::string& path,
                                           std::string_view tag = {}) {
  const base::json::Object* object = value.as_object();
  if (!object) return mismatch(path, "not an object");
  // Unknown keys are looked for before missing ones, so a misspelt key is reported by the name it
  // was sent with.
  for (const auto& member : *object) {
    // The tag sits in the same object as the record's keys but is in no row; without this skip it
    // would be reported as unknown.
    if (member.key == tag) continue;
    if (!names_key<R>(member.key)) {
      return mismatch(path, "key `" + std::string(std::string_view(member.key)) + "` is not in " +
                                std::string(base::json::Codec<R>::name));
    }
  }
  std::optional<std::string> out;
  // Rows run in table order; once `out` is set, the remaining rows are skipped and the first
  // mismatch is kept.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((out = out ? out : row_mismatch<R, I>(*object, path)), ...);
  }(std::make_index_sequence<kRows<R>>());
  return out;
}

}  // namespace ts_detail

template <class T>
std::optional<std::string> ts_mismatch(const base::json::Value& value, std::string path) {
  using namespace ts_detail;
  // A type with a TsName is spelled by hand, and that text is not interpreted here, so any value
  // passes.
  if constexpr (Named<T> || std::is_same_v<T, base::json::Value>) {
    return std::nullopt;
  } else if constexpr (Wrapper<T>) {
    return ts_mismatch<typename TsAs<T>::type>(value, path);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return mismatch(path, "not a string");
  } else if constexpr (std::is_same_v<T, bool>) {
    // bool is tested before the arithmetic branch because std::is_arithmetic_v<bool> is true and
    // would ask for a number.
    if (!value.is_bool()) return mismatch(path, "not a boolean");
  } else if constexpr (std::is_arithmetic_v<T>) {
    // TypeScript has one number type, so range and fraction are not looked at: 1.5 passes for an
    // int.
    if (!value.is_number()) return mismatch(path, "not a number");
  } else if constexpr (Optional<T>::value) {
    if (!value.is_null()) return ts_mismatch<typename Optional<T>::Inner>(value, path);
  } else if constexpr (List<T>::value) {
    const base::json::Array* items = value.as_array();
    if (!items) return mismatch(path, "not an array");
    for (std::size_t k = 0; k < items->size(); ++k) {
      auto bad = ts_mismatch<typename List<T>::Inner>((*items)[k], path + "[" + std::to_string(k) + "]");
      if (bad) return bad;
    }
  } else if constexpr (Map<T>::value) {
    const base::json::Object* members = value.as_object();
    if (!members) return mismatch(path, "not an object");
    for (const auto& member : *members) {
      auto bad = ts_mismatch<typename Map<T>::Inner>(member.value,
                                                     path + "." + std::string(std::string_view(member.key)));
      if (bad) return bad;
    }
  } else if constexpr (RecordCodec<T>) {
    return record_mismatch<T>(value, path);
  } else if constexpr (UnitCodec<T>) {
    if (!value.is_string()) return mismatch(path, "not a string");
    for (const auto& t : base::json::Codec<T>::texts) {
      if (t.text == *value.as_string()) return std::nullopt;
    }
    return mismatch(path, "`" + value.as_string()->str() + "` is not a text of " +
                              std::string(base::json::Codec<T>::name));
  } else if constexpr (TaggedCodec<T>) {
    using C = base::json::Codec<T>;
    const base::json::Value* tag = value.is_object() ? value.find(C::tag) : nullptr;
    if (!tag || !tag->is_string()) return mismatch(path, "no text under the tag");
    constexpr std::size_t texts = std::tuple_size_v<std::remove_cvref_t<decltype(C::texts)>>;
    // Stands until an alternative claims the tag; the record check then overwrites it, with
    // nothing if the record fits.
    std::optional<std::string> out = mismatch(path, "unknown tag `" + tag->as_string()->str() + "`");
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      auto one = [&]<std::size_t k>(std::integral_constant<std::size_t, k>) {
        // Alternatives beyond the list of texts take whatever tag is left, matching the `string`
        // tag type TsTypes writes for them. With two texts and three alternatives, index 2 takes a
        // tag that equals neither text.
        if (k < texts ? C::texts[k] == *tag->as_string() : (texts < std::variant_size_v<T>)) {
          out = record_mismatch<std::variant_alternative_t<k, T>>(value, path, C::tag);
          // Claiming the tag ends the search even when the record did not fit, so its own mismatch
          // is returned.
          return true;
        }
        return false;
      };
      (one(std::integral_constant<std::size_t, K>()) || ...);
    }(std::make_index_sequence<std::variant_size_v<T>>());
    return out;
  } else if constexpr (UntaggedCodec<T>) {
    std::optional<std::string> out;
    const bool any = [&]<std::size_t... K>(std::index_sequence<K...>) {
      // Stops at the first alternative that fits; if none does, `out` holds the mismatch of the
      // last one tried.
      return ((out = ts_mismatch<std::variant_alternative_t<K, T>>(value, path), !out) || ...);
    }(std::make_index_sequence<std::variant_size_v<T>>());
    if (!any) return out;
  }
  return std::nullopt;
}

// How the shape of a typed command's answer is checked.
using TsShapeCheck = std::optional<std::string> (*)(const base::json::Value&);

template <class T>
std::optional<std::string> ts_shape_check(const base::json::Value& value) {
  // A command without a result answers null, as core_outcome writes it for CoreResult<void>.
  if constexpr (std::is_void_v<T>) {
    if (!value.is_null()) return ts_detail::mismatch("", "not null");
    return std::nullopt;
  } else {
    return ts_mismatch<T>(value);
  }
}

}  // namespace app::ipc
