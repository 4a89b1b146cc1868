/*
 * Pins which errors of a join make an invitation count as unavailable, building most of them from
 * an HTTP status and body. The verdict depends on the status and the errcode together.
 */
#include <gtest/gtest.h>

#include <string>

#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/types/error.hpp"

namespace matrix_core::ui_services {
namespace {

mxc::Error answer(int status, const std::string& body) {
  return mxc::Error::from_http_status("join", status, body);
}

TEST(InvitationErrors, OnlyARefusalOrANotFoundMakesAnInvitationUnavailable) {
  struct Case {
    const char* name;
    mxc::Error error;
    bool unavailable;
  };
  // M_NOT_FOUND decides even at status 400, while M_UNKNOWN leaves it to the status: 404 is true
  // and 500 false. A 404 alone is not enough, as M_UNRECOGNIZED and the HTML page show.
  const Case cases[] = {
      {"forbidden", answer(403, R"({"errcode":"M_FORBIDDEN","error":"no"})"), true},
      {"not found", answer(404, R"({"errcode":"M_NOT_FOUND","error":"gone"})"), true},
      {"not found at another status", answer(400, R"({"errcode":"M_NOT_FOUND"})"), true},
      {"generic code with 404", answer(404, R"({"errcode":"M_UNKNOWN","error":"x"})"), true},
      {"generic code with 500", answer(500, R"({"errcode":"M_UNKNOWN","error":"x"})"), false},
      {"endpoint missing", answer(404, R"({"errcode":"M_UNRECOGNIZED","error":"x"})"), false},
      {"a proxy's page", answer(404, "<html>Not Found</html>"), false},
      {"rate limited", answer(429, R"({"errcode":"M_LIMIT_EXCEEDED"})"), false},
      {"transport", mxc::Error::make(mxc::ErrorKind::Transport, "connect: refused"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invitation_error_means_unavailable(c.error), c.unavailable) << c.name;
  }
}

}  // namespace
}  // namespace matrix_core::ui_services
