// The built application on a real display against testkit-services as `make services` starts
// it: Alice opens Bots from the rail, where the platform's seeded "Release helper" is listed, and
// "Chat" on its card opens her conversation with the release bot behind it; what she types right
// after the click, while the chat is still being made, is in its composer. Sent, it reaches the
// bot in the direct chat, which is encrypted, and the bot's encrypted answer is shown decrypted.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "base/fs/fs.hpp"
#include "base/http/test_trust.hpp"
#include "base/json/value.hpp"
#include "base/url/percent_encoding.hpp"
#include "room_bot.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/services_process.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/temp_dir.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

// The card of the bot named `name` on the Bots page, as a script.
std::string card_of(std::string_view name) {
  return element_with_text("document.querySelector('main')", "li", name);
}

using base::json::Value;

// The homeserver of the services as a client of alice's own, a device of its own signed in with
// her password: what the room holds, as the server keeps it.
class ServerView {
 public:
  ServerView(const std::string& homeserver, const std::string& ca_file, const std::string& user,
             const std::string& password)
      : http_(homeserver) {
    http_.set_ca_cert_path(ca_file.c_str());
    const Value body =
        Value::object({{"type", "m.login.password"},
                       {"identifier", Value::object({{"type", "m.id.user"}, {"user", user}})},
                       {"password", password}});
    auto answer = http_.Post("/_matrix/client/v3/login", body.to_string(), "application/json");
    if (!answer || answer->status != 200) return;
    auto parsed = base::json::parse(answer->body);
    const Value* token = parsed ? parsed->find("access_token") : nullptr;
    if (token && token->as_string()) token_ = token->as_string()->str();
  }
  bool signed_in() const { return !token_.empty(); }

  // The JSON answer of a GET of the room's `what` ("state/m.room.encryption/", "messages?..."),
  // none unless it answered 200.
  std::optional<Value> room(const std::string& room_id, const std::string& what) {
    const std::string path = "/_matrix/client/v3/rooms/" +
                             base::url::percent_encode(room_id, base::url::kComponentSet) + "/" +
                             what;
    auto answer = http_.Get(path, httplib::Headers{{"Authorization", "Bearer " + token_}});
    if (!answer || answer->status != 200) return std::nullopt;
    auto parsed = base::json::parse(answer->body);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
  }

 private:
  httplib::Client http_;
  std::string token_;
};

// The room id in the address the chat opened ("#/rooms/<encoded id>|<header>").
std::string room_of(const std::string& opened) {
  const std::string marker = "#/rooms/";
  auto from = opened.find(marker);
  if (from == std::string::npos) return {};
  from += marker.size();
  auto to = opened.find_first_of("/|?\"", from);
  return base::url::percent_decode(opened.substr(from, to - from));
}

