#pragma once
// Tests only: the CA certificates that every HTTP client made afterwards trusts, in place of the
// system's roots, when its options name no CA file of their own. A test process's loopback TLS
// servers present certificates of an authority made at test time; the product never sets this.

#include <filesystem>
#include <optional>

namespace base::http {

// nullopt goes back to the system's roots.
void set_test_ca_file(std::optional<std::filesystem::path> file);

}  // namespace base::http
