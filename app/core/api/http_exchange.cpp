/*
 * Runs one HTTP/1.1 request over its own socket and reports a single Result, or none after
 * cancel(). start() connects, sendRequest() writes the request, and arriving bytes gather in in_,
 * where parse() works through them stage by stage. Body bytes go through takeBody(), either into
 * the result or to the stream callback, which can pause reading. Normal ends, failures and size
 * refusals meet in finish(), which closes the socket and schedules the object's deletion. Stream
 * settings must be in place before start(), which reads them.
 */
#include "app/core/api/http_exchange.h"

#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <optional>

#include "common/test_addresses.h"

namespace app::api {

namespace {

// The longest chunk-size line (with its extensions) taken before the answer counts as
// broken.
constexpr qsizetype kMaxChunkSizeLine = 1024;

QString protocolError(const char* what) { return QStringLiteral("malformed HTTP answer: %1").arg(QLatin1String(what)); }

// The end of the first line in `buffer` from `from` (index after its '\n'), or -1.
qsizetype lineEnd(const QByteArray& buffer, qsizetype from = 0) {
  const qsizetype at = buffer.indexOf('\n', from);
  return at < 0 ? -1 : at + 1;
}

// Strips the whole run of trailing CR and LF characters, so lines ending in CRLF or a bare LF
// compare alike.
QByteArray withoutLineBreak(QByteArray line) {
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  return line;
}

}  // namespace

HttpExchange::HttpExchange(const QUrl& url, const QByteArray& verb, const Headers& headers, const QByteArray& body,
                           bool sendBody, const QSslConfiguration& ssl, qint64 cap, int timeoutMs,
                           std::function<void(Result)> done, QObject* parent)
    : QObject(parent),
      url_(url),
      verb_(verb),
      headers_(headers),
      body_(body),
      sendBody_(sendBody),
      ssl_(ssl),
      cap_(cap),
      timeoutMs_(timeoutMs),
      done_(std::move(done)) {}

HttpExchange::~HttpExchange() {
  // The socket is a child and dies in the QObject destructor, after this class's part is gone. Its
  // closing signals must not reach the handlers then.
  if (socket_) socket_->disconnect(this);
}

void HttpExchange::start() {
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { fail(QStringLiteral("time limit reached"), true); });
  // For a collected answer this limit spans the whole exchange, as it is not restarted. Once
  // streaming begins it limits the silence between arrivals instead.
  timer_->start(timeoutMs_);
  if (stream_) {
    wholeTimer_ = new QTimer(this);
    wholeTimer_->setSingleShot(true);
    connect(wholeTimer_, &QTimer::timeout, this, [this] {
      fail(QStringLiteral("streamed answer not complete within %1 s").arg(wholeTimeoutMs_ / 1000.0), true);
    });
    // Never restarted and not stopped by a pause, so a slow taker also uses up this time.
    wholeTimer_->start(wholeTimeoutMs_);
  }

  // Plain http only to this computer (a test server): never passwords or tokens in clear.
  const QString scheme = url_.scheme().toLower();
  const bool plainAllowed = scheme == QLatin1String("http") && vorlenta::net::isLoopbackAddress(url_.toString());
  if ((!plainAllowed && scheme != QLatin1String("https")) || url_.host().isEmpty()) {
    // Reported from the event loop, so done does not run while the caller is still inside start().
    QTimer::singleShot(0, this, [this] { fail(QStringLiteral("unsupported address")); });
    return;
  }
  const bool tls = scheme == QLatin1String("https");
  socket_ = new QSslSocket(this);
  // While paused nothing is read, this buffer fills, and TCP flow control then slows the server
  // down instead of memory growing here.
  if (stream_) socket_->setReadBufferSize(kStreamReadAhead);
  connect(socket_, &QSslSocket::readyRead, this, &HttpExchange::onReadable);
  connect(socket_, &QSslSocket::disconnected, this, &HttpExchange::onClosed);
  connect(socket_, &QSslSocket::errorOccurred, this, &HttpExchange::onSocketError);
  const quint16 port = quint16(url_.port(tls ? 443 : 80));
  if (tls) {
    socket_->setSslConfiguration(ssl_);
    // Waits for encrypted rather than connected, so the headers are written after the TLS
    // handshake.
    connect(socket_, &QSslSocket::encrypted, this, &HttpExchange::sendRequest);
    socket_->connectToHostEncrypted(url_.host(), port);
  } else {
    connect(socket_, &QSslSocket::connected, this, &HttpExchange::sendRequest);
    socket_->connectToHost(url_.host(), port);
  }
}

