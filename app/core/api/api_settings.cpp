#include "app/core/api/api_settings.h"

#include <QtGlobal>

#include "common/test_addresses.h"

#ifndef VORLENTA_API_BASE_URL
#define VORLENTA_API_BASE_URL "https://api.vorlenta.invalid"
#endif

namespace app::api {

QString normalizedBaseUrl(QString url) {
  url = url.trimmed();
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  return url;
}

QString defaultApiBaseUrl() {
  // The override of a test run: plain http only to this computer.
  const QString fromEnv = qEnvironmentVariable("VRLNT_API_BASE_URL").trimmed();
  if (!fromEnv.isEmpty() && vorlenta::net::isAllowedApiAddress(fromEnv)) return normalizedBaseUrl(fromEnv);
  return normalizedBaseUrl(QStringLiteral(VORLENTA_API_BASE_URL));
}

}  // namespace app::api
