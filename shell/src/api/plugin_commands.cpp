/*
 * Runs the commands a page sends under a component name and answers them through a Responder.
 * run_page_command picks the handler; a handler returns true once it has answered, and false
 * without an answer when it does not know the name. Pictures, menus and trays live in one
 * PageResources store as numbered items marked with the window that made them, and pages name them
 * by number. The store's mutex guards the items; menus and trays are copied under it and shown
 * after it is released. In the other direction, page_menu_activated turns a chosen menu item into
 * an event for its owner's window.
 */
#include "plugin_commands.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "json_text.hpp"
#include "shell/api/page_resources.hpp"
#include "shell/api/picked_files.hpp"

namespace shell {
namespace {

using base::json::Value;

// Bounds on what a page hands over.
constexpr std::uint32_t kMaxImageSide = 8192;
// 16u << 20 is 16 MB of encoded data. It limits both a list of bytes and a picked file, and is
// tested before either is read into memory as Bytes.
constexpr std::size_t kMaxEncodedImageBytes = 16u << 20;
constexpr std::size_t kMaxText = 1024;
constexpr std::size_t kMaxPathParts = 256;
constexpr std::size_t kMaxShortcutsPerCall = 32;
// Bounds the recursion in menu_node, shell_items and contains_menu alike, so a menu that can be
// built can also be turned into shell items to its full depth.
constexpr int kMaxMenuDepth = 16;

// Gives nothing both for a missing key and for a value of another type, so callers treat the two
// alike: a number under "text" is the same as no text. The two readers below follow the same rule.
std::optional<std::string> string_member(const Value& args, std::string_view key) {
  const Value* v = args.find(key);
  if (!v || !v->as_string()) return std::nullopt;
  return std::string(*v->as_string());
}
std::optional<bool> bool_member(const Value& args, std::string_view key) {
  const Value* v = args.find(key);
  if (!v || !v->as_bool()) return std::nullopt;
  return *v->as_bool();
}
std::optional<std::uint64_t> uint_member(const Value& args, std::string_view key) {
  const Value* v = args.find(key);
  if (!v || !v->as_u64()) return std::nullopt;
  return *v->as_u64();
}
using json_text::monitor_json;
using json_text::position_json;
using json_text::quote;
using json_text::size_json;
std::string bool_json(bool b) {
  return b ? "true" : "false";
}
// Sends either the error's message or the text made by to_json, so one answer goes out on either
// path. resolve is given JSON text, which is why a plain value has to pass through to_json first,
// and to_json is called with a success value only.
template <class T, class F>
void answer_with(Responder& r, const Result<T>& result, F&& to_json) {
  if (!result) return r.reject_message(result.error().message);
  r.resolve(to_json(*result));
}
void answer_void(Responder& r, const Result<void>& result) {
  if (!result) return r.reject_message(result.error().message);
  r.resolve("null");
}

// Runs at the start of nearly any command that touches resources, so manage must leave a store
// that is already there in place: a fresh one would lose the numbers pages hold. The shared
// pointer keeps the store alive for as long as the command uses it.
std::shared_ptr<PageResources> resources_of(App& app) {
  app.manage(std::make_shared<PageResources>());
  return app.state<PageResources>();
}

// --- pictures ---

Result<Image> image_from_rgba(const Value& args) {
  auto width = uint_member(args, "width");
  auto height = uint_member(args, "height");
  const Value* data = args.find("rgba");
  const base::json::Array* list = data ? data->as_array() : nullptr;
  if (!width || !height || !list) return fail("image: needs rgba, width and height");
  // The sides are tested before they are multiplied. With both at most 8192 the largest width *
  // height * 4 is 268435456, so the product below cannot overflow. A picture of 2 by 3 pixels
  // needs 24 values.
  if (*width == 0 || *height == 0 || *width > kMaxImageSide || *height > kMaxImageSide) {
    return fail("image: a side must be 1 to " + std::to_string(kMaxImageSide) + " pixels");
  }
  if (list->size() != *width * *height * 4) {
    return fail("image: rgba holds " + std::to_string(list->size()) + " bytes, not " +
                std::to_string(*width * *height * 4));
  }
  Image image{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height), {}};
  image.rgba.reserve(list->size());
  for (const Value& b : *list) {
    const std::uint64_t* byte = b.as_u64();
    // Pages send each byte as a JSON number. The first entry that is not a number from 0 to 255
    // fails the whole picture, since a narrowing cast would turn 256 into 0 without notice.
    if (!byte || *byte > 255) return fail("image: rgba holds a value that is not a byte");
    image.rgba.push_back(static_cast<std::uint8_t>(*byte));
  }
  return image;
}

// Copies a JSON list into bytes, with `what` opening the error texts. The length is tested before
// reserve, so an oversized list costs no second allocation. An empty list is no error here and
// gives empty Bytes.
Result<Bytes> bytes_of(const Value& value, std::string_view what) {
  const base::json::Array* list = value.as_array();
  if (!list) return fail(std::string(what) + ": not a list of bytes");
  if (list->size() > kMaxEncodedImageBytes) {
    return fail(std::string(what) + ": more than " + std::to_string(kMaxEncodedImageBytes >> 20) +
                " MB");
  }
  Bytes out;
  out.reserve(list->size());
  for (const Value& b : *list) {
    const std::uint64_t* byte = b.as_u64();
    if (!byte || *byte > 255) return fail(std::string(what) + ": holds a value that is not a byte");
    out.push_back(static_cast<std::uint8_t>(*byte));
  }
  return out;
}

// Only a file the user chose in one of the shell's file dialogs: a page names no other file.
Result<Bytes> read_picked_file(App& app, const std::string& path) {
  auto picks = app.state<PickedFiles>();
  // An app without PickedFiles in its state is treated like one where nothing was picked: the page
  // gets the same refusal. The test comes before the file system is asked, so the answer for an
  // unpicked path does not tell whether the file exists.
  if (!picks || !picks->contains(path)) {
    return fail("image from path: " + path + " was not chosen in a file dialog");
  }
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail("image from path: " + path + ": " + ec.message());
  if (size > kMaxEncodedImageBytes) return fail("image from path: " + path + " is too large");
  std::ifstream in(path, std::ios::binary);
  Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened has its fail flag set without the end-of-file flag, and is
  // refused here. Otherwise it would pass as an empty picture.
  if (!in.good() && !in.eof()) return fail("image from path: cannot read " + path);
  return out;
}

// A picture as pages name it: a resource number, the bytes of an encoded picture, or the path of
// a picked file.
Result<Image> image_from_value(App& app, const Value& value) {
  if (const std::uint64_t* rid = value.as_u64()) {
    auto store = resources_of(app);
    std::lock_guard lock(store->mutex);
    auto it = store->items.find(static_cast<std::uint32_t>(*rid));
    // The lookup above used the number cut to 32 bits, so the full number is tested as well:
    // 4294967297 would otherwise find item 1. The item must also hold a picture, as menus and
    // trays share the same numbering.
    if (*rid > UINT32_MAX || it == store->items.end() ||
        !std::holds_alternative<Image>(it->second.value)) {
      return fail("image: no image with resource id " + std::to_string(*rid));
    }
    // Returns a copy, made while the lock is still held, so the caller's picture stays whole when
    // another command closes the resource.
    return std::get<Image>(it->second.value);
  }
  if (value.as_array()) {
    auto bytes = bytes_of(value, "image");
    if (!bytes) return std::unexpected(bytes.error());
    return app.decode_image(*bytes);
  }
  if (const auto* path = value.as_string()) {
    auto bytes = read_picked_file(app, std::string(*path));
    if (!bytes) return std::unexpected(bytes.error());
    return app.decode_image(*bytes);
  }
  return fail("image: expected a resource id, bytes or a path");
}

// Stores the value under the next number, marked with the window `owner`, and returns that number.
// It takes the store's lock itself, so the caller must not hold it. When the store is full, the
// items of closed windows are dropped first; if that frees nothing, the call fails and the value
// is not kept.
Result<std::uint32_t> add_resource(App& app, const std::string& owner,
                                   std::variant<Image, PageMenuNode, PageTrayNode> value) {
  auto store = resources_of(app);
  std::unique_lock lock(store->mutex);
  if (store->items.size() >= kMaxPageResources) {
    // What the pages of windows closed since made goes first.
    lock.unlock();
    // The lock is dropped around the calls into the app, window_labels here and remove_page_tray
    // below. The store can change in those gaps, which is why its size is tested anew after the
    // clean-up and not worked out from what was erased.
    const std::vector<std::string> open = app.window_labels();
    std::vector<std::string> trays;
    lock.lock();
    // Keeps the items whose owner is still open. The id of a dropped tray is noted before its item
    // goes, because the tray must also be taken off the desktop, and that is done by id.
    std::erase_if(store->items, [&](const auto& item) {
      if (std::find(open.begin(), open.end(), item.second.owner) != open.end()) return false;
      if (const auto* t = std::get_if<PageTrayNode>(&item.second.value))
        trays.push_back(t->tray.id);
      return true;
    });
    if (!trays.empty()) {
      lock.unlock();
      for (const std::string& id : trays) (void)app.remove_page_tray(id);
      lock.lock();
    }
  }
  if (store->items.size() >= kMaxPageResources) {
    return fail("resources: the pages hold " + std::to_string(kMaxPageResources) +
                " already; close some first");
  }
  std::uint32_t rid = store->next++;
  // An item that came without an id gets one from its number, so item 7 becomes menu-7. This has
  // to happen here because the number is not known before, and the id must be set before the node
  // moves into the store.
  if (auto* node = std::get_if<PageMenuNode>(&value); node && node->id.empty()) {
    node->id = "menu-" + std::to_string(rid);
  }
  store->items.emplace(rid, PageResource{owner, std::move(value)});
  return rid;
}

bool image_command(App& app, const InvokeRequest& req, std::string_view name, const Value& args,
                   Responder& r) {
  // Last step of the commands that make a picture: stores it for the calling window and answers
  // with its number, or with the error of whichever step failed.
  auto keep = [&](Result<Image> image) {
    if (!image) return r.reject_message(image.error().message);
    auto rid = add_resource(app, req.window_label, std::move(*image));
    if (!rid) return r.reject_message(rid.error().message);
    r.resolve(std::to_string(*rid));
  };
  if (name == "new") {
    keep(image_from_rgba(args));
  } else if (name == "from_bytes") {
    const Value* bytes = args.find("bytes");
    // The comma expression answers first and then yields true, meaning handled; the commands below
    // use the same form. The list test keeps from_bytes to its name: image_from_value would also
    // take a number as a resource id or a text as a path.
    if (!bytes || !bytes->as_array()) return r.reject_message("from_bytes: missing bytes"), true;
    keep(image_from_value(app, *bytes));
  } else if (name == "from_path") {
    auto path = string_member(args, "path");
    if (!path) return r.reject_message("from_path: missing path"), true;
    // Wrapped in a Value, the path takes the same way as one given for a tray icon or the
    // clipboard, and so meets the picked-file check in read_picked_file.
    keep(image_from_value(app, Value(*path)));
  } else if (name == "rgba" || name == "size") {
    auto rid = uint_member(args, "rid");
    if (!rid) return r.reject_message(std::string(name) + ": missing rid"), true;
    auto image = image_from_value(app, Value(*rid));
    if (!image) return r.reject_message(image.error().message), true;
    if (name == "size") return r.resolve(size_json({image->width, image->height})), true;
    std::string out(1, '[');
    // A byte takes at most three digits and a comma, so four characters for each byte and two for
    // the brackets are enough, and the text does not have to grow while it is filled.
    out.reserve(image->rgba.size() * 4 + 2);
    for (std::uint8_t b : image->rgba) {
      if (out.size() > 1) out += ',';
      out += std::to_string(b);
    }
    r.resolve(out + "]");
  } else {
    return false;
  }
  return true;
}

// --- paths ---

std::string path_text(const std::filesystem::path& p) {
  return p.string();
}

// "a/./b/../c/" → "a/c"; an empty result is ".".
std::filesystem::path normalized(const std::filesystem::path& p) {
  // Works on the text alone: the disk is not read, links are not followed and the path need not
  // exist. lexically_normal keeps a closing slash, which the loop removes; the loop stops at one
  // character so that "/" stays the root.
  std::filesystem::path n = p.lexically_normal();
  std::string s = n.string();
  while (s.size() > 1 && s.ends_with('/')) s.pop_back();
  return s.empty() ? std::filesystem::path(".") : std::filesystem::path(s);
}

// One entry that is not a text fails the whole list. An empty list is accepted: join then has
// nothing to put together and answers ".", and resolve answers the working folder.
Result<std::vector<std::string>> path_parts(const Value& args) {
  const Value* v = args.find("paths");
  const base::json::Array* list = v ? v->as_array() : nullptr;
  if (!list) return fail("missing paths");
  if (list->size() > kMaxPathParts) return fail("too many paths");
  std::vector<std::string> parts;
  for (const Value& p : *list) {
    if (!p.as_string()) return fail("paths holds a value that is not a text");
    parts.emplace_back(*p.as_string());
  }
  return parts;
}

bool path_command(App& app, std::string_view name, const Value& args, Responder& r) {
  namespace fs = std::filesystem;
  if (name == "join" || name == "resolve") {
    auto parts = path_parts(args);
    if (!parts) return r.reject_message(std::string(name) + ": " + parts.error().message), true;
    std::error_code ec;
    // resolve starts from the working folder, join from an empty path. Appending an absolute part
    // discards what came before it, so the parts a, /b and c give /b/c in both commands.
    fs::path joined = name == "resolve" ? fs::current_path(ec) : fs::path();
    for (const std::string& part : *parts) joined /= part;
    return r.resolve(quote(path_text(normalized(joined)))), true;
  }
  if (name == "resolve_directory") {
    auto kind = uint_member(args, "directory");
    // The number is cast to the enumeration below, so anything outside 1 up to Template is refused
    // before base_directory sees it.
    if (!kind || *kind < 1 || *kind > static_cast<std::uint64_t>(BaseDirectory::Template)) {
      return r.reject_message("resolve_directory: unknown directory"), true;
    }
    auto folder = app.base_directory(static_cast<BaseDirectory>(*kind));
    if (!folder) return r.reject_message(folder.error().message), true;
    fs::path out = *folder;
    if (auto sub = string_member(args, "path"); sub && !sub->empty()) {
      fs::path relative(*sub);
      // Below the folder only: a page that asks for a file of its app folder gets one there.
      const fs::path inside = normalized(relative);
      // Normalizing gathers the upward steps at the front, so a look at the first part is enough:
      // a/../../b becomes ../b and is refused, while a/../b becomes b and passes. An absolute path
      // is refused too, since appending it would replace the folder.
      if (relative.is_absolute() || (!inside.empty() && *inside.begin() == "..")) {
        return r.reject_message("resolve_directory: " + *sub + " leaves the folder"), true;
      }
      out /= relative;
    }
    return r.resolve(quote(path_text(normalized(out)))), true;
  }
  auto text = string_member(args, "path");
  // The commands that need a path are listed by name so that a missing one is reported as such.
  // For other names false says that there is no such command.
  if (!text) {
    if (name == "basename" || name == "dirname" || name == "extname" || name == "is_absolute" ||
        name == "normalize") {
      return r.reject_message(std::string(name) + ": missing path"), true;
    }
    return false;
  }
  fs::path p(*text);
  if (name == "is_absolute") return r.resolve(bool_json(p.is_absolute())), true;
  if (name == "normalize") return r.resolve(quote(path_text(normalized(p)))), true;
  fs::path clean = normalized(p);
  if (name == "dirname") {
    // has_parent_path is true even for "/", hence the second test. After normalizing, a/b/ gives
    // a, while a single name such as a has no parent folder in its text and is refused.
    if (!clean.has_parent_path() || clean == clean.root_path()) {
      return r.reject_message("dirname: " + *text + " has no parent folder"), true;
    }
    return r.resolve(quote(path_text(clean.parent_path()))), true;
  }
  std::string file = clean.filename().string();
  if (file.empty() || file == "." || file == "..") {
    return r.reject_message(std::string(name) + ": " + *text + " names no file"), true;
  }
  if (name == "basename") {
    // The ending is cut only when something remains in front of it: with ext ".txt", a.txt becomes
    // a, but a file called just .txt keeps its name. An ending that does not match is ignored
    // without an error.
    if (auto ext = string_member(args, "ext");
        ext && !ext->empty() && file.size() > ext->size() && file.ends_with(*ext)) {
      file.resize(file.size() - ext->size());
    }
    return r.resolve(quote(file)), true;
  }
  if (name == "extname") {
    // extension() includes the dot and is empty for a dot file such as .profile, while "a." gives
    // a lone dot. Both are shorter than two characters and are refused. For a.tar.gz the answer is
    // gz, without its dot.
    std::string ext = clean.extension().string();
    if (ext.size() < 2) return r.reject_message("extname: " + *text + " has no extension"), true;
    return r.resolve(quote(ext.substr(1))), true;
  }
  return false;
}

// --- menus ---

std::optional<PageMenuKind> menu_kind(std::string_view s) {
  if (s == "Menu") return PageMenuKind::Menu;
  if (s == "Submenu") return PageMenuKind::Submenu;
  if (s == "MenuItem") return PageMenuKind::MenuItem;
  if (s == "Check") return PageMenuKind::Check;
  if (s == "Predefined") return PageMenuKind::Predefined;
  return std::nullopt;
}
// The reverse of menu_kind, and the two must agree letter for letter: find_menu and child_from
// compare this text with the kind a page sends, so a spelling changed in one place only would make
// existing items impossible to find.
std::string_view kind_name(PageMenuKind k) {
  switch (k) {
    case PageMenuKind::Menu:
      return "Menu";
    case PageMenuKind::Submenu:
      return "Submenu";
    case PageMenuKind::MenuItem:
      return "MenuItem";
    case PageMenuKind::Check:
      return "Check";
    case PageMenuKind::Predefined:
      return "Predefined";
  }
  return "MenuItem";
}

// A page's text with "&" marking its mnemonic ("&&" for an ampersand), in the builder's form.
std::string mnemonic_label(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // In the result an underscore marks the mnemonic, so one that belongs to the text is doubled:
    // my_file becomes my__file. Cu&t becomes Cu_t, and "A && B" becomes "A & B". The double
    // ampersand must be tested before the single one.
    if (c == '_') {
      out += "__";
    } else if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (c == '&') {
      out += '_';
    } else {
      out += c;
    }
  }
  return out;
}

