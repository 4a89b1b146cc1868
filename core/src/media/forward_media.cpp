/*
 * Finds the avatars and images inside a bundle of forwarded messages, which may hold further
 * bundles in their JSON, and writes the resolved paths back into it. Each pass over nested content
 * first collects targets as copied values plus a list of indexes, then awaits each resolution, and
 * finally walks the indexes again to store the result. Top-level avatars come first, then nested
 * avatars, then images. Collection stops at a fixed depth, which bounds the recursion on deeply
 * nested input.
 */
#include "matrix_core/media/forward_media.hpp"

#include <fmt/format.h>

#include <span>

#include "matrix_core/media/avatar_files.hpp"
#include "mxc/types/message_content.hpp"

namespace matrix_core::media {
namespace {

// The path strings built by the two collectors spell this key out again, so a change here has to
// be made there too.
constexpr std::string_view kBundleKey = "tamsi.forward_bundle";

bool is_mxc(std::string_view uri) {
  return uri.size() >= 6 && uri.starts_with("mxc://");
}

// The result points into `content` and is valid only while that stays unchanged. A missing or
// wrongly typed bundle gives null, which callers take as nothing nested.
const base::json::Array* nested_items(const base::json::Value& content) {
  const auto* bundle = content.find(kBundleKey);
  if (!bundle || !bundle->is_object()) return nullptr;
  const auto* items = bundle->find("items");
  return items ? items->as_array() : nullptr;
}

std::optional<std::string> string_at(const base::json::Value* v, std::string_view key) {
  if (!v) return std::nullopt;
  const auto* m = v->find(key);
  if (!m || !m->as_string()) return std::nullopt;
  return *m->as_string();
}

// Applies `change` to the element of the bundle nested in `content` that `steps` lead to; false
// when the way there is not as the targets were collected.
template <class Change>
bool with_nested_element(base::json::Value& content, std::span<const std::size_t> steps,
                         Change& change) {
  const auto* found = content.find(kBundleKey);
  if (!found || !found->is_object()) return false;
  // Edits are made on copies and stored back only once the change has succeeded, so returning
  // false at any depth leaves `content` as it was.
  base::json::Value bundle = *found;
  const auto* found_items = bundle.find("items");
  if (!found_items || !found_items->is_array()) return false;
  base::json::Value items = *found_items;
  auto& array = *items.as_array();
  // `steps` must not be empty, since front() on an empty span is undefined. The range check guards
  // against indexes that no longer fit the array.
  if (steps.front() >= array.size() || !array[steps.front()].is_object()) return false;
  auto& element = array[steps.front()];
  if (steps.size() == 1) {
    if (!change(element)) return false;
  } else {
    const auto* inner = element.find("content");
    if (!inner) return false;
    base::json::Value copy = *inner;
    // Each level uses up one index: steps {2, 0} enter the content of element 2 here, and the next
    // call applies the change to element 0 of the bundle inside it.
    if (!with_nested_element(copy, steps.subspan(1), change)) return false;
    element.set("content", std::move(copy));
  }
  // The copies go back from the inside out; storing the bundle before its items were set would
  // lose the change.
  bundle.set("items", std::move(items));
  content.set(kBundleKey, std::move(bundle));
  return true;
}

// The content object of the forwarded message at `item`.
template <class Change>
bool with_item_content(ForwardBundle& bundle, const ForwardItemPath& item, Change change) {
  // The first index picks a top-level item and the rest lead through nested bundles. {3} changes
  // the content of item 3 directly, while {3, 1} changes the content of element 1 in the bundle
  // within it.
  if (item.empty() || item.front() >= bundle.items.size()) return false;
  auto& top = bundle.items[item.front()].content;
  if (item.size() == 1) return change(top);
  auto to_content = [&](base::json::Value& element) {
    const auto* inner = element.find("content");
    if (!inner) return false;
    base::json::Value copy = *inner;
    if (!change(copy)) return false;
    element.set("content", std::move(copy));
    return true;
  };
  return with_nested_element(top, std::span(item).subspan(1), to_content);
}

}  // namespace

// Collects only the avatars of nested elements; those of the top-level items are typed fields and
// are handled by the resolver itself.
void collect_forward_avatar_targets(const base::json::Value& content, std::string path,
                                    ForwardItemPath item, std::vector<ForwardAvatarTarget>& out,
                                    std::size_t depth) {
  if (depth >= kMaxForwardDepth) return;
  const auto* items = nested_items(content);
  if (!items) return;
  for (std::size_t j = 0; j < items->size(); ++j) {
    const auto& element = (*items)[j];
    if (!element.is_object()) continue;
    std::string item_path = fmt::format("{}/tamsi.forward_bundle/items/{}", path, j);
    // Each element extends its own copy, so siblings don't see each other's index. Element 2
    // inside top-level item 0 gets {0, 2}.
    ForwardItemPath nested = item;
    nested.push_back(j);
    if (auto avatar = string_at(&element, "senderAvatarUrl"); avatar && is_mxc(*avatar)) {
      out.push_back({item_path + "/senderAvatarUrl", nested, *avatar});
    }
    if (const auto* inner = element.find("content")) {
      collect_forward_avatar_targets(*inner, item_path + "/content", nested, out, depth + 1);
    }
  }
}

// Checks the content itself as well as its nested bundle, so top-level images are found too and
// one content can yield both.
void collect_forward_media_targets(const base::json::Value& content, std::string path,
                                   ForwardItemPath item, std::int64_t created_at_ms,
                                   std::vector<ForwardMediaTarget>& out, std::size_t depth) {
  if (depth >= kMaxForwardDepth || !content.is_object()) return;
  // Only a content that reads as an image message is one: its source is then a plain address or
  // a whole encrypted file. Whatever the address, it is the media's to resolve (and refuse, with
  // its log line).
  if (auto image = mxc::read_image_message_content(content)) {
    out.push_back({path, item,
                   MediaSource{std::move(image->source.uri), std::move(image->source.encrypted_file)},
                   std::move(image->mimetype), std::move(image->filename), created_at_ms});
  }
  const auto* items = nested_items(content);
  if (!items) return;
  for (std::size_t j = 0; j < items->size(); ++j) {
    const auto& element = (*items)[j];
    const auto* inner = element.find("content");
    if (!element.is_object() || !inner) continue;
    // An element without a usable integer timestamp takes the time of the message that encloses
    // it.
    std::int64_t ts = created_at_ms;
    if (const auto* t = element.find("originServerTs"); t && (t->is_i64() || t->is_u64())) {
      if (auto signed_ts = t->as_i64()) ts = *signed_ts;
    }
    ForwardItemPath nested = item;
    nested.push_back(j);
    collect_forward_media_targets(*inner,
                                  fmt::format("{}/tamsi.forward_bundle/items/{}/content", path, j),
                                  nested, ts, out, depth + 1);
  }
}

// `message` is held by reference across suspensions, so it must outlive the task.
base::Task<void> resolve_forward_bundle_media(media_store::MediaStore store,
                                              std::shared_ptr<mxc::Client> client,
                                              TimelineMessage& message) {
  if (!message.forward_bundle) co_return;

  for (std::size_t i = 0; i < message.forward_bundle->items.size(); ++i) {
    auto& avatar = message.forward_bundle->items[i].sender_avatar_url;
    if (!avatar || !is_mxc(*avatar)) continue;
    std::string uri = *avatar;
    std::string kind = "forward bundle";
    auto task = resolve_avatar_mxc(store, client, uri, std::move(kind));
    auto path = co_await std::move(task);
    // The bundle is this task's own; the index still names the same item.
    message.forward_bundle->items[i].sender_avatar_url = std::move(path);
  }

  std::vector<ForwardAvatarTarget> avatars;
  for (std::size_t i = 0; i < message.forward_bundle->items.size(); ++i) {
    collect_forward_avatar_targets(message.forward_bundle->items[i].content,
                                   fmt::format("/items/{}/content", i), {i}, avatars);
  }
  for (const auto& target : avatars) {
    std::string kind = "forward bundle";
    auto task = resolve_avatar_mxc(store, client, target.uri, std::move(kind));
    auto path = co_await std::move(task);
    // A nested avatar that can't be resolved keeps its mxc address, whereas a top-level one takes
    // over the empty result.
    if (!path) continue;
    // Splits the indexes into the message that owns the bundle and the position within it: {0, 2}
    // gives parent {0} and last 2. Nested targets have at least two indexes, so the parent is
    // never empty.
    ForwardItemPath parent(target.item.begin(), target.item.end() - 1);
    std::size_t last = target.item.back();
    auto set_avatar = [&](base::json::Value& element) {
      element.set("senderAvatarUrl", base::json::Value(*path));
      return true;
    };
    with_item_content(*message.forward_bundle, parent, [&](base::json::Value& content) {
      const std::size_t steps[] = {last};
      return with_nested_element(content, std::span<const std::size_t>(steps), set_avatar);
    });
  }

  // Collected after the avatars are written. Those writes only set a field in existing elements,
  // so positions in the arrays are unchanged.
  std::vector<ForwardMediaTarget> images;
  for (std::size_t i = 0; i < message.forward_bundle->items.size(); ++i) {
    const auto& item = message.forward_bundle->items[i];
    collect_forward_media_targets(item.content, fmt::format("/items/{}/content", i), {i},
                                  item.origin_server_ts, images);
  }
  for (auto& target : images) {
    auto task = resolve_media_source(store, client, target.source, target.created_at_ms,
                                     target.mime_type, target.file_name);
    auto path = co_await std::move(task);
    if (!path) continue;
    // The path is added under its own key, and the image's original source fields stay beside it.
    with_item_content(*message.forward_bundle, target.item, [&](base::json::Value& content) {
      if (!content.is_object()) return false;
      content.set(kResolvedMediaSourceKey, base::json::Value(*path));
      return true;
    });
  }
}

}  // namespace matrix_core::media
