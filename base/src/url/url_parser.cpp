// The basic URL parser: one pass over the input as a state machine, also entered part-way by the
// setters ("state override"), which then change one component of an existing URL.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/url/percent_encoding.hpp"
#include "base/url/url.hpp"
#include "url/chars.hpp"

namespace base::url {

using detail::ascii_lower;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

// The steps of the state machine. As the override argument, kNone means that a whole URL is read;
// the other values name the state at which a setter enters.
enum class ParseState : std::uint8_t {
  kNone,
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

namespace {

// Lies outside the byte range 0 to 255, so the end of input can go through the same tests as a
// byte and is not confused with a NUL.
constexpr int kEof = -1;

// Accepts "C|" as well as "C:"; the path state rewrites the first form to the second.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The letter must make up a whole segment: "C:" and "C:/x" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// An escaped dot counts as a dot in either letter case, here and in the double-dot test, so
// "/a/%2E" and "/a/." lead to the same path.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// "/C:/dir" gives "C:". The first byte is dropped unseen, so the path must be empty or start with
// "/".
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  path.remove_prefix(1);
  return path.substr(0, path.find('/'));
}

}  // namespace

struct UrlParser {
  static std::expected<void, UrlError> run(std::string_view raw, const Url* base, Url& url,
                                           ParseState state_override);
};

// Reads raw into url with p as the cursor. The loop moves p on by one after each state, so a state
// that leaves its byte to the next one steps p back first. With an override, url already holds a
// URL and base is null, and the states for a single component return once that component is done.
std::expected<void, UrlError> UrlParser::run(std::string_view raw, const Url* base, Url& url,
                                             ParseState state_override) {
  const bool has_override = state_override != ParseState::kNone;
  const auto fail = [](UrlErrorKind kind) -> std::expected<void, UrlError> {
    return std::unexpected(UrlError{kind});
  };

  // Leading and trailing controls and spaces go only when a whole URL is read; tabs and newlines
  // go everywhere. The copy is made only when something must change.
  std::string_view input = raw;
  if (!has_override) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
      input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
      input.remove_suffix(1);
    }
  }
  std::string storage;
  bool has_tab_or_newline = false;
  for (char c : input) has_tab_or_newline = has_tab_or_newline || detail::is_tab_or_newline(c);
  if (has_tab_or_newline) {
    storage.reserve(input.size());
    for (char c : input) {
      if (!detail::is_tab_or_newline(c)) storage += c;
    }
    input = storage;
  }
  if (!detail::is_valid_utf8(input)) {
    // The repaired string is complete before storage takes it over, which matters because input
    // may still view the old contents of storage.
    storage = detail::repair_utf8(input);
    input = storage;
  }

  ParseState state = has_override ? state_override : ParseState::kSchemeStart;
  std::string buffer;
  // Set by the first "@" in the authority; from then on a host has to follow.
  bool at_sign_seen = false;
  // Set between "[" and "]", where a colon belongs to the address and does not start a port.
  bool inside_brackets = false;
  // Once set, all further userinfo goes to the password.
  bool password_token_seen = false;
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  // Looks at the text after p, not at p itself. The length test keeps substr from throwing when p
  // is already at the end.
  const auto remaining_starts_with = [&](std::ptrdiff_t p, std::string_view prefix) {
    return p + 1 <= n && input.substr(static_cast<std::size_t>(p + 1)).starts_with(prefix);
  };

  // Where the run of bytes from `p` ends: at the first of `stops` after `p`, or at the end.
  const auto run_end = [&](std::ptrdiff_t p, std::string_view stops) {
    auto i = static_cast<std::size_t>(p);
    for (; i < input.size(); ++i) {
      const char ch = input[i];
      // Every delimiter is ASCII punctuation no higher than "]"; the quick test skips the rest.
      if (static_cast<unsigned char>(ch) > 0x5D || detail::is_ascii_digit(ch) ||
          (ch >= 'A' && ch <= 'Z')) {
        continue;
      }
      if (stops.find(ch) != std::string_view::npos) break;
    }
    // The byte at `p` itself is always taken, so that a run makes progress.
    return std::max(i, static_cast<std::size_t>(p) + 1);
  };

  // Goes on to p == n, where c is kEof, so that a state can finish its component there. Several
  // states may handle the end in turn, each stepping back for the next.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(p)]) : kEof;
    // Read anew on each round, because the scheme can become known in the middle of the input.
    // Within a state that calls set_scheme itself, this value is out of date.
    const bool special = url.is_special();
    const bool is_separator =
        c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');

    switch (state) {
      // The state never starts as kNone and is not set to it later; the case completes the switch.
      case ParseState::kNone:
        return {};

      case ParseState::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(static_cast<char>(c));
          state = ParseState::kScheme;
        } else if (!has_override) {
          state = ParseState::kNoScheme;
          // This byte is not part of a scheme, so the next state has to see it again.
          --p;
        } else {
          return fail(UrlErrorKind::kInvalidScheme);
        }
        break;

      case ParseState::kScheme:
        if (c != kEof &&
            (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          if (has_override) {
            // A setter cannot cross between special and other schemes, since the stored host was
            // parsed as a domain for the one kind and as an opaque host for the other.
            if (url.is_special() != is_special_scheme(buffer)) {
              return fail(UrlErrorKind::kNotAllowed);
            }
            // A file URL has neither credentials nor a port, so a URL with either cannot become
            // one.
            if ((url.has_credentials() || url.port_) && buffer == "file") {
              return fail(UrlErrorKind::kNotAllowed);
            }
            if (url.special_ == Url::Special::kFile && url.has_host_ && url.host_.empty()) {
              return fail(UrlErrorKind::kNotAllowed);
            }
          }
          url.set_scheme(buffer);
          if (has_override) {
            if (url.port_ && url.port_ == default_port(url.scheme_)) url.port_.reset();
            return {};
          }
          buffer.clear();
          // File is tested first because it is special too. A base with the same scheme comes
          // next, since it lets "http:x" be read as a relative reference.
          if (url.special_ == Url::Special::kFile) {
            state = ParseState::kFile;
          } else if (url.is_special() && base != nullptr && base->scheme_ == url.scheme_) {
            state = ParseState::kSpecialRelativeOrAuthority;
          } else if (url.is_special()) {
            state = ParseState::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with(p, "/")) {
            state = ParseState::kPathOrAuthority;
            // Skips the slash just found, so the next state starts with the byte after it.
            ++p;
          } else {
            // Without a slash after the colon, as in "mailto:a@b", the rest is one string with no
            // segments.
            url.opaque_path_ = true;
            url.path_.clear();
            state = ParseState::kOpaquePath;
          }
        } else if (!has_override) {
          buffer.clear();
          state = ParseState::kNoScheme;
          // No colon ended the name, so text such as "abc/d" has no scheme. Reading starts over,
          // as the loop's step turns -1 into 0.
          p = -1;
        } else {
          return fail(UrlErrorKind::kInvalidScheme);
        }
        break;

      case ParseState::kNoScheme:
        if (base == nullptr) return fail(UrlErrorKind::kRelativeUrlWithoutBase);
        // An opaque path has no segments to resolve against, so only a new fragment can be
        // combined with it.
        if (base->opaque_path_ && c != '#') {
          return fail(UrlErrorKind::kRelativeUrlWithOpaquePathBase);
        }
        if (base->opaque_path_) {
          url.set_scheme(base->scheme_);
          url.path_ = base->path_;
          url.opaque_path_ = true;
          url.query_ = base->query_;
          // The "#" is used up here, and kFragment appends to a fragment that must already exist.
          url.fragment_.emplace();
          state = ParseState::kFragment;
        } else if (base->special_ != Url::Special::kFile) {
          state = ParseState::kRelative;
          --p;
        } else {
          state = ParseState::kFile;
          --p;
        }
        break;

      case ParseState::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with(p, "/")) {
          state = ParseState::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = ParseState::kRelative;
          --p;
        }
        break;

      case ParseState::kPathOrAuthority:
        if (c == '/') {
          state = ParseState::kAuthority;
        } else {
          state = ParseState::kPath;
          --p;
        }
        break;

      case ParseState::kRelative:
        // The base is non-null here, as each way into this state has tested it. The scheme changes
        // only now, hence the fresh is_special() call in place of the older value.
        url.set_scheme(base->scheme_);
        if (c == '/' || (url.is_special() && c == '\\')) {
          state = ParseState::kRelativeSlash;
        } else {
          // Everything up to the query is taken from the base first, and the branches below drop
          // what the input replaces. The fragment of the base is not taken over.
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.host_kind_ = base->host_kind_;
          url.has_host_ = base->has_host_;
          url.port_ = base->port_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = ParseState::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = ParseState::kFragment;
          } else if (c != kEof) {
            // New path text replaces the query and the last segment: "c" against "/a/b?q" gives
            // "/a/c".
            url.query_.reset();
            url.shorten_path();
            state = ParseState::kPath;
            --p;
          }
        }
        break;

      case ParseState::kRelativeSlash:
        // A second slash starts a new authority, with only the scheme kept from the base.
        if (special && (c == '/' || c == '\\')) {
          state = ParseState::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = ParseState::kAuthority;
        } else {
          // After a single slash the authority of the base stays, but its path is not copied, so
          // "/x" replaces the whole path.
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.host_kind_ = base->host_kind_;
          url.has_host_ = base->has_host_;
          url.port_ = base->port_;
          state = ParseState::kPath;
          --p;
        }
        break;

      case ParseState::kSpecialAuthoritySlashes:
        state = ParseState::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with(p, "/")) {
          ++p;
        } else {
          --p;
        }
        break;

      case ParseState::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = ParseState::kAuthority;
          --p;
        }
        break;

      case ParseState::kAuthority:
        if (c == '@') {
          // The earlier "@" did not end the userinfo after all and becomes data. For "a:b@c@h" the
          // password first gets "b" and then the text "%40c".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          std::string_view rest = buffer;
          if (!password_token_seen) {
            // Only the first colon separates name and password; later ones belong to the password.
            const std::size_t colon = rest.find(':');
            percent_encode_append(url.username_, rest.substr(0, colon), kUserinfoSet);
            if (colon != std::string_view::npos) {
              password_token_seen = true;
              rest.remove_prefix(colon + 1);
            } else {
              rest = {};
            }
          }
          percent_encode_append(url.password_, rest, kUserinfoSet);
          // Has to come last, because rest views the buffer.
          buffer.clear();
        } else if (is_separator) {
          if (at_sign_seen && buffer.empty()) return fail(UrlErrorKind::kEmptyHost);
          // The buffered text was host and port, so go back to let kHost read it, with one extra
          // for the loop's step. For "h:1/" with p at the slash, going back 3 + 1 makes "h" the
          // next byte.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = ParseState::kHost;
        } else {
          const std::size_t end = run_end(p, special ? "@/?#\\" : "@/?#");
          buffer.append(
              input.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)));
          // One short of the end, because the loop adds one.
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case ParseState::kHost:
      case ParseState::kHostname:
        // File hosts follow rules of their own: they take no port, and "localhost" turns into an
        // empty host.
        if (has_override && url.special_ == Url::Special::kFile) {
          --p;
          state = ParseState::kFileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail(UrlErrorKind::kEmptyHost);
          // The hostname setter must leave the port alone, so a colon is refused instead of
          // cutting the value short.
          if (state_override == ParseState::kHostname) return fail(UrlErrorKind::kNotAllowed);
          auto host = parse_host(buffer, !special);
          if (!host) return std::unexpected(host.error());
          url.set_host_value(std::move(*host));
          buffer.clear();
          state = ParseState::kPort;
        } else if (is_separator) {
          --p;
          if (special && buffer.empty()) return fail(UrlErrorKind::kEmptyHost);
          if (has_override && buffer.empty() && (url.has_credentials() || url.port_)) {
            return fail(UrlErrorKind::kNotAllowed);
          }
          auto host = parse_host(buffer, !special);
          if (!host) return std::unexpected(host.error());
          url.set_host_value(std::move(*host));
          buffer.clear();
          state = ParseState::kPathStart;
          if (has_override) return {};
        } else if (c == '[' || c == ']') {
          inside_brackets = c == '[';
          buffer += static_cast<char>(c);
        } else {
          // Inside brackets the run can begin at a colon, which is itself a stop. run_end takes
          // that byte anyway, so the loop moves on.
          const std::size_t end = run_end(p, special ? ":[]/?#\\" : ":[]/?#");
          buffer.append(
              input.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)));
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      // A setter ends at the first byte that is not a digit, so "8080abc" sets 8080. In a whole
      // URL, such a byte is an error unless it is a separator.
      case ParseState::kPort:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (is_separator || has_override) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Tested after each digit, so port cannot overflow however many digits follow, and
              // leading zeros do no harm.
              if (port > 65535) return fail(UrlErrorKind::kInvalidPort);
            }
            const auto value = static_cast<std::uint16_t>(port);
            if (value == default_port(url.scheme_)) {
              url.port_.reset();
            } else {
              url.port_ = value;
            }
            buffer.clear();
          }
          if (has_override) return {};
          state = ParseState::kPathStart;
          --p;
        } else {
          return fail(UrlErrorKind::kInvalidPort);
        }
        break;

      case ParseState::kFile:
        url.set_scheme("file");
        // An empty host, not an absent one, so that the URL is written with "//".
        url.set_host_value(Host{});
        if (c == '/' || c == '\\') {
          state = ParseState::kFileSlash;
        } else if (base != nullptr && base->special_ == Url::Special::kFile) {
          url.host_ = base->host_;
          url.host_kind_ = base->host_kind_;
          url.has_host_ = base->has_host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = ParseState::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = ParseState::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            // A drive letter replaces the whole path of the base; other text replaces only its
            // last segment.
            if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(p)))) {
              url.shorten_path();
            } else {
              url.path_.clear();
            }
            state = ParseState::kPath;
            --p;
          }
        } else {
          state = ParseState::kPath;
          --p;
        }
        break;

      case ParseState::kFileSlash:
        if (c == '/' || c == '\\') {
          state = ParseState::kFileHost;
        } else {
          if (base != nullptr && base->special_ == Url::Special::kFile) {
            url.host_ = base->host_;
            url.host_kind_ = base->host_kind_;
            url.has_host_ = base->has_host_;
            const std::string_view base_first = first_segment(base->path_);
            if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(p))) &&
                is_normalized_windows_drive_letter(base_first)) {
              url.path_ += '/';
              url.path_ += base_first;
            }
          }
          state = ParseState::kPath;
          --p;
        }
        break;

      case ParseState::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (!has_override && is_windows_drive_letter(buffer)) {
            // The buffer is not a host but the first path segment; the path state takes it over.
            state = ParseState::kPath;
          } else if (buffer.empty()) {
            url.set_host_value(Host{});
            if (has_override) return {};
            state = ParseState::kPathStart;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return std::unexpected(host.error());
            if (host->text == "localhost") host = Host{};
            url.set_host_value(std::move(*host));
            if (has_override) return {};
            buffer.clear();
            state = ParseState::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case ParseState::kPathStart:
        if (special) {
          state = ParseState::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (!has_override && c == '?') {
          url.query_.emplace();
          state = ParseState::kQuery;
        } else if (!has_override && c == '#') {
          url.fragment_.emplace();
          state = ParseState::kFragment;
        } else if (c != kEof) {
          state = ParseState::kPath;
          if (c != '/') --p;
        } else if (has_override && !url.has_host_) {
          // Reached when set_pathname is given an empty value. A URL with a host may keep an empty
          // path, but one without a host gets "/".
          url.path_ += '/';
        }
        break;

      case ParseState::kPath:
        if (c == kEof || c == '/' || (special && c == '\\') ||
            (!has_override && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special && c == '\\');
          // ".." takes away the segment before it, and at the end of the path the added "/" keeps
          // the trailing slash: "/a/b/../c" gives "/a/c" and "/a/b/.." gives "/a/".
          if (is_double_dot_segment(buffer)) {
            url.shorten_path();
            if (!slash) url.path_ += '/';
          } else if (is_single_dot_segment(buffer) && !slash) {
            // A final "." also leaves a trailing slash, so "/a/." gives "/a/", while "/a/./b"
            // gains nothing from it.
            url.path_ += '/';
          } else if (!is_single_dot_segment(buffer)) {
            if (url.special_ == Url::Special::kFile && url.path_.empty() &&
                is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path_ += '/';
            url.path_ += buffer;
          }
          buffer.clear();
          if (c == '?') {
            url.query_.emplace();
            state = ParseState::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = ParseState::kFragment;
          }
        } else {
          // Take the whole run up to the next delimiter in one step.
          const std::size_t end =
              run_end(p, special ? (has_override ? "/\\" : "/\\?#") : (has_override ? "/" : "/?#"));
          // The buffer holds encoded text, which is what the dot and drive tests above see. Under
          // an override "?" and "#" do not end the run, so they are part of the path.
          percent_encode_append(
              buffer, input.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)),
              kPathSet);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case ParseState::kOpaquePath:
        if (c == '?') {
          url.query_.emplace();
          state = ParseState::kQuery;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = ParseState::kFragment;
        } else if (c != kEof) {
          const std::size_t end = run_end(p, "?#");
          // Slashes and dots have no meaning in an opaque path, so the text goes straight into
          // path_ and not through the buffer.
          percent_encode_append(
              url.path_,
              input.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)),
              kC0ControlSet);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      // The append below dereferences query_, so each way into this state fills it first;
      // set_search does that before it calls run.
      case ParseState::kQuery: {
        // Bytes are encoded as they come; the query ends at "#" unless a setter gave the query.
        if ((!has_override && c == '#') || c == kEof) {
          if (c == '#') {
            url.fragment_.emplace();
            state = ParseState::kFragment;
          }
        } else {
          const std::size_t end = has_override ? input.size() : run_end(p, "#");
          percent_encode_append(
              *url.query_,
              input.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)),
              special ? kSpecialQuerySet : kQuerySet);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;
      }

      case ParseState::kFragment:
        if (c != kEof) {
          // Takes all the remaining input, including any further "#".
          percent_encode_append(*url.fragment_, input.substr(static_cast<std::size_t>(p)),
                                kFragmentSet);
          p = n - 1;
        }
        break;
    }
    // True only when a state has handled the end without stepping back; otherwise the next state
    // gets its turn with it.
    if (p >= n) break;
  }
  return {};
}

