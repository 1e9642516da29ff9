#pragma once
// The repair mode: download the latest full package (from --url or the public
// configuration) and install it like an update.

#include <QString>

#include "tools/updater/options.h"
#include "tools/updater/report.h"

namespace updater {

// The build's API address, or the override of a test run in VRLNT_API_BASE_URL when it
// is https or plain http to this computer; no trailing "/".
QString apiBaseUrl();

struct LatestPackage {
  QString url;
  QString sha256;
};

// The "update" object of the public configuration answer (at the top level or under
// "data"), parsed as JSON: its "url" and "sha256" texts; empty when absent.
LatestPackage latestFromConfig(const QByteArray& body);

// Downloads `url` (https only) into `target` while hashing it; `expectedSha256` (when
// not empty) must match, ignoring case. Empty on success, else the error text.
QString downloadFile(const QString& url, const QString& target, const QString& expectedSha256);

int runRepair(const Options& o, Reporter& reporter);

// Opens the product website in the browser (xdg-open), without waiting.
void openWebsite();

}  // namespace updater
