/*
 * Performs one AES-GCM operation per method call. HandleCall copies the byte arguments out of the
 * call, takes the direction from the method name and hands them to AesGcmTransform, whose buffer
 * becomes the answer. Both functions are static and share no state, so calls may come in any
 * order.
 */
#include "host/channels/crypto_channel.h"

#include <span>

#include "common/aes_gcm.h"
#include "common/channels/crypto.h"
#include "host/native_log.h"

namespace host {
namespace {

namespace crypto_wire = vorlenta::channels::crypto;

}  // namespace

void CryptoChannel::HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
  const engine::EncodableMap* args = call.argumentsMap();
  if (!args) {
    result->error("bad_args", "需要 {key, nonce, data}");
    return;
  }
  const std::vector<uint8_t> key = engine::GetBytesArg(args, crypto_wire::kArgKey);
  const std::vector<uint8_t> nonce = engine::GetBytesArg(args, crypto_wire::kArgNonce);
  const std::vector<uint8_t> data = engine::GetBytesArg(args, crypto_wire::kArgData);
  std::vector<uint8_t> out;
  if (call.method == crypto_wire::kEncryptGcm) {
    out = AesGcmTransform(true, data, key, nonce);
  } else if (call.method == crypto_wire::kDecryptGcm) {
    out = AesGcmTransform(false, data, key, nonce);
  } else {
    result->notImplemented();
    return;
  }
  if (out.empty() && !data.empty()) {
    result->error("crypto_failed", "AES-GCM 失败（参数/认证）");
    return;
  }
  result->success(engine::EncodableValue(std::move(out)));
}

std::vector<uint8_t> CryptoChannel::AesGcmTransform(bool encrypt, const std::vector<uint8_t>& data,
                                                    const std::vector<uint8_t>& key,
                                                    const std::vector<uint8_t>& nonce) {
  namespace c = vorlenta::crypto;
  // A wrong size leaves here with the same empty result as a failed tag check. The caller cannot
  // tell the two apart; only the library failures below write a log line.
  if (key.size() != c::kAesKeySize || nonce.size() != c::kGcmNonceSize) return {};
  if (encrypt) {
    auto sealed = c::aesGcmEncrypt(key, nonce, data);
    if (!sealed) {
      NativeLog("[CRYPTO] BCryptEncrypt(GCM) 失败");
      return {};
    }
    // GCM ciphertext is as long as its plaintext, so 10 bytes of data become 26 with the tag
    // appended.
    std::vector<uint8_t> out = std::move(sealed->ciphertext);
    out.insert(out.end(), sealed->tag.begin(), sealed->tag.end());
    return out;
  }
  // Input shorter than a tag cannot be split, and the unsigned subtraction below would wrap
  // around.
  if (data.size() < c::kGcmTagSize) return {};
  const std::span<const uint8_t> all(data);
  // 20 bytes of input split into 4 of ciphertext and the last 16 as the tag.
  const size_t ctLen = data.size() - c::kGcmTagSize;
  auto plain = c::aesGcmDecrypt(key, nonce, all.first(ctLen), all.subspan(ctLen));
  if (!plain) {
    NativeLog("[CRYPTO] BCryptDecrypt(GCM) 认证失败");
    return {};
  }
  return std::move(*plain);
}

std::unique_ptr<HostChannel> CreateCryptoChannel(const ChannelContext& context) {
  return handlerChannel(context.messenger, crypto_wire::kChannel, &CryptoChannel::HandleCall);
}

}  // namespace host