// The parser writes into a local URL, so a failure hands nothing half-built to the caller.
std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  Url url;
  auto result = UrlParser::run(input, base, url, ParseState::kNone);
  if (!result) return std::unexpected(result.error());
  return url;
}

// An error in the base is returned as it is. The parsed base has to live only for this call,
// because the parser copies what it needs from it.
std::expected<Url, UrlError> Url::parse(std::string_view input, std::string_view base) {
  auto base_url = parse(base);
  if (!base_url) return base_url;
  return parse(input, &*base_url);
}

// Parses into a separate value first, so on failure this URL keeps its old contents.
std::expected<void, UrlError> Url::set_href(std::string_view value) {
  auto parsed = parse(value);
  if (!parsed) return std::unexpected(parsed.error());
  *this = std::move(*parsed);
  return {};
}

// The added colon ends the scheme, and the parser stops at the first colon, so "https" and
// "https:" both work.
std::expected<void, UrlError> Url::set_protocol(std::string_view value) {
  std::string input(value);
  input += ':';
  return UrlParser::run(input, nullptr, *this, ParseState::kSchemeStart);
}

// The whole value is the name and no state machine runs, so a ":" or "@" in it does not split it.
std::expected<void, UrlError> Url::set_username(std::string_view value) {
  if (cannot_have_credentials_or_port())
    return std::unexpected(UrlError{UrlErrorKind::kNotAllowed});
  username_ = percent_encode(value, kUserinfoSet);
  return {};
}

