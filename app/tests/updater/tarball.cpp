/*
 * Writes tar entries straight into a gzip stream, so only compressed bytes pile up in memory.
 * `file` and `zeros` put a header, the content and its padding through `raw`, which hands them to
 * `feed` for compression. Entries stand in the order of the calls, and `finish` comes last and
 * once, because it ends the stream and gives the buffer away.
 */
#include "tarball.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace app::updater::updater_testing {

// Numbers are octal text at fixed offsets, and a name is cut at 100 bytes. The size field has
// eleven digits, so it holds sizes below 8 GiB.
std::string tar_header(std::string_view name, std::uint64_t size, char type, int checksum_delta) {
  std::string h(512, '\0');
  auto put = [&h](std::size_t at, std::string_view text) { h.replace(at, text.size(), text); };
  put(0, name.substr(0, 100));
  put(100, "0000755");
  put(108, "0000000");
  put(116, "0000000");
  char field[16];
  std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
  put(124, field);
  put(136, "00000000000");
  // The checksum is defined with its own field read as eight spaces, so they must be in place
  // before the sum.
  put(148, "        ");
  h[156] = type;
  // The length is given because the text contains a NUL, and the split literal keeps "\0" from
  // swallowing the digits after it.
  put(257, std::string_view("ustar\0" "00", 8));
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(field, sizeof field, "%06o", sum + static_cast<unsigned>(checksum_delta));
  put(148, std::string_view(field, 6));
  h[154] = '\0';
  return h;
}

// Adding 16 to the window bits selects the gzip wrapper; Z_RLE looks only for runs, which suits
// long stretches of zeros.
GzipTar::GzipTar() { deflateInit2(&zs_, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_RLE); }

GzipTar::~GzipTar() { deflateEnd(&zs_); }

void GzipTar::feed(std::string_view bytes, int flush) {
  zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs_.avail_in = static_cast<uInt>(bytes.size());
  char buffer[1 << 16];
  do {
    zs_.next_out = reinterpret_cast<Bytef*>(buffer);
    zs_.avail_out = sizeof buffer;
    deflate(&zs_, flush);
    // A completely filled buffer may mean more output is waiting, so the loop goes round again.
    out_.append(buffer, sizeof buffer - zs_.avail_out);
  } while (zs_.avail_out == 0 || zs_.avail_in > 0);
}

GzipTar& GzipTar::raw(std::string_view bytes) {
  feed(bytes, Z_NO_FLUSH);
  return *this;
}

GzipTar& GzipTar::file(std::string_view name, std::string_view content, char type) {
  raw(tar_header(name, content.size(), type));
  raw(content);
  // 513 bytes of content get 511 of padding; 512 or 0 get none, thanks to the outer remainder.
  return raw(std::string((512 - content.size() % 512) % 512, '\0'));
}

GzipTar& GzipTar::zeros(std::string_view name, std::uint64_t size) {
  raw(tar_header(name, size));
  const std::string chunk(1 << 20, '\0');
  for (std::uint64_t left = size + (512 - size % 512) % 512; left > 0;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    raw(std::string_view(chunk).substr(0, n));
    left -= n;
  }
  return *this;
}

std::string GzipTar::finish() {
  feed(std::string(1024, '\0'), Z_FINISH);
  return std::move(out_);
}

const std::string& gzip_bomb() {
  static const std::string bomb = [] {
    GzipTar tar;
    // 128 files of 8 MiB make 1 GiB, and the program comes after them, so a reader meets all the
    // filler first.
    for (int i = 0; i < 128; ++i) tar.zeros("filler-" + std::to_string(i), 8u << 20);
    std::ifstream in("/bin/echo", std::ios::binary);
    std::string echo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tar.file("tovra", echo);
    return tar.finish();
  }();
  return bomb;
}

}  // namespace app::updater::updater_testing
