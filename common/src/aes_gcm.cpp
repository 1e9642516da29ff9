/*
 * Seals and opens byte buffers with AES-256-GCM through OpenSSL's EVP interface, and supplies
 * random bytes and SHA-256 digests. Encryption and decryption follow the same order: choose the
 * cipher, set the nonce length, load key and nonce, feed the associated data, feed the payload,
 * then finish with the tag. No state outlives a call, as each one makes its own context. Failures
 * are reported by an empty optional or an empty result, without a reason.
 */
#include "common/aes_gcm.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <string>

namespace vorlenta::crypto {
namespace {
// Frees the context on every early return below.
struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;
constexpr int kChunk = 1 << 30;  // EVP takes int lengths
}  // namespace

// The tag comes back apart from the ciphertext, which is as long as the plaintext. The caller
// supplies the nonce and must not use it twice under one key, since GCM loses its protection then.
std::optional<GcmSealed> aesGcmEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                       std::span<const uint8_t> plaintext, std::span<const uint8_t> aad) {
  if (key.size() != kAesKeySize || nonce.size() != kGcmNonceSize) return std::nullopt;
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  // Only the cipher is chosen here; key and nonce wait until the nonce length is set.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return std::nullopt;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1)
    return std::nullopt;
  if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) return std::nullopt;
  int len = 0;
  for (size_t off = 0; off < aad.size(); off += kChunk) {
    const int n = static_cast<int>(std::min<size_t>(kChunk, aad.size() - off));
    // A null output pointer marks the input as associated data: authenticated, not encrypted. It
    // has to precede the payload.
    if (EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data() + off, n) != 1) return std::nullopt;
  }
  GcmSealed out;
  out.ciphertext.resize(plaintext.size());
  size_t written = 0;
  // For 2^30 + 5 bytes this runs twice, with n = 2^30 and then 5.
  for (size_t off = 0; off < plaintext.size(); off += kChunk) {
    const int n = static_cast<int>(std::min<size_t>(kChunk, plaintext.size() - off));
    if (EVP_EncryptUpdate(ctx.get(), out.ciphertext.data() + written, &len, plaintext.data() + off, n) != 1)
      return std::nullopt;
    written += static_cast<size_t>(len);
  }
  uint8_t finalBuf[16];
  // GCM has no padding, so this adds no ciphertext; it completes the tag, which can be read only
  // afterwards.
  if (EVP_EncryptFinal_ex(ctx.get(), finalBuf, &len) != 1) return std::nullopt;
  out.tag.resize(kGcmTagSize);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out.tag.data()) != 1) return std::nullopt;
  return out;
}

std::optional<Bytes> aesGcmDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> nonce,
                                   std::span<const uint8_t> ciphertext, std::span<const uint8_t> tag,
                                   std::span<const uint8_t> aad) {
  if (key.size() != kAesKeySize || nonce.size() != kGcmNonceSize || tag.size() != kGcmTagSize) return std::nullopt;
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return std::nullopt;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1)
    return std::nullopt;
  if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) return std::nullopt;
  int len = 0;
  for (size_t off = 0; off < aad.size(); off += kChunk) {
    const int n = static_cast<int>(std::min<size_t>(kChunk, aad.size() - off));
    if (EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data() + off, n) != 1) return std::nullopt;
  }
  Bytes out(ciphertext.size());
  size_t written = 0;
  for (size_t off = 0; off < ciphertext.size(); off += kChunk) {
    const int n = static_cast<int>(std::min<size_t>(kChunk, ciphertext.size() - off));
    if (EVP_DecryptUpdate(ctx.get(), out.data() + written, &len, ciphertext.data() + off, n) != 1)
      return std::nullopt;
    written += static_cast<size_t>(len);
  }
  // The control call takes a non-const pointer, hence the copy.
  Bytes tagCopy(tag.begin(), tag.end());
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tagCopy.data()) != 1) return std::nullopt;
  uint8_t finalBuf[16];
  // Until this check passes the decrypted bytes are unauthenticated, so a mismatch drops them all.
  if (EVP_DecryptFinal_ex(ctx.get(), finalBuf, &len) != 1) return std::nullopt;  // tag mismatch
  return out;
}

// Empty on failure as well as for n = 0, so callers that need bytes must check the size.
Bytes randomBytes(size_t n) {
  Bytes out(n);
  if (n && RAND_bytes(out.data(), static_cast<int>(n)) != 1) return {};
  return out;
}

Bytes sha256(std::span<const uint8_t> data) {
  Bytes out(SHA256_DIGEST_LENGTH);
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1) return {};
  return out;
}

// Lowercase, high half first: 0xAF gives "af". A failed digest gives an empty string.
std::string sha256Hex(std::span<const uint8_t> data) {
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (uint8_t b : sha256(data)) {
    s.push_back(hex[b >> 4]);
    s.push_back(hex[b & 15]);
  }
  return s;
}

}  // namespace vorlenta::crypto
