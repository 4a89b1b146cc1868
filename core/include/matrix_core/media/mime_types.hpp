// The MIME type table of the media store: the extensions registered for a type, in a fixed order
// (the first is the one files of that type get).
#pragma once

#include <string_view>
#include <vector>

namespace matrix_core::media_store {

// Extensions for a lower-case MIME essence, preferred first; empty when the type is unknown.
std::vector<std::string_view> extensions_for_mime(std::string_view essence);
// The extension a file of this type gets: "jpg" for image/jpeg, else the table's first, else "bin".
std::string_view preferred_extension(std::string_view essence);

}  // namespace matrix_core::media_store