// Under the store's lock.
MenuItem shell_item(const PageResources& store, std::uint32_t rid, const PageMenuNode& node,
                    int depth);
// Turns the children of a node into shell items, in their order. shell_item calls back here for
// each submenu with a greater depth, and past kMaxMenuDepth the list is empty, which ends the
// recursion. A child whose resource was closed, or is no menu node, is left out, so closing an
// item needs no search through the menus that list it.
std::vector<MenuItem> shell_items(const PageResources& store, const PageMenuNode& node, int depth) {
  std::vector<MenuItem> items;
  if (depth > kMaxMenuDepth) return items;
  for (std::uint32_t child : node.children) {
    auto it = store.items.find(child);
    if (it == store.items.end()) continue;
    if (const auto* c = std::get_if<PageMenuNode>(&it->second.value)) {
      items.push_back(shell_item(store, child, *c, depth + 1));
    }
  }
  return items;
}
MenuItem shell_item(const PageResources& store, std::uint32_t rid, const PageMenuNode& node,
                    int depth) {
  MenuItem m;
  m.label = mnemonic_label(node.text);
  m.enabled = node.enabled;
  switch (node.kind) {
    case PageMenuKind::Menu:
    case PageMenuKind::Submenu:
      m.kind = MenuItemKind::Submenu;
      m.children = shell_items(store, node, depth);
      break;
    case PageMenuKind::Check:
      // A check item goes on into the next case, because besides its tick it needs the id and
      // accelerator of a plain item.
      m.kind = MenuItemKind::Check;
      m.checked = node.checked;
      [[fallthrough]];
    case PageMenuKind::MenuItem:
      // The id is made from the resource number, not from the id the page chose.
      // page_menu_activated reads the number back to find the owner and the page's id, so two
      // windows can use the same id without receiving each other's events.
      m.id = std::string(kPageMenuIdPrefix) + std::to_string(rid);
      m.accelerator = node.accelerator;
      break;
    case PageMenuKind::Predefined:
      if (node.separator) return MenuItem::separator();
      m.role = node.role;
      m.accelerator = node.accelerator;
      break;
  }
  return m;
}

