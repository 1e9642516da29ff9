#pragma once
// The host's handler of the crypto channel (common/channels/crypto.h): AES-256-GCM
// for the engines' media encryption. Each call brings its key (32 bytes), nonce
// (12 bytes) and data; the host keeps no key and no state between calls. Encryption
// answers the ciphertext followed by the 16-byte tag; decryption takes the
// ciphertext followed by the tag.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/method_channel.h"
#include "host/host_channel.h"

namespace host {

class CryptoChannel {
 public:
  static void HandleCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

  // The transform: empty on failure (and for an empty plaintext).
  static std::vector<uint8_t> AesGcmTransform(bool encrypt, const std::vector<uint8_t>& data,
                                              const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce);
};

// The crypto channel on the engine (each window engine serves it too, through its
// engine window).
std::unique_ptr<HostChannel> CreateCryptoChannel(const ChannelContext& context);

}  // namespace host
