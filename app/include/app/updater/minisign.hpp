#pragma once
// minisign signatures (Ed25519) as update packages carry them. Keys and signatures come as
// minisign writes them, or as the base64 of those files (how the updater's configuration and
// release documents hold them). Both the signature over the package and the signature over the
// trusted comment are checked.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace app::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// "untrusted comment: ...\n<base64 of 'Ed', key id, key>\n", or the base64 of that text.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// Checks `signature` (a minisign signature file, or its base64) over `data`: the algorithm is "Ed"
// (the data itself) or "ED" (its BLAKE2b-512 digest); the key id must be the key's.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 std::string_view signature,
                                                 std::string_view data);

}  // namespace app::updater