// Ends the exchange without calling done, unlike stopStream(). The object deletes itself soon
// after, so the caller must drop its pointer.
void HttpExchange::cancel() {
  if (ended_) return;
  ended_ = true;
  done_ = nullptr;
  if (timer_) timer_->stop();
  if (wholeTimer_) wholeTimer_->stop();
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
  }
  deleteLater();
}

void HttpExchange::sendRequest() {
  if (ended_) return;
  QByteArray target = url_.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (target.isEmpty()) target = "/";
  QByteArray host = url_.host(QUrl::FullyEncoded).toUtf8();
  // QUrl::host() gives an IPv6 address without brackets, but the Host header needs them to tell
  // the address from a port.
  if (host.contains(':')) host = '[' + host + ']';
  const int defaultPort = url_.scheme().toLower() == QLatin1String("https") ? 443 : 80;
  // The port is named only when it differs from the scheme's default: 8443 under https is added,
  // 443 is not.
  if (url_.port(defaultPort) != defaultPort) host += ':' + QByteArray::number(url_.port());

  QByteArray head = verb_ + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const auto& [name, value] : headers_) head += name + ": " + value + "\r\n";
  if (sendBody_) head += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n";
  // The parser undoes no content compression, hence identity. Asking for close suits the single
  // request per socket and lets a body without a length end with the connection.
  head += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
  socket_->write(head);
  if (sendBody_) socket_->write(body_);
}

void HttpExchange::onReadable() {
  if (ended_ || paused_) return;
  const QByteArray got = socket_->readAll();
  if (got.isEmpty()) return;
  in_ += got;
  // streaming_ is set while the head is parsed, so the read that brings the head does not restart
  // the limit; later reads do.
  if (streaming_ && timer_) timer_->start(timeoutMs_);
  parse();
}

void HttpExchange::resumeReading() {
  if (ended_ || !paused_) return;
  paused_ = false;
  if (timer_) timer_->start(timeoutMs_);
  // Bytes that came while paused are already in the socket's buffer.
  QTimer::singleShot(0, this, [this] {
    // Leftover bytes in in_ come before newer ones from the socket. onReadable() is called by hand
    // because Qt does not repeat readyRead for bytes already announced, and it returns at once if
    // parsing caused another pause.
    if (ended_) return;
    if (!in_.isEmpty() && !parse()) return;
    onReadable();
  });
}

// Calls done with the status and content type seen so far, but with stopped set and answered left
// unset.
void HttpExchange::stopStream() {
  if (ended_) return;
  Result r;
  r.status = result_.status;
  r.contentType = result_.contentType;
  r.stopped = true;
  r.failure = QStringLiteral("the streamed answer's taker stopped");
  finish(std::move(r));
}

// Returns false once the size limit has ended the exchange. Collected bytes count against cap_,
// streamed ones against streamCap_.
bool HttpExchange::takeBody(QByteArray piece) {
  if (!streaming_) {
    if (!count(piece.size())) return false;
    result_.body += piece;
    return true;
  }
  streamed_ += piece.size();
  // Checked before the callback sees the piece: with a limit of 100 and 60 bytes streamed, a piece
  // of 50 is refused whole.
  if (streamed_ > streamCap_) {
    Result r;
    r.tooLarge = true;
    r.failure = QStringLiteral("answer larger than %1 bytes").arg(streamCap_);
    finish(std::move(r));
    return false;
  }
  // A pause holds back socket reads only. Pieces parsed from bytes already in in_ still reach the
  // callback.
  if (!stream_(std::move(piece)) && !paused_) {
    paused_ = true;
    if (timer_) timer_->stop();
  }
  return true;
}

void HttpExchange::onClosed() {
  if (ended_) return;
  // The last bytes may arrive together with the close, so they are parsed before judging whether
  // the answer is complete. This happens even during a pause.
  in_ += socket_->readAll();
  if (!parse()) return;
  if (stage_ == Stage::body && untilClose_) {
    complete();
    return;
  }
  fail(QStringLiteral("connection closed before the answer was complete"));
}

