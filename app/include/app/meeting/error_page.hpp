#pragma once
// The meeting window's own page for a meeting service that cannot be reached: shown at the
// address that failed, in the user's language and theme, saying whether the service gave no
// answer or its certificate was refused, with a button that loads that address again. While it
// tries, the button says so; a try that gets no answer within `kRetryGiveUpSeconds` is given up
// and the page says that. It takes the place of the webview's error page, which speaks neither.

#include <string>
#include <string_view>

namespace app::meeting {

inline constexpr int kRetryGiveUpSeconds = 20;

enum class Unreachable { NoAnswer, CertificateRefused };

// `language` "zh-CN" or anything else for English; `theme` "light", "dark" or "device" (the
// system's choice). A self-contained HTML document: it loads nothing.
std::string unreachable_page(std::string_view language, std::string_view theme,
                             Unreachable reason = Unreachable::NoAnswer);

}  // namespace app::meeting
