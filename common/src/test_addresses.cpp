/*
 * Decides which API addresses are accepted: https to any host, plain http only to this machine.
 * Loopback is judged from the host's text alone, as localhost, ::1 or a 127.x.x.x address, without
 * any name lookup.
 */
#include "common/test_addresses.h"

#include <QStringList>
#include <QUrl>

namespace vorlenta::net {

namespace {

bool isLoopbackIpv4(const QString& host) {
  const QStringList parts = host.split(QLatin1Char('.'));
  if (parts.size() != 4) return false;
  int first = -1;
  for (const QString& part : parts) {
    // Three digits at most keeps toInt within range.
    if (part.isEmpty() || part.size() > 3) return false;
    for (QChar c : part)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    const int value = part.toInt();
    if (value > 255) return false;
    if (first < 0) first = value;
  }
  return first == 127;
}

}  // namespace

bool isLoopbackAddress(const QString& url) {
  const QUrl u(url.trimmed(), QUrl::StrictMode);
  if (!u.isValid() || u.scheme().isEmpty()) return false;
  const QString host = u.host().toLower();
  return host == QLatin1String("localhost") || host == QLatin1String("::1") || isLoopbackIpv4(host);
}

bool isAllowedApiAddress(const QString& url) {
  const QUrl u(url.trimmed(), QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty()) return false;
  const QString scheme = u.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && isLoopbackAddress(url);
}

}  // namespace vorlenta::net
