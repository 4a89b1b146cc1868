// The digest a schedule relay's claim gives of the relayed body, alone, for a file that needs no
// more of the relay checks.
#pragma once

#include <string>
#include <string_view>

namespace matrix_core::ui_services {

// SHA-256 of the bytes in URL-safe base64 without padding: always 43 characters.
std::string sha256_text(std::string_view bytes);

}  // namespace matrix_core::ui_services
