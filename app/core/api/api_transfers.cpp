// The two raw transfers of ApiClient: the multipart chunk upload and the ranged
// download. They carry the usual headers but have their own time limits and error
// rules, and never renew the token. Each is bounded as a whole exchange: in time
// (transferTimeoutMs from the start, however the answer's bytes come) and in size (the
// upload's answer by maxAnswerBytes, the download by the file bound it is given).
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QFuture>

#include "app/core/api/api_answer.h"
#include "app/core/api/api_client.h"
#include "common/futures.h"

namespace app::api {

using namespace vorlenta::futures;

namespace {

bool transportFailure(QNetworkReply* reply) {
  const int code = static_cast<int>(reply->error());
  return !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || (code >= 1 && code <= 199) ||
         reply->error() == QNetworkReply::ProtocolUnknownError || reply->error() == QNetworkReply::ProtocolFailure;
}

// How many bytes a Content-Range value ("bytes 10-19/20") says the body holds.
std::optional<qint64> spanOfContentRange(const QByteArray& value) {
  const QByteArray v = value.trimmed();
  if (!v.startsWith("bytes ")) return std::nullopt;
  const QByteArray range = v.mid(6).split('/').value(0).trimmed();
  const int dash = range.indexOf('-');
  if (dash <= 0) return std::nullopt;
  bool okFrom = false;
  bool okTo = false;
  const qint64 from = range.left(dash).toLongLong(&okFrom);
  const qint64 to = range.mid(dash + 1).toLongLong(&okTo);
  if (!okFrom || !okTo || from < 0 || to < from) return std::nullopt;
  return to - from + 1;
}

// The total after the last "/" of a Content-Range value ("bytes 0-9/10", "bytes */10").
std::optional<qint64> totalFromContentRange(const QByteArray& value) {
  const int slash = value.lastIndexOf('/');
  if (slash < 0) return std::nullopt;
  bool ok = false;
  const qint64 total = value.mid(slash + 1).trimmed().toLongLong(&ok);
  if (!ok || total < 0) return std::nullopt;
  return total;
}

// A boundary that no chunk's bytes are expected to hold: 24 random bytes in hex.
QByteArray multipartBoundary() {
  QByteArray random(24, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
  return "vorlenta-" + random.toHex();
}

QByteArray formField(const QByteArray& boundary, const char* name, const QByteArray& value) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// The sha-256 member of a Repr-Digest value ("sha-256=:<base64>:", members separated
// by commas); nullopt when there is none or it is not 32 bytes.
std::optional<QByteArray> sha256FromReprDigest(const QByteArray& value) {
  for (const QByteArray& member : value.split(',')) {
    const QByteArray m = member.trimmed();
    const int eq = m.indexOf('=');
    if (eq <= 0 || m.left(eq).trimmed().toLower() != "sha-256") continue;
    QByteArray v = m.mid(eq + 1).trimmed();
    if (v.size() < 2 || !v.startsWith(':') || !v.endsWith(':')) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(v.mid(1, v.size() - 2), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32) return std::nullopt;
    return decoded.decoded;
  }
  return std::nullopt;
}

}  // namespace

QFuture<void> ApiClient::uploadChunk(const QByteArray& bytes, int index, const QString& uploadId) {
  auto p = makePromise<void>();
  track(p);
  QPointer<ApiClient> self(this);
  buildHeaders(true, [self, p, bytes, index, uploadId](RequestHeaders h) {
    if (!self) return;
    // The multipart body brings its own content type (with the boundary).
    const QByteArray boundary = multipartBoundary();
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto& hdr : h.list) {
      if (hdr.first.compare("Content-Type", Qt::CaseInsensitive) != 0) headers.append(hdr);
    }
    headers.append({QByteArrayLiteral("Content-Type"), "multipart/form-data; boundary=" + boundary});
    QByteArray body;
    body.reserve(bytes.size() + 512);
    body += formField(boundary, "upload_id", uploadId.toUtf8());
    body += formField(boundary, "index", QByteArray::number(index));
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"chunk-" +
            QByteArray::number(index) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    body += bytes;
    body += "\r\n--" + boundary + "--\r\n";

    // One exchange, bounded as a whole: sending, the status line, the headers and the
    // answer's body all within the transfer limit, the answer within maxAnswerBytes.
    // A server that sends its headers and then stalls or drips ends here too.
    const qint64 cap = self->options_.maxAnswerBytes;
    self->sendCollect(
        QStringLiteral("/api/v1/attachments/upload/chunk"), headers, "POST", body, true,
        self->options_.transferTimeoutMs, [p, cap](RawReply r) {
          if (r.timedOut) {
            rejectWith(p, ApiTransportError(ApiTransportError::Kind::timeout, "chunk upload: time limit reached"));
            return;
          }
          if (r.tooLarge) {
            rejectWith(p, ApiFormatError("chunk upload: answer larger than " + std::to_string(cap) + " bytes"));
            return;
          }
          if (!r.answered) {
            rejectWith(p, ApiTransportError(ApiTransportError::Kind::network, r.failure.toStdString()));
            return;
          }
          if (r.status == 200) {
            resolve(p);
            return;
          }
          ApiException ex(r.status, QStringLiteral("分片上传失败"));
          if (r.body.isEmpty()) {
            rejectWith(p, std::move(ex));
            return;
          }
          auto decode = [body = std::move(r.body), type = std::move(r.contentType)] {
            return decodeAnswer(body, type);
          };
          offMainThread(std::move(decode), [p, ex](DecodedAnswer d) mutable {
            if (!d.value) {
              rejectWith(p, ApiFormatError("chunk upload: error answer is not valid JSON"));
              return;
            }
            const Json& j = *d.value;
            if (const Json* e = jsonMember(j, "error"); e && !e->is_null()) {
              const QString text = qstr(vorlenta::json::textForm(*e));
              if (!text.isEmpty()) ex.error = text;
            }
            if (const Json* c = jsonMember(j, "code"); c && !c->is_null()) ex.code = qstr(vorlenta::json::textForm(*c));
            rejectWith(p, std::move(ex));
          });
        });
  });
  return p->future();
}

QFuture<DownloadResult> ApiClient::downloadAttachmentRange(const QString& uuid, qint64 offset, const QString& partFile,
                                                           qint64 maxFileBytes) {
  if (!isSafeReference(uuid)) {
    return QtFuture::makeExceptionalFuture<DownloadResult>(
        std::make_exception_ptr(ApiStateError("invalid attachment reference")));
  }
  if (offset < 0) offset = 0;
  auto p = makePromise<DownloadResult>();
  track(p);
  QPointer<ApiClient> self(this);
  buildHeaders(true, [self, p, uuid, offset, partFile, maxFileBytes](RequestHeaders h) {
    if (!self) return;
    QList<QPair<QByteArray, QByteArray>> headers = h.list;
    if (offset > 0) headers.append({QByteArrayLiteral("Range"), "bytes=" + QByteArray::number(offset) + "-"});
    // Byte offsets only hold for the body as stored: no transfer compression.
    headers.append({QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity")});
    QNetworkRequest req = self->makeRequest(QStringLiteral("/api/v1/attachments/") + uuid, headers);

    QNetworkReply* reply = self->nam_->get(req);
    // Each piece is taken (and the length checked) before Qt reads further ahead.
    reply->setReadBufferSize(kReadBufferBytes);
    struct State {
      bool timedOut = false;
      bool fileFailed = false;
      QString fileError;
      bool overrun = false;  // more bytes came than the answer declared
      bool tooLarge = false;  // the file would pass maxFileBytes
      qint64 base = 0;        // where the answer's body starts in the file
      int status = 0;
      bool started = false;
      qint64 written = 0;
      std::optional<qint64> declared;  // the body's length as the answer declares it
      std::unique_ptr<QFile> file;
    };
    auto st = std::make_shared<State>();

    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, st] {
      st->timedOut = true;
      reply->abort();
    });
    timer->start(self->options_.transferTimeoutMs);

    auto begin = [reply, st, offset, partFile, maxFileBytes] {
      if (st->started) return;
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      // A redirect that is being followed: the answer that counts (and whose body
      // goes into the file) comes later. One that is not followed ends as a failure.
      if (status == 0 || (status >= 300 && status < 400)) return;
      st->started = true;
      st->status = status;
      if (st->status != 200 && st->status != 206) return;
      bool lengthOk = false;
      const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthOk);
      if (lengthOk && length >= 0) {
        st->declared = length;
      } else if (st->status == 206) {
        st->declared = spanOfContentRange(reply->rawHeader("Content-Range"));
      }
      st->base = st->status == 206 ? offset : 0;
      // A file declared larger than the bound is not started at all.
      if (st->declared && st->base + *st->declared > maxFileBytes) {
        st->tooLarge = true;
        reply->abort();
        return;
      }
      auto f = std::make_unique<QFile>(partFile);
      bool ok = false;
      if (st->status == 200) {
        ok = f->open(QIODevice::WriteOnly | QIODevice::Truncate);
      } else {
        ok = f->open(QIODevice::ReadWrite);
        if (ok && f->size() < offset) {
          st->fileError = QStringLiteral("part file is shorter than the requested offset");
          ok = false;
        } else if (ok) {
          ok = f->resize(offset) && f->seek(offset);
        }
      }
      if (!ok) {
        st->fileFailed = true;
        if (st->fileError.isEmpty()) st->fileError = f->errorString();
        reply->abort();
        return;
      }
      st->file = std::move(f);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, begin);
    // Bytes beyond the declared length break the transfer off, and so do bytes that
    // would make the file pass its bound (a chunked body declares no length and may run
    // on without end).
    auto overruns = [st](qsizetype more) { return st->declared && st->written + more > *st->declared; };
    auto passesBound = [st, maxFileBytes](qsizetype more) { return st->base + st->written + more > maxFileBytes; };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, st, begin, overruns, passesBound] {
      begin();
      if (st->overrun || st->tooLarge) return;
      const QByteArray chunk = reply->readAll();
      if (!st->file || chunk.isEmpty()) return;
      if (overruns(chunk.size())) {
        st->overrun = true;
        reply->abort();
        return;
      }
      if (passesBound(chunk.size())) {
        st->tooLarge = true;
        reply->abort();
        return;
      }
      if (st->file->write(chunk) != chunk.size()) {
        st->fileFailed = true;
        st->fileError = st->file->errorString();
        reply->abort();
        return;
      }
      st->written += chunk.size();
    });
    QObject::connect(reply, &QNetworkReply::finished, self,
                     [reply, st, p, offset, begin, overruns, passesBound, partFile, maxFileBytes] {
      reply->deleteLater();
      if (!st->fileFailed && !st->timedOut && !st->overrun && !st->tooLarge && !transportFailure(reply)) {
        begin();
        const QByteArray rest = reply->readAll();
        if (st->file && !rest.isEmpty()) {
          if (overruns(rest.size())) {
            st->overrun = true;
          } else if (passesBound(rest.size())) {
            st->tooLarge = true;
          } else if (st->file->write(rest) != rest.size()) {
            st->fileFailed = true;
            st->fileError = st->file->errorString();
          } else {
            st->written += rest.size();
          }
        }
      }
      if (st->file) {
        if (!st->file->flush() && !st->fileFailed) {
          st->fileFailed = true;
          st->fileError = st->file->errorString();
        }
        st->file->close();
      }
      if (st->tooLarge) {
        // What came can never become the file: nothing of it is kept for a resume.
        QFile::remove(partFile);
        rejectWith(p, ApiFormatError("download: the file would pass its bound of " + std::to_string(maxFileBytes) +
                                     " bytes; its part was removed"));
        return;
      }
      if (st->fileFailed) {
        rejectWith(p, ApiTransportError(ApiTransportError::Kind::localFile,
                                        "download: cannot write the part file: " + st->fileError.toStdString()));
        return;
      }
      if (st->overrun) {
        rejectWith(p, ApiTransportError(ApiTransportError::Kind::network,
                                        "download: the answer ran past its declared length of " +
                                            std::to_string(*st->declared) + " bytes"));
        return;
      }
      if (st->timedOut) {
        rejectWith(p, ApiTransportError(ApiTransportError::Kind::timeout, "download: time limit reached"));
        return;
      }
      if (transportFailure(reply)) {
        rejectWith(p, ApiTransportError(ApiTransportError::Kind::network, reply->errorString().toStdString()));
        return;
      }
      DownloadResult r;
      r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      r.totalSize = totalFromContentRange(reply->rawHeader("Content-Range"));
      r.sha256 = sha256FromReprDigest(reply->rawHeader("Repr-Digest"));
      switch (r.status) {
        case 200:
          r.bytesWritten = st->written;
          r.startOffset = 0;
          break;
        case 206:
          r.bytesWritten = st->written;
          r.startOffset = offset;
          break;
        case 416:
          r.startOffset = offset;
          break;
        default:
          rejectWith(p, ApiException(r.status, QStringLiteral("下载失败")));
          return;
      }
      resolve(p, r);
    });
  });
  return p->future();
}

}  // namespace app::api
