#pragma once
// The crypto helpers in one include: SHA-256, HMAC, random bytes, UUIDs, base64 and hex.

#include "base/crypto/base64.hpp"
#include "base/crypto/bytes.hpp"
#include "base/crypto/random.hpp"
#include "base/crypto/sha256.hpp"
#include "base/crypto/uuid.hpp"