void HttpExchange::onSocketError() {
  if (ended_) return;
  // A server closing the connection is the regular end of a body without a length, so onClosed()
  // decides whether it is an error.
  if (socket_->error() == QAbstractSocket::RemoteHostClosedError) {
    onClosed();
    return;
  }
  fail(socket_->errorString());
}

// kept_ adds up header blocks, trailer lines and collected body bytes. Reaching cap_ exactly is
// still allowed.
bool HttpExchange::count(qint64 n) {
  kept_ += n;
  if (kept_ <= cap_) return true;
  refuseTooLarge();
  return false;
}

// Returns false when the exchange has ended, so callers must stop there; true means waiting for
// more bytes. Chunked answers cycle through chunkSize, chunkData and chunkDataEnd until a zero
// size leads to trailers.
bool HttpExchange::parse() {
  while (!ended_) {
    switch (stage_) {
      case Stage::head: {
        // The header block ends with an empty line (CRLF or a bare LF). Lines already
        // looked at are not looked at again.
        qsizetype end = -1;
        while (true) {
          const qsizetype next = lineEnd(in_, headScan_);
          if (next < 0) break;
          const qsizetype length = next - headScan_;
          const bool empty = length == 1 || (length == 2 && in_.at(headScan_) == '\r');
          headScan_ = next;
          // At the very start next equals length, so a leading empty line does not end the block.
          // parseHead() then finds it in place of the status line and fails.
          if (empty && next > length) {
            end = next;
            break;
          }
        }
        if (end < 0) {
          // Not complete yet: what has come already counts.
          if (kept_ + in_.size() > cap_) {
            refuseTooLarge();
            return false;
          }
          return true;
        }
        const QByteArray block = in_.left(end);
        in_.remove(0, end);
        headScan_ = 0;
        if (!count(block.size())) return false;
        if (!parseHead(block)) return false;
        break;
      }
      case Stage::body:
      case Stage::chunkData: {
        if (in_.isEmpty()) return true;
        // With remaining_ at 5 and 8 bytes buffered, 5 are taken and 3 stay for the chunk's line
        // end. After a Content-Length body such extra bytes are dropped by finish().
        const qsizetype take = untilClose_ ? in_.size() : qsizetype(std::min<qint64>(in_.size(), remaining_));
        if (take == in_.size()) {
          if (!takeBody(std::exchange(in_, QByteArray()))) return false;
        } else {
          if (!takeBody(in_.left(take))) return false;
          in_.remove(0, take);
        }
        if (untilClose_) return true;
        remaining_ -= take;
        if (remaining_ > 0) return true;
        if (stage_ == Stage::body) {
          complete();
          return false;
        }
        stage_ = Stage::chunkDataEnd;
        break;
      }
      case Stage::chunkDataEnd: {
        if (in_.startsWith("\r\n")) {
          in_.remove(0, 2);
        } else if (in_.startsWith('\n')) {
          in_.remove(0, 1);
        } else if (in_.isEmpty() || in_ == "\r") {
          return true;
        } else {
          fail(protocolError("chunk without its line end"));
          return false;
        }
        stage_ = Stage::chunkSize;
        break;
      }
      case Stage::chunkSize: {
        const qsizetype end = lineEnd(in_);
        if (end < 0) {
          if (in_.size() > kMaxChunkSizeLine) {
            fail(protocolError("chunk-size line too long"));
            return false;
          }
          return true;
        }
        if (end > kMaxChunkSizeLine) {
          fail(protocolError("chunk-size line too long"));
          return false;
        }
        QByteArray line = withoutLineBreak(in_.left(end));
        in_.remove(0, end);
        // Chunk extensions are ignored: "1a;x=y" is read as hexadecimal 1a, a chunk of 26 bytes.
        if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0) line.truncate(semicolon);
        bool ok = false;
        const qint64 size = line.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
          fail(protocolError("bad chunk size"));
          return false;
        }
        if (size == 0) {
          stage_ = Stage::trailers;
          break;
        }
        // A chunk that cannot fit is refused as soon as it is announced.
        if (!streaming_ && kept_ + size > cap_) {
          refuseTooLarge();
          return false;
        }
        remaining_ = size;
        stage_ = Stage::chunkData;
        break;
      }
      case Stage::trailers: {
        const qsizetype end = lineEnd(in_);
        if (end < 0) {
          if (kept_ + in_.size() > cap_) {
            refuseTooLarge();
            return false;
          }
          return true;
        }
        const QByteArray line = in_.left(end);
        in_.remove(0, end);
        // Trailer lines are counted and discarded; the empty line completes the answer.
        if (withoutLineBreak(line).isEmpty()) {
          complete();
          return false;
        }
        if (!count(line.size())) return false;
        break;
      }
      case Stage::done:
        return false;
    }
  }
  return false;
}

