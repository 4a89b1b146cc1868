// A file bob sends reaches alice through sync, and her download command stores it in the media
// store under the name the message gives it, with its content; the name is the sender's text, so
// it never leads outside the store. A download that fails says why.

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "account_cmds_fixture.hpp"
#include "base/text/text.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "ui_services_start.hpp"

namespace app::testing {
namespace {

using base::json::Value;
namespace fs = std::filesystem;

class FileDownloadTest : public AccountCommandsTest {
 protected:
  void shared_room(shell::FakeApp& app) {
    room_ = bobs_room_with_alice(app, Value::object({{"name", "Files"}}));
    ASSERT_FALSE(room_.empty());
    auto bob = hs_->login("@bob:localhost", "bob's laptop");
    ASSERT_TRUE(bob) << bob.error();
    bob_token_ = bob->access_token;
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
  }

  // Bob uploads the bytes; their content URI.
  std::string upload(const std::string& bytes, const std::string& type) {
    httplib::Client c(hs_->base_url());
    auto r = c.Post("/_matrix/media/v3/upload", {{"Authorization", "Bearer " + bob_token_}}, bytes,
                    type);
    EXPECT_TRUE(r && r->status == 200);
    auto v = base::json::read<Value>(r ? r->body : "{}");
    const Value* uri = v ? v->find("content_uri") : nullptr;
    return uri && uri->as_string() ? std::string(*uri->as_string()) : std::string();
  }

  // The message of `event_id` in alice's timeline, once sync brought it.
  Value timeline_message(shell::FakeApp& app, const std::string& event_id) {
    Value found;
    EXPECT_TRUE(pump_until(app, [&] {
      auto c = call(app, "matrix_get_room_timeline", Value::object({{"roomId", room_}}).to_string());
      auto records = answer_value(c);
      if (!records.as_array()) return false;
      for (const Value& m : *records.as_array()) {
        const Value* id = m.find("eventId");
        if (id && id->as_string() && *id->as_string() == event_id) {
          found = m;
          return true;
        }
      }
      return false;
    })) << event_id;
    return found;
  }

  // The download request the file view sends for the message: its media as the timeline gives
  // it, named by the media's file name, else by the message's body.
  Value download_request(const Value& message) {
    const Value* media = message.find("content") ? message.find("content")->find("media") : nullptr;
    EXPECT_TRUE(media) << message.to_string();
    if (!media) return Value();
    auto text = [&](const char* key) {
      const Value* v = media->find(key);
      return v && v->as_string() ? Value(std::string(*v->as_string())) : Value();
    };
    return Value::object({{"roomId", room_},
                          {"mxcUri", text("source")},
                          {"createdAtMs", *message.find("originServerTs")->as_i64()},
                          {"mimetype", text("mimetype")},
                          {"filename", file_name(*media, message)},
                          {"encryptedFile", Value()}});
  }

  std::string room_, bob_token_;

 private:
  static Value file_name(const Value& media, const Value& message) {
    for (const Value* v : {media.find("filename"), message.find("body")}) {
      if (v && v->as_string() && !base::text::is_blank(*v->as_string())) {
        return Value(std::string(base::text::trim(*v->as_string())));
      }
    }
    return Value();
  }
};

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(FileDownloadTest, AReceivedFileIsStoredUnderItsOwnNameWithItsContent) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app));
    struct Case {
      std::optional<std::string> filename;  // the event's `filename`, when it has one
      std::string body;
      std::string mimetype;
      std::string stored;  // the name of the stored file
    };
    const Case cases[] = {
        {"report.pdf", "Here is the report", "application/pdf", "report.pdf"},
        // Without `filename` the body is the file's name.
        {std::nullopt, "notes.txt", "text/plain", "notes.txt"},
        {std::nullopt, "page.html", "text/html", "page.html"},
        // The sender's name is only a name: no folder of it is taken, nothing leads out.
        {"../../../../../.bashrc", "x", "text/plain", ".bashrc"},
        {"..\\..\\evil.txt", "x", "text/plain", "evil.txt"},
        {"..", "x", "application/octet-stream", "file.bin"},
        {"a\x01|b:c?.txt", "x", "text/plain", "a__b_c_.txt"},
        // A program is stored so that nothing runs it by its name.
        {"install.sh", "x", "application/x-sh", "install.sh.bin"},
    };
    const fs::path store = fs::canonical(data_dir());
    int n = 0;
    for (const Case& c : cases) {
      const std::string bytes = "content of file " + std::to_string(n++);
      auto content = Value::object({{"msgtype", "m.file"},
                                    {"body", c.body},
                                    {"url", upload(bytes, c.mimetype)},
                                    {"info", Value::object({{"mimetype", c.mimetype},
                                                            {"size", std::uint64_t{bytes.size()}}})}});
      if (c.filename) content.set("filename", *c.filename);
      auto sent = hs_->send_event("@bob:localhost", room_, "m.room.message", content);
      ASSERT_TRUE(sent) << sent.error();
      const Value message = timeline_message(app, *sent);
      auto downloaded = call(app, "matrix_download_message_media",
                             Value::object({{"request", download_request(message)}}).to_string());
      ASSERT_TRUE(downloaded.ok()) << downloaded.json();
      const fs::path path(*answer_value(downloaded).as_string());
      EXPECT_EQ(path.filename().string(), c.stored) << c.body;
      EXPECT_EQ(file_text(path), bytes) << c.body;
      const fs::path canonical = fs::canonical(path);
      EXPECT_TRUE(canonical.string().starts_with(store.string()) &&
                  canonical.string().find("/media-store/objects/message-media/") !=
                      std::string::npos)
          << canonical;
    }
  });
}

TEST_F(FileDownloadTest, AFailedDownloadSaysWhy) {
  with_app([&](shell::FakeApp& app) {
    ASSERT_NO_FATAL_FAILURE(shared_room(app));
    const std::string uri = upload("gone soon", "text/plain");
    const std::string missing = uri.substr(0, uri.rfind('/') + 1) + "NoSuchMedia";
    auto sent = hs_->send_event(
        "@bob:localhost", room_, "m.room.message",
        Value::object({{"msgtype", "m.file"}, {"body", "lost.txt"}, {"url", missing}}));
    ASSERT_TRUE(sent) << sent.error();
    const Value request = download_request(timeline_message(app, *sent));
    auto missing_media =
        failure(call(app, "matrix_download_message_media", Value::object({{"request", request}}).to_string()));
    EXPECT_EQ(missing_media.first, "Matrix");
    EXPECT_NE(missing_media.second.find("message media: "), std::string::npos) << missing_media.second;
    EXPECT_NE(missing_media.second.find("404"), std::string::npos) << missing_media.second;

    // The homeserver failing the transfer is named too.
    hs_->fail_with_error("GET", ".*/media/.*download/.*", 502, "M_UNKNOWN", "upstream is down");
    Value fetched = request;
    fetched.set("mxcUri", uri);
    auto refused =
        failure(call(app, "matrix_download_message_media", Value::object({{"request", fetched}}).to_string()));
    EXPECT_EQ(refused.first, "Matrix");
    EXPECT_NE(refused.second.find("502"), std::string::npos) << refused.second;
  });
}

}  // namespace
}  // namespace app::testing
