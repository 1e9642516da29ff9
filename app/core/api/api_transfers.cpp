// The two raw transfers of ApiClient: the multipart chunk upload and the ranged
// download. They carry the usual headers but have their own time limits and error
// rules, and never renew the token.
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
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

QHttpPart textPart(const char* name, const QByteArray& value) {
  QHttpPart part;
  part.setRawHeader("Content-Disposition", QByteArray("form-data; name=\"") + name + "\"");
  part.setBody(value);
  return part;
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
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto& hdr : h.list) {
      if (hdr.first.compare("Content-Type", Qt::CaseInsensitive) != 0) headers.append(hdr);
    }
    QNetworkRequest req = self->makeRequest(QStringLiteral("/api/v1/attachments/upload/chunk"), headers);

    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multi->append(textPart("upload_id", uploadId.toUtf8()));
    multi->append(textPart("index", QByteArray::number(index)));
    QHttpPart file;
    file.setRawHeader("Content-Disposition",
                      "form-data; name=\"file\"; filename=\"chunk-" + QByteArray::number(index) + "\"");
    file.setRawHeader("Content-Type", "application/octet-stream");
    file.setBody(bytes);
    multi->append(file);

    QNetworkReply* reply = self->nam_->post(req, multi);
    multi->setParent(reply);
    auto timedOut = std::make_shared<bool>(false);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
      *timedOut = true;
      reply->abort();
    });
    // The limit covers sending and the answer's status line and headers only.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, &QTimer::stop);
    timer->start(self->options_.transferTimeoutMs);
    const qint64 cap = self->options_.maxAnswerBytes;
    auto answer = collectBody(reply, cap);
    QObject::connect(reply, &QNetworkReply::finished, self, [reply, timedOut, answer, cap, p] {
      reply->deleteLater();
      if (*timedOut) {
        rejectWith(p, ApiTransportError(ApiTransportError::Kind::timeout, "chunk upload: time limit reached"));
        return;
      }
      if (!answer->tooLarge && !transportFailure(reply)) takeRest(reply, *answer, cap);
      if (answer->tooLarge) {
        rejectWith(p, ApiFormatError("chunk upload: answer larger than " + std::to_string(cap) + " bytes"));
        return;
      }
      if (transportFailure(reply)) {
        rejectWith(p, ApiTransportError(ApiTransportError::Kind::network, reply->errorString().toStdString()));
        return;
      }
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (status == 200) {
        resolve(p);
        return;
      }
      ApiException ex(status, QStringLiteral("分片上传失败"));
      if (answer->bytes.isEmpty()) {
        rejectWith(p, std::move(ex));
        return;
      }
      auto decode = [body = std::move(answer->bytes), type = reply->rawHeader("Content-Type")] {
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

QFuture<DownloadResult> ApiClient::downloadAttachmentRange(const QString& uuid, qint64 offset, const QString& partFile) {
  if (!isSafeReference(uuid)) {
    return QtFuture::makeExceptionalFuture<DownloadResult>(
        std::make_exception_ptr(ApiStateError("invalid attachment reference")));
  }
  if (offset < 0) offset = 0;
  auto p = makePromise<DownloadResult>();
  track(p);
  QPointer<ApiClient> self(this);
  buildHeaders(true, [self, p, uuid, offset, partFile](RequestHeaders h) {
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

    auto begin = [reply, st, offset, partFile] {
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
    // Bytes beyond the declared length (a chunked body may run on without end) break
    // the transfer off.
    auto overruns = [st](qsizetype more) { return st->declared && st->written + more > *st->declared; };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, st, begin, overruns] {
      begin();
      if (st->overrun) return;
      const QByteArray chunk = reply->readAll();
      if (!st->file || chunk.isEmpty()) return;
      if (overruns(chunk.size())) {
        st->overrun = true;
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
    QObject::connect(reply, &QNetworkReply::finished, self, [reply, st, p, offset, begin, overruns] {
      reply->deleteLater();
      if (!st->fileFailed && !st->timedOut && !st->overrun && !transportFailure(reply)) {
        begin();
        const QByteArray rest = reply->readAll();
        if (st->file && !rest.isEmpty()) {
          if (overruns(rest.size())) {
            st->overrun = true;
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
