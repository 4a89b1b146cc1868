#include "app/updater/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "base/json/value.hpp"
#include "base/url/url.hpp"

namespace app::updater {
namespace {

const std::string* string_at(const base::json::Value& v, std::string_view key) {
  const base::json::Value* m = v.find(key);
  return m ? m->as_string() : nullptr;
}

std::expected<std::string, std::string> gunzip(std::string_view data) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::unexpected(std::string("zlib failed"));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[1 << 16];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return std::unexpected(std::string("the package's compressed data is damaged"));
    }
    out.append(buffer, sizeof buffer - zs.avail_out);
    if (out.size() > kMaxPackage) {
      inflateEnd(&zs);
      return std::unexpected(std::string("the unpacked package is too large"));
    }
    if (rc != Z_STREAM_END && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      return std::unexpected(std::string("the package's compressed data ends early"));
    }
  }
  inflateEnd(&zs);
  return out;
}

std::optional<std::uint64_t> octal(std::string_view field) {
  std::uint64_t value = 0;
  bool any = false;
  for (char c : field) {
    if (c == '\0' || c == ' ') {
      if (any) break;
      continue;
    }
    if (c < '0' || c > '7') return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    any = true;
    if (value > kMaxPackage) return std::nullopt;
  }
  return any ? std::optional<std::uint64_t>(value) : std::nullopt;
}

std::string c_field(std::string_view field) { return std::string(field.substr(0, field.find('\0'))); }

std::string write_error(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::expected<Release, std::string> parse_release(std::string_view body, std::string_view target,
                                                  std::string_view arch,
                                                  bool allow_loopback_http) {
  if (body.size() > kMaxReleaseDocument) {
    return std::unexpected(std::string("the release document is too large"));
  }
  auto doc = base::json::parse(body);
  if (!doc || !doc->is_object()) {
    return std::unexpected(std::string("the release document is not a JSON object"));
  }
  Release r;
  const std::string* version = string_at(*doc, "version");
  if (!version) return std::unexpected(std::string("the release document has no version"));
  // "v1.2.3" is how some feeds write it.
  r.version = version->starts_with('v') ? version->substr(1) : *version;
  if (!parse_semantic_version(r.version)) {
    return std::unexpected("the release's version is not a version: " + *version);
  }
  if (auto* notes = string_at(*doc, "notes")) r.notes = *notes;
  if (auto* date = string_at(*doc, "pub_date")) r.pub_date = *date;
  const base::json::Value* entry = nullptr;
  if (const base::json::Value* platforms = doc->find("platforms")) {
    const base::json::Object* members = platforms->as_object();
    if (!members) return std::unexpected(std::string("the release's platforms are not an object"));
    std::string key = std::string(target) + "-" + std::string(arch);
    entry = platforms->find(key);
    if (!entry) {
      for (const auto& m : *members) {
        if (m.key.starts_with(key + "-")) {
          entry = &m.value;
          break;
        }
      }
    }
    if (!entry) return std::unexpected("the release has no package for " + key);
  } else {
    entry = &*doc;
  }
  const std::string* url = string_at(*entry, "url");
  const std::string* signature = string_at(*entry, "signature");
  if (!url || !signature) {
    return std::unexpected(std::string("the release's package has no url or signature"));
  }
  auto parsed = base::url::Url::parse(*url);
  bool loopback = parsed && parsed->scheme() == "http" && allow_loopback_http &&
                  (parsed->hostname() == "127.0.0.1" || parsed->hostname() == "localhost");
  if (!parsed || !(parsed->scheme() == "https" || loopback) || parsed->has_credentials()) {
    return std::unexpected(std::string("the release's package address is not an https URL"));
  }
  r.url = parsed->href();
  r.signature = *signature;
  return r;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() && b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;  // a release ranks above its pre-releases
  }
  std::string_view x = a.pre_release, y = b.pre_release;
  while (true) {
    if (x.empty() || y.empty()) return x.empty() ? (y.empty() ? 0 : -1) : 1;
    auto xd = x.find('.'), yd = y.find('.');
    std::string_view xi = x.substr(0, xd), yi = y.substr(0, yd);
    bool xn = !xi.empty() && xi.find_first_not_of("0123456789") == std::string_view::npos;
    bool yn = !yi.empty() && yi.find_first_not_of("0123456789") == std::string_view::npos;
    int c = 0;
    if (xn && yn) {
      c = xi.size() != yi.size() ? (xi.size() < yi.size() ? -1 : 1) : xi.compare(yi);
    } else if (xn != yn) {
      c = xn ? -1 : 1;  // numeric identifiers rank lower
    } else {
      c = xi.compare(yi);
    }
    if (c) return c < 0 ? -1 : 1;
    x = xd == std::string_view::npos ? std::string_view() : x.substr(xd + 1);
    y = yd == std::string_view::npos ? std::string_view() : y.substr(yd + 1);
  }
}

