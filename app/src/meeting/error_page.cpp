#include "app/meeting/error_page.hpp"

#include <fmt/format.h>

namespace app::meeting {

namespace {

struct Texts {
  std::string_view lang;
  std::string_view title;
  std::string_view detail;
  std::string_view retry;
};

constexpr Texts kEnglish{"en", "Meeting cannot be reached",
                         "The meeting service did not answer. Check your connection, then try "
                         "again.",
                         "Retry"};
constexpr Texts kChinese{"zh-CN", "无法连接会议服务", "会议服务没有响应。请检查网络连接后重试。",
                         "重试"};

constexpr std::string_view kLight = "color-scheme: light; --bg: #ffffff; --fg: #1f2328; --muted: #59636e;";
constexpr std::string_view kDark = "color-scheme: dark; --bg: #17181a; --fg: #e6e8eb; --muted: #a0a6ad;";

}  // namespace

std::string unreachable_page(std::string_view language, std::string_view theme) {
  const Texts& t = language == "zh-CN" ? kChinese : kEnglish;
  std::string colours;
  if (theme == "dark") {
    colours = fmt::format(":root {{ {} }}", kDark);
  } else if (theme == "light") {
    colours = fmt::format(":root {{ {} }}", kLight);
  } else {
    colours = fmt::format(":root {{ {} }} @media (prefers-color-scheme: dark) {{ :root {{ {} }} }}",
                          kLight, kDark);
  }
  return fmt::format(
      "<!DOCTYPE html><html lang=\"{lang}\"><head><meta charset=\"utf-8\"><title>{title}</title>"
      "<style>{colours} html, body {{ height: 100%; margin: 0; }} body {{ display: flex;"
      " align-items: center; justify-content: center; background: var(--bg); color: var(--fg);"
      " font: 14px system-ui, sans-serif; }} main {{ max-width: 420px; text-align: center; }}"
      " h1 {{ font-size: 18px; font-weight: 600; margin: 0 0 8px; }} p {{ color: var(--muted);"
      " margin: 0 0 20px; line-height: 1.5; }} button {{ font: inherit; padding: 6px 20px;"
      " border-radius: 6px; border: 1px solid var(--muted); background: transparent;"
      " color: var(--fg); cursor: pointer; }}</style></head><body>"
      "<main role=\"alert\" id=\"meeting-unreachable\"><h1>{title}</h1><p>{detail}</p>"
      "<button type=\"button\" id=\"meeting-retry\" onclick=\"location.reload()\">{retry}"
      "</button></main></body></html>",
      fmt::arg("lang", t.lang), fmt::arg("title", t.title), fmt::arg("detail", t.detail),
      fmt::arg("retry", t.retry), fmt::arg("colours", colours));
}

}  // namespace app::meeting
