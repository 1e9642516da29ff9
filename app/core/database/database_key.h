#pragma once
// A 256-bit database key (SQLCipher raw key).
//
// The key reaches SQLCipher only through sqlite3_key_v2 (or as a bound parameter of
// ATTACH ... KEY ?), formatted as the raw-key literal x'<64 hex digits>', so no key
// derivation takes place and the key never appears in SQL text, error messages or
// logs. The bytes are wiped when the object goes away. There is deliberately no
// conversion to text.

#include <QByteArrayView>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace app::db {

class DatabaseKey {
 public:
  static constexpr size_t kSize = 32;
  // Length of the raw-key literal x'…': 2 + 64 + 1.
  static constexpr size_t kLiteralSize = 67;

  // Exactly 32 bytes; nullopt for any other length.
  static std::optional<DatabaseKey> fromBytes(QByteArrayView raw);

  DatabaseKey(const DatabaseKey& other) = default;
  DatabaseKey& operator=(const DatabaseKey& other) = default;
  ~DatabaseKey();

  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

  // Writes x'<lower-case hex>' into `out` (not NUL-terminated). The caller wipes `out`
  // with wipe() as soon as it is passed on.
  void writeRawKeyLiteral(std::array<char, kLiteralSize>& out) const;
  static void wipe(void* p, size_t n);

  bool operator==(const DatabaseKey& o) const { return bytes_ == o.bytes_; }

 private:
  DatabaseKey() = default;
  std::array<uint8_t, kSize> bytes_{};
};

}  // namespace app::db
