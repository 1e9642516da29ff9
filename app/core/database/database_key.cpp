/*
 * Copies raw bytes into a key, writes them out as a hex literal, and clears memory with
 * OPENSSL_cleanse, which the compiler does not optimize away.
 */
#include "app/core/database/database_key.h"

#include <openssl/crypto.h>

#include <cstring>

namespace app::db {

std::optional<DatabaseKey> DatabaseKey::fromBytes(QByteArrayView raw) {
  if (size_t(raw.size()) != kSize) return std::nullopt;
  DatabaseKey k;
  std::memcpy(k.bytes_.data(), raw.data(), kSize);
  return k;
}

DatabaseKey::~DatabaseKey() { wipe(bytes_.data(), bytes_.size()); }

void DatabaseKey::writeRawKeyLiteral(std::array<char, kLiteralSize>& out) const {
  static const char* hex = "0123456789abcdef";
  out[0] = 'x';
  out[1] = '\'';
  for (size_t i = 0; i < kSize; ++i) {
    // High nibble first: a first byte 0x3f puts '3' in out[2] and 'f' in out[3].
    out[2 + 2 * i] = hex[bytes_[i] >> 4];
    out[3 + 2 * i] = hex[bytes_[i] & 0x0f];
  }
  out[kLiteralSize - 1] = '\'';
}

void DatabaseKey::wipe(void* p, size_t n) { OPENSSL_cleanse(p, n); }

}  // namespace app::db
