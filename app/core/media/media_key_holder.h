#pragma once
// What the start-up sequence, the login flow and the database manager need of the
// main engine's media key holder (MediaCrypto). Kept apart so that the database side
// can hold a pointer to it without depending on the media library.

#include <QByteArray>
#include <QString>

namespace app::media {

class MediaKeyHolder {
 public:
  virtual ~MediaKeyHolder() = default;
  // Sets the media key (32 bytes); an empty array clears it.
  virtual void setKey(const QByteArray& key) = 0;
  // Sets the key from the account's data key text (64 hex digits or base64 of 32
  // bytes); an empty or unparsable text clears it. Never fails.
  virtual void setKeyFromString(const QString& dataKeyText) = 0;
  // The current scope became the guest scope (logout, or a start as guest): the
  // account's key must not encrypt the guest's files, so it is cleared.
  virtual void scopeSwitchedToGuest() = 0;
};

}  // namespace app::media
