// The developer set-up's certificate: read from the settings file only when it names a readable
// PEM file by an absolute path, and trusted for loopback hosts by the HTTP clients and webviews.

#include "app/entry/developer_trust.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <asio/io_context.hpp>
#include <fstream>
#include <string>

#include "base/fs/fs.hpp"
#include "base/http/client.hpp"
#include "base/http/test_trust.hpp"
#include "base/runtime/testing.hpp"
#include "testkit/http_server.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/test_ca.hpp"

namespace app {
namespace {

class DeveloperTrustTest : public ::testing::Test {
 protected:
  // The loopback trust holds for the whole process, not for one client, so it is cleared here lest
  // a later test start with a certificate already trusted.
  void TearDown() override { base::http::set_loopback_trust_file(std::nullopt); }
  // Each call replaces the whole settings file, so no case inherits a key from the one before.
  void settings(const std::string& json) {
    ASSERT_TRUE(base::fs::write_atomic(dir_ / "app-settings.json", json));
  }
  testkit::TempDir dir_{"developer-trust"};
};

// The reader has three outcomes: an empty path when nothing is configured, the path when the file
// is accepted, and an error when a value is there but cannot be used.
TEST_F(DeveloperTrustTest, OnlyAnAbsolutePathToAPemCertificateIsTaken) {
  EXPECT_EQ(*developer_certificate(dir_), std::filesystem::path()) << "no settings file";
  const auto pem = dir_ / "cert.pem";
  // The body is not a real certificate, yet the file is accepted below: the reader goes by the PEM
  // form and does not parse the content.
  ASSERT_TRUE(base::fs::write_atomic(pem, "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"));
  const auto other = dir_ / "other.txt";
  ASSERT_TRUE(base::fs::write_atomic(other, "just text"));
  const auto big = dir_ / "big.pem";
  // This one opens like a certificate but runs past 70000 bytes and has no closing line.
  ASSERT_TRUE(base::fs::write_atomic(big, "-----BEGIN CERTIFICATE-----\n" + std::string(70000, 'A')));
  struct Case {
    std::string settings;
    bool refused;
    std::filesystem::path taken;
  };
  // A missing key and a null both mean not configured. A relative path, a missing file, plain
  // text, the oversized file, a folder and a number are errors, so a wrong setting is reported and
  // not passed over.
  for (const Case& c : std::vector<Case>{
           {R"({"theme":"dark"})", false, {}},
           {R"({"developerCertificate":null})", false, {}},
           {R"({"developerCertificate":")" + pem.string() + R"("})", false, pem},
           {R"({"developerCertificate":"cert.pem"})", true, {}},
           {R"({"developerCertificate":")" + (dir_ / "missing.pem").string() + R"("})", true, {}},
           {R"({"developerCertificate":")" + other.string() + R"("})", true, {}},
           {R"({"developerCertificate":")" + big.string() + R"("})", true, {}},
           {R"({"developerCertificate":")" + dir_.path().string() + R"("})", true, {}},
           {R"({"developerCertificate":7})", true, {}},
       }) {
    settings(c.settings);
    auto read = developer_certificate(dir_);
    EXPECT_EQ(!read, c.refused) << c.settings;
    if (read) {
      EXPECT_EQ(*read, c.taken) << c.settings;
    }
  }
}

TEST_F(DeveloperTrustTest, TheNamedCertificateIsTrustedForLoopbackHosts) {
  auto ca = testkit::TestCa::create();
  ASSERT_TRUE(ca) << ca.error();
  // The server gets a pointer to the test authority, which therefore has to stay alive as long as
  // the server does.
  auto server = testkit::HttpServer::start({.tls = &*ca}).value();
  server->get("/hello", [](const httplib::Request&, httplib::Response& res) { res.body = "hi"; });
  const auto bundle = dir_ / "developer-certificate.pem";
  // The bundle holds the server's own certificate followed by that of the authority that issued
  // it.
  ASSERT_TRUE(base::fs::write_atomic(bundle, *base::fs::read_file(ca->server_cert_file()) +
                                                 *base::fs::read_file(ca->ca_cert_file())));
  settings(R"({"developerCertificate":")" + bundle.string() + R"("})");
  auto file = developer_certificate(dir_);
  ASSERT_TRUE(file && *file == bundle);

  asio::io_context io;
  const std::string url = "https://127.0.0.1:" + std::to_string(server->port()) + "/hello";
  {
    // The control: without the set-up the same address must fail, and with a TLS error, so that a
    // server that is simply down cannot pass for a refusal. The client is gone before the trust
    // changes.
    base::http::Client before(io.get_executor());
    auto refused = base::testing::run_until_complete(io, before.send(base::http::Request::get(url)));
    ASSERT_FALSE(refused) << "trusted before the set-up";
    EXPECT_EQ(refused.error().kind, base::http::HttpErrorKind::Tls);
  }
  shell::AppConfig config;
  // One call serves both sides: it lists the file in the shell's configuration for each loopback
  // name, and it makes HTTP clients in this process accept it, as the second request shows.
  apply_developer_trust(config, *file);
  EXPECT_EQ(config.test_trusted_certificates,
            (std::vector<std::pair<std::string, std::filesystem::path>>{{"localhost", bundle},
                                                                       {"127.0.0.1", bundle}}));
  base::http::Client after(io.get_executor());
  auto ok = base::testing::run_until_complete(io, after.send(base::http::Request::get(url)));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->body, "hi");
}

}  // namespace
}  // namespace app
