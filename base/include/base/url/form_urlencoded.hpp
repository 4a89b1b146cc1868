// Reading and writing application/x-www-form-urlencoded text: URL queries and HTML form bodies.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::url {

using FormPair = std::pair<std::string, std::string>;

// Splits at "&" (skipping empty pieces), each piece at its first "=", reads "+" as a space and
// percent-decodes. Invalid UTF-8 in the decoded bytes becomes U+FFFD.
std::vector<FormPair> form_urlencoded_parse(std::string_view input);

// "name=value" pairs joined by "&"; a space becomes "+", and every byte except ASCII letters,
// digits and "*-._" becomes %XX.
std::string form_urlencoded_serialize(std::span<const FormPair> pairs);

// Appends one pair to `out`, with the "&" separator when `out` is not empty.
void form_urlencoded_append(std::string& out, std::string_view name, std::string_view value);

}  // namespace base::url
