#pragma once
// Certificates trusted besides the system's roots. `set_test_ca_file` is for tests only: the CA
// certificates that every HTTP client made afterwards trusts, in place of the system's roots,
// when its options name no CA file of their own (a test process's loopback TLS servers present
// certificates of an authority made at test time). The product sets only the loopback trust of
// an explicitly configured developer set-up.

#include <filesystem>
#include <optional>
#include <string_view>

namespace base::http {

// Tests only; nullopt goes back to the system's roots.
void set_test_ca_file(std::optional<std::filesystem::path> file);

// The developer set-up: a PEM file of certificates that requests to a loopback host trust in
// place of the system's roots, when their client names no CA file of its own. Requests to any
// other host keep the system's roots, and every check (chain, name, dates) stays on. nullopt:
// none.
void set_loopback_trust_file(std::optional<std::filesystem::path> file);
// Tests only: lets a base address of plain http on a loopback host carry credentials (a test
// double without TLS on this machine). Off unless a test double turns it on; the product never
// does, so outside tests such an address is refused like any other http one.
void set_test_loopback_http(bool allowed);
bool test_loopback_http_allowed();

// "localhost", "::1" (bracketed or not) and the dotted-decimal addresses of 127.0.0.0/8.
bool is_loopback_host(std::string_view host);

}  // namespace base::http