// The root node itself does not appear: its children become the top level, and its own text and
// enabled flag are not used. That is why a submenu can serve as a root too, as it does for popup
// and for trays.
Menu shell_menu(const PageResources& store, const PageMenuNode& root) {
  return Menu{shell_items(store, root, 0)};
}

// One row of kPredefined: the name a page uses, and the role, label and keys the item then gets.
// The label is written as pages write theirs, with "&" before the mnemonic, because mnemonic_label
// converts it later together with texts from pages.
struct PredefinedItem {
  std::string_view name;
  MenuRole role;
  std::string_view text;
  std::string_view accelerator;
};
// A name missing here is refused by menu_node. create_default builds its menu from these names, so
// removing a row it uses would make that command fail.
constexpr PredefinedItem kPredefined[] = {
    {"Separator", MenuRole::None, "", ""},
    {"Undo", MenuRole::Undo, "Undo", "CmdOrCtrl+Z"},
    {"Redo", MenuRole::Redo, "Redo", "CmdOrCtrl+Shift+Z"},
    {"Cut", MenuRole::Cut, "Cu&t", "CmdOrCtrl+X"},
    {"Copy", MenuRole::Copy, "&Copy", "CmdOrCtrl+C"},
    {"Paste", MenuRole::Paste, "&Paste", "CmdOrCtrl+V"},
    {"SelectAll", MenuRole::SelectAll, "Select &All", "CmdOrCtrl+A"},
};

// The node `options` describe, for `new` (children by resource or described inline).
Result<PageMenuNode> menu_node(App& app, const std::string& owner, PageMenuKind kind,
                               const Value& options, int depth);

// Finds the resource number for one entry of an items list. A [rid, kind] pair names a node that
// exists already; an object describes a new one, which menu_node builds and add_resource stores.
// Both ways take the store's lock on their own, so it must be free when this is called.
Result<std::uint32_t> child_from(App& app, const std::string& owner, const Value& item, int depth) {
  if (const base::json::Array* pair = item.as_array()) {
    if (pair->size() != 2 || !(*pair)[0].as_u64() || !(*pair)[1].as_string()) {
      return fail("menu: an item is named by [rid, kind]");
    }
    auto rid = static_cast<std::uint32_t>(*(*pair)[0].as_u64());
    auto store = resources_of(app);
    std::lock_guard lock(store->mutex);
    auto it = store->items.find(rid);
    const auto* node =
        it == store->items.end() ? nullptr : std::get_if<PageMenuNode>(&it->second.value);
    // The kind must fit as well as the number: [4,"Check"] is refused when item 4 is a plain
    // MenuItem.
    if (!node || kind_name(node->kind) != std::string_view(*(*pair)[1].as_string())) {
      return fail("menu: no " + std::string(*(*pair)[1].as_string()) + " with resource id " +
                  std::to_string(rid));
    }
    if (node->kind == PageMenuKind::Menu) return fail("menu: a menu cannot be an item of another");
    return rid;
  }
  if (!item.is_object()) return fail("menu: an item is [rid, kind] or its options");
  // The keys present decide the kind, in this order. An object with both items and checked is a
  // submenu, because items is asked first; one with nothing but a text is a plain item.
  PageMenuKind kind = item.find("items")     ? PageMenuKind::Submenu
                      : item.find("item")    ? PageMenuKind::Predefined
                      : item.find("checked") ? PageMenuKind::Check
                                             : PageMenuKind::MenuItem;
  auto node = menu_node(app, owner, kind, item, depth + 1);
  if (!node) return std::unexpected(node.error());
  return add_resource(app, owner, std::move(*node));
}