bool HttpExchange::parseHead(const QByteArray& block) {
  const QList<QByteArray> lines = block.split('\n');
  const QByteArray statusLine = withoutLineBreak(lines.value(0));
  const QList<QByteArray> parts = statusLine.split(' ');
  bool ok = false;
  const int status = parts.size() >= 2 && parts[0].startsWith("HTTP/1.") && parts[1].size() == 3
                         ? parts[1].toInt(&ok)
                         : 0;
  if (!ok || status < 100) {
    fail(protocolError("no status line"));
    return false;
  }
  std::optional<qint64> length;
  bool chunked = false;
  QByteArray contentType;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = withoutLineBreak(lines[i]);
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
      bool lengthOk = false;
      const qint64 n = value.toLongLong(&lengthOk);
      // A repeated Content-Length is accepted if the values agree. Differing ones leave the body's
      // end ambiguous, so the answer fails.
      if (!lengthOk || n < 0 || (length && *length != n)) {
        fail(protocolError("bad Content-Length"));
        return false;
      }
      length = n;
    } else if (name == "transfer-encoding") {
      // The last coding listed decides: "gzip, chunked" counts as chunked.
      chunked = value.toLower().split(',').last().trimmed() == "chunked";
    } else if (name == "content-type") {
      contentType = value;
    }
  }
  // An interim answer (100 Continue and the like): the real one follows.
  if (status < 200) return true;

  result_.status = status;
  result_.contentType = contentType;
  // These statuses carry no body by definition, so waiting for one, whatever the headers announce,
  // would run into the time limit.
  if (status == 204 || status == 304) {
    complete();
    return false;
  }
  // Answers of 300 and above are collected even when a stream callback is set, so an error body
  // reaches done within the Result.
  streaming_ = stream_ && status < 300;
  if (chunked) {
    stage_ = Stage::chunkSize;
  } else if (length) {
    // Refused before the body is read: 200 header bytes plus an announced 900 exceed a cap of
    // 1000.
    if (!streaming_ && kept_ + *length > cap_) {
      refuseTooLarge();
      return false;
    }
    // Must complete here, because the body stage waits for at least one byte before it checks the
    // remaining length.
    if (*length == 0) {
      complete();
      return false;
    }
    remaining_ = *length;
    stage_ = Stage::body;
  } else {
    untilClose_ = true;
    stage_ = Stage::body;
  }
  return true;
}

void HttpExchange::complete() {
  Result r = result_;
  r.answered = true;
  finish(std::move(r));
}

// Starts from a fresh Result, so a partly received status or body is not handed out.
void HttpExchange::fail(const QString& why, bool timedOut) {
  Result r;
  r.failure = why;
  r.timedOut = timedOut;
  finish(std::move(r));
}

void HttpExchange::refuseTooLarge() {
  Result r;
  r.tooLarge = true;
  r.failure = QStringLiteral("answer larger than %1 bytes").arg(cap_);
  finish(std::move(r));
}

void HttpExchange::finish(Result r) {
  if (ended_) return;
  ended_ = true;
  stage_ = Stage::done;
  if (timer_) timer_->stop();
  if (wholeTimer_) wholeTimer_->stop();
  if (socket_) {
    // Disconnected first, because abort() can emit signals that would lead back into the handlers.
    socket_->disconnect(this);
    socket_->abort();
  }
  in_.clear();
  result_ = Result();
  // The callback runs last, from a local copy, when the state is already reset. deleteLater()
  // keeps the object alive for the callers still on the stack, such as parse().
  auto done = std::move(done_);
  done_ = nullptr;
  deleteLater();
  if (done) done(std::move(r));
}

}  // namespace app::api