TEST(SeededBotChat, ChatOnTheSeededBotOpensItsConversation) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  testkit::TempDir dir("seeded-bot-chat");
  const auto written = dir / "app-settings.json";
  ServicesProcess services(
      {"--port", "0", "--data", (dir / "services").string(), "--settings", written.string()});
  ASSERT_TRUE(services.wait_ready());
  const std::string certificate = services.line("developer-certificate");
  base::http::set_loopback_trust_file(certificate);
  auto made_root = signed_in_app_root("seeded-bot-chat", services.line("homeserver"), "alice",
                                      "alice-password", certificate);
  base::http::set_loopback_trust_file(std::nullopt);
  ASSERT_TRUE(made_root) << made_root.error();
  const std::filesystem::path root = *made_root;
  ASSERT_TRUE(base::fs::write_atomic(root / "data" / "tamsi.messenger" / "app-settings.json",
                                     *base::fs::read_file(written)));

  // The card's button, by its accessible name ("Chat with Release helper").
  const std::string chat_button =
      centre_of("document.querySelector('button[aria-label=\"Chat with Release helper\"]')");
  // Once the chat opened: the room's address and its header, which names the bot; the card's
  // failure ends the wait too, so that the test says what the card said.
  const std::string opened = "(() => { const card = " + card_of("Release helper") +
                             "; const alert = card && card.querySelector('[role=\"alert\"]');"
                             " if (alert) return 'failed: ' + alert.textContent;"
                             " if (!location.hash.startsWith('#/rooms/!')) return null;"
                             " const head = [...document.querySelectorAll('header')]"
                             ".find((h) => h.innerText.includes('Release bot'));"
                             " return head ? location.hash + '|' + head.innerText : null;"
                             " })()";
  const std::string chat_busy_or_opened =
      "(() => { const b = document.querySelector('button[aria-label=\"Chat with Release "
      "helper\"]');"
      " return !b || b.disabled ? true : null; })()";
  const std::string typed = "typed at once";
  const std::string composer_holding =
      "(() => { const f = document.activeElement; if (!f || !f.isContentEditable ||"
      " !f.closest('.composer')) return null; return f.textContent.replace(/\\ufeff/g, '') === " +
      js_string(typed) + " ? true : null; })()";
  // The bot's answer in the conversation, with what she sent before it.
  const std::string answered =
      "(() => { const t = document.querySelector('main').innerText;"
      " const a = t.lastIndexOf(" +
      js_string(testkit::services::kBotAnswer) +
      ");"
      " const m = t.indexOf(" +
      js_string(typed) +
      ");"
      " return a >= 0 && m >= 0 && m < a ? t.slice(m) : null; })()";
  std::string failure, bots, chat, held, answer;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("open Bots",
                   w.click_until("main", centre_of_text("nav", "Bots"),
                                 "location.hash.endsWith('/wexel/assistants') || null"));
        steps->add("the seeded bot", w.wait_in("main",
                                               "(() => { const c = " + card_of("Release helper") +
                                                   "; return c ? c.innerText : null; })()",
                                               &bots, 1200));
        steps->add("chat", w.click("main", chat_button));
        // Once the click is in (the button busy, or the chat already open), the keys follow at
        // once, with no wait for the conversation.
        steps->add("the click is in", w.wait_in("main", chat_busy_or_opened));
        steps->add("type at once", [&input, &typed](std::function<void()> next) {
          input->type(typed);
          input->sync();
          next();
        });
        steps->add("the conversation", w.wait_in("main", opened, &chat, 1200));
        steps->add("the composer holds every key typed",
                   w.wait_in("main", composer_holding, &held, 600));
        steps->add("send", [&input](std::function<void()> next) {
          input->key("Return");
          input->sync();
          next();
        });
        steps->add("the bot's answer", w.wait_in("main", answered, &answer, 1200));
        steps->add("picture", w.picture("main", "seeded-bot-chat.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));
  ASSERT_EQ(code, 0) << failure;
  EXPECT_NE(bots.find("Ships releases"), std::string::npos) << bots;
  EXPECT_FALSE(chat.starts_with("\"failed: ")) << chat;
  EXPECT_NE(chat.find("#/rooms/!"), std::string::npos) << chat;
  EXPECT_NE(answer.find(testkit::services::kBotAnswer), std::string::npos) << answer;

  // What the window showed came over the wire encrypted: the chat is a Megolm room and the
  // bot's every event in it is m.room.encrypted.
  const std::string room_id = room_of(chat);
  ASSERT_TRUE(room_id.starts_with("!")) << chat;
  ServerView server(services.line("homeserver"), services.line("test-ca"), "alice",
                    "alice-password");
  ASSERT_TRUE(server.signed_in());
  auto encryption = server.room(room_id, "state/m.room.encryption/");
  ASSERT_TRUE(encryption) << "the direct chat is not encrypted";
  const Value* algorithm = encryption->find("algorithm");
  EXPECT_TRUE(algorithm && algorithm->as_string() &&
              algorithm->as_string()->str() == "m.megolm.v1.aes-sha2")
      << encryption->to_string();
  auto messages = server.room(room_id, "messages?dir=b&limit=50");
  ASSERT_TRUE(messages);
  const Value* chunk = messages->find("chunk");
  ASSERT_TRUE(chunk && chunk->as_array()) << messages->to_string();
  const std::string bot = services.line("bot");
  std::size_t from_bot = 0;
  for (const Value& event : *chunk->as_array()) {
    const Value* sender = event.find("sender");
    if (!sender || !sender->as_string() || sender->as_string()->str() != bot) continue;
    const Value* type = event.find("type");
    const std::string kind = type && type->as_string() ? type->as_string()->str() : "";
    if (kind.starts_with("m.room.member")) continue;
    ++from_bot;
    EXPECT_EQ(kind, "m.room.encrypted") << event.to_string();
  }
  EXPECT_GE(from_bot, 1u) << "nothing of " << bot << " in " << room_id;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