// Builds a node from its options but does not store it; that is left to the caller and
// add_resource. Inline children are stored on the way, because the node refers to its children by
// number. The recursion runs through child_from, which passes depth + 1, so options nested beyond
// kMaxMenuDepth are refused.
Result<PageMenuNode> menu_node(App& app, const std::string& owner, PageMenuKind kind,
                               const Value& options, int depth) {
  if (depth > kMaxMenuDepth) return fail("menu: nested too deeply");
  PageMenuNode node;
  node.kind = kind;
  node.text = string_member(options, "text").value_or("");
  node.enabled = bool_member(options, "enabled").value_or(true);
  node.checked = bool_member(options, "checked").value_or(false);
  node.accelerator = string_member(options, "accelerator").value_or("");
  if (node.text.size() > kMaxText || node.accelerator.size() > kMaxText) {
    return fail("menu: text too long");
  }
  // A null icon counts as none, so options that carry the key without a picture are still
  // accepted.
  if (const Value* icon = options.find("icon"); icon && !icon->is_null()) {
    return fail("menu: items with icons are not available in this shell's menus");
  }
  if (kind == PageMenuKind::Predefined) {
    const Value* item = options.find("item");
    const auto* which = item ? item->as_string() : nullptr;
    const PredefinedItem* found = nullptr;
    // When item is missing or not a text, `which` is null, no row matches, and the refusal below
    // covers that case together with unknown names.
    for (const auto& p : kPredefined) {
      if (which && p.name == std::string_view(*which)) found = &p;
    }
    if (!found) {
      return fail("menu: the predefined item " + (item ? item->to_string() : std::string("none")) +
                  " is not available in this shell's menus");
    }
    node.separator = found->name == "Separator";
    node.role = found->role;
    // The page's own text is kept, and the table's label fills in only for an empty one. The
    // accelerator goes the other way: the table's keys replace whatever the page gave, so for a
    // separator it ends up empty.
    if (node.text.empty()) node.text = found->text;
    node.accelerator = found->accelerator;
  }
  if (const Value* items = options.find("items")) {
    const base::json::Array* list = items->as_array();
    if (!list) return fail("menu: items is not a list");
    if (kind != PageMenuKind::Menu && kind != PageMenuKind::Submenu) {
      return fail("menu: only a menu or a submenu has items");
    }
    for (const Value& item : *list) {
      auto child = child_from(app, owner, item, depth);
      if (!child) return std::unexpected(child.error());
      node.children.push_back(*child);
    }
  }
  auto id = string_member(options, "id");
  if (id && id->size() > kMaxText) return fail("menu: id too long");
  // May stay empty: add_resource then derives an id from the resource number.
  node.id = id.value_or("");
  return node;
}

// Shows the page menus again where they are shown: after a change to one of them.
void show_menus_again(App& app, PageResources& store) {
  // The menus are built as copies under the lock and handed to the app once it is released, so
  // set_app_menu, set_menu and show_page_tray run without it. Their errors are dropped: the
  // command that led here has already changed the store and is answered by its own result.
  std::optional<Menu> app_menu;
  std::vector<std::pair<std::string, Menu>> window_menus;
  std::vector<PageTray> trays;
  {
    std::lock_guard lock(store.mutex);
    // A number whose item is gone gives nothing, and the place that refers to it is passed over.
    auto menu_of = [&](std::uint32_t rid) -> std::optional<Menu> {
      auto it = store.items.find(rid);
      const auto* node =
          it == store.items.end() ? nullptr : std::get_if<PageMenuNode>(&it->second.value);
      if (!node) return std::nullopt;
      return shell_menu(store, *node);
    };
    if (store.app_menu) app_menu = menu_of(*store.app_menu);
    for (const auto& [label, rid] : store.window_menus) {
      if (auto m = menu_of(rid)) window_menus.emplace_back(label, std::move(*m));
    }
    // A tray refers to its menu by number and also carries the built menu. The built one is
    // renewed here, in the store as well as in the copy to be shown. Trays without a menu are not
    // affected by a menu change and are left alone.
    for (auto& [rid, res] : store.items) {
      if (auto* tray = std::get_if<PageTrayNode>(&res.value); tray && tray->menu) {
        if (auto m = menu_of(*tray->menu)) {
          tray->tray.menu = std::move(*m);
          trays.push_back(tray->tray);
        }
      }
    }
  }
  if (app_menu) (void)app.set_app_menu(std::move(*app_menu));
  for (auto& [label, menu] : window_menus) {
    // The store can still name a window that has been closed; the lookup then gives nothing and
    // the entry is skipped.
    if (auto w = app.window(label)) (void)w->set_menu(menu);
  }
  for (const PageTray& tray : trays) (void)app.show_page_tray(tray);
}

// The pointer leads into the store's items, so it may be used only while the lock is held and the
// item is not erased. The number can be kept longer and looked up again.
struct MenuRef {
  std::uint32_t rid = 0;
  PageMenuNode* node = nullptr;
};

// The node named by the arguments' "rid" and "kind"; under the store's lock.
Result<MenuRef> find_menu(PageResources& store, const Value& args) {
  auto rid = uint_member(args, "rid");
  auto kind = string_member(args, "kind");
  if (!rid || !kind) return fail("menu: needs rid and kind");
  auto it = store.items.find(static_cast<std::uint32_t>(*rid));
  auto* node = it == store.items.end() ? nullptr : std::get_if<PageMenuNode>(&it->second.value);
  // A wrong kind is reported like a missing item. The number is tested in full, because the lookup
  // used only its lower 32 bits.
  if (*rid > UINT32_MAX || !node || kind_name(node->kind) != *kind) {
    return fail("menu: no " + *kind + " with resource id " + std::to_string(*rid));
  }
  return MenuRef{static_cast<std::uint32_t>(*rid), node};
}

// True when rid is root itself or lies somewhere below it. items_to_add asks with the new child as
// root and the receiving menu as rid, to keep a menu from ending up inside itself: if 1 holds 2,
// adding 1 to 2 finds 2 below 1 and is refused.
bool contains_menu(const PageResources& store, std::uint32_t root, std::uint32_t rid, int depth) {
  if (root == rid) return true;
  if (depth > kMaxMenuDepth) return false;
  auto it = store.items.find(root);
  const auto* node =
      it == store.items.end() ? nullptr : std::get_if<PageMenuNode>(&it->second.value);
  if (!node) return false;
  for (std::uint32_t c : node->children) {
    if (contains_menu(store, c, rid, depth + 1)) return true;
  }
  return false;
}

// Gives a triple such as [7,"menu-7","MenuItem"]. Number and kind are what a page must send back
// to name the item in later commands; the id is what its events carry.
std::string item_json(std::uint32_t rid, const PageMenuNode& node) {
  return "[" + std::to_string(rid) + "," + quote(node.id) + "," + quote(kind_name(node.kind)) + "]";
}

// The items to append or insert: [rid, kind] pairs of the page's items.
Result<std::vector<std::uint32_t>> items_to_add(PageResources& store, const MenuRef& target,
                                                const Value& args) {
  const Value* v = args.find("items");
  const base::json::Array* list = v ? v->as_array() : nullptr;
  if (!list) return fail("menu: missing items");
  // The numbers are gathered first, and the caller inserts them only when every entry has passed,
  // so a bad entry leaves the menu as it was.
  std::vector<std::uint32_t> out;
  for (const Value& item : *list) {
    const base::json::Array* pair = item.as_array();
    // Unlike in `new`, an item described inline is not accepted here; it has to be made first and
    // then named by its pair.
    if (!pair || pair->size() != 2 || !(*pair)[0].as_u64() || !(*pair)[1].as_string()) {
      return fail("menu: an item is named by [rid, kind]");
    }
    // The pair is rewritten as rid and kind arguments so that find_menu applies the same checks as
    // for the menu the command is about.
    Value ref = Value::object({{"rid", (*pair)[0]}, {"kind", (*pair)[1]}});
    auto child = find_menu(store, ref);
    if (!child) return std::unexpected(child.error());
    if (child->node->kind == PageMenuKind::Menu) {
      return fail("menu: a menu cannot be an item of another");
    }
    if (contains_menu(store, child->rid, target.rid, 0)) {
      return fail("menu: a submenu cannot hold itself");
    }
    out.push_back(child->rid);
  }
  return out;
}

std::optional<Position> popup_position(const Value& args) {
  const Value* at = args.find("at");
  if (!at || !at->is_object()) return std::nullopt;
  const Value* p = at;
  // x and y may stand directly in `at` or one level down under Logical or Physical, and Physical
  // wins when both are there. The numbers are taken as they are, without scaling. If either is
  // missing, there is no position and popup_menu is told so.
  if (const Value* logical = at->find("Logical")) p = logical;
  if (const Value* physical = at->find("Physical")) p = physical;
  const Value* x = p->find("x");
  const Value* y = p->find("y");
  auto fx = x ? x->as_f64() : std::nullopt;
  auto fy = y ? y->as_f64() : std::nullopt;
  if (!fx || !fy) return std::nullopt;
  return Position{static_cast<std::int32_t>(*fx), static_cast<std::int32_t>(*fy)};
}

