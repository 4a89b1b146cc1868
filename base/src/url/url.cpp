/*
 * Keeps the components of a parsed URL consistent and joins them back into text. The parser fills
 * the fields, partly through the small mutators here, and the href variants share
 * append_serialized. Components are written out as stored, so whoever fills them has to encode
 * them first. An absent query or fragment differs from an empty one, as only the empty one leaves
 * its "?" or "#" in the output.
 */
#include "base/url/url.hpp"

#include "base/url/percent_encoding.hpp"

namespace base::url {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Sets the text and the tag together. Much of the code branches on special_ alone, so writing only
// scheme_ would leave the two at odds.
void Url::set_scheme(std::string_view scheme) {
  scheme_.assign(scheme);
  if (scheme == "http") {
    special_ = Special::kHttp;
  } else if (scheme == "https") {
    special_ = Special::kHttps;
  } else if (scheme == "ws") {
    special_ = Special::kWs;
  } else if (scheme == "wss") {
    special_ = Special::kWss;
  } else if (scheme == "ftp") {
    special_ = Special::kFtp;
  } else if (scheme == "file") {
    special_ = Special::kFile;
  } else {
    special_ = Special::kNo;
  }
}

void Url::set_host_value(Host host) {
  has_host_ = true;
  host_kind_ = host.kind;
  host_ = std::move(host.text);
}

// No host is not the same as an empty host: only without one does append_serialized leave out the
// "//".
void Url::clear_host() {
  has_host_ = false;
  host_kind_ = HostKind::kEmpty;
  host_.clear();
}

void Url::shorten_path() {
  // A file URL keeps its drive letter: "file:///C:/.." stays at "C:".
  if (special_ == Special::kFile && path_.size() == 3 && path_[0] == '/' &&
      ((path_[1] | 0x20) >= 'a' && (path_[1] | 0x20) <= 'z') && path_[2] == ':') {
    return;
  }
  // Drops the last segment with its slash: "/a/b" becomes "/a", "/a" becomes "", and an empty path
  // stays empty.
  const std::size_t slash = path_.rfind('/');
  if (slash != std::string::npos) path_.resize(slash);
}

bool Url::cannot_have_credentials_or_port() const {
  return !has_host_ || host_.empty() || special_ == Special::kFile;
}

std::optional<std::uint16_t> Url::port_or_default() const {
  return port_ ? port_ : default_port(scheme_);
}

void Url::append_serialized(std::string& out, Parts parts) const {
  out += scheme_;
  out += ':';
  if (has_host_) {
    out += "//";
    if (parts == Parts::kAll && has_credentials()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.starts_with("//")) {
    // Without "/." the first empty segment would read back as an authority.
    out += "/.";
  }
  out += path_;
  if (parts == Parts::kOriginAndPath) return;
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (parts == Parts::kAll && fragment_) {
    out += '#';
    out += *fragment_;
  }
}

std::string Url::href() const {
  std::string out;
  // The 16 spare bytes cover all the delimiters and a port of five digits.
  out.reserve(scheme_.size() + username_.size() + password_.size() + host_.size() + path_.size() +
              (query_ ? query_->size() : 0) + (fragment_ ? fragment_->size() : 0) + 16);
  append_serialized(out, Parts::kAll);
  return out;
}

std::string Url::href_without_fragment() const {
  std::string out;
  append_serialized(out, Parts::kWithoutFragment);
  return out;
}

// Writes no username, password, query or fragment.
std::string Url::href_for_log() const {
  std::string out;
  append_serialized(out, Parts::kOriginAndPath);
  return out;
}

std::string Url::protocol() const {
  std::string out = scheme_;
  out += ':';
  return out;
}

std::string Url::host() const {
  if (!has_host_) return {};
  std::string out = host_;
  if (port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}

std::string Url::port() const {
  return port_ ? std::to_string(*port_) : std::string();
}

std::string Url::search() const {
  // A lone "?" gives an empty string here, although href() still shows it.
  if (!query_ || query_->empty()) return {};
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return {};
  return "#" + *fragment_;
}

// The views point into path_, so they hold only until the URL is changed or destroyed. A path that
// is not opaque is empty or starts with "/", which the loop relies on. "/a/" gives "a" and "", and
// "/" gives one empty segment.
std::vector<std::string_view> Url::path_segments() const {
  std::vector<std::string_view> segments;
  if (opaque_path_) return segments;
  std::string_view rest = path_;
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the "/" before each segment
    const std::size_t slash = rest.find('/');
    segments.push_back(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  return segments;
}

// Each call that ends in Origin::opaque() takes a new number, so two calls on the same file URL do
// not yield the same one.
Origin Url::origin() const {
  switch (special_) {
    case Special::kHttp:
    case Special::kHttps:
    case Special::kWs:
    case Special::kWss:
    case Special::kFtp:
      return Origin::tuple(scheme_, host_, port_);
    case Special::kFile:
      return Origin::opaque();
    case Special::kNo:
      break;
  }
  if (scheme_ == "blob") {
    // A blob URL belongs to the origin of the URL in its path, when that is a web URL.
    auto inner = Url::parse(path_);
    if (inner && (inner->special_ == Special::kHttp || inner->special_ == Special::kHttps)) {
      // The inner scheme is http or https, so the recursion stops after this one level.
      return inner->origin();
    }
  }
  return Origin::opaque();
}

// Stores the value as given, without the encoding that set_search applies, so it has to be encoded
// already. An unset value removes the query, while an empty one keeps an empty query.
void Url::set_query(std::optional<std::string_view> value) {
  if (value) {
    query_.emplace(*value);
  } else {
    query_.reset();
  }
}

std::expected<void, UrlError> Url::push_path_segment(std::string_view segment) {
  // "." and ".." would read back as a step up the path, not as a name.
  if (opaque_path_ || segment == "." || segment == "..") {
    return std::unexpected(UrlError{UrlErrorKind::kNotAllowed});
  }
  path_ += '/';
  percent_encode_append(path_, segment, is_special() ? kSpecialPathSegmentSet : kPathSegmentSet);
  return {};
}

}  // namespace base::url
