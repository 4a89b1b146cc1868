/*
 * Runs a scripted chat bot over a BotClient and builds the JSON contents it posts. run_room_bot()
 * connects, then splits the work: a detached thread runs Bot::run(), which pulls batches of
 * messages and hands them one by one to on_message(), while the calling thread waits for SIGINT or
 * SIGTERM and signs out. on_message() picks one answer and sends it through post_message(). The
 * agent_* builders keep no state, so an edit's content can be rebuilt from its arguments alone.
 * Signals must be blocked before the thread starts; from then on the process ends through _Exit,
 * not by returning.
 */
#include "room_bot.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>

#include "bot_client.hpp"

namespace testkit::services {
namespace {

using base::json::Value;

// A missing value and one that is not a string both read as "", so callers can chain it on find()
// without checks of their own.
std::string text_of(const Value* v) {
  return v && v->as_string() ? v->as_string()->str() : std::string();
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // the bytes of UTF-8 text can be where char is signed.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Lives on the loop thread alone, so its members need no lock.
class Bot {
 public:
  Bot(const RoomBotOptions& options, BotClient& client) : options_(options), client_(client) {
    // For "@bob:example.org" the colon is at 4, so three characters are taken from 1: "bob". The
    // id must not be empty, or substr(1) throws.
    localpart_ = options.user_id.substr(1, options.user_id.find(':') - 1);
  }

  // Returns only when the session has ended; other errors from next() lead to another attempt
  // after a second, without limit.
  int run() {
    for (;;) {
      auto messages = client_.next();
      if (!messages) {
        if (messages.error().session_ended) {
          std::fprintf(stderr, "%s: the access token was refused\n", options_.user_id.c_str());
          return 1;
        }
        // The homeserver restarts or is gone for a moment: try again shortly.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        continue;
      }
      // The first call to next() that succeeds marks the bot as live, whatever the batch holds.
      // This comes before the batch is answered, so the reader of the descriptor does not wait for
      // the replies.
      if (options_.ready_fd >= 0) {
        const char live = 1;
        (void)::write(options_.ready_fd, &live, 1);
        ::close(options_.ready_fd);
        // Forget the descriptor after closing it: a later round would otherwise write to a number
        // the process may have reused for something else.
        options_.ready_fd = -1;
      }
      for (const BotMessage& message : *messages) on_message(message);
    }
  }

 private:
  // The explicit list of mentioned ids is tried first; if it is absent or does not name the bot,
  // the body is searched for the localpart or the display name, ignoring case.
  bool mentions_me(const Value& content) const {
    if (const Value* m = content.find("m.mentions")) {
      if (const Value* ids = m->find("user_ids"); ids && ids->as_array()) {
        for (const Value& id : *ids->as_array()) {
          if (text_of(&id) == options_.user_id) return true;
        }
      }
    }
    std::string body = lower(text_of(content.find("body")));
    // An empty name has to be ruled out below, since find("") succeeds at 0 and would make every
    // message a mention.
    std::string name = lower(options_.display_name);
    return body.find(lower(localpart_)) != std::string::npos ||
           (!name.empty() && body.find(name) != std::string::npos);
  }

  // In a direct chat every message is for the bot; in a room only those that mention it, and
  // the answers to what the agent asked there.
  void on_message(const BotMessage& message) {
    const std::string& room_id = message.room_id;
    const std::string& sender = message.sender;
    if (sender.starts_with("@_")) return;
    const Value* content = &message.content;
    // An edit repeats a message that was already handled; answering it would give a second reply
    // to the same question.
    if (content->find("m.new_content")) return;
    const std::string& event_id = message.event_id;
    // Holds the id of the thread's root event, not of the message being answered; it stays empty
    // for a message outside a thread.
    std::optional<std::string> thread;
    if (const Value* rel = content->find("m.relates_to");
        rel && text_of(rel->find("rel_type")) == "m.thread") {
      thread = text_of(rel->find("event_id"));
    }
    Value reply;
    // The three kinds of response to an agent's own posts are tested before the mention check
    // below, because such a response in a shared room need not name the bot.
    if (options_.kind == "agent" && content->find("tamsi.tool_approval")) {
      const Value* approval = content->find("tamsi.tool_approval");
      const Value* approved = approval->find("approved");
      // Only a JSON true approves. A missing field, false or a value of another type counts as a
      // refusal.
      const bool yes = approved && approved->as_bool() && *approved->as_bool();
      const std::string reason = text_of(approval->find("reason"));
      const std::string tool_event = text_of(approval->find("tool_event_id"));
      // Without the id of the tool call's event there is nothing to edit, and the decision is
      // acknowledged by the text alone. With it, the edit goes out first, so the call shows its
      // outcome before the text arrives.
      if (!tool_event.empty()) {
        post_message(room_id, agent_tool_call_edit(tool_event, sender, yes, reason));
      }
      reply = text(yes ? "Approved: the release checks passed." : "Refused: nothing was run.");
    } else if (options_.kind == "agent" && content->find("tamsi.ask_user_question_answers")) {
      reply = text("Thanks, I have your answers: " + text_of(content->find("body")));
    } else if (options_.kind == "agent" && content->find("tamsi.card_receipt")) {
      const Value* receipt = content->find("tamsi.card_receipt");
      reply = text("Done: " + text_of(receipt->find("action_id")) + ".");
    } else if (!message.direct && !mentions_me(*content)) {
      return;
    } else if (options_.kind == "agent") {
      std::string body = lower(text_of(content->find("body")));
      // The first matching word wins, in the order card, question, tool, reason or think: "a
      // question about the tool" gets the question. These are substring tests on the lowered body,
      // so "cards" matches too.
      if (body.find("card") != std::string::npos) {
        reply = agent_card_content();
      } else if (body.find("question") != std::string::npos) {
        reply = agent_question_content(sender);
      } else if (body.find("tool") != std::string::npos) {
        reply = agent_tool_call_content(sender);
      } else if (body.find("reason") != std::string::npos ||
                 body.find("think") != std::string::npos) {
        // Sends its two messages itself and puts the first in the thread, so the common sending
        // step at the end must be skipped.
        stream_reasoning(room_id, thread, event_id);
        return;
      } else {
        // Quotes the body as it was written, not the lowered copy used for matching.
        reply = text("I read \"" + text_of(content->find("body")) +
                     "\". Ask me for a card, a question, a tool or my reasoning to try answering "
                     "an agent.");
      }
    } else {
      // Reached for any kind other than "agent"; the text is the same whatever was asked.
      reply = text(kBotAnswer);
    }
    in_thread(reply, thread, event_id);
    post_message(room_id, std::move(reply));
  }

  // Adds the thread relation to a content about to be sent and leaves it untouched when the
  // message was not in a thread. The fallback reply to `event_id` lets clients without thread
  // support show the answer as an ordinary reply.
  static void in_thread(Value& reply, const std::optional<std::string>& thread,
                        const std::string& event_id) {
    if (!thread) return;
    reply.set("m.relates_to",
              Value::object({{"rel_type", "m.thread"},
                             {"event_id", *thread},
                             {"is_falling_back", true},
                             {"m.in_reply_to", Value::object({{"event_id", event_id}})}}));
  }

  // The reasoning marker while the agent thinks, then the same message edited to done.
  void stream_reasoning(const std::string& room_id, const std::optional<std::string>& thread,
                        const std::string& event_id) {
    Value running = agent_reasoning_content(true, 0);
    in_thread(running, thread, event_id);
    // The id of this first message is what the edit below refers to; if sending failed, there is
    // nothing to edit and the method stops.
    auto posted = post_message(room_id, std::move(running));
    if (!posted) return;
    // Sleeps on the loop thread, so messages that come in meanwhile are answered afterwards. The
    // 2000 ms reported below match this pause and must change with it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Value done = agent_reasoning_content(false, 2000);
    // The finished content stands whole under m.new_content, while the outer body, "* Thought
    // about the release checks", is for clients that do not apply edits. The edit has no thread
    // relation, as m.relates_to holds the replacement.
    Value edit = Value::object({{"msgtype", "m.text"},
                                {"body", "* " + text_of(done.find("body"))},
                                {"m.new_content", done},
                                {"m.relates_to", Value::object({{"rel_type", "m.replace"},
                                                                {"event_id", *posted}})}});
    post_message(room_id, std::move(edit));
  }

  static Value text(std::string body) {
    return Value::object({{"msgtype", "m.text"}, {"body", std::move(body)}});
  }

  // The event id of the message sent; none when it was not.
  std::optional<std::string> post_message(const std::string& room_id, Value content) {
    // A failed send is logged and dropped, not tried again. Apart from stream_reasoning(), callers
    // ignore the result, so one failure does not stop the loop.
    auto sent = client_.send(room_id, std::move(content));
    if (!sent) {
      std::fprintf(stderr, "%s: sending to %s failed: %s\n", options_.user_id.c_str(),
                   room_id.c_str(), sent.error().c_str());
      return std::nullopt;
    }
    return *sent;
  }

  // A copy, because run() resets ready_fd in it while the caller's options are const.
  RoomBotOptions options_;
  // Owned by run_room_bot(), which must keep it alive as long as the loop runs.
  BotClient& client_;
  std::string localpart_;
};

}  // namespace

// The body repeats the title for clients that do not draw cards. The action ids are what
// on_message() reads back from a receipt: choosing "ship" is answered with "Done: ship."
Value agent_card_content() {
  auto none = [] { return Value::object({{"type", "none"}}); };
  return Value::object({
      {"msgtype", "m.text"},
      {"body", "Ship release 1.8?"},
      {"tamsi.card",
       Value::object({
           {"title", "Ship release 1.8?"},
           {"blocks",
            Value::array({
                Value::object(
                    {{"type", "markdown"}, {"markdown", "**3** commits are ready to ship."}}),
                Value::object({{"type", "fields"},
                               {"fields", Value::array({Value::object({{"label", "Branch"},
                                                                       {"value", "release"},
                                                                       {"value_type", "badge"}})})}}),
            })},
           {"actions", Value::array({
                           Value::object({{"action_id", "ship"},
                                          {"label", "Ship"},
                                          {"style", "primary"},
                                          {"input_schema", none()}}),
                           Value::object({{"action_id", "hold"},
                                          {"label", "Hold"},
                                          {"input_schema", none()}}),
                       })},
       })},
  });
}

// The event carries the assignee's id beside the question. The answers are expected under
// "tamsi.ask_user_question_answers", where on_message() picks them up.
Value agent_question_content(const std::string& assignee) {
  return Value::object({
      {"msgtype", "m.text"},
      {"body", "Which channel?"},
      {"tamsi.initial_human_sender", assignee},
      {"tamsi.ask_user",
       Value::object({
           {"questions", Value::array({Value::object({
                             {"type", "choice"},
                             {"id", "channel"},
                             {"header", "Channel"},
                             {"question", "Where should the release notes go?"},
                             {"options", Value::array({Value::object({{"label", "Stable"}}),
                                                       Value::object({{"label", "Beta"}})})},
                         })})},
           {"mode", "blocking"},
       })},
  });
}

// `approved` has three states: none leaves the call waiting, true completes it and false fails it.
// The ids are fixed, so the decided content describes the same call as the pending one it
// replaces.
Value agent_tool_call_content(const std::string& assignee, std::optional<bool> approved,
                              const std::string& reason) {
  Value approval = Value::object({{"id", "approve-release-checks"}});
  const char* status = "inprogress";
  // The app offers Approve and Deny only for a call in this state with an undecided approval.
  const char* state = "approval-requested";
  // Stays a default Value while the call is undecided and when it is refused; only an approved
  // call has output.
  Value output;
  if (approved) {
    approval.set("approved", *approved);
    // An empty reason is left out rather than sent as an empty string.
    if (!reason.empty()) approval.set("reason", reason);
    status = *approved ? "completed" : "failed";
    state = *approved ? "approved" : "rejected";
    if (*approved) {
      output = Value::object({{"exit_code", 0},
                              {"stdout", "12 checks passed, 0 failed\nrelease/1.8 is ready\n"}});
    }
  }
  return Value::object({
      {"msgtype", "m.text"},
      {"body", "Run the release checks (make check in release/)?"},
      {"tamsi.initial_human_sender", assignee},
      {"tamsi.tool_call",
       Value::object({{"tool_call_id", "call-release-checks"},
                      {"conversation_id", "conv-release"},
                      {"name", "run_command"},
                      {"displayName", "Run command"},
                      {"title", "Run the release checks"},
                      {"input", Value::object({{"command", "make check"}, {"cwd", "release"}})},
                      {"output", std::move(output)},
                      {"status", status},
                      {"state", state},
                      {"approval", std::move(approval)}})},
  });
}

// Builds the decided call afresh instead of changing the event first sent, so the bot needs no
// memory of the calls it has posted.
Value agent_tool_call_edit(const std::string& tool_event_id, const std::string& assignee,
                           bool approved, const std::string& reason) {
  Value decided = agent_tool_call_content(assignee, approved, reason);
  return Value::object({{"msgtype", "m.text"},
                        {"body", "* " + text_of(decided.find("body"))},
                        {"m.new_content", decided},
                        {"m.relates_to", Value::object({{"rel_type", "m.replace"},
                                                        {"event_id", tool_event_id}})}});
}

Value agent_reasoning_content(bool streaming, std::uint64_t duration_ms) {
  Value reasoning = Value::object({{"streaming", streaming}, {"empty", false}});
  // While streaming, the duration is not sent and the argument is ignored, which is why
  // stream_reasoning() passes 0 for the first marker.
  if (!streaming) reasoning.set("duration_ms", duration_ms);
  // The event carries a reference to the reasoning, not its text; agent_reasoning_detail() gives
  // the text.
  reasoning.set("ref", Value::object({{"reasoningPath", kReasoningPath},
                                      {"bridgeId", kReasoningBridge}}));
  return Value::object({{"msgtype", "m.text"},
                        {"body", streaming ? "Thinking…" : "Thought about the release checks"},
                        {"tamsi.reasoning", std::move(reasoning)}});
}

Value agent_reasoning_detail() {
  return Value::object(
      {{"text",
        "The release branch is 3 commits ahead of main. Two of them only touch the release "
        "notes; the third changes the tray badge, which the checks cover. So running `make "
        "check` in release/ is enough before shipping, and it needs approval because it runs a "
        "command in the workspace."},
       {"reasoningId", "release-checks"},
       {"conversationId", "conv-release"},
       {"createdAt", "2026-12-01T09:00:00Z"}});
}

int run_room_bot(const RoomBotOptions& options) {
  // The bot ends with the program that started it.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Taken by sigwait below: every thread started from here on blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Has to come before connect() and the thread: new threads inherit the mask, and one with
  // SIGTERM unblocked could take the signal and end the process without the sign-out. A signal
  // that arrives during connect() stays pending until sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  auto client = BotClient::connect(BotSession{options.homeserver, options.ca_file,
                                              options.user_id, options.device_id,
                                              options.access_token});
  if (!client) {
    std::fprintf(stderr, "%s: %s\n", options.user_id.c_str(), client.error().c_str());
    return 1;
  }
  // Capturing locals by reference works although the thread is detached, because this function
  // does not return once the thread has started.
  std::thread loop([&options, &client] {
    Bot bot(options, **client);
    const int code = bot.run();
    std::fflush(stderr);
    // Ends the whole process from this thread while the main one still sits in sigwait. _Exit runs
    // no destructors or exit handlers and need not flush streams, hence the fflush before it.
    // There is no sign-out here, as this point is reached when the token was refused.
    std::_Exit(code);
  });
  loop.detach();
  int sig = 0;
  sigwait(&signals, &sig);
  // The device goes with the run: the members' clients stop encrypting for it.
  (*client)->sign_out();
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace testkit::services