bool menu_command(App& app, const InvokeRequest& req, std::string_view name, const Value& args,
                  Responder& r) {
  auto store = resources_of(app);
  // Stores a built node and answers [rid, id]. The id is read back from the store because
  // add_resource makes one up when the page gave none. The lock is taken only after add_resource
  // has returned, as that function locks for itself.
  auto reply_new = [&](Result<PageMenuNode> node) {
    if (!node) return r.reject_message(node.error().message);
    auto rid = add_resource(app, req.window_label, std::move(*node));
    if (!rid) return r.reject_message(rid.error().message);
    std::lock_guard lock(store->mutex);
    const auto& made = std::get<PageMenuNode>(store->items.at(*rid).value);
    r.resolve("[" + std::to_string(*rid) + "," + quote(made.id) + "]");
  };
  if (name == "new") {
    auto kind = menu_kind(string_member(args, "kind").value_or(""));
    // Icon has no place in menu_kind, so without this test it would be reported as an unknown kind
    // and not as one these menus do not offer.
    if (string_member(args, "kind") == "Icon") {
      return r.reject_message("menu: items with icons are not available in this shell's menus"),
             true;
    }
    if (!kind) {
      return r.reject_message("menu: unknown kind " +
                              (args.find("kind") ? args.find("kind")->to_string() : "none")),
             true;
    }
    const Value* options = args.find("options");
    // Options that are missing or not an object count as empty: kind MenuItem alone gives an
    // enabled item without text. The value is a named local because menu_node receives a reference
    // to it.
    Value empty = Value::empty_object();
    reply_new(menu_node(app, req.window_label, *kind,
                        options && options->is_object() ? *options : empty, 0));
    return true;
  }
  if (name == "create_default") {
    // The default menu is written as page options and goes through menu_node like one from a page:
    // a Menu holding the submenu Edit with seven predefined entries. Each of these is stored as a
    // resource, so one call takes nine numbers.
    std::vector<Value> items;
    for (std::string_view n : {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "SelectAll"}) {
      items.push_back(Value::object({{"item", Value(n)}}));
    }
    Value options = Value::object(
        {{"items", Value::array({Value::object({{"text", "&Edit"}, {"items", Value(items)}})})}});
    reply_new(menu_node(app, req.window_label, PageMenuKind::Menu, options, 0));
    return true;
  }
  if (name == "set_as_help_menu_for_nsapp" || name == "set_as_windows_menu_for_nsapp") {
    return r.reject_message(std::string(name) + ": only macOS has an application-wide " +
                            (name == "set_as_help_menu_for_nsapp" ? "Help" : "Window") + " menu"),
           true;
  }
  if (name == "set_icon") {
    return r.reject_message("set_icon: items with icons are not available in this shell's menus"),
           true;
  }
  if (name == "popup") {
    // Declared outside the block so that the built copy outlives the lock: popup_menu runs after
    // it is released and needs nothing more from the store.
    Menu menu;
    {
      std::lock_guard lock(store->mutex);
      auto target = find_menu(*store, args);
      if (!target) return r.reject_message(target.error().message), true;
      if (target->node->kind != PageMenuKind::Menu && target->node->kind != PageMenuKind::Submenu) {
        return r.reject_message("popup: only a menu or a submenu pops up"), true;
      }
      menu = shell_menu(*store, *target->node);
    }
    // The window is the one that sent the command unless the arguments name another.
    std::string label = string_member(args, "window").value_or(req.window_label);
    return answer_void(r, app.popup_menu(label, menu, popup_position(args))), true;
  }
  if (name == "set_as_app_menu" || name == "set_as_window_menu") {
    std::string label = string_member(args, "window").value_or(req.window_label);
    std::optional<std::uint32_t> previous;
    {
      std::lock_guard lock(store->mutex);
      auto target = find_menu(*store, args);
      if (!target) return r.reject_message(target.error().message), true;
      if (target->node->kind != PageMenuKind::Menu) {
        return r.reject_message(std::string(name) + ": only a menu"), true;
      }
      if (name == "set_as_app_menu") {
        // Sets the new menu and remembers the number of the one before, which becomes the answer
        // further down.
        previous = std::exchange(store->app_menu, target->rid);
      } else {
        // Tested before the label is noted, so the store does not gain a menu for a window that
        // was never there.
        if (!app.window(label)) return r.reject_message("window not found: " + label), true;
        if (auto it = store->window_menus.find(label); it != store->window_menus.end()) {
          previous = it->second;
        }
        store->window_menus[label] = target->rid;
      }
    }
    show_menus_again(app, *store);
    // show_menus_again takes the lock itself, so it was released for that call and is taken once
    // more to read the former menu's id. The answer is null when there was no former menu or it
    // has been closed since.
    std::lock_guard lock(store->mutex);
    auto it = previous ? store->items.find(*previous) : store->items.end();
    const auto* old =
        it == store->items.end() ? nullptr : std::get_if<PageMenuNode>(&it->second.value);
    return r.resolve(old ? "[" + std::to_string(*previous) + "," + quote(old->id) + "]" : "null"),
           true;
  }

  // From here on the commands work on one node named by rid and kind. Those that only read answer
  // and return inside the block. Those that change something set `answer` and leave it, so the
  // lock is free for show_menus_again, and the page hears back after the menus have been shown
  // anew.
  std::string answer;
  {
    std::lock_guard lock(store->mutex);
    auto target = find_menu(*store, args);
    if (!target) {
      // Without this list an unknown command would be answered with an error about its missing rid
      // instead of false. A command added below belongs here too, or a wrong rid would make it
      // look unknown.
      if (name == "append" || name == "prepend" || name == "insert" || name == "remove" ||
          name == "remove_at" || name == "items" || name == "get" || name == "text" ||
          name == "set_text" || name == "is_enabled" || name == "set_enabled" ||
          name == "is_checked" || name == "set_checked" || name == "set_accelerator") {
        return r.reject_message(target.error().message), true;
      }
      return false;
    }
    PageMenuNode& node = *target->node;
    const bool has_items = node.kind == PageMenuKind::Menu || node.kind == PageMenuKind::Submenu;
    // Sends the refusal itself, so the caller has only to return true when this gives false.
    auto need_items = [&]() {
      if (!has_items) r.reject_message(std::string(name) + ": only a menu or a submenu has items");
      return has_items;
    };
    if (name == "append" || name == "prepend" || name == "insert") {
      if (!need_items()) return true;
      auto items = items_to_add(*store, *target, args);
      if (!items) return r.reject_message(items.error().message), true;
      // append starts at the end, prepend at 0, and insert replaces the 0 with its position. That
      // position may equal the number of children: in a menu of three, 3 inserts after the last
      // and 4 is refused.
      std::size_t at = name == "append" ? node.children.size() : 0;
      if (name == "insert") {
        auto pos = uint_member(args, "position");
        if (!pos || *pos > node.children.size()) {
          return r.reject_message("insert: position outside the menu"), true;
        }
        at = *pos;
      }
      node.children.insert(node.children.begin() + static_cast<std::ptrdiff_t>(at), items->begin(),
                           items->end());
      answer = "null";
    } else if (name == "remove" || name == "remove_at") {
      if (!need_items()) return true;
      // The number of children stands for "not found", since no child has that index.
      std::size_t at = node.children.size();
      if (name == "remove_at") {
        auto pos = uint_member(args, "position");
        // A position past the end is no error: the answer is null, and as nothing changed, the
        // menus are not shown again.
        if (!pos || *pos >= node.children.size()) return r.resolve("null"), true;
        at = *pos;
      } else {
        const Value* item = args.find("item");
        const base::json::Array* pair = item ? item->as_array() : nullptr;
        if (!pair || pair->size() != 2 || !(*pair)[0].as_u64()) {
          return r.reject_message("remove: an item is named by [rid, kind]"), true;
        }
        auto rid = *(*pair)[0].as_u64();
        // The loop runs to the end, so of an item listed more than once the last place is taken.
        // The comparison uses the full 64-bit number, and one that is too large matches nothing.
        for (std::size_t i = 0; i < node.children.size(); ++i) {
          if (node.children[i] == rid) at = i;
        }
        if (at == node.children.size()) {
          return r.reject_message("remove: the item is not in this menu"), true;
        }
      }
      // Only the link from this menu is cut. The item stays in the store under its number, so the
      // page can add it elsewhere, and it goes on counting towards kMaxPageResources.
      std::uint32_t removed = node.children[at];
      node.children.erase(node.children.begin() + static_cast<std::ptrdiff_t>(at));
      auto it = store->items.find(removed);
      const auto* child =
          it == store->items.end() ? nullptr : std::get_if<PageMenuNode>(&it->second.value);
      // remove_at tells the page which item went, since the page gave only a position. remove
      // answers null, as the page named the item itself.
      answer = name == "remove_at" && child ? item_json(removed, *child) : "null";
    } else if (name == "items" || name == "get") {
      if (!need_items()) return true;
      auto id = string_member(args, "id");
      if (name == "get" && !id) return r.reject_message("get: missing id"), true;
      std::string out(1, '[');
      // items and get share this walk: get returns at the first child with the wanted id, items
      // collects them all. Children whose resource was closed are passed over in both, so the list
      // can be shorter than node.children and its positions can differ.
      for (std::uint32_t c : node.children) {
        auto it = store->items.find(c);
        const auto* child =
            it == store->items.end() ? nullptr : std::get_if<PageMenuNode>(&it->second.value);
        if (!child) continue;
        if (name == "get") {
          if (child->id == *id) return r.resolve(item_json(c, *child)), true;
          continue;
        }
        if (out.size() > 1) out += ',';
        out += item_json(c, *child);
      }
      return r.resolve(name == "get" ? "null" : out + "]"), true;
    } else if (name == "text") {
      return r.resolve(quote(node.text)), true;
    } else if (name == "is_enabled") {
      return r.resolve(bool_json(node.enabled)), true;
    } else if (name == "is_checked") {
      if (node.kind != PageMenuKind::Check)
        return r.reject_message("is_checked: not a check item"), true;
      return r.resolve(bool_json(node.checked)), true;
    } else if (name == "set_text") {
      auto text = string_member(args, "text");
      if (!text || text->size() > kMaxText) return r.reject_message("set_text: missing text"), true;
      node.text = *text;
      answer = "null";
    } else if (name == "set_enabled") {
      auto on = bool_member(args, "enabled");
      if (!on) return r.reject_message("set_enabled: missing enabled"), true;
      node.enabled = *on;
      answer = "null";
    } else if (name == "set_checked") {
      auto on = bool_member(args, "checked");
      if (node.kind != PageMenuKind::Check)
        return r.reject_message("set_checked: not a check item"), true;
      if (!on) return r.reject_message("set_checked: missing checked"), true;
      node.checked = *on;
      answer = "null";
    } else if (name == "set_accelerator") {
      // A missing accelerator, or one that is not a text, counts as empty and so clears the keys.
      auto keys = string_member(args, "accelerator").value_or("");
      if (keys.size() > kMaxText) return r.reject_message("set_accelerator: too long"), true;
      if (node.kind == PageMenuKind::Menu || node.kind == PageMenuKind::Submenu) {
        return r.reject_message("set_accelerator: a menu has no accelerator"), true;
      }
      node.accelerator = keys;
      answer = "null";
    } else {
      return false;
    }
  }
  show_menus_again(app, *store);
  r.resolve(answer);
  return true;
}

