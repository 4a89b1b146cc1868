#include <string_view>

#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "matrix_core/message_forwarding/forwarding.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/crypto/machine.hpp"

namespace matrix_core::client {

namespace {

using base::json::Value;
namespace fwd = message_forwarding;

// The text of a string member; none for a missing or non-string one.
std::optional<std::string_view> text_of(const Value& object, std::string_view key) {
  const Value* value = object.find(key);
  const auto* text = value ? value->as_string() : nullptr;
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

std::optional<std::string> member_text(const mxc::Event& member, std::string_view key) {
  auto text = text_of(member.content(), key);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// The sender's display name and avatar URL in the source room; both absent when the sender is
// unknown or the lookup fails.
struct SenderProfile {
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
};
base::Task<SenderProfile> sender_profile(std::shared_ptr<mxc::Client> client, mxc::RoomId room,
                                         std::optional<std::string> sender) {
  if (!sender) co_return SenderProfile{};
  auto user = mxc::UserId::parse(*sender);
  if (!user) co_return SenderProfile{};
  auto lookup = client->member(std::move(room), std::move(*user));
  auto member = co_await std::move(lookup);
  if (!member || !*member) co_return SenderProfile{};
  co_return SenderProfile{member_text(**member, "displayname"), member_text(**member, "avatar_url")};
}

// The event as its sender wrote it when the room's keys open it; an encrypted event they do not
// open (its key never came, or it is damaged) is the event as received.
base::Task<mxc::Event> readable(const std::shared_ptr<mxc::Client>& client,
                                const mxc::RoomId& room, mxc::Event event) {
  if (event.type() != "m.room.encrypted") co_return event;
  auto decrypt = client->decrypt_room_event(room, event);
  auto decrypted = co_await std::move(decrypt);
  if (!decrypted) co_return event;
  co_return std::move(decrypted->event);
}

}  // namespace

base::Task<CoreResult<ForwardEventSources>> load_forward_event_sources(
    std::shared_ptr<mxc::Client> client, mxc::RoomId room_id, mxc::EventId event_id) {
  const std::string id = event_id.str();
  auto load = client->load_event(room_id, std::move(event_id), {"m.replace"});
  auto loaded = co_await std::move(load);
  if (!loaded) {
    co_return std::unexpected(from_mxc("get event source for " + id, loaded.error()));
  }
  if (const auto& reason = loaded->event.unreadable_reason()) {
    co_return std::unexpected(CoreError::matrix("parse event source for " + id + ": " + *reason));
  }
  auto open = readable(client, room_id, std::move(loaded->event));
  auto event = co_await std::move(open);
  ForwardEventSources sources{.event = std::move(event.json()), .edits = {}};
  for (auto& related : loaded->related) {
    if (const auto& reason = related.unreadable_reason()) {
      co_return std::unexpected(
          CoreError::matrix("parse replace event source for " + id + ": " + *reason));
    }
    auto open_edit = readable(client, room_id, std::move(related));
    auto edit = co_await std::move(open_edit);
    if (is_direct_replacement_source(edit.json(), id)) sources.edits.push_back(std::move(edit.json()));
  }
  co_return sources;
}

std::string forward_bundle_title(const mxc::RoomInfo& room) {
  if (room.name && !room.name->empty()) return *room.name;
  if (!room.display_name.text.empty()) return room.display_name.text;
  return "Chat history";
}

base::Task<CoreResult<std::vector<ForwardTargetResult>>> forward_messages(
    const MatrixCore& core, ForwardMessagesRequest request) {
  // Phase 1: the request itself.
  if (request.event_ids.empty()) {
    co_return std::unexpected(CoreError::invalid_argument("select at least one message to forward"));
  }
  if (request.targets.empty()) {
    co_return std::unexpected(CoreError::invalid_argument("select at least one forwarding target"));
  }
  if (auto unique = check_forward_targets(request.targets); !unique) {
    co_return std::unexpected(CoreError::invalid_argument(unique.error()));
  }

  // Phase 2: the source room of the signed-in account.
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto source_id = mxc::RoomId::parse(request.source_room_id);
  if (!source_id) {
    co_return std::unexpected(CoreError::invalid_argument(
        "source room id: " + std::string(mxc::text(source_id.error()))));
  }
  auto source_room = active->client->room(*source_id);
  if (!source_room) co_return std::unexpected(CoreError::room_not_found(request.source_room_id));

  // Phase 3: every content, before anything is sent.
  const bool bundle = request.mode == ForwardMode::Bundle;
  std::vector<Value> contents;
  std::vector<ForwardBundleItem> items;
  for (const std::string& entry : request.event_ids) {
    auto event_id = mxc::EventId::parse(entry);
    if (!event_id) {
      co_return std::unexpected(CoreError::invalid_argument(
          "event id " + entry + ": " + std::string(mxc::text(event_id.error()))));
    }
    auto load = load_forward_event_sources(active->client, *source_id, std::move(*event_id));
    auto sources = co_await std::move(load);
    if (!sources) co_return std::unexpected(std::move(sources.error()));
    if (!sources->event.is_object() || text_of(sources->event, "type") != "m.room.message") {
      co_return std::unexpected(CoreError::invalid_argument("only room messages can be forwarded"));
    }
    auto content = fwd::latest_message_content(sources->event, sources->edits);
    if (!content) co_return std::unexpected(std::move(content.error()));
    if (!bundle) {
      contents.push_back(std::move(*content));
      continue;
    }
    std::optional<std::string> sender;
    if (auto text = text_of(sources->event, "sender")) sender.emplace(*text);
    auto lookup = sender_profile(active->client, *source_id, std::move(sender));
    auto profile = co_await std::move(lookup);
    items.push_back(fwd::bundle_item(sources->event, std::move(profile.display_name),
                                     std::move(profile.avatar_url), std::move(*content)));
  }

  // Phase 4: the bundle.
  if (bundle) {
    auto built = fwd::build_bundle_content(forward_bundle_title(*source_room), std::move(items));
    if (!built) co_return std::unexpected(std::move(built.error()));
    contents.push_back(std::move(*built));
  }

  // Phase 5: send, target after target, under the client lock. A client that changed since
  // phase 2 is another account's: nothing is sent through it.
  auto lock = core.lock_inner();
  auto inner = co_await std::move(lock);
  if (!inner->ui_services || inner->client != active->client) {
    co_return std::unexpected(CoreError::not_logged_in());
  }
  std::shared_ptr<ui_services::UiServices> services = inner->ui_services;
  std::vector<ForwardTargetResult> results;
  results.reserve(request.targets.size());
  for (const ForwardTarget& target : request.targets) {
    auto serve = send_forward_target(*services, target, contents);
    results.push_back(co_await std::move(serve));
  }
  co_return results;
}


}  // namespace matrix_core::client

template struct base::json::Record<matrix_core::client::ForwardTargetResult>;
