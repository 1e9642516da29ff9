#pragma once
// AES-256-GCM in process (OpenSSL EVP), shared by the host's cipher channel, the
// media file encryption and the protected-secret store. Secure random bytes too.

#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <vector>

namespace vorlenta::crypto {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kAesKeySize = 32;
inline constexpr size_t kGcmNonceSize = 12;
inline constexpr size_t kGcmTagSize = 16;

struct GcmSealed {
  Bytes ciphertext;
  Bytes tag;  // 16 bytes
};

// Encrypts with a 32-byte key and a 12-byte nonce; nullopt on a bad key/nonce size
// or a library failure.
std::optional<GcmSealed> aesGcmEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                       std::span<const uint8_t> plaintext,
                                       std::span<const uint8_t> aad = {});

// Decrypts and checks the tag; nullopt when anything is wrong (the tag included).
std::optional<Bytes> aesGcmDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                   std::span<const uint8_t> ciphertext, std::span<const uint8_t> tag,
                                   std::span<const uint8_t> aad = {});

// Cryptographically secure random bytes; empty on failure.
Bytes randomBytes(size_t n);

// SHA-256 of the data as 32 bytes, and as lower-case hex text.
Bytes sha256(std::span<const uint8_t> data);
std::string sha256Hex(std::span<const uint8_t> data);

}  // namespace vorlenta::crypto
