#pragma once
// Protection of small secrets for the current user (database key cache, tokens).
//
// A per-user 32-byte master key lives in "$XDG_CONFIG_HOME/vorlenta/userkey"
// ($HOME/.config when XDG_CONFIG_HOME is unset or not absolute): folder 0700,
// file 0600, created with random bytes on first protection and never inside the
// data root, so a copied data folder cannot be opened by another user or machine.
//
// Blob layout (AES-256-GCM, no associated data):
//   01 00 00 00 | "VLK1" | nonce (12 bytes) | ciphertext | tag (16 bytes)
// The leading 01 00 00 00 is the protection-blob mark the callers check for.

#include <QByteArray>
#include <QString>
#include <optional>

namespace app {

class ProtectedData {
 public:
  // Uses the master key file at `keyFile`.
  explicit ProtectedData(QString keyFile);

  // The current user's protector: the key file path is taken from the
  // environment at every call.
  static ProtectedData currentUser();
  static QString defaultKeyFile();

  // Encrypts `data`. Creates the master key when there is none yet. nullopt when
  // the master key cannot be read or created (`error` tells why) or encryption fails.
  std::optional<QByteArray> protect(const QByteArray& data, QString* error = nullptr) const;

  // Decrypts a blob. nullopt for anything that is not a blob of this user's
  // master key (wrong mark, truncated, another key, changed bytes) and when there
  // is no master key; `error` is set only when the key file exists but cannot be used.
  std::optional<QByteArray> unprotect(const QByteArray& blob, QString* error = nullptr) const;

  // The blob mark 01 00 00 00.
  static bool hasBlobMark(const QByteArray& bytes);

  static constexpr int kOverhead = 4 + 4 + 12 + 16;

 private:
  std::optional<QByteArray> masterKey(bool create, QString* error) const;

  QString keyFile_;  // empty: resolve from the environment at each call
};

}  // namespace app
