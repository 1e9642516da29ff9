#pragma once
// The repair mode: download the latest full package (from --url or the public
// configuration) and install it like an update.

#include <QString>

#include "common/api_limits.h"
#include "common/package_check.h"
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

// The text of the object that follows the first occurrence of `key` in double quotes:
// from the first "{" behind it to its matching "}" (every brace counts, also inside
// strings); empty when there is none.
QString extractObject(const QString& text, const QString& key);

// The text value of `key` in `object`: decoded as JSON when the object decodes, else
// scanned for (the text between the two double quotes after the quoted key, escapes
// left as they are); empty when absent or not a text.
QString jsonString(const QString& object, const QString& key);

// The "url" and "sha256" texts of the "update" object of the public configuration
// answer, found by the lenient scan above (so one that is not valid JSON by itself
// still gives them); empty when absent.
LatestPackage latestFromConfig(const QByteArray& body);

// The bounds of one download.
struct DownloadLimits {
  qint64 maxBytes = vorlenta::update::kMaxPackageBytes;  // the largest body taken
  int timeLimitMs = 30 * 60 * 1000;                      // the whole exchange, request and body
};

// The "url" and "sha256" of the public configuration of this build's API (the server's
// answer read within `limits`); empty when there is none or the answer failed.
LatestPackage fetchLatestFromApi(const DownloadLimits& limits = {vorlenta::net::kMaxApiAnswerBytes, 15 * 1000});

// Downloads `url` (https only) into `target` while hashing it; `expectedSha256` (when
// not empty) must match, ignoring case. Empty on success, else the error text: "HTTP
// <status>" for an answer other than 200 (its body is never read), "安装包过大（超过
// <max> 字节）" for a body beyond the limit (declared or sent), "下载超时", the
// transport's or the file's error, or the digest mismatch. On an error no file is left
// at `target`.
QString downloadFile(const QString& url, const QString& target, const QString& expectedSha256,
                     const DownloadLimits& limits = {});

int runRepair(const Options& o, Reporter& reporter);

// Opens the product website in the browser (xdg-open), without waiting.
void openWebsite();

}  // namespace updater
