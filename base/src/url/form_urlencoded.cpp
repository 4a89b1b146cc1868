/*
 * Turns form-encoded text into name and value pairs and back; parsing splits the raw text on "&"
 * and "=" before it decodes each half, so an escaped delimiter stays part of the data.
 */
#include "base/url/form_urlencoded.hpp"

#include <algorithm>

#include "base/url/percent_encoding.hpp"
#include "url/chars.hpp"

namespace base::url {
namespace {

std::string decode_form_component(std::string_view text) {
  std::string plus_free;
  if (text.find('+') != std::string_view::npos) {
    plus_free.assign(text);
    // Plus signs go before the escapes are decoded, so "a+b%2Bc" gives "a b+c". The view set below
    // points into plus_free, which has to outlive the decoding.
    std::replace(plus_free.begin(), plus_free.end(), '+', ' ');
    text = plus_free;
  }
  std::string bytes = percent_decode(text);
  if (!detail::is_valid_utf8(bytes)) return detail::repair_utf8(bytes);
  return bytes;
}

}  // namespace

std::vector<FormPair> form_urlencoded_parse(std::string_view input) {
  std::vector<FormPair> pairs;
  while (!input.empty()) {
    const std::size_t amp = input.find('&');
    const std::string_view piece = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    // Empty pieces add nothing: "a=1&&b=2" gives two pairs.
    if (piece.empty()) continue;
    // Only the first "=" splits, so "a=b=c" gives "a" and "b=c", while "a" alone gets an empty
    // value.
    const std::size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    pairs.emplace_back(decode_form_component(name), decode_form_component(value));
  }
  return pairs;
}

void form_urlencoded_append(std::string& out, std::string_view name, std::string_view value) {
  if (!out.empty()) out += '&';
  percent_encode_append(out, name, kFormUrlencodedSet, true);
  out += '=';
  percent_encode_append(out, value, kFormUrlencodedSet, true);
}

std::string form_urlencoded_serialize(std::span<const FormPair> pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) form_urlencoded_append(out, name, value);
  return out;
}

}  // namespace base::url
