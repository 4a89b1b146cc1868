// The kinds of read receipt (and the fully-read marker) the client sends.
#pragma once

namespace mxc {

enum class ReceiptType { Read, ReadPrivate, FullyRead };

}  // namespace mxc