// --- trays ---

bool valid_tray_id(std::string_view id) {
  // The length is counted in bytes, and only ASCII letters pass the ranges below, so the result
  // does not depend on the locale.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_')) {
      return false;
    }
  }
  return true;
}

// Has three outcomes: an error, an empty optional when the page gave no menu or null, and the
// number of a menu that exists. The empty one is a valid choice, with which set_menu takes the
// menu off the tray. Number and kind are checked by find_menu. The lock is taken here, so callers
// must not hold it.
Result<std::optional<std::uint32_t>> tray_menu(App& app, const Value& args) {
  const Value* menu = args.find("menu");
  if (!menu || menu->is_null()) return std::optional<std::uint32_t>();
  const base::json::Array* pair = menu->as_array();
  if (!pair || pair->size() != 2) return fail("tray: a menu is named by [rid, kind]");
  auto store = resources_of(app);
  std::lock_guard lock(store->mutex);
  auto found = find_menu(*store, Value::object({{"rid", (*pair)[0]}, {"kind", (*pair)[1]}}));
  if (!found) return std::unexpected(found.error());
  if (found->node->kind != PageMenuKind::Menu && found->node->kind != PageMenuKind::Submenu) {
    return fail("tray: only a menu or a submenu");
  }
  return std::optional<std::uint32_t>(found->rid);
}

// The tray's icon folder, as a page names it: an absolute folder.
Result<std::filesystem::path> tray_folder(const Value& value) {
  // Null gives an empty path, with which a page clears the folder. An empty text is not the same
  // thing and is refused below with relative paths.
  if (value.is_null()) return std::filesystem::path();
  const auto* text = value.as_string();
  if (!text || text->empty() || !std::filesystem::path(std::string(*text)).is_absolute()) {
    return fail("tray: the icon folder must be an absolute path");
  }
  return normalized(std::filesystem::path(std::string(*text)));
}

// Puts the tray on the desktop as the store holds it now.
Result<void> show_tray(App& app, PageResources& store, std::uint32_t rid) {
  PageTray tray;
  {
    std::lock_guard lock(store.mutex);
    auto it = store.items.find(rid);
    auto* node = it == store.items.end() ? nullptr : std::get_if<PageTrayNode>(&it->second.value);
    if (!node) return fail("tray: no tray with resource id " + std::to_string(rid));
    // Cleared first, so a tray whose menu was taken off or closed is shown with an empty menu and
    // not with the one built last time.
    node->tray.menu = {};
    if (node->menu) {
      auto m = store.items.find(*node->menu);
      if (m != store.items.end()) {
        if (const auto* menu = std::get_if<PageMenuNode>(&m->second.value)) {
          node->tray.menu = shell_menu(store, *menu);
        }
      }
    }
    // The copy lets the app be called without the lock. An error from that call goes back to the
    // caller, who decides whether the stored tray stays.
    tray = node->tray;
  }
  return app.show_page_tray(tray);
}

