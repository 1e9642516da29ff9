#pragma once
// DeviceFingerprint: the stable identity of this computer towards the API server.
//
// The fingerprint is the SHA-256 (64 lower-case hex digits) of the board's UUID, or of
// the machine id when the board reports no usable UUID. On Linux the board UUID is
// /sys/class/dmi/id/product_uuid (usually readable by root only) and the machine id is
// /etc/machine-id (else /var/lib/dbus/machine-id). The id is hashed exactly as read,
// trimmed, with case and dashes unchanged. The sources are injectable for tests.
//
// The computation only reads two small files, so it runs synchronously; `get` still
// answers with a future so callers need not care. A failed computation is not cached:
// the next `get` computes again.

#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

namespace app::device {

class DeviceFingerprint {
 public:
  // Where the ids and the computer name come from. Each id source answers the text
  // it read (it is trimmed here) or nullopt when it cannot be read.
  struct Sources {
    std::function<std::optional<QString>()> boardUuid;
    std::function<std::optional<QString>()> machineId;
    std::function<QString()> computerName;
  };

  // The sources of this computer.
  static Sources systemSources();

  explicit DeviceFingerprint(Sources sources = systemSources());

  // The fingerprint, or nullopt when no valid id exists.
  QFuture<std::optional<QString>> get();

  // The fingerprint computed so far (nullopt before the first success).
  std::optional<QString> cached() const { return cache_; }

  // Whether an id read from the machine can identify it (placeholders, all-F, all-zero
  // and all-digit serials are refused).
  static bool isValidId(const std::optional<QString>& id);

  // SHA-256 of the text's UTF-8 bytes as 64 lower-case hex digits.
  static QString sha256Hex(const QString& text);

  // The computer name sent as device model and device name; "" when unknown.
  QString model() const;
  QString displayName() const { return model(); }

 private:
  std::optional<QString> compute();

  Sources sources_;
  std::optional<QString> cache_;
};

}  // namespace app::device
