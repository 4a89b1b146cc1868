// Tarballs built in memory for the updater tests: ustar entries with correct checksums unless
// told otherwise, gzip-compressed as they are added, so that a tarball unpacking to a gibibyte
// never exists whole.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace app::updater::updater_testing {

// A ustar header block for an entry; `checksum_delta` is added to the correct checksum.
std::string tar_header(std::string_view name, std::uint64_t size, char type = '0',
                       int checksum_delta = 0);

class GzipTar {
 public:
  GzipTar();
  ~GzipTar();
  GzipTar(const GzipTar&) = delete;
  GzipTar& operator=(const GzipTar&) = delete;

  // Raw bytes of the tar stream.
  GzipTar& raw(std::string_view bytes);
  // A regular file (or an entry of `type`) with its content and padding.
  GzipTar& file(std::string_view name, std::string_view content, char type = '0');
  // A regular file of `size` zero bytes.
  GzipTar& zeros(std::string_view name, std::uint64_t size);
  // The end-of-archive blocks and the gzip trailer; the finished tarball.
  std::string finish();

 private:
  void feed(std::string_view bytes, int flush);
  z_stream zs_{};
  std::string out_;
};

// About 1 MB that unpacks to 1 GiB of zero-filled files followed by /bin/echo as "tovra"; built
// once per test run.
const std::string& gzip_bomb();

}  // namespace app::updater::updater_testing
