#include "tools/updater/repair.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

#include "common/json.h"
#include "common/platform.h"
#include "common/test_addresses.h"
#include "tools/updater/host_process.h"
#include "tools/updater/install.h"

#ifndef VORLENTA_API_BASE_URL
#define VORLENTA_API_BASE_URL "https://api.vorlenta.invalid"
#endif

namespace updater {

namespace {

constexpr qint64 kReadBufferBytes = 1 << 20;

}  // namespace

QString apiBaseUrl() {
  QString base = qEnvironmentVariable("VRLNT_API_BASE_URL").trimmed();
  if (base.isEmpty() || !vorlenta::net::isAllowedApiAddress(base)) base = QStringLiteral(VORLENTA_API_BASE_URL);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}

namespace {

// TLS as the system trusts it, plus (test hook, set only by tests) the CA certificates
// of the PEM file named by VRLNT_UPDATER_TEST_CA_FILE, while the API address is on this
// computer.
void applyTls(QNetworkRequest& req) {
  const QString caFile = qEnvironmentVariable("VRLNT_UPDATER_TEST_CA_FILE");
  if (caFile.isEmpty() || !vorlenta::net::allowsTestCertificates(apiBaseUrl())) return;
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.addCaCertificates(QSslCertificate::fromPath(caFile));
  req.setSslConfiguration(ssl);
}

// Fetches `req` and hands the body of a 200 answer to `take` piece by piece, within
// `limits`. Empty on success, else the error text: "HTTP <status>" for an answer other
// than 200 (its body is never read), `tooLarge` for a body beyond the limit (declared or
// sent), "下载超时", the transport's error, or what `take` gave when it refused a piece.
// Only a bounded amount of the body is ever held in memory: what the network layer may
// keep unread waits on the connection.
QString fetchBounded(const QNetworkRequest& req, const DownloadLimits& limits, const QString& tooLarge,
                     const std::function<QString(const QByteArray&)>& take) {
  QNetworkAccessManager nam;
  QEventLoop loop;  // declared first: it outlives the reply and its handlers
  std::unique_ptr<QNetworkReply> reply(nam.get(req));
  reply->setReadBufferSize(kReadBufferBytes);
  QString stopped;  // why the exchange was broken off
  qint64 received = 0;
  const auto statusOf = [&reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
  // Ends the wait; the reply goes with this function, which breaks the connection off.
  // (Aborting it here instead would race with the end that the network thread may have
  // reported meanwhile, and Qt warns about a second error.)
  const auto stop = [&](const QString& why) {
    if (stopped.isEmpty()) stopped = why;
    loop.quit();
  };
  // Takes body bytes of a 200 answer; false once the exchange is broken off.
  const auto accept = [&](const QByteArray& chunk) {
    if (!stopped.isEmpty()) return false;
    received += chunk.size();
    if (received > limits.maxBytes) {
      stop(tooLarge);
      return false;
    }
    if (const QString refused = take(chunk); !refused.isEmpty()) {
      stop(refused);
      return false;
    }
    return true;
  };
  // The status decides before any body byte is taken: the body of another answer than
  // 200 is never read (a redirect that is followed brings its own status later).
  const auto checkHead = [&] {
    const int status = statusOf();
    if (status == 0 || !stopped.isEmpty()) return;
    if (status != 200) {
      if (status < 300 || status >= 400) stop(QStringLiteral("HTTP %1").arg(status));
      return;
    }
    bool known = false;
    const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && declared > limits.maxBytes) stop(tooLarge);
  };
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), checkHead);
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
    checkHead();
    if (stopped.isEmpty() && statusOf() == 200) accept(reply->readAll());
  });
  QTimer limit;
  limit.setSingleShot(true);
  bool timedOut = false;
  QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  limit.start(limits.timeLimitMs);
  if (!reply->isFinished() && stopped.isEmpty()) loop.exec();
  if (!stopped.isEmpty()) return stopped;
  if (timedOut) return QStringLiteral("下载超时");
  const int status = statusOf();
  if (reply->error() != QNetworkReply::NoError && (status == 0 || status == 200)) return reply->errorString();
  if (status != 200) return QStringLiteral("HTTP %1").arg(status);
  if (!accept(reply->readAll())) return stopped;
  return {};
}

}  // namespace

LatestPackage fetchLatestFromApi(const DownloadLimits& limits) {
  const QString base = apiBaseUrl();
  if (!vorlenta::net::isAllowedApiAddress(base)) return {};  // plain http to another computer
  QNetworkRequest req(QUrl(base + QStringLiteral("/api/v1/config/public?platform=") +
                           QLatin1String(vorlenta::platform::current().platformName)));
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  applyTls(req);
  QByteArray body;
  const QString error = fetchBounded(req, limits, QStringLiteral("too large"), [&body](const QByteArray& chunk) {
    body += chunk;
    return QString();
  });
  if (!error.isEmpty()) return {};
  return latestFromConfig(body);
}

