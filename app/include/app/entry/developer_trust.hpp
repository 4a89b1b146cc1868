#pragma once
// The developer set-up of loopback doubles served over TLS: "developerCertificate" in the
// settings file names a PEM file (a loopback server's certificate, then the authority that
// signed it). The application trusts it for loopback hosts only ("localhost", 127.0.0.0/8,
// "::1"), in its HTTP clients and its webviews, with every other check kept; any other host keeps
// the system's roots. Nothing is trusted without the setting.

#include <expected>
#include <filesystem>
#include <string>

#include "shell/api/builder.hpp"

namespace app {

inline constexpr std::string_view kDeveloperCertificateKey = "developerCertificate";

// The file the settings file in `data_dir` names, checked: an absolute path to a regular file of
// at most 64 KiB holding a PEM certificate. An error text when it names one that fails a check;
// an empty path when it names none.
std::expected<std::filesystem::path, std::string> developer_certificate(
    const std::filesystem::path& data_dir);

// Trusts `file` for loopback hosts in the HTTP clients and the webviews of `config`.
void apply_developer_trust(shell::AppConfig& config, const std::filesystem::path& file);

}  // namespace app
