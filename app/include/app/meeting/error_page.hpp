#pragma once
// The meeting window's own page for a meeting service that cannot be reached: shown at the
// address that failed, in the user's language and theme, with a button that loads that address
// again. It takes the place of the webview's error page, which speaks neither.

#include <string>
#include <string_view>

namespace app::meeting {

// `language` "zh-CN" or anything else for English; `theme` "light", "dark" or "device" (the
// system's choice). A self-contained HTML document: it loads nothing.
std::string unreachable_page(std::string_view language, std::string_view theme);

}  // namespace app::meeting
