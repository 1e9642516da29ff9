#pragma once
// The update entry of the server's public configuration, as the update pipeline reads
// it: the "update" member of the configuration object, read with the configuration's
// lenient rules (texts in their text form, a lenient boolean, the rollout clamped to
// 0..100 with 100 when absent or unreadable). The checker takes it as a plain input
// (UpdateChecker::setUpdateEntry), so the public configuration feeds it with one call
// whenever it changes.
//
// An entry is offered to the user only when its package can be trusted: the url is
// https and the declared sha256 is 64 hexadecimal digits (isOffered).

#include <QString>
#include <optional>

#include "common/json.h"

namespace app::update {

struct UpdateInfo {
  QString version;    // untrimmed, as served
  QString url;
  bool force = false;
  QString sha256;     // trimmed, lower case
  int rollout = 100;  // 0..100
  QString changelog;  // trimmed

  // None for a value that is not an object.
  static std::optional<UpdateInfo> fromJson(const vorlenta::json::Json& value);
  vorlenta::json::Json toJson() const;

  bool hasUpdateInfo() const { return !version.trimmed().isEmpty(); }
  // Why the entry is not offered ("" when it is): the url is not https, or the
  // declared sha256 is not 64 hexadecimal digits.
  QString refusal() const;
  bool isOffered() const { return refusal().isEmpty(); }

  bool operator==(const UpdateInfo&) const = default;
};

// 64 hexadecimal digits (either case).
bool isSha256Hex(const QString& text);
// An absolute https URL with a host.
bool isHttpsUrl(const QString& text);

}  // namespace app::update
