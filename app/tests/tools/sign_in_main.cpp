// tovra-test-sign-in: signs a user of the test homeserver in into an application data folder
// without a browser, as the app's own sign-in would, so that the next start of the app restores
// the account. For trying the app against `make homeserver`:
//   tovra-test-sign-in "$XDG_DATA_HOME/tamsi.messenger" http://127.0.0.1:8008 alice alice-password

#include <cstdio>
#include <memory>

#include "client/testing/recording_sink.hpp"
#include "support/sign_in_account.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tovra-test-sign-in APP_DATA_DIR HOMESERVER_URL USER PASSWORD\n");
    return 2;
  }
  auto signed_in = app::testing::sign_in_account(
      argv[1], argv[2], argv[3], argv[4], std::make_shared<matrix_core::testing::RecordingSink>());
  if (!signed_in) {
    std::fprintf(stderr, "tovra-test-sign-in: %s\n", signed_in.error().c_str());
    return 1;
  }
  std::printf("signed in as %s\n", signed_in->c_str());
  return 0;
}