bool tray_command(App& app, const InvokeRequest& req, std::string_view name, const Value& args,
                  Responder& r) {
  auto store = resources_of(app);
  // Items are keyed by number, so finding a tray by its id means walking through them and passing
  // over pictures and menus. The lock is held only for the walk.
  auto find_id = [&](std::string_view id) -> std::optional<std::uint32_t> {
    std::lock_guard lock(store->mutex);
    for (const auto& [rid, res] : store->items) {
      const auto* t = std::get_if<PageTrayNode>(&res.value);
      if (t && t->tray.id == id) return rid;
    }
    return std::nullopt;
  };
  if (name == "new") {
    const Value* given = args.find("options");
    Value empty = Value::empty_object();
    const Value& o = given && given->is_object() ? *given : empty;
    PageTrayNode node;
    {
      std::lock_guard lock(store->mutex);
      node.tray.id = string_member(o, "id").value_or("tray-" + std::to_string(store->next));
    }
    if (!valid_tray_id(node.tray.id)) {
      return r.reject_message("tray: an id is 1 to 64 letters, digits, '-' or '_'"), true;
    }
    // Ids must be unique because remove_page_tray, get_by_id and remove_by_id go by id alone; with
    // two trays of one name, this search would find only the first.
    if (find_id(node.tray.id)) {
      return r.reject_message("tray: a tray " + node.tray.id + " exists already"), true;
    }
    if (bool_member(o, "iconAsTemplate").value_or(false)) {
      return r.reject_message("tray: template icons are macOS only"), true;
    }
    // showMenuOnLeftClick is asked first and menuOnLeftClick only when it is missing; without
    // either, the answer is true. So only a false from the page is refused, as this desktop could
    // not honour it.
    if (!bool_member(o, "showMenuOnLeftClick")
             .value_or(bool_member(o, "menuOnLeftClick").value_or(true))) {
      return r.reject_message("tray: this desktop shows a tray's menu on any click"), true;
    }
    if (const Value* icon = o.find("icon"); icon && !icon->is_null()) {
      auto image = image_from_value(app, *icon);
      if (!image) return r.reject_message(image.error().message), true;
      node.tray.icon = std::move(*image);
    }
    if (const Value* folder = o.find("tempDirPath")) {
      auto path = tray_folder(*folder);
      if (!path) return r.reject_message(path.error().message), true;
      node.tray.icon_folder = *path;
    }
    node.tray.tooltip = string_member(o, "tooltip").value_or("");
    node.tray.title = string_member(o, "title").value_or("");
    if (node.tray.tooltip.size() > kMaxText || node.tray.title.size() > kMaxText) {
      return r.reject_message("tray: text too long"), true;
    }
    auto menu = tray_menu(app, o);
    if (!menu) return r.reject_message(menu.error().message), true;
    node.menu = *menu;
    // Copied now because the node is moved into the store before the answer, which needs the id,
    // is written.
    std::string id = node.tray.id;
    auto rid = add_resource(app, req.window_label, std::move(node));
    if (!rid) return r.reject_message(rid.error().message), true;
    // show_tray reads the tray from the store, so it has to be added before it can be shown. If
    // the desktop refuses it, the item is taken out again, which frees both the number's place and
    // the id for another try.
    if (auto shown = show_tray(app, *store, *rid); !shown) {
      std::lock_guard lock(store->mutex);
      store->items.erase(*rid);
      return r.reject_message(shown.error().message), true;
    }
    return r.resolve("[" + std::to_string(*rid) + "," + quote(id) + "]"), true;
  }
  if (name == "get_by_id" || name == "remove_by_id") {
    auto id = string_member(args, "id");
    if (!id) return r.reject_message(std::string(name) + ": missing id"), true;
    auto rid = find_id(*id);
    // Asking for an unknown tray is answered with null, while removing one is an error.
    if (name == "get_by_id") return r.resolve(rid ? std::to_string(*rid) : "null"), true;
    if (!rid) return r.reject_message("remove_by_id: no tray " + *id), true;
    {
      std::lock_guard lock(store->mutex);
      store->items.erase(*rid);
    }
    return answer_void(r, app.remove_page_tray(*id)), true;
  }
  auto rid = uint_member(args, "rid");
  if (!rid) return r.reject_message(std::string(name) + ": missing rid"), true;
  // The common way of the setters below: finds the tray, applies `edit` under the lock, releases
  // it and shows the whole tray again. An error from `edit` ends the command before anything is
  // shown. `edit` runs with the lock held, so it must not call anything that takes it.
  auto change = [&](auto&& edit) -> Result<void> {
    {
      std::lock_guard lock(store->mutex);
      auto it = store->items.find(static_cast<std::uint32_t>(*rid));
      auto* node =
          it == store->items.end() ? nullptr : std::get_if<PageTrayNode>(&it->second.value);
      if (*rid > UINT32_MAX || !node)
        return fail("tray: no tray with resource id " + std::to_string(*rid));
      if (auto e = edit(*node); !e) return e;
    }
    return show_tray(app, *store, static_cast<std::uint32_t>(*rid));
  };
  // The picture is decoded before `change` is entered, because image_from_value takes the store's
  // lock for a resource id and `change` holds it during the edit. A missing or null icon leaves
  // `image` empty, which removes the tray's icon.
  auto set_icon = [&](const Value* icon) -> Result<void> {
    std::optional<Image> image;
    if (icon && !icon->is_null()) {
      auto decoded = image_from_value(app, *icon);
      if (!decoded) return std::unexpected(decoded.error());
      image = std::move(*decoded);
    }
    return change([&](PageTrayNode& n) -> Result<void> {
      n.tray.icon = std::move(image);
      return {};
    });
  };
  if (name == "set_icon") return answer_void(r, set_icon(args.find("icon"))), true;
  if (name == "set_icon_with_as_template" || name == "set_icon_as_template") {
    if (bool_member(args, "asTemplate").value_or(false)) {
      return r.reject_message(std::string(name) + ": template icons are macOS only"), true;
    }
    if (name == "set_icon_as_template") {
      // Without a template there is nothing to alter, but the empty edit still checks that the
      // tray exists and shows it again.
      return answer_void(r, change([](PageTrayNode&) -> Result<void> { return {}; })), true;
    }
    return answer_void(r, set_icon(args.find("icon"))), true;
  }
  if (name == "set_show_menu_on_left_click") {
    if (!bool_member(args, "onLeft").value_or(true)) {
      return r.reject_message(
                 "set_show_menu_on_left_click: this desktop shows a tray's menu on any "
                 "click"),
             true;
    }
    return answer_void(r, change([](PageTrayNode&) -> Result<void> { return {}; })), true;
  }
  if (name == "set_menu") {
    auto menu = tray_menu(app, args);
    if (!menu) return r.reject_message(menu.error().message), true;
    return answer_void(r, change([&](PageTrayNode& n) -> Result<void> {
                         n.menu = *menu;
                         return {};
                       })),
           true;
  }
  if (name == "set_tooltip" || name == "set_title") {
    std::string key = name == "set_tooltip" ? "tooltip" : "title";
    // A missing text counts as empty, so a page clears the tooltip or title by leaving it out.
    std::string text = string_member(args, key).value_or("");
    if (text.size() > kMaxText) return r.reject_message(std::string(name) + ": too long"), true;
    return answer_void(r, change([&](PageTrayNode& n) -> Result<void> {
                         (name == "set_tooltip" ? n.tray.tooltip : n.tray.title) = text;
                         return {};
                       })),
           true;
  }
  if (name == "set_visible") {
    auto on = bool_member(args, "visible");
    if (!on) return r.reject_message("set_visible: missing visible"), true;
    return answer_void(r, change([&](PageTrayNode& n) -> Result<void> {
                         n.tray.visible = *on;
                         return {};
                       })),
           true;
  }
  if (name == "set_temp_dir_path") {
    const Value* path = args.find("path");
    auto folder = tray_folder(path ? *path : Value());
    if (!folder) return r.reject_message(folder.error().message), true;
    return answer_void(r, change([&](PageTrayNode& n) -> Result<void> {
                         n.tray.icon_folder = *folder;
                         return {};
                       })),
           true;
  }
  return false;
}

// --- the rest ---

bool app_command(App& app, std::string_view name, const Value& args, Responder& r) {
  if (name == "supports_multiple_windows") return r.resolve("true"), true;
  // The shell is built into the application and carries its version.
  if (name == "shell_version") return r.resolve(quote(app.info().version)), true;
  if (name == "bundle_type") {
    // How the application was installed: an AppImage says so in its environment; a Debian
    // package is in dpkg's list of installed packages.
    if (const char* image = std::getenv("APPIMAGE"); image && *image) {
      return r.resolve("\"appimage\""), true;
    }
    const std::string& package = app.info().package_name;
    std::error_code ec;
    // With `ec` given, exists reports trouble as false instead of throwing, so a list that cannot
    // be looked up ends in the null answer below.
    if (!package.empty() &&
        std::filesystem::exists("/var/lib/dpkg/info/" + package + ".list", ec)) {
      return r.resolve("\"deb\""), true;
    }
    return r.resolve("null"), true;
  }
  if (name == "register_listener") {
    auto event = string_member(args, "event").value_or("");
    if (event.size() > kMaxText) event.resize(kMaxText);
    return r.reject_message("register_listener: the desktop raises no application event " +
                            quote(event)),
           true;
  }
  if (name == "remove_listener") {
    return r.reject_message("remove_listener: no such application event listener"), true;
  }
  return false;
}

bool window_reader(App& app, const InvokeRequest& req, std::string_view name, const Value& args,
                   Responder& r) {
  if (name == "activity_name") {
    return r.reject_message("activity_name: only Android windows have an activity"), true;
  }
  if (name == "scene_identifier") {
    return r.reject_message("scene_identifier: only iOS windows have a scene"), true;
  }
  if (name == "monitor_from_point") {
    const Value* x = args.find("x");
    const Value* y = args.find("y");
    auto fx = x ? x->as_f64() : std::nullopt;
    auto fy = y ? y->as_f64() : std::nullopt;
    if (!fx || !fy) return r.reject_message("monitor_from_point: needs x and y"), true;
    for (const Monitor& m : app.monitors()) {
      // The left and top edges belong to the monitor, the right and bottom ones do not, so a point
      // on a shared border has one owner: with monitors at x 0 and 1920, each 1920 wide, x = 1920
      // is on the second. The sums are made in double, which keeps them clear of integer overflow.
      const Rect& g = m.geometry;
      if (*fx >= g.position.x && *fx < g.position.x + static_cast<double>(g.size.width) &&
          *fy >= g.position.y && *fy < g.position.y + static_cast<double>(g.size.height)) {
        return r.resolve(monitor_json(m)), true;
      }
    }
    return r.resolve("null"), true;
  }
  using Reader = Result<bool> (Window::*)() const;
  // Ties the yes-or-no commands to the Window functions that answer them. A further reader with
  // the same signature needs only a row here.
  static const std::pair<std::string_view, Reader> kFlags[] = {
      {"is_always_on_top", &Window::is_always_on_top}, {"is_closable", &Window::is_closable},
      {"is_decorated", &Window::is_decorated},         {"is_enabled", &Window::is_enabled},
      {"is_maximizable", &Window::is_maximizable},     {"is_minimizable", &Window::is_minimizable},
      {"is_resizable", &Window::is_resizable},
  };
  const Reader* flag = nullptr;
  for (const auto& [n, reader] : kFlags) {
    if (n == name) flag = &reader;
  }
  // Comes before the window is looked up, so an unknown command gives false and not a complaint
  // about a missing window.
  if (!flag && name != "theme" && name != "outer_size" && name != "inner_position") return false;
  std::string label = string_member(args, "label").value_or(req.window_label);
  auto w = app.window(label);
  if (!w) return r.reject_message("window not found: " + label), true;
  // `flag` points at a table entry, so *flag is the member pointer and the other star belongs to
  // the .* operator that calls it on the window.
  if (flag) return answer_with(r, ((*w).**flag)(), bool_json), true;
  if (name == "theme") return r.resolve(quote(app.theme())), true;
  if (name == "outer_size") return answer_with(r, w->outer_size(), size_json), true;
  return answer_with(r, w->inner_position(), position_json), true;
}