QString extractObject(const QString& text, const QString& key) {
  const qsizetype at = text.indexOf(QLatin1Char('"') + key + QLatin1Char('"'));
  if (at < 0) return {};
  const qsizetype open = text.indexOf(QLatin1Char('{'), at + key.size() + 2);
  if (open < 0) return {};
  int depth = 0;
  for (qsizetype i = open; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('{')) {
      ++depth;
    } else if (c == QLatin1Char('}')) {
      if (depth == 1) return text.mid(open, i - open + 1);
      --depth;
    }
  }
  return {};
}

QString jsonString(const QString& object, const QString& key) {
  if (const auto json = vorlenta::json::parse(object.toStdString()); json && json->is_object()) {
    const auto it = json->find(key.toStdString());
    return it != json->end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
  }
  // Not JSON by itself (a trailing comma, say): the text between the two quotes that
  // follow the quoted key, as it stands.
  const qsizetype at = object.indexOf(QLatin1Char('"') + key + QLatin1Char('"'));
  if (at < 0) return {};
  const qsizetype open = object.indexOf(QLatin1Char('"'), at + key.size() + 2);
  if (open < 0) return {};
  const qsizetype close = object.indexOf(QLatin1Char('"'), open + 1);
  if (close < 0) return {};
  return object.mid(open + 1, close - open - 1);
}

LatestPackage latestFromConfig(const QByteArray& body) {
  const QString update = extractObject(QString::fromUtf8(body), QStringLiteral("update"));
  return {jsonString(update, QStringLiteral("url")), jsonString(update, QStringLiteral("sha256"))};
}

QString downloadFile(const QString& url, const QString& target, const QString& expectedSha256,
                     const DownloadLimits& limits) {
  const QUrl u(url);
  if (!u.isValid() || u.scheme() != QLatin1String("https")) return QStringLiteral("只接受 https 下载地址");
  QFile out(target);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return out.errorString();
  out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // A download that fails leaves no file behind.
  auto removeTarget = qScopeGuard([&out] { out.remove(); });

  QNetworkRequest req(u);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  applyTls(req);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  const QString error = fetchBounded(req, limits, QStringLiteral("安装包过大（超过 %1 字节）").arg(limits.maxBytes),
                                     [&](const QByteArray& chunk) {
                                       hash.addData(chunk);
                                       return out.write(chunk) == chunk.size() ? QString() : out.errorString();
                                     });
  if (!error.isEmpty()) return error;
  if (!out.flush()) return out.errorString();
  out.close();
  if (!expectedSha256.isEmpty()) {
    if (const QString mismatch = sha256Mismatch(expectedSha256, QString::fromLatin1(hash.result().toHex()));
        !mismatch.isEmpty())
      return mismatch;
  }
  removeTarget.dismiss();
  return {};
}

int runRepair(const Options& o, Reporter& reporter) {
  const QString dir = resolveInstallDir(o);
  if (const QString problem = installDirProblem(dir); !problem.isEmpty()) {
    reporter.fail(QStringLiteral("修复失败：%1").arg(problem));
    return kExitFailed;
  }
  recoverInstall(dir);
  waitForHostExit(dir, timingFromEnvironment().hostExitWaitMs);

  LatestPackage latest;
  if (!o.url.isEmpty())
    latest = {o.url, o.sha256};
  else
    latest = fetchLatestFromApi();
  if (latest.url.isEmpty()) {
    reporter.fail(QStringLiteral("拿不到下载地址 ✗\n请到 %1 下载完整安装包重装。").arg(websiteUrl()));
    return kExitFailed;
  }
  if (latest.sha256.trimmed().isEmpty()) {
    reporter.fail(QStringLiteral("下载失败：%1").arg(QStringLiteral("缺少 sha256，拒绝安装未校验的包")));
    return kExitFailed;
  }

  // A private folder (mode 0700) for the download, never a guessable name in /tmp.
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (base.isEmpty() || !QFileInfo(base).isDir()) base = QDir::tempPath();
  QTemporaryDir temp(base + QStringLiteral("/vorlenta-repair-XXXXXX"));
  if (!temp.isValid()) {
    reporter.fail(QStringLiteral("下载失败：%1").arg(temp.errorString()));
    return kExitFailed;
  }
  const QString target =
      temp.filePath(QStringLiteral("vorlenta-repair-%1.zip").arg(QDateTime::currentSecsSinceEpoch()));
  if (const QString error = downloadFile(latest.url, target, latest.sha256); !error.isEmpty()) {
    reporter.fail(QStringLiteral("下载失败：%1").arg(error));
    return kExitFailed;
  }
  const InstallResult r = installFromZip(target, dir, latest.sha256);
  if (!r.error.isEmpty()) {
    reporter.fail(QStringLiteral("修复失败：%1").arg(r.error));
    return kExitFailed;
  }
  QFile::remove(target);
  return launchAndVerify(dir, r.oldDir, o, reporter) ? kExitOk : kExitFailed;
}

void openWebsite() {
  const QUrl u(websiteUrl());
  if (u.scheme() != QLatin1String("https") && u.scheme() != QLatin1String("http")) return;
  QProcess::startDetached(QStringLiteral("xdg-open"), {u.toString()});
}

}  // namespace updater
