#pragma once
// The host↔app channel contract: one header per channel family under
// common/channels/, with the channel's name, its method names and argument keys.
// Host, app and tests use these constants instead of retyping the strings; they
// are wire format and stay byte for byte. Later channels are added here, each
// family in a header of its own.
//
// AES-256-GCM for the engines' media encryption, served by the host. Each call
// carries its key (32 bytes), nonce (12 bytes) and data as byte lists in one map;
// encryption answers the ciphertext followed by the 16-byte tag, decryption takes
// that form.

namespace vorlenta::channels::crypto {

inline constexpr char kChannel[] = "ulmvane/crypto";

inline constexpr char kEncryptGcm[] = "encryptGcm";
inline constexpr char kDecryptGcm[] = "decryptGcm";

inline constexpr char kArgKey[] = "key";
inline constexpr char kArgNonce[] = "nonce";
inline constexpr char kArgData[] = "data";

}  // namespace vorlenta::channels::crypto