bool webview_reader(App& app, const InvokeRequest& req, std::string_view name, const Value& args,
                    Responder& r) {
  if (name == "get_all_webviews") {
    std::string out(1, '[');
    for (const std::string& label : app.window_labels()) {
      if (out.size() > 1) out += ',';
      // The same label is given for the webview and its window, in line with the commands below,
      // which find a webview by looking up the window of that name.
      out += "{\"label\":" + quote(label) + ",\"windowLabel\":" + quote(label) + "}";
    }
    return r.resolve(out + "]"), true;
  }
  if (name != "webview_position" && name != "webview_size") return false;
  std::string label = string_member(args, "label").value_or(req.window_label);
  auto w = app.window(label);
  if (!w) return r.reject_message("webview not found: " + label), true;
  auto bounds = w->webview_bounds();
  if (!bounds) return r.reject_message(bounds.error().message), true;
  return r.resolve(name == "webview_size" ? size_json(bounds->size)
                                          : position_json(bounds->position)),
         true;
}

bool shortcut_command(App& app, const InvokeRequest& req, std::string_view name, const Value& args,
                      Responder& r) {
  if (name != "register") return false;
  std::vector<std::string> keys;
  // The list is preferred, and the single shortcut is read only when there is none. All entries
  // are checked to be texts before the first is registered, so this refusal has nothing to undo.
  if (const Value* list = args.find("shortcuts"); list && list->as_array()) {
    for (const Value& k : *list->as_array()) {
      if (!k.as_string()) return r.reject_message("register: a shortcut is a text"), true;
      keys.emplace_back(*k.as_string());
    }
  } else if (auto one = string_member(args, "shortcut")) {
    keys.push_back(*one);
  }
  if (keys.empty()) return r.reject_message("register: missing shortcuts"), true;
  if (keys.size() > kMaxShortcutsPerCall)
    return r.reject_message("register: too many shortcuts"), true;
  auto store = resources_of(app);
  const std::vector<std::string> open = app.window_labels();
  std::vector<std::string> done;
  // Releases the keys this call has registered so far, with the desktop and in the store. If A and
  // B succeed and C fails, A and B are given up again and the page gets one error for the whole
  // call. It takes the lock, so it has to run outside the locked blocks.
  auto undo = [&] {
    for (const auto& d : done) (void)app.unregister_shortcut(d);
    std::lock_guard lock(store->mutex);
    for (const auto& d : done) store->shortcuts.erase(d);
  };
  for (const std::string& key : keys) {
    if (key.empty() || key.size() > 64) {
      undo();
      return r.reject_message("register: not a shortcut: " + key.substr(0, 64)), true;
    }
    const std::string& owner = req.window_label;
    {
      // A page that registers its key again (its window was opened anew) takes it over, as does
      // any page once the window that registered it is gone; the application's own keys stay.
      std::lock_guard lock(store->mutex);
      auto held = store->shortcuts.find(key);
      if (held != store->shortcuts.end() &&
          (held->second == owner ||
           std::find(open.begin(), open.end(), held->second) == open.end())) {
        (void)app.unregister_shortcut(key);
        store->shortcuts.erase(held);
      }
    }
    // The handler outlives this call, so it holds its own copies of owner and key; the app is held
    // by reference and must outlive its shortcuts. Each press is sent as an event to the owner's
    // window, and a failure to deliver it is ignored.
    auto registered = app.register_shortcut(key, [&app, owner, key] {
      (void)app.emit_to(owner, kPageShortcutEvent,
                        "{\"shortcut\":" + quote(key) + ",\"state\":\"Pressed\"}");
    });
    if (!registered) {
      undo();
      return r.reject_message(registered.error().message), true;
    }
    // Noted only after success, so undo does not release a key the desktop refused to this call.
    done.push_back(key);
    std::lock_guard lock(store->mutex);
    store->shortcuts[key] = owner;
  }
  return r.resolve("null"), true;
}

}  // namespace

// Returns whether the id belongs to a page menu, not whether an event went out: an item closed in
// the meantime still gives true, so the caller does not look for it among the application's own
// items.
bool page_menu_activated(App& app, std::string_view id) {
  if (!id.starts_with(kPageMenuIdPrefix)) return false;
  auto store = app.state<PageResources>();
  if (!store) return true;
  std::string owner, page_id;
  {
    std::lock_guard lock(store->mutex);
    std::uint32_t rid = 0;
    for (char c : id.substr(kPageMenuIdPrefix.size())) {
      if (c < '0' || c > '9' || rid > UINT32_MAX / 10) return true;
      rid = rid * 10 + static_cast<std::uint32_t>(c - '0');
    }
    auto it = store->items.find(rid);
    auto* node = it == store->items.end() ? nullptr : std::get_if<PageMenuNode>(&it->second.value);
    if (!node) return true;
    // The toolkit has ticked or cleared the item already.
    if (node->kind == PageMenuKind::Check) node->checked = !node->checked;
    // Owner and id are copied so that the event can be sent after the lock is released.
    owner = it->second.owner;
    page_id = node->id;
  }
  (void)app.emit_to(owner, kPageMenuEvent, quote(page_id));
  return true;
}

bool run_page_command(App& app, const InvokeRequest& req, std::string_view component,
                      std::string_view name, const Value& args, Responder& r) {
  if (component == "app") return app_command(app, name, args, r);
  if (component == "image") return image_command(app, req, name, args, r);
  if (component == "path") return path_command(app, name, args, r);
  if (component == "menu") return menu_command(app, req, name, args, r);
  if (component == "tray") return tray_command(app, req, name, args, r);
  if (component == "window") return window_reader(app, req, name, args, r);
  if (component == "webview") return webview_reader(app, req, name, args, r);
  if (component == "global-shortcut") return shortcut_command(app, req, name, args, r);
  if (component == "resources" && name == "close") {
    auto rid = uint_member(args, "rid");
    if (!rid) return r.reject_message("close: missing rid"), true;
    auto store = resources_of(app);
    std::optional<std::string> tray_id;
    {
      std::lock_guard lock(store->mutex);
      auto it = store->items.find(static_cast<std::uint32_t>(*rid));
      if (*rid > UINT32_MAX || it == store->items.end()) {
        return r.reject_message("close: no resource with id " + std::to_string(*rid)), true;
      }
      // The id is copied before the item is erased, because a tray must also leave the desktop and
      // is named there by id. Pictures and menus need no such step; a menu that still lists the
      // number skips it when it is next built.
      if (const auto* t = std::get_if<PageTrayNode>(&it->second.value)) tray_id = t->tray.id;
      store->items.erase(it);
    }
    if (tray_id) (void)app.remove_page_tray(*tray_id);
    return r.resolve("null"), true;
  }
  if (component == "clipboard-manager" && name == "write_image") {
    const Value* image = args.find("image");
    if (!image) return r.reject_message("write_image: missing image"), true;
    // Takes a resource number, encoded bytes or a picked path, as image_from_value does for tray
    // icons.
    auto picture = image_from_value(app, *image);
    if (!picture) return r.reject_message(picture.error().message), true;
    return answer_void(r, app.write_clipboard_image(*picture)), true;
  }
  return false;
}

}  // namespace shell
