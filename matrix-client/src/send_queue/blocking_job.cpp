// The blocking jobs of the usual result types, generated once for the whole library (this
// component is the lowest one on the runtime, and the client and the live UI link it).
#include "runtime/blocking_job.hpp"

namespace mxc {

template base::Task<base::Unit> run_blocking(BlockingFn<void>);
template base::Task<std::expected<void, Error>> run_blocking(
    BlockingFn<std::expected<void, Error>>);
template base::Task<std::expected<bool, Error>> run_blocking(
    BlockingFn<std::expected<bool, Error>>);
template base::Task<std::expected<std::optional<std::string>, Error>> run_blocking(
    BlockingFn<std::expected<std::optional<std::string>, Error>>);

}  // namespace mxc
