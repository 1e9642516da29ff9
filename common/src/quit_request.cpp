/*
 * Builds the path of a per-user socket and reads the count out of an answer. The path lies in the
 * session's runtime folder or else under the local data folder, and is empty when neither is
 * known.
 */
#include "common/quit_request.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "common/data_root.h"
#include "common/private_folder.h"

namespace vorlenta::quit_request {

QString socketFolder() {
  if (const QString runtime = vorlenta::sessionRuntimeFolder(); !runtime.isEmpty()) return runtime;
  // Not the shared temporary folder: there another user could take the path first.
  const QString data = vorlenta::localDataFolder();
  return data.isEmpty() ? QString() : data + QStringLiteral("/run");
}

QString socketPath() {
  const QString folder = socketFolder();
  if (folder.isEmpty()) return {};
  return folder + QStringLiteral("/vorlenta-quit-request-") + QString::number(::getuid());
}

std::optional<quint64> quittingCount(const QByteArray& answer) {
  const QByteArray prefix(kQuittingPrefix);
  if (!answer.startsWith(prefix) || !answer.endsWith('\n')) return std::nullopt;
  const QByteArray digits = answer.mid(prefix.size(), answer.size() - prefix.size() - 1);
  if (digits.isEmpty()) return std::nullopt;
  // toULongLong would also accept surrounding spaces or a plus sign, so only plain digits get
  // through to it. Its ok flag then catches numbers too large for 64 bits.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  bool ok = false;
  const quint64 n = digits.toULongLong(&ok);
  return ok ? std::optional<quint64>(n) : std::nullopt;
}

}  // namespace vorlenta::quit_request
