/*
 * Reads an optional certificate path from the settings file and, once checked, adds it to the
 * trust for loopback hosts. developer_certificate only validates and changes nothing;
 * apply_developer_trust takes a path and hands it to both the HTTP layer and the shell's
 * configuration.
 */
#include "app/entry/developer_trust.hpp"

#include <system_error>

#include "app/settings/settings.hpp"
#include "base/fs/fs.hpp"
#include "base/http/test_trust.hpp"
#include "base/json/value.hpp"

namespace app {

namespace {

constexpr std::uintmax_t kMaxCertificateBytes = 64 * 1024;

}  // namespace

// An empty path means that nothing is set, which includes a store that is absent, unreadable or
// not a JSON object. An error means that a value is set but cannot be used.
std::expected<std::filesystem::path, std::string> developer_certificate(
    const std::filesystem::path& data_dir) {
  auto text = base::fs::read_file_if_exists(data_dir / settings::kStoreFile);
  if (!text || !*text) return std::filesystem::path();
  auto parsed = base::json::parse(**text);
  if (!parsed || !parsed->is_object()) return std::filesystem::path();
  const base::json::Value* value = parsed->find(kDeveloperCertificateKey);
  if (!value || value->is_null()) return std::filesystem::path();
  if (!value->as_string() || value->as_string()->str().empty()) {
    return std::unexpected(std::string("the setting is not a file path"));
  }
  std::filesystem::path file(value->as_string()->str());
  if (!file.is_absolute()) return std::unexpected("not an absolute path: " + file.string());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    return std::unexpected("not a readable file: " + file.string());
  }
  auto size = std::filesystem::file_size(file, ec);
  // The limit is inclusive: 65536 bytes pass, 65537 do not.
  if (ec || size > kMaxCertificateBytes) {
    return std::unexpected("larger than 64 KiB: " + file.string());
  }
  auto pem = base::fs::read_file(file);
  if (!pem || pem->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return std::unexpected("no PEM certificate in " + file.string());
  }
  return file;
}

void apply_developer_trust(shell::AppConfig& config, const std::filesystem::path& file) {
  base::http::set_loopback_trust_file(file);
  // The shell's entries go by host, so the name and the address need one each.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    config.test_trusted_certificates.emplace_back(host, file);
  }
}

}  // namespace app