std::expected<void, UrlError> Url::set_password(std::string_view value) {
  if (cannot_have_credentials_or_port())
    return std::unexpected(UrlError{UrlErrorKind::kNotAllowed});
  password_ = percent_encode(value, kUserinfoSet);
  return {};
}

// Can set the port as well: "h:81" goes on from kHost to kPort, while "h" leaves the port alone.
std::expected<void, UrlError> Url::set_host(std::string_view value) {
  if (opaque_path_) return std::unexpected(UrlError{UrlErrorKind::kNotAllowed});
  return UrlParser::run(value, nullptr, *this, ParseState::kHost);
}

std::expected<void, UrlError> Url::set_hostname(std::string_view value) {
  if (opaque_path_) return std::unexpected(UrlError{UrlErrorKind::kNotAllowed});
  return UrlParser::run(value, nullptr, *this, ParseState::kHostname);
}

std::expected<void, UrlError> Url::set_port(std::string_view value) {
  if (cannot_have_credentials_or_port())
    return std::unexpected(UrlError{UrlErrorKind::kNotAllowed});
  if (value.empty()) {
    port_.reset();
    return {};
  }
  // Browsers keep the old port for a value with no leading digit; say so instead of
  // succeeding silently.
  std::size_t first = 0;
  while (first < value.size() && detail::is_tab_or_newline(value[first])) ++first;
  if (first == value.size() || !is_ascii_digit(value[first])) {
    return std::unexpected(UrlError{UrlErrorKind::kInvalidPort});
  }
  // A number above 65535 fails before port_ is written, so the old port stays.
  return UrlParser::run(value, nullptr, *this, ParseState::kPort);
}

std::expected<void, UrlError> Url::set_pathname(std::string_view value) {
  if (opaque_path_) return std::unexpected(UrlError{UrlErrorKind::kNotAllowed});
  // The path states append to path_, so the old path has to go first. No state reached from
  // kPathStart under an override fails, so the old path is not needed again.
  path_.clear();
  return UrlParser::run(value, nullptr, *this, ParseState::kPathStart);
}

// An empty value removes the query, while "?" alone leaves an empty one.
void Url::set_search(std::string_view value) {
  if (value.empty()) {
    query_.reset();
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  // Drops the old text and gives kQuery an empty string to append to.
  query_.emplace();
  (void)UrlParser::run(value, nullptr, *this, ParseState::kQuery);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment_.reset();
    return;
  }
  // Only one "#" is taken off; a second one belongs to the fragment.
  if (value.front() == '#') value.remove_prefix(1);
  fragment_.emplace();
  (void)UrlParser::run(value, nullptr, *this, ParseState::kFragment);
}

}  // namespace base::url
