/*
 * Handles the IPC commands for the automatic update switch, the list of test versions, the
 * application's name and version, installed fonts and the clipboard. The handlers are coroutines:
 * slow work goes to the blocking pool, the clipboard question goes to the main thread, and the
 * handler resumes when the answer is there. The functions outside the anonymous namespace need no
 * IPC call; among them, list_test_versions fetches the feed over HTTP and hands its body to
 * parse_test_versions. register_update_info_commands, called from commands.cpp, binds the handlers
 * to their names.
 */
#include "app/updater/info_commands.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/context/context.hpp"
#include "app/ipc/error_object.hpp"
#include "app/updater/updater.hpp"
#include "app/updater/updater_contract.hpp"
#include "base/http/response.hpp"
#include "base/json/codec.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/oneshot.hpp"

namespace app::updater {
namespace {

using ipc::Call;
using matrix_core::CoreError;
using matrix_core::CoreResult;

// The largest versions list read; a feed lists a few dozen releases.
constexpr std::uint64_t kMaxVersionsDocument = 4ull << 20;

using updater_contract::AutoCheckRequest;
using updater_contract::FontFamiliesRequest;

// A core result as a typed reply: its value, or the IPC error object.
template <class T>
ipc::Reply<T> reply_of(CoreResult<T> result) {
  if (!result) return std::unexpected(ipc::error_object_json(result.error()));
  return std::move(*result);
}

base::Task<ipc::Reply<UpdaterState>> update_set_auto_check(std::shared_ptr<Call> call,
                                                           AutoCheckRequest request) {
  auto manager = call->state<UpdaterManager>();
  if (!manager) co_return ipc::fail_text(manager.error());
  shell::App& app = call->app;
  // The switch saves the settings file: on the blocking pool.
  auto job = base::blocking([&app, manager = *manager, flag = request.enabled] {
    // Runs on a pool thread. The lambda keeps its own copy of the manager handle, while `app` is a
    // reference and has to outlive the job.
    return manager->set_auto_update(app, flag);
  });
  auto state = co_await std::move(job);
  co_return reply_of(std::move(state));
}

base::Task<ipc::Reply<std::vector<ipc::TestVersionInfo>>> update_list_test_versions(
    std::shared_ptr<Call> call, ipc::NoArgs) {
  auto env = call->state<UpdaterEnvironment>();
  if (!env) co_return ipc::fail_text(env.error());
  // Awaited as named tasks (see "Coroutines and GCC 12" in docs/conventions.md).
  auto listing = list_test_versions(*(*env)->client, (*env)->config.endpoints);
  // The task holds references into what `env` leads to, so `env` has to stay in this frame until
  // the await ends.
  auto listed = co_await std::move(listing);
  co_return reply_of(std::move(listed));
}

// The most families one call looks for, and the longest name looked for: a page's font stacks
// name a few families each.
constexpr std::size_t kMaxFontFamilies = 64;
constexpr std::size_t kMaxFontFamilyName = 256;

base::Task<ipc::Reply<std::vector<std::string>>> app_installed_font_families(
    std::shared_ptr<Call> call, FontFamiliesRequest request) {
  // Too many names refuse the whole call, while a single bad name below is only dropped: 65
  // families give an error, but one name of 257 bytes among a few gives an answer without it.
  if (request.families.size() > kMaxFontFamilies) {
    co_return ipc::fail_text("at most " + std::to_string(kMaxFontFamilies) +
                             " font families are looked for at once");
  }
  // A name no font can have (empty, too long, with a control character) is simply not installed.
  std::vector<std::string> asked;
  for (auto& family : request.families) {
    // The byte is taken as unsigned: as a signed char, a non-ASCII UTF-8 byte would be negative,
    // fall below 0x20 and rule the name out.
    const bool plain = std::none_of(family.begin(), family.end(),
                                    [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (!family.empty() && family.size() <= kMaxFontFamilyName && plain) {
      asked.push_back(std::move(family));
    }
  }
  shell::App& app = call->app;
  // The font configuration may read its cache files: on the blocking pool.
  auto job = base::blocking(
      [&app, asked = std::move(asked)] { return app.installed_font_families(asked); });
  co_return co_await std::move(job);
}

base::Task<ipc::Reply<ipc::AppInfo>> app_get_info(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto context = call->state<AppContext>("app");
  if (!context) co_return ipc::fail_text(context.error());
  co_return app_info((*context)->config);
}

base::Task<ipc::Reply<bool>> clipboard_has_content(std::shared_ptr<Call> call, ipc::NoArgs) {
  // Any content counts (a text, a picture, files): the composer takes pasted pictures too.
  shell::App& app = call->app;
  auto [sender, receiver] = base::oneshot::channel<bool>();
  auto ask = base::on_main(
      app.main_thread(),
      [&app, sender = std::make_shared<decltype(sender)>(std::move(sender))]() mutable {
        // The types arrive through a callback, which may run after this job has ended; the shared
        // pointer keeps the sender alive until then.
        app.read_clipboard_types(
            [sender](std::vector<std::string> types) { (void)sender->send(!types.empty()); });
      });
  // This await covers putting the question on the main thread, the one below the answer itself.
  co_await std::move(ask);
  auto receiving = receiver.recv();
  auto answer = co_await std::move(receiving);
  // Ending without an answer counts as an empty clipboard.
  co_return answer.value_or(false);
}

}  // namespace

// The product name wins when it is set; otherwise the package name stands in for it.
AppInfoDto app_info(const AppConfig& config) {
  AppInfoDto out;
  out.name = config.package.product_name.empty() ? config.package.package_name
                                                 : config.package.product_name;
  out.version = config.package.version;
  // Uses the same test_channel_root as list_test_versions, so the flag is true just when that
  // function has a root to ask.
  out.test_channel = test_channel_root(config.plugins.updater_endpoints).has_value();
  return out;
}

std::string app_info_json(const AppInfoDto& info) {
  return base::json::to_json(info);
}

// Takes two shapes, told apart by the first character after blanks: `[` means a bare array of
// versions, and anything else is read as an object whose `versions` member holds them. A blank
// body goes the second way too.
CoreResult<std::vector<ipc::TestVersionInfo>> parse_test_versions(std::string_view body) {
  std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && body[first] == '[') {
    auto list = base::json::read<std::vector<ipc::TestVersionInfo>>(body);
    if (!list)
      return std::unexpected(CoreError::other("parse test versions: " + list.error().message));
    return std::move(*list);
  }
  auto wrapped = base::json::read<ipc::TestVersionsResponse>(body);
  if (!wrapped) {
    return std::unexpected(CoreError::other("parse test versions: " + wrapped.error().message));
  }
  return std::move(wrapped->versions);
}

base::Task<CoreResult<std::vector<ipc::TestVersionInfo>>> list_test_versions(
    base::http::Client& client, const std::vector<std::string>& endpoints) {
  auto root = test_channel_root(endpoints);
  // Without a test channel the call ends here, before any request is sent.
  if (!root) {
    co_return std::unexpected(CoreError::other("The test update channel is not configured."));
  }
  auto request = base::http::Request::get(*root + "/versions");
  request.headers.set("Accept", "application/json");
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kTestVersionsTimeout);
  request.max_body_size = kMaxVersionsDocument;
  auto sending = client.send(std::move(request));
  auto response = co_await std::move(sending);
  if (!response) {
    co_return std::unexpected(
        CoreError::other("fetch test versions: " + response.error().message()));
  }
  // A status outside the success range is an error of its own, and the body that came with it is
  // not parsed.
  if (!response->is_success()) {
    co_return std::unexpected(CoreError::other("fetch test versions failed with " +
                                               base::http::status_with_reason(response->status)));
  }
  co_return parse_test_versions(response->body);
}

void register_update_info_commands(ipc::CommandTable& table) {
  namespace c = updater_contract;
  table.add(c::kUpdateSetAutoCheck, update_set_auto_check);
  table.add(c::kUpdateListTestVersions, update_list_test_versions);
  table.add(c::kAppGetInfo, app_get_info);
  table.add(c::kClipboardHasContent, clipboard_has_content);
  table.add(c::kAppInstalledFontFamilies, app_installed_font_families);
}

}  // namespace app::updater
