/*
 * Reads the content of an m.image message and refuses it as a whole when a member it checks has
 * the wrong shape. The helpers validate one part each: info, mentions, encrypted file and media
 * source. Only after they have passed are values copied into the result, which is why the copying
 * at the end dereferences without testing types again. Optional members may be absent or null;
 * neither counts as an error.
 */
#include "mxc/types/message_content.hpp"

#include "mxc/types/ids.hpp"

namespace mxc {
namespace {

using base::json::Value;

// Whether `v` nests at most `limit` levels of objects and arrays.
bool nests_within(const Value& v, std::size_t limit) {
  // Each level of arrays or objects uses up one of `limit`, which also bounds the recursion. A
  // limit of 1 admits {"a":1} but not {"a":{}}, and a plain value passes even at 0.
  if (const auto* a = v.as_array()) {
    if (limit == 0) return false;
    for (const auto& item : *a) {
      if (!nests_within(item, limit - 1)) return false;
    }
  } else if (const auto* o = v.as_object()) {
    if (limit == 0) return false;
    for (const auto& member : *o) {
      if (!nests_within(member.value, limit - 1)) return false;
    }
  }
  return true;
}

// An optional member: absent and null are none; false when it stands with another type.
const Value* present(const Value& object, std::string_view key) {
  const auto* v = object.find(key);
  return v && !v->is_null() ? v : nullptr;
}

bool optional_text(const Value& object, std::string_view key) {
  const auto* v = present(object, key);
  return !v || v->is_string();
}

// A whole number from 0 to 2^53 - 1, as the schema's sizes and dimensions are.
bool optional_count(const Value& object, std::string_view key) {
  const auto* v = present(object, key);
  if (!v) return true;
  const auto* n = v->as_u64();
  // 2^53 - 1 is the largest integer up to which a double holds every whole number exactly.
  return n && *n <= (std::uint64_t{1} << 53) - 1;
}

// Checks the alphabet and length without decoding. Padding is optional, and empty text passes.
bool base64_text(const Value* v, bool url_safe) {
  if (!v || !v->as_string()) return false;
  std::string_view s = *v->as_string();
  while (!s.empty() && s.back() == '=') s.remove_suffix(1);
  // Four characters carry three bytes, so a rest of 2 or 3 yields one or two more. A rest of 1
  // holds just 6 bits, less than a byte: "QUJDR" fails, while "QQ==" counts as "QQ" and passes.
  if (s.size() % 4 == 1) return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              (url_safe ? (c == '-' || c == '_') : (c == '+' || c == '/'));
    if (!ok) return false;
  }
  return true;
}

// Unlike optional_text, null and absence both fail here.
bool required_text(const Value& object, std::string_view key) {
  const auto* v = object.find(key);
  return v && v->is_string();
}

// An EncryptedFile with its JSON web key: every member the schema requires, of its type.
bool encrypted_file(const Value& file) {
  if (!file.is_object() || !required_text(file, "url") || !required_text(file, "v")) return false;
  if (!base64_text(file.find("iv"), false)) return false;
  const auto* hashes = file.find("hashes");
  if (!hashes || !hashes->as_object()) return false;
  // Each hash is checked under whatever name it has.
  for (const auto& hash : *hashes->as_object()) {
    if (!base64_text(&hash.value, false)) return false;
  }
  const auto* key = file.find("key");
  if (!key || !key->is_object() || !required_text(*key, "kty") || !required_text(*key, "alg")) {
    return false;
  }
  // JSON web keys use the URL-safe alphabet, unlike the iv and the hashes above.
  if (!base64_text(key->find("k"), true)) return false;
  const auto* ext = key->find("ext");
  if (!ext || !ext->is_bool()) return false;
  const auto* ops = key->find("key_ops");
  if (!ops || !ops->as_array()) return false;
  for (const auto& op : *ops->as_array()) {
    if (!op.is_string()) return false;
  }
  return true;
}

// The source a media content names by `url_key` and `file_key`; the encrypted file wins.
// `required` when a content without either does not read.
std::optional<std::optional<ImageSource>> media_source(const Value& object,
                                                       std::string_view url_key,
                                                       std::string_view file_key) {
  // The result has three states: an empty outer optional for a malformed source, an empty inner
  // one for no source, and otherwise the source. A malformed encrypted file fails at once, even
  // when a good plain URL stands beside it.
  if (const auto* file = present(object, file_key)) {
    if (!encrypted_file(*file)) return std::nullopt;
    return std::optional<ImageSource>(ImageSource{*file->find("url")->as_string(), *file});
  }
  if (const auto* url = present(object, url_key)) {
    if (!url->as_string()) return std::nullopt;
    return std::optional<ImageSource>(ImageSource{*url->as_string(), std::nullopt});
  }
  return std::optional<ImageSource>();
}

bool media_info(const Value& info) {
  if (!info.is_object()) return false;
  return optional_count(info, "h") && optional_count(info, "w") && optional_count(info, "size") &&
         optional_text(info, "mimetype");
}

// A null pointer means that the content has no info, which is fine.
bool image_info(const Value* info) {
  if (!info) return true;
  if (!media_info(*info) || !optional_text(*info, "blurhash")) return false;
  if (const auto* thumb = present(*info, "thumbnail_info"); thumb && !media_info(*thumb)) {
    return false;
  }
  // Looks only at the outer optional: a missing thumbnail passes, a malformed one does not.
  return media_source(*info, "thumbnail_url", "thumbnail_file").has_value();
}

// One entry that is not a valid user id makes the whole content unreadable. Absent mentions or an
// absent list pass.
bool mentions(const Value* m) {
  if (!m) return true;
  if (!m->is_object()) return false;
  if (const auto* room = present(*m, "room"); room && !room->is_bool()) return false;
  const auto* ids = present(*m, "user_ids");
  if (!ids) return true;
  if (!ids->as_array()) return false;
  for (const auto& id : *ids->as_array()) {
    if (!id.as_string() || !UserId::parse(*id.as_string())) return false;
  }
  return true;
}

}  // namespace

std::optional<ImageMessageContent> read_image_message_content(const Value& content) {
  // Runs first, so the checks below see only content of bounded depth.
  if (!content.is_object() || !nests_within(content, kMaxContentNesting - 1)) return std::nullopt;
  const auto* msgtype = content.find("msgtype");
  if (!msgtype || !msgtype->as_string() || *msgtype->as_string() != "m.image") return std::nullopt;
  const auto* body = content.find("body");
  if (!body || !body->as_string()) return std::nullopt;
  if (!optional_text(content, "filename") || !optional_text(content, "format") ||
      !optional_text(content, "formatted_body")) {
    return std::nullopt;
  }
  const auto* info = present(content, "info");
  if (!image_info(info) || !mentions(present(content, "m.mentions"))) return std::nullopt;
  if (const auto* relation = present(content, "m.relates_to"); relation && !relation->is_object()) {
    return std::nullopt;
  }
  auto source = media_source(content, "url", "file");
  // The first test refuses a malformed source, the second a missing one: here, unlike for a
  // thumbnail, an image is required.
  if (!source || !*source) return std::nullopt;
  ImageMessageContent out;
  out.body = *body->as_string();
  out.source = std::move(**source);
  if (info) {
    // image_info() has already established that a present mimetype is text.
    if (const auto* mime = present(*info, "mimetype")) out.mimetype = *mime->as_string();
  }
  if (const auto* name = present(content, "filename")) out.filename = *name->as_string();
  return out;
}

}  // namespace mxc
