// An event as the server sent it: the raw JSON is kept whole (unknown fields and event types pass
// through untouched) and read through small typed views. Servers relay events that a strict
// reader refuses (a lone surrogate escape, invalid UTF-8, nesting past the depth limit): such an
// event is read as an unreadable one (null JSON and the reason), so that it costs only itself.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json/codec.hpp"
#include "base/json/content.hpp"
#include "base/json/value.hpp"

namespace mxc {

// The largest room event the Matrix specification allows, in bytes of its JSON.
inline constexpr std::size_t kMaxEventBytes = 65536;

class Event {
 public:
  Event() = default;
  explicit Event(base::json::Value json) : json_(std::move(json)) {}

  const base::json::Value& json() const { return json_; }
  base::json::Value& json() { return json_; }

  // "" when the event has no string `type`.
  std::string_view type() const { return str("type").value_or(""); }
  std::optional<std::string_view> sender() const { return str("sender"); }
  std::optional<std::string_view> event_id() const { return str("event_id"); }
  std::optional<std::string_view> state_key() const { return str("state_key"); }
  std::optional<std::string_view> room_id() const { return str("room_id"); }
  std::optional<std::uint64_t> origin_server_ts() const;
  bool is_state() const { return state_key().has_value(); }
  // The content object; an empty object when the event has none.
  const base::json::Value& content() const;
  // The `unsigned` object, or null.
  const base::json::Value* unsigned_data() const { return json_.find("unsigned"); }
  // A string member of the content.
  std::optional<std::string_view> content_str(std::string_view key) const;

  std::string to_string() const { return json_.to_string(); }
  // Two events are equal when their JSON is: how many bytes each took as text does not count.
  friend bool operator==(const Event& a, const Event& b) {
    return a.json_ == b.json_ && a.unreadable_ == b.unreadable_;
  }

  // The bytes of JSON text the event was read from; 0 when it was not read from text.
  std::size_t text_bytes() const { return text_bytes_; }
  void set_text_bytes(std::size_t bytes) { text_bytes_ = bytes; }

  // An event whose JSON could not be read, and why.
  static Event unreadable(std::string reason) {
    Event e;
    e.unreadable_ = std::move(reason);
    return e;
  }
  // Why the event could not be read; none for an event that was read.
  const std::optional<std::string>& unreadable_reason() const { return unreadable_; }

  // Whether the text the event was read from (or, for a decrypted event, its plaintext) gave
  // some object a key more than once. The JSON keeps only the last of them, so a reader that
  // must refuse such an event asks here.
  bool has_duplicate_key() const { return duplicate_key_; }
  void set_duplicate_key(bool duplicate) { duplicate_key_ = duplicate; }

  // For an event whose own text repeated a key: that text as read, every repeat kept, so that a
  // reader that refuses a repeat of a key it knows (and only of such a key) can tell. For a
  // decrypted to-device event, the plaintext it came in. Null for every other event.
  const base::json::Content* as_read() const { return as_read_.get(); }
  void set_as_read(base::json::Content read) {
    as_read_ = std::make_shared<const base::json::Content>(std::move(read));
  }

 private:
  std::optional<std::string_view> str(std::string_view key) const;
  base::json::Value json_;
  std::optional<std::string> unreadable_;
  std::size_t text_bytes_ = 0;
  bool duplicate_key_ = false;
  std::shared_ptr<const base::json::Content> as_read_;
};

// The member `key` of an object as read (the last one, as the parsed value keeps it), or null.
const base::json::Content* last_member(const base::json::Content& object, std::string_view key);

// Whether an object in a buffered value holds a key more than once.
bool has_duplicate_key(const base::json::Content& value);

// A whole JSON text as a parsed value, as base::json::parse reads it; `duplicate_key` tells
// whether some object in it gave a key more than once (the value keeps the last).
std::expected<base::json::Value, base::json::Error> parse_event_text(std::string_view text,
                                                                     bool& duplicate_key);

}  // namespace mxc

template <>
struct base::json::Codec<mxc::Event> {
  static void write(std::string& out, const mxc::Event& v) { write_value(out, v.json()); }
  // A value that is well-formed JSON but that the strict reader refuses becomes an unreadable
  // event; broken JSON still fails the whole text.
  static bool read(Reader& r, mxc::Event& out) {
    Reader::Mark start = r.mark();
    std::size_t duplicates = r.duplicate_keys();
    if (r.read_value(out.json())) {
      out.set_text_bytes(static_cast<std::size_t>(r.mark().at - start.at));
      out.set_duplicate_key(r.duplicate_keys() != duplicates);
      if (out.has_duplicate_key()) {
        // Rare: read once more, keeping the repeats.
        Reader::Mark end = r.mark();
        r.rewind(start);
        Content read;
        if (Content::read(r, read)) out.set_as_read(std::move(read));
        r.rewind(end);
      }
      return true;
    }
    Error refused = r.take_error();
    r.rewind(start);
    if (!r.skip_value()) return false;
    out = mxc::Event::unreadable(refused.message);
    return true;
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, mxc::Event& out) {
    if constexpr (std::is_same_v<N, Content>) {
      out.set_duplicate_key(mxc::has_duplicate_key(n));
      if (out.has_duplicate_key()) out.set_as_read(n);
    }
    return Codec<Value>::read_tree(ctx, n, out.json());
  }
};