std::expected<std::string, std::string> program_from_package(std::string_view package,
                                                             std::string_view name) {
  if (package.starts_with("\x7f" "ELF")) return std::string(package);
  if (!package.starts_with("\x1f\x8b")) {
    return std::unexpected(std::string("the package is neither an AppImage nor a tarball"));
  }
  auto tar = gunzip(package);
  if (!tar) return std::unexpected(tar.error());
  std::string_view rest = *tar;
  while (rest.size() >= 512) {
    std::string_view header = rest.substr(0, 512);
    if (header.find_first_not_of('\0') == std::string_view::npos) break;  // end of archive
    auto size = octal(header.substr(124, 12));
    if (!size) return std::unexpected(std::string("the package's tarball is damaged"));
    std::string path = c_field(header.substr(0, 100));
    std::string prefix = header.substr(257, 5) == "ustar" ? c_field(header.substr(345, 155)) : "";
    if (!prefix.empty()) path = prefix + "/" + path;
    char type = header[156];
    std::uint64_t padded = (*size + 511) / 512 * 512;
    if (rest.size() - 512 < padded) {
      return std::unexpected(std::string("the package's tarball ends early"));
    }
    std::string_view base = path;
    if (auto slash = base.rfind('/'); slash != std::string_view::npos) base = base.substr(slash + 1);
    if ((type == '0' || type == '\0') && base == name) {
      std::string_view program = rest.substr(512, *size);
      if (!program.starts_with("\x7f" "ELF")) {
        return std::unexpected("the package's " + path + " is not a program");
      }
      return std::string(program);
    }
    rest.remove_prefix(512 + padded);
  }
  return std::unexpected("the package holds no " + std::string(name));
}

std::expected<void, std::string> install_package(const std::filesystem::path& executable,
                                                 std::string_view package) {
  std::string name = executable.filename().string();
  auto program = program_from_package(package, name);
  if (!program) return std::unexpected(program.error());
  std::filesystem::path dir = executable.parent_path();
  if (dir.empty()) dir = ".";
  struct stat old {};
  if (stat(executable.c_str(), &old) != 0) return std::unexpected(write_error(executable.string()));
  if (access(dir.c_str(), W_OK) != 0 || access(executable.c_str(), W_OK) != 0) {
    return std::unexpected("this installation is managed by the system (" + dir.string() +
                           " is not writable by you); update it with the system's package manager");
  }
  // What an install cut short left behind.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string file = e.path().filename().string();
    if (file.starts_with("." + name + ".update-")) std::filesystem::remove(e.path(), ec);
  }
  std::string temp = (dir / ("." + name + ".update-XXXXXX")).string();
  int fd = mkstemp(temp.data());
  if (fd < 0) return std::unexpected(write_error("create " + temp));
  auto fail = [&](const std::string& what) {
    std::string message = write_error(what);
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return std::unexpected(message);
  };
  const char* p = program->data();
  std::size_t left = program->size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write " + temp);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (fchmod(fd, old.st_mode & 07777) != 0) return fail("chmod " + temp);
  if (fsync(fd) != 0) return fail("fsync " + temp);
  if (close(fd) != 0) {
    fd = -1;
    return fail("close " + temp);
  }
  fd = -1;
  if (rename(temp.c_str(), executable.c_str()) != 0) return fail("replace " + executable.string());
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // The rename is the commit; a failed folder flush does not undo it.
    (void)fsync(dfd);
    close(dfd);
  }
  return {};
}

}  // namespace app::updater
