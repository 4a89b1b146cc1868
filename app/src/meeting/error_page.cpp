/*
 * Builds the HTML page shown when the meeting service can't be reached. unreachable_page picks the
 * texts by language, the colours by theme and the explanation by reason, then formats the script
 * and puts it into the page. The page is self-contained: style and script are inline, and its
 * button reloads the address that failed.
 */
#include "app/meeting/error_page.hpp"

#include <fmt/format.h>

namespace app::meeting {

namespace {

// The constants below fill this struct by position, so a new field must be added at the same place
// in both languages. The texts go into the HTML without escaping, so they must not hold "<" or "&"
// as plain characters.
struct Texts {
  std::string_view lang;
  std::string_view title;
  std::string_view no_answer;
  std::string_view certificate;
  std::string_view retry;
  std::string_view trying;
  // "{}" is the number of seconds.
  std::string_view gave_up;
  // The script adds a space and the local time after this text.
  std::string_view tried_at;
};

// Used for any language other than exactly "zh-CN", so the caller's value needs no check
// beforehand.
constexpr Texts kEnglish{
    "en",
    "Meeting cannot be reached",
    "The meeting service did not answer. Check your connection, then try again.",
    "The meeting service's certificate was refused: no authority this computer trusts has "
    "signed it for this address. Ask your administrator, then try again.",
    "Retry",
    "Trying again…",
    "The meeting service did not answer within {} seconds.",
    "Last tried at"};
constexpr Texts kChinese{"zh-CN",
                         "无法连接会议服务",
                         "会议服务没有响应。请检查网络连接后重试。",
                         "会议服务的证书被拒绝：它不是由本机信任的机构为此地址签发的。"
                         "请联系管理员后重试。",
                         "重试",
                         "正在重试…",
                         "会议服务在 {} 秒内没有响应。",
                         "上次尝试时间"};

// The style sheet reads its colours only through --bg, --fg and --muted, so each theme must define
// all three.
constexpr std::string_view kLight = "color-scheme: light; --bg: #ffffff; --fg: #1f2328; --muted: #59636e;";
constexpr std::string_view kDark = "color-scheme: dark; --bg: #17181a; --fg: #e6e8eb; --muted: #a0a6ad;";

// The texts go into a script as JSON strings; none holds a quote, a backslash or "</".
std::string js_string(std::string_view text) { return fmt::format("\"{}\"", text); }

}  // namespace

// language and theme are only compared and never copied into the page, so unexpected values can't
// end up in the HTML. An unknown theme follows the system's setting.
std::string unreachable_page(std::string_view language, std::string_view theme,
                             Unreachable reason) {
  const Texts& t = language == "zh-CN" ? kChinese : kEnglish;
  std::string colours;
  if (theme == "dark") {
    colours = fmt::format(":root {{ {} }}", kDark);
  } else if (theme == "light") {
    colours = fmt::format(":root {{ {} }}", kLight);
  } else {
    // The dark block must come second: a media query adds no specificity, so among equal :root
    // rules the later one wins.
    colours = fmt::format(":root {{ {} }} @media (prefers-color-scheme: dark) {{ :root {{ {} }} }}",
                          kLight, kDark);
  }
  const bool certificate = reason == Unreachable::CertificateRefused;
  // The seconds are filled in before the text becomes a script string. fmt::runtime is needed
  // because the format string is chosen at run time and can't be checked while compiling.
  const std::string gave_up = fmt::format(fmt::runtime(t.gave_up), kRetryGiveUpSeconds);
  // Retry loads the failed address again; a load that fails brings this page back. While the
  // load is pending the button says it is trying; one that has not ended after the bound is
  // stopped and the page says so.
  const std::string script = fmt::format(
      "(() => {{ const b = document.getElementById('meeting-retry');"
      " const s = document.getElementById('meeting-retry-status');"
      " s.textContent = {tried_at} + ' ' + new Date().toLocaleTimeString();"
      " let timer = 0;"
      " b.addEventListener('click', () => {{"
      " if (timer) return;"
      " b.disabled = true; b.setAttribute('aria-busy', 'true'); b.textContent = {trying};"
      " s.textContent = '';"
      " timer = setTimeout(() => {{ window.stop(); timer = 0; b.disabled = false;"
      " b.removeAttribute('aria-busy'); b.textContent = {retry}; s.textContent = {gave_up}; }},"
      " {ms});"
      " location.reload(); }}); }})();",
      fmt::arg("tried_at", js_string(t.tried_at)), fmt::arg("trying", js_string(t.trying)),
      fmt::arg("retry", js_string(t.retry)), fmt::arg("gave_up", js_string(gave_up)),
      fmt::arg("ms", kRetryGiveUpSeconds * 1000));
  // Doubled braces in this template give single ones in the page. The colours and the script come
  // in as arguments, whose braces are copied as they are, so they must already be in their final
  // form. data-reason carries the reason in a form that does not depend on the language.
  return fmt::format(
      "<!DOCTYPE html><html lang=\"{lang}\"><head><meta charset=\"utf-8\"><title>{title}</title>"
      "<style>{colours} html, body {{ height: 100%; margin: 0; }} body {{ display: flex;"
      " align-items: center; justify-content: center; background: var(--bg); color: var(--fg);"
      " font: 14px system-ui, sans-serif; }} main {{ max-width: 420px; text-align: center; }}"
      " h1 {{ font-size: 18px; font-weight: 600; margin: 0 0 8px; }} p {{ color: var(--muted);"
      " margin: 0 0 20px; line-height: 1.5; }} button {{ font: inherit; padding: 6px 20px;"
      " border-radius: 6px; border: 1px solid var(--muted); background: transparent;"
      " color: var(--fg); cursor: pointer; }} button:disabled {{ cursor: progress;"
      " opacity: 0.7; }} #meeting-retry-status {{ margin: 12px 0 0; font-size: 12px; }}</style>"
      "</head><body>"
      "<main role=\"alert\" id=\"meeting-unreachable\" data-reason=\"{reason}\"><h1>{title}</h1>"
      "<p>{detail}</p><button type=\"button\" id=\"meeting-retry\">{retry}</button>"
      "<p id=\"meeting-retry-status\" aria-live=\"polite\"></p></main>"
      "<script>{script}</script></body></html>",
      fmt::arg("lang", t.lang), fmt::arg("title", t.title),
      fmt::arg("detail", certificate ? t.certificate : t.no_answer), fmt::arg("retry", t.retry),
      fmt::arg("colours", colours), fmt::arg("reason", certificate ? "certificate" : "no-answer"),
      fmt::arg("script", script));
}

}  // namespace app::meeting
