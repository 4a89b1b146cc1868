/*
 * Fixes the texts, codes and numeric values of CoreError and its conversion from mxc::Error. A
 * CoreError has a kind and a text; one made by from_mxc also has a source that holds the outer
 * error kind, HTTP status, errcode and transport kind. has_status and has_errcode answer from that
 * source and not from the text. Equality leaves the source out, so a converted error equals one
 * built from the same text.
 */
#include "matrix_core/error/core_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace matrix_core {
namespace {

// The prefix depends on the kind and stays even for an empty text, which leaves "matrix error: "
// with its trailing space. Other has no prefix, and its "{} 100%" shows that the text is not run
// through a formatter.
TEST(CoreErrorTest, DisplayTextsEmbedTheCarriedTextUnchanged) {
  EXPECT_EQ(CoreError::storage("read session: gone").display(),
            "storage error: read session: gone");
  EXPECT_EQ(CoreError::matrix("").display(), "matrix error: ");
  EXPECT_EQ(CoreError::other("{} 100%").display(), "{} 100%");
  EXPECT_EQ(CoreError::invalid_argument("account not found").display(),
            "invalid argument: account not found");
  EXPECT_EQ(CoreError(CoreError::Kind::AccountAlreadySaved).display(),
            "this account is already saved");
  EXPECT_EQ(CoreError::not_logged_in().display(), "not logged in");
}

// Log records show an error by its code, and a carried text quoted and escaped after it; the
// text of AccountAlreadySaved, which the front end never sees, shows here.
TEST(CoreErrorTest, TheDebugFormIsTheCodeWithTheCarriedTextQuoted) {
  using Kind = CoreError::Kind;
  struct Case {
    CoreError error;
    std::string debug;
  };
  const std::vector<Case> cases = {
      {CoreError::not_logged_in(), "NotLoggedIn"},
      {CoreError(Kind::RoomScheduleRequestTimedOut), "RoomScheduleRequestTimedOut"},
      {CoreError(Kind::DiskFull), "DiskFull"},
      {CoreError::room_not_found("!r:x"), R"(RoomNotFound("!r:x"))"},
      {CoreError::invalid_argument("a \"q\"\nb\\c\td"), R"(InvalidArgument("a \"q\"\nb\\c\td"))"},
      {CoreError::matrix("M_FORBIDDEN: no"), R"(Matrix("M_FORBIDDEN: no"))"},
      {CoreError::storage(std::string("nul\0bell\a\r", 10)), R"(Storage("nul\0bell\u{7}\r"))"},
      {CoreError::other(""), R"(Other(""))"},
      {CoreError(Kind::AccountAlreadySaved, "@a:x"), R"(AccountAlreadySaved("@a:x"))"},
      {CoreError::other("名前 é"), R"(Other("名前 é"))"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.debug_text(), c.debug) << c.error.code();
}

TEST(CoreErrorTest, CodesAreTheVariantNamesInDeclarationOrder) {
  EXPECT_EQ(CoreError::code_of(CoreError::Kind::NotLoggedIn), "NotLoggedIn");
  EXPECT_EQ(CoreError::code_of(CoreError::Kind::Storage), "Storage");
  // The numbers are fixed as well as the names, so a kind inserted before Other shifts it from 36
  // and fails here.
  EXPECT_EQ(static_cast<int>(CoreError::Kind::Storage), 6);
  EXPECT_EQ(static_cast<int>(CoreError::Kind::AttachmentUndecryptable), 35);
  EXPECT_EQ(static_cast<int>(CoreError::Kind::Other), 36);
  EXPECT_EQ(CoreError::code_of(CoreError::Kind::Other), "Other");
  EXPECT_TRUE(CoreError::carries_text(CoreError::Kind::RoomNotFound));
  EXPECT_FALSE(CoreError::carries_text(CoreError::Kind::AccountSwitchFailed));
}

// The transport kind is a separate field, set after make() has built the error from kind and text.
mxc::Error transport_failure(mxc::TransportKind kind, std::string text) {
  mxc::Error e = mxc::Error::make(mxc::ErrorKind::Transport, std::move(text));
  e.transport = kind;
  return e;
}

TEST(CoreErrorTest, AMatrixClientFailureKeepsItsTextAndWhereItCameFrom) {
  struct Case {
    const char* name;
    std::string context;
    mxc::Error error;
    std::string text;
    // The kind is that of the outermost error, while status, errcode and transport come from
    // whichever level below has them. A RefreshFailed wrapped around a 401 answer thus gives
    // {RefreshFailed, 401, "M_UNKNOWN_TOKEN"}. Status 0 and an empty errcode mean there was no
    // HTTP answer.
    MatrixSource source;
  };
  const std::vector<Case> cases = {
      {"answered",
       "set room name",
       mxc::Error::from_http_status("PUT /state", 403, R"({"errcode":"M_FORBIDDEN","error":"no"})"),
       "set room name: PUT /state: HTTP status 403 M_FORBIDDEN (no)",
       {mxc::ErrorKind::Http, 403, "M_FORBIDDEN", std::nullopt}},
      {"the status of the answered level under a wrapping one",
       "",
       mxc::Error::wrap(
           mxc::ErrorKind::RefreshFailed, "refresh",
           mxc::Error::from_http_status("POST /refresh", 401, R"({"errcode":"M_UNKNOWN_TOKEN"})")),
       "refresh: POST /refresh: HTTP status 401 M_UNKNOWN_TOKEN",
       {mxc::ErrorKind::RefreshFailed, 401, "M_UNKNOWN_TOKEN", std::nullopt}},
      {"a transport failure deep in the chain",
       "send",
       mxc::Error::wrap(mxc::ErrorKind::RefreshFailed, "refresh",
                        transport_failure(mxc::TransportKind::Timeout, "timed out")),
       "send: refresh: timed out",
       {mxc::ErrorKind::RefreshFailed, 0, "", mxc::TransportKind::Timeout}},
      {"a refusal of the library",
       "join",
       mxc::Error::make(mxc::ErrorKind::NotLoggedIn, "no session"),
       "join: no session",
       {mxc::ErrorKind::NotLoggedIn, 0, "", std::nullopt}},
  };
  // The context goes in front of the joined chain with ": ", and an empty context adds no
  // separator, as the second case shows.
  for (const Case& c : cases) {
    const CoreError error = from_mxc(c.context, c.error);
    EXPECT_EQ(error.kind(), CoreError::Kind::Matrix) << c.name;
    EXPECT_EQ(error.text(), c.text) << c.name;
    EXPECT_EQ(error.display(), "matrix error: " + c.text) << c.name;
    ASSERT_TRUE(error.source()) << c.name;
    EXPECT_EQ(*error.source(), c.source) << c.name;
    // For a failure without an answer the status is 0, and has_status(0) must still be false, so
    // callers cannot match on "no status".
    EXPECT_EQ(error.has_status(c.source.status), c.source.status != 0) << c.name;
    // The source is what callers read; the text and the variant are what the front end sees.
    EXPECT_EQ(error, CoreError::matrix(c.text)) << c.name;
  }
  // An error built from text alone has no source, so a status or errcode that merely appears in
  // its words is not found.
  EXPECT_FALSE(CoreError::matrix("HTTP status 403 M_FORBIDDEN").has_errcode("M_FORBIDDEN"));
  EXPECT_FALSE(CoreError::matrix("HTTP status 404").has_status(404));
}

TEST(CoreErrorTest, AFullDiskUnderAStoreFailureIsToldAsSuch) {
  // The StoreFull error sits one level below a plain Store error, so the conversion has to look
  // down the chain to choose DiskFull. The source still reports the outer kind, Store.
  const mxc::Error full = mxc::Error::wrap(
      mxc::ErrorKind::Store, "write send queue request",
      mxc::Error::make(mxc::ErrorKind::StoreFull, "database or disk is full"));
  const CoreError error = from_mxc("send", full);
  EXPECT_EQ(error.kind(), CoreError::Kind::DiskFull);
  EXPECT_EQ(error.code(), "DiskFull");
  EXPECT_EQ(error.display(), "not enough disk space");
  ASSERT_TRUE(error.source());
  EXPECT_EQ(error.source()->kind, mxc::ErrorKind::Store);

  // Any other store failure stays a failure of the library.
  const mxc::Error broken = mxc::Error::wrap(mxc::ErrorKind::Store, "write send queue request",
                                             mxc::Error::make(mxc::ErrorKind::Store, "I/O error"));
  EXPECT_EQ(from_mxc("send", broken).kind(), CoreError::Kind::Matrix);
}

}  // namespace
}  // namespace matrix_core
