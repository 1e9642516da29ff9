/*
 * Plays the API server for tests over real HTTP or HTTPS on the loopback interface, with its data
 * held in memory. The listener wraps an accepted socket in a connection object, which cuts the
 * incoming bytes into requests and passes them on one at a time. Dispatch records the request in a
 * journal, looks for a matching fault rule, gets a response from the rule or from the router, and
 * has the connection send it, possibly delayed, cut or held. Accounts, sessions, devices, sync
 * records and files share the user id as their key, and handlers authenticate first and then work
 * on that user's part. There are no locks: calls from tests and socket events are meant to run in
 * the server's own thread, with an event loop running.
 */
#include "fake_api_server.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>
#include <algorithm>

namespace fakeapi {

namespace {

// The form in which accounts, mail codes and login failures are keyed. Lookups must pass through
// it too, or a different letter case or a stray blank would miss the entry.
QString normEmail(const QString& e) { return e.trimmed().toLower(); }

// Hex doubles the length: the default 24 bytes give 48 characters, and 32 bytes give 64. The
// result is plain ASCII, so it survives headers and JSON unchanged.
QString randomToken(int bytes = 24) {
  QByteArray raw(bytes, Qt::Uninitialized);
  for (int i = 0; i < bytes; ++i) raw[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
  return QString::fromLatin1(raw.toHex());
}

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The body is serialised here, so later changes to `j` don't reach the response.
HttpResponse jsonResponse(int status, const Json& j) {
  HttpResponse r;
  r.status = status;
  r.setHeader("Content-Type", "application/json; charset=utf-8");
  r.body = QByteArray::fromStdString(j.dump());
  return r;
}

HttpResponse errorResponse(int status, const char* text) { return jsonResponse(status, Json{{"error", text}}); }

HttpResponse ok() { return jsonResponse(200, Json{{"ok", true}}); }

// Broken JSON, an empty body and valid JSON that is not an object (a list, a number) give nullopt
// alike; the handlers turn that into a 400.
std::optional<Json> bodyObject(const HttpRequest& req) {
  try {
    Json j = Json::parse(req.body.constBegin(), req.body.constEnd());
    if (!j.is_object()) return std::nullopt;
    return j;
  } catch (...) {
    // The parser reports bad input by throwing. Requests are handled inside Qt event handlers,
    // which an exception must not leave.
    return std::nullopt;
  }
}

// The text member `key`, or nullopt when absent or not text.
std::optional<QString> text(const Json& obj, const char* key) {
  // JSON null counts as not text. Many handlers follow up with value_or(QString()), so for them a
  // missing member, one of the wrong type and an empty text are the same case.
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// Fractions are cut toward zero, so 12.9 is read as 12. A number written as text, such as "12", is
// refused.
std::optional<qint64> integer(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_float()) return static_cast<qint64>(it->get<double>());
  return it->get<qint64>();
}

// Json stores std::string, so texts go in as UTF-8 through this; text() is the way back.
std::string s(const QString& q) { return q.toStdString(); }

// The line break keeps the two parts apart: without it, type "ab" with id "c" and type "a" with id
// "bc" would share a key.
QString recordKey(const QString& type, const QString& id) { return type + QLatin1Char('\n') + id; }

// The list served to clients and also the one uploadInit checks file names against. Extensions
// must be lower case here, because uploadInit lowers the name's extension before it compares.
Json defaultAttachmentTypes() {
  static const char* table[][3] = {
      {"pdf", "doc", "application/pdf"}, {"doc", "doc", "application/msword"},
      {"docx", "doc", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "doc", "application/vnd.ms-excel"},
      {"xlsx", "doc", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "doc", "application/vnd.ms-powerpoint"},
      {"pptx", "doc", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"txt", "doc", "text/plain"}, {"md", "doc", "text/markdown"}, {"csv", "doc", "text/csv"},
      {"rtf", "doc", "application/rtf"}, {"wps", "doc", "application/octet-stream"},
      {"et", "doc", "application/octet-stream"}, {"dps", "doc", "application/octet-stream"},
      {"png", "image", "image/png"}, {"jpg", "image", "image/jpeg"}, {"jpeg", "image", "image/jpeg"},
      {"gif", "image", "image/gif"}, {"webp", "image", "image/webp"}, {"bmp", "image", "image/bmp"},
      {"svg", "image", "image/svg+xml"}, {"ico", "image", "image/x-icon"}, {"heic", "image", "image/heic"},
      {"zip", "archive", "application/zip"}, {"rar", "archive", "application/vnd.rar"},
      {"7z", "archive", "application/x-7z-compressed"}, {"tar", "archive", "application/x-tar"},
      {"gz", "archive", "application/gzip"}, {"tgz", "archive", "application/gzip"},
      {"bz2", "archive", "application/x-bzip2"}, {"iso", "archive", "application/x-iso9660-image"},
      {"mp3", "media", "audio/mpeg"}, {"wav", "media", "audio/wav"}, {"mp4", "media", "video/mp4"},
      {"mov", "media", "video/quicktime"}, {"mkv", "media", "video/x-matroska"}, {"avi", "media", "video/x-msvideo"},
  };
  Json list = Json::array();
  for (const auto& row : table) list.push_back({{"ext", row[0]}, {"category", row[1]}, {"mime", row[2]}, {"magic", ""}});
  return list;
}

// Used for platforms without an answer of their own. The "data" wrapper is part of this default;
// an answer given to setPublicConfig is sent as it is, with no wrapper added.
Json defaultPublicConfig() {
  return Json{{"data",
               {{"stats_interval_seconds", 1200}, {"reconcile_every_n", 72}, {"announcements", Json::array()}}}};
}

}  // namespace

// ---------------------------------------------------------------------------------
// Transport

class FakeApiServer::Listener : public QTcpServer {
 public:
  explicit Listener(FakeApiServer* server) : server_(server) {}

 protected:
  // Overridden so that the server's mode decides between a plain and a TLS socket. The definition
  // stands below Connection, since it creates one.
  void incomingConnection(qintptr descriptor) override;

 private:
  // Not owned; the server owns this listener.
  FakeApiServer* server_;
};

// One client connection: collects bytes, takes requests out of them and sends the answers in the
// order of the requests. It belongs to the server as a QObject child, but deletes itself as soon
// as the client is gone.
class FakeApiServer::Connection : public QObject {
 public:
  Connection(FakeApiServer* server, QTcpSocket* socket) : QObject(server), server_(server), socket_(socket) {
    // The listener creates the socket without a parent; from here on it is destroyed together with
    // the connection.
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    // Deletion has to wait for the event loop: the signal comes from the socket, which is a child
    // of this object and would be destroyed in the middle of its own call.
    connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(socket_, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
      // Counts what the socket reports as written, so heads, chunk framing and filler are
      // included, not just bodies.
      if (server_) server_->bytesSent_ += n;
    });
  }

  // Sends the answer now, after a delay, or when releaseHeld() runs it. The special deliveries are
  // tested in a fixed order and the first that applies wins: drop, endless head, endless chunks,
  // cut, pause. Only a paused, streamed or plainly written answer reaches finishAnswer(); the
  // others leave busy_ set, so no further request of this connection is taken.
  void deliver(const HttpResponse& response, const Delivery& delivery, bool closeAfter) {
    // A held send is stored in the server and can outlive this connection, hence the guarded
    // pointer.
    QPointer<Connection> self(this);
    // Response and delivery are captured by value because the caller's objects are gone when a
    // delayed or held send runs.
    auto send = [self, response, delivery, closeAfter] {
      if (!self) return;
      QTcpSocket* sock = self->socket_;
      // The client may have hung up during the delay or hold while the connection object still
      // waits for its deletion.
      if (sock->state() != QAbstractSocket::ConnectedState) return;
      // The response was worked out before this point, so whatever the handler changed stays
      // changed; the client just sees the connection close.
      if (delivery.dropWithoutAnswer) {
        sock->disconnectFromHost();
        return;
      }
      if (delivery.endlessHeaders) {
        // The head is left open: the status line is followed by the same filler line again and
        // again, without the blank line that would end the head.
        sock->write("HTTP/1.1 " + QByteArray::number(response.status) + " OK\r\n");
        self->pumpRepeated("X-Filler: " + QByteArray(1000, 'h') + "\r\n");
        return;
      }
      if (delivery.endlessChunked) {
        sock->write(serializeHead(response, /*chunked=*/true));
        // An empty chunk marks the end of a chunked body, so an empty prefix must be skipped
        // rather than written.
        if (!delivery.endlessPrefix.isEmpty()) self->writeChunk(delivery.endlessPrefix);
        // The response body serves as the repeated piece. An empty body is replaced with 4096
        // blanks, since an empty piece would end the chunked body at once.
        const QByteArray piece = response.body.isEmpty() ? QByteArray(4096, ' ') : response.body;
        if (delivery.endlessEveryMs > 0) {
          // With an interval, one piece goes out per tick, the first after a full interval. The
          // timer is a child of the connection and stops with it.
          auto* timer = new QTimer(self);
          connect(timer, &QTimer::timeout, self, [self, piece] {
            if (self->socket_->state() == QAbstractSocket::ConnectedState) self->writeChunk(piece);
          });
          timer->start(delivery.endlessEveryMs);
          return;
        }
        // Without an interval the pieces go out as fast as the client takes them.
        self->pumpChunks(piece);
        return;
      }
      // The head is built from the complete response, even when the body below is then cut or
      // paused.
      sock->write(serializeHead(response));
      const QByteArray& body = response.body;
      // A negative value turns the cut off, and 0 sends the head alone. With a body of 100 bytes
      // and a cut at 40, the client gets 40 bytes and then the end of the connection.
      if (delivery.cutAfterBytes >= 0) {
        sock->write(body.left(delivery.cutAfterBytes));
        sock->flush();
        // disconnectFromHost() still sends what is buffered before it closes, so the bytes up to
        // the cut do arrive.
        sock->disconnectFromHost();
        return;
      }
      // A pause at or beyond the end of the body has nothing left to send afterwards and is
      // ignored: with 100 bytes, a pause after 30 splits the body into 30 and 70, a pause after
      // 100 does nothing.
      if (delivery.pauseAfterBytes >= 0 && delivery.pauseAfterBytes < body.size()) {
        sock->write(body.left(delivery.pauseAfterBytes));
        sock->flush();
        // busy_ stays set during the pause, so a request the client sends meanwhile waits in the
        // buffer instead of being answered in the middle of this body.
        QTimer::singleShot(delivery.pauseMs, self, [self, body, delivery, closeAfter] {
          if (!self || self->socket_->state() != QAbstractSocket::ConnectedState) return;
          self->socket_->write(body.mid(delivery.pauseAfterBytes));
          self->finishAnswer(closeAfter);
        });
        return;
      }
      // A body of exactly 4 MiB is still written in one go; one byte more is streamed.
      if (body.size() > kStreamedBodyBytes) {
        self->streamBody(body, closeAfter);
        return;
      }
      sock->write(body);
      self->finishAnswer(closeAfter);
    };
    // Hold goes before delay: a held answer waits for releaseHeld() and its delayBeforeHeadersMs
    // is not applied.
    if (delivery.hold && server_) {
      server_->held_.push_back(send);
    } else if (delivery.delayBeforeHeadersMs > 0) {
      // Passing this connection as context cancels the timer when the connection is destroyed.
      QTimer::singleShot(delivery.delayBeforeHeadersMs, this, send);
    } else {
      // Runs inside dispatch(), so a plain answer is written, and busy_ cleared again, before
      // processBuffer() gets control back.
      send();
    }
  }

 private:
  void onReadyRead() {
    // A request may arrive spread over several reads, and one read may hold several requests; the
    // buffer evens out both.
    buffer_ += socket_->readAll();
    processBuffer();
  }

  // Large bodies go out piece by piece as the client takes them, so a big download
  // never sits whole in the socket's send buffer (same bytes on the wire).
  static constexpr qsizetype kStreamedBodyBytes = 4 * 1024 * 1024;
  // Writes pieces of up to 256 KiB until about 1 MiB is waiting, then goes on whenever the socket
  // reports progress. For a 5 MiB body on a plain socket the first round queues four pieces, and
  // the rest follow as the client reads. `body` is captured by value, which shares the bytes and
  // keeps them alive if the stored file is replaced meanwhile.
  void streamBody(const QByteArray& body, bool closeAfter) {
    // Shared because connect() stores a copy of topUp while the first call uses the local one;
    // both must advance the same position.
    auto offset = std::make_shared<qsizetype>(0);
    // The handle exists only once connect() has returned, yet topUp needs it to disconnect itself,
    // so it sits in shared storage that is filled in afterwards.
    auto link = std::make_shared<QMetaObject::Connection>();
    // Over TLS the socket encrypts what it is given at once: count its encrypted backlog too.
    auto* tls = qobject_cast<QSslSocket*>(socket_);
    // The write limit of topUp is measured against this sum; on a plain socket it is just the
    // bytes Qt has not handed to the system yet.
    auto backlog = [this, tls] { return socket_->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0); };
    auto topUp = [this, body, offset, link, closeAfter, backlog] {
      while (*offset < body.size() && socket_->state() == QAbstractSocket::ConnectedState &&
             backlog() < 1024 * 1024) {
        // The last piece is whatever remains, which may be less than 256 KiB.
        const qsizetype n = std::min<qsizetype>(256 * 1024, body.size() - *offset);
        socket_->write(body.constData() + *offset, n);
        *offset += n;
      }
      // The link is emptied when the body is through, so a later call can't finish the same answer
      // twice.
      if (*offset >= body.size() && *link) {
        QObject::disconnect(*link);
        *link = {};
        // The last pieces may still be in the socket's buffer here. That does no harm: a following
        // answer queues behind them, and a close sends them first.
        finishAnswer(closeAfter);
      }
    };
    *link = tls ? connect(tls, &QSslSocket::encryptedBytesWritten, this, topUp)
                : connect(socket_, &QTcpSocket::bytesWritten, this, topUp);
    // Must come after the link is stored, because topUp takes an empty link to mean that the
    // answer is already finished.
    topUp();
  }

  // Keeps the socket's send buffer topped up with `piece` as one chunk after another,
  // for as long as the client stays connected.
  void writeChunk(const QByteArray& piece) {
    // A chunk is its length in hex, a line break, the bytes and another line break: 4096 blanks
    // are sent as "1000", then the blanks. `piece` must not be empty, as that would be the end
    // mark.
    socket_->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
  }

  // Frames the chunk once and repeats the finished bytes, instead of building the frame for each
  // repetition as writeChunk() does.
  void pumpChunks(const QByteArray& piece) {
    pumpRepeated(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
  }

  // Keeps the socket's send buffer topped up with `bytes`, again and again, for as long
  // as the client stays connected.
  void pumpRepeated(const QByteArray& bytes) {
    // Over TLS the socket encrypts what it is given at once: count its encrypted backlog too.
    auto* tls = qobject_cast<QSslSocket*>(socket_);
    // `bytes` must not be empty: the loop stops when 256 KiB are waiting, and empty writes would
    // not bring it there. Both callers see to that.
    auto topUp = [this, bytes, tls] {
      while (socket_->state() == QAbstractSocket::ConnectedState &&
             socket_->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0) < 256 * 1024)
        socket_->write(bytes);
    };
    // Over TLS the encrypted bytes are the last to drain, so their signal is the one that tells
    // when there is room again.
    if (tls) connect(tls, &QSslSocket::encryptedBytesWritten, this, topUp);
    else connect(socket_, &QTcpSocket::bytesWritten, this, topUp);
    topUp();
  }

  // Takes requests while none is being answered, which keeps pipelined answers in order. A plain
  // answer is finished when dispatch() returns, so the loop goes straight on to the next request;
  // with a delayed, paused or streamed one busy_ is still set and the loop ends until
  // finishAnswer() calls back.
  void processBuffer() {
    while (!busy_ && server_) {
      bool bad = false;
      std::optional<HttpRequest> req = takeRequest(buffer_, &bad);
      // After a malformed request there is no telling where the next one starts, so the connection
      // is closed after the 400. Such a request reaches neither the journal nor the fault rules.
      if (bad) {
        HttpResponse r = errorResponse(400, "invalid request");
        r.setHeader("Connection", "close");
        socket_->write(serializeHead(r) + r.body);
        socket_->disconnectFromHost();
        return;
      }
      // The request is not complete yet; onReadyRead() tries again when more bytes arrive.
      if (!req) return;
      // Must be set before dispatch(): a plain answer clears it during that call, and setting it
      // afterwards would block the connection for good.
      busy_ = true;
      server_->dispatch(this, std::move(*req));
    }
  }

  // Marks the current answer as complete, then either closes the connection or looks for the next
  // request.
  void finishAnswer(bool closeAfter) {
    busy_ = false;
    if (closeAfter) {
      socket_->disconnectFromHost();
      return;
    }
    QPointer<Connection> self(this);
    // Goes through the event loop so that pipelined requests don't nest processBuffer() calls. It
    // is needed after a late answer: requests already in the buffer cause no new readyRead, so
    // nothing else would pick them up.
    QTimer::singleShot(0, this, [self] {
      if (self) self->processBuffer();
    });
  }

  // Becomes null when the server is destroyed; processBuffer() and the byte counter test it first.
  QPointer<FakeApiServer> server_;
  QTcpSocket* socket_;
  // Bytes received but not yet taken as a request, possibly the start of one.
  QByteArray buffer_;
  // True from the moment a request goes to dispatch() until finishAnswer().
  bool busy_ = false;
};

void FakeApiServer::Listener::incomingConnection(qintptr descriptor) {
  // The mode is read per accepted connection, so tls_, the certificate and the key must be in
  // place before listening starts.
  if (!server_->tls_) {
    auto* sock = new QTcpSocket;
    if (!sock->setSocketDescriptor(descriptor)) {
      // No connection object owns the socket yet, so it has to be deleted here.
      delete sock;
      return;
    }
    // Not lost: the constructor makes the object a child of the server, and it deletes itself on
    // disconnect.
    new Connection(server_, sock);
    return;
  }
  auto* sock = new QSslSocket;
  if (!sock->setSocketDescriptor(descriptor)) {
    delete sock;
    return;
  }
  // Certificate and key must be set before startServerEncryption(), which begins the handshake
  // with them.
  sock->setLocalCertificate(server_->certificate_);
  sock->setPrivateKey(server_->key_);
  // Clients are not asked for a certificate of their own.
  sock->setPeerVerifyMode(QSslSocket::VerifyNone);
  // Created before the handshake starts, so its signal handlers are connected when the first bytes
  // come in.
  auto* conn = new Connection(server_, sock);
  // A client that doesn't trust the test CA makes the handshake fail. Aborting drops the socket at
  // once, and the disconnected signal then removes the connection object.
  QObject::connect(sock, &QSslSocket::errorOccurred, conn, [sock](QAbstractSocket::SocketError) { sock->abort(); });
  sock->startServerEncryption();
}

// Nothing is served until listen() or listenTls() is called; time comes from the system clock
// unless setClock() replaces it.
FakeApiServer::FakeApiServer(QObject* parent)
    : QObject(parent), listener_(std::make_unique<Listener>(this)), clock_(&vorlenta::Clock::system()) {
  attachmentTypes_ = defaultAttachmentTypes();
}

// Defined here rather than in the header because the unique_ptr needs the complete Listener type
// to delete it.
FakeApiServer::~FakeApiServer() = default;

// Port 0 lets the system choose a free port, which port() and baseUrl() then report. False means
// that listening failed, for example because the port is taken.
bool FakeApiServer::listen(quint16 port) {
  tls_ = false;
  return listener_->listen(QHostAddress::LocalHost, port);
}

// Mode, certificate and key are stored first, since incoming connections read them from the
// members.
bool FakeApiServer::listenTls(const QSslCertificate& certificate, const QSslKey& key, quint16 port) {
  tls_ = true;
  certificate_ = certificate;
  key_ = key;
  return listener_->listen(QHostAddress::LocalHost, port);
}

quint16 FakeApiServer::port() const { return listener_->serverPort(); }

// Useful only after a successful listen: before that the port is 0.
QString FakeApiServer::baseUrl() const {
  return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? QStringLiteral("https") : QStringLiteral("http")).arg(port());
}

// Null goes back to the system clock. The pointer is kept and not owned, so a test clock must live
// as long as the server uses it.
void FakeApiServer::setClock(const vorlenta::Clock* clock) { clock_ = clock ? clock : &vorlenta::Clock::system(); }
qint64 FakeApiServer::serverTime() const { return clock_->nowSeconds(); }

// Stamps don't go backwards even if the test clock does: with the clock at 100 and then at 90,
// both stamps are 100. A client asking for changes since an earlier stamp therefore doesn't lose
// later ones. Two writes in the same second share a stamp.
qint64 FakeApiServer::stamp() {
  lastStamp_ = std::max(lastStamp_, serverTime());
  return lastStamp_;
}

bool FakeApiServer::matches(const QString& method, const QString& path, const HttpRequest& req) {
  if (!method.isEmpty() && method.toLatin1() != req.method) return false;
  if (path.endsWith(QLatin1Char('*'))) return req.path.startsWith(path.left(path.size() - 1));
  return req.path == path;
}

// The path of a request: journal entry, first fitting fault, response, delivery. A fault with a
// status replaces the handler; a fault without one lets the handler run and changes just the way
// its answer is sent.
void FakeApiServer::dispatch(Connection* conn, HttpRequest request) {
  JournalEntry entry;
  // Copies the request part of the entry; the status is filled in once the response is known.
  static_cast<HttpRequest&>(entry) = request;
  // An index stays right if the journal grows while the handler runs; a reference into the list
  // might not.
  const qsizetype index = journal_.size();
  journal_.append(entry);

  std::optional<Fault> fault;
  for (qsizetype i = 0; i < faults_.size(); ++i) {
    FaultRule& rule = faults_[i];
    if (!matches(rule.method, rule.path, request)) continue;
    // Copied, because the rule may be removed on the next line.
    fault = rule.fault;
    // With times = 2 the rule serves two matching requests (2 to 1, then 1 to 0) and is gone. Zero
    // or less keeps it until clearFaults().
    if (rule.fault.times > 0 && --rule.fault.times == 0) faults_.removeAt(i);
    break;
  }

  HttpResponse response;
  Delivery delivery;
  // The handler is skipped, so nothing is stored or changed for this request.
  if (fault && fault->status) {
    response.status = *fault->status;
    response.setHeader("Content-Type", fault->contentType);
    // A body given by the rule is used even when it is empty. Without one, a status from 400 up
    // gets a default error object and a lower status gets no body.
    if (fault->body) {
      response.body = *fault->body;
    } else if (*fault->status >= 400) {
      response.body = R"({"error":"injected failure"})";
    }
  } else {
    response = route(request);
  }
  if (fault) {
    delivery.delayBeforeHeadersMs = fault->delayBeforeHeadersMs;
    delivery.pauseAfterBytes = fault->pauseAfterBytes;
    delivery.pauseMs = fault->pauseMs;
    delivery.cutAfterBytes = fault->cutAfterBytes;
    // The drop takes effect after routing. If the rule has no status, the handler has done its
    // work and the client can't know it, as when an answer is lost on the way.
    delivery.dropWithoutAnswer = fault->dropAfterCommit;
    delivery.endlessChunked = fault->endlessChunked;
    delivery.endlessPrefix = fault->endlessPrefix;
    delivery.endlessEveryMs = fault->endlessEveryMs;
    delivery.endlessHeaders = fault->endlessHeaders;
    delivery.hold = fault->hold;
  }
  // Status 0 stands for a request that was left unanswered. A delayed or held answer is entered
  // with its status right away, before it is sent.
  journal_[index].status = delivery.dropWithoutAnswer ? 0 : response.status;
  const bool close = request.header("Connection").toLower() == "close";
  conn->deliver(response, delivery, close);
}

// Rules are tried in the order they were set, so two rules for one path work as a sequence: once
// the first has used up its times, the second takes over.
void FakeApiServer::setFault(const QString& method, const QString& path, const Fault& fault) {
  faults_.append({method, path, fault});
}
// Answers already held or under way keep their behaviour, since they carry a copy of it.
void FakeApiServer::clearFaults() { faults_.clear(); }

// Moves the list out before running it, so an answer that gets held meanwhile lands in a fresh
// list and not in the one being walked. Sends whose client has left do nothing.
void FakeApiServer::releaseHeld() {
  auto held = std::move(held_);
  // A moved-from container has no guaranteed content; this makes it empty for certain.
  held_.clear();
  for (auto& send : held) send();
}

// Custom handlers come before the built-in endpoints, and among those that fit a request the first
// one registered is used.
void FakeApiServer::setHandler(const QString& method, const QString& path, Handler handler) {
  routes_.append({method, path, std::move(handler)});
}

// Copies in order of arrival, including requests answered by a fault.
QList<JournalEntry> FakeApiServer::requests(const QString& method, const QString& path) const {
  QList<JournalEntry> out;
  for (const JournalEntry& e : journal_) {
    if (matches(method, path, e)) out.append(e);
  }
  return out;
}

int FakeApiServer::count(const QString& method, const QString& path) const {
  return static_cast<int>(requests(method, path).size());
}

// Custom handlers first, then the fixed endpoints, attachment paths and finally hosted packages. A
// known path with the wrong method ends in the same 404 as an unknown path.
HttpResponse FakeApiServer::route(const HttpRequest& req) {
  for (const Route& r : routes_) {
    if (matches(r.method, r.path, req)) return r.handler(req);
  }
  const QByteArray& m = req.method;
  const QString& p = req.path;
  // Compares the whole path; the query is kept apart in req.query and plays no part here.
  const auto is = [&](const char* method, const char* path) { return m == method && p == QLatin1String(path); };

  if (is("POST", "/api/v1/auth/login")) return login(req);
  if (is("POST", "/api/v1/auth/register")) return registerUser(req);
  if (is("POST", "/api/v1/auth/code")) return sendCode(req);
  if (is("POST", "/api/v1/auth/reset-password")) return resetPassword(req);
  if (is("POST", "/api/v1/auth/logout")) return logout(req);
  if (is("POST", "/api/v1/auth/refresh")) return refresh(req);
  if (is("POST", "/api/v1/auth/change-email")) return changeEmail(req);
  if (is("POST", "/api/v1/auth/change-password")) return changePassword(req);
  if (is("POST", "/api/v1/auth/remove-device")) return removeDeviceUnauth(req);
  if (is("GET", "/api/v1/user/profile")) return profile(req);
  if (is("PUT", "/api/v1/user/profile")) return updateProfile(req);
  if (is("GET", "/api/v1/user/devices")) return listDevices(req);
  // Matched by prefix because the device id is the last part of the path.
  if (m == "DELETE" && p.startsWith(QLatin1String("/api/v1/user/devices/"))) return deleteDevice(req);
  if (is("GET", "/api/v1/user/dbkey")) return dbKey(req);
  if (is("POST", "/api/v1/user/delete/cancel")) return cancelDelete(req);
  if (is("GET", "/api/v1/config/public")) return publicConfig(req);
  if (is("GET", "/api/v1/config/attachment-types")) return attachmentTypes(req);
  if (is("POST", "/api/v1/stats/events")) return statsEvents(req);
  if (is("POST", "/api/v1/feedback")) return feedback(req);
  if (is("GET", "/api/v1/sync/pull")) return pull(req, false);
  if (is("GET", "/api/v1/sync/pull-all")) return pull(req, true);
  if (is("POST", "/api/v1/sync/push")) return push(req);
  if (is("POST", "/api/v1/sync/manifest")) return manifest(req);
  if (is("POST", "/api/v1/sync/confirm-delete")) return confirmDelete(req);
  if (is("POST", "/api/v1/attachments/upload/init")) return uploadInit(req);
  if (is("POST", "/api/v1/attachments/upload/chunk")) return uploadChunk(req);
  if (is("POST", "/api/v1/attachments/upload/complete")) return uploadComplete(req);
  // The upload paths share this prefix and must be left out, or a GET on ".../upload/init" would
  // be taken for the attachment "upload/init".
  if (p.startsWith(QLatin1String("/api/v1/attachments/")) && !p.startsWith(QLatin1String("/api/v1/attachments/upload/"))) {
    if (m == "GET") return getAttachment(req);
    if (m == "DELETE") return deleteAttachment(req);
  }
  // A package can be hosted under a path of the test's choice. It is looked up last, so a built-in
  // endpoint at the same path wins.
  if (m == "GET" && packages_.contains(p)) return servePackage(req);
  return errorResponse(404, "not found");
}

// ---------------------------------------------------------------------------------
// Accounts and tokens

User& FakeApiServer::addUser(const QString& email, const QString& password) {
  // Held by shared_ptr so that the returned reference stays valid while the list of users grows.
  // There is no check for duplicates here; userByEmail() would find the older account, so callers
  // must bring a new address.
  auto u = std::make_shared<User>();
  u->id = nextUserId_++;
  u->uuid = newUuid();
  u->email = normEmail(email);
  u->password = password;
  // The part before the '@' is the first nickname, until updateProfile() changes it.
  u->nickname = email.section(QLatin1Char('@'), 0, 0);
  // Made once per account: 32 bytes, so 64 hex characters.
  u->dbKey = randomToken(32);
  users_.append(u);
  return *u;
}

// Gives access to the live account, so a test can ban it or change its device limit and the next
// request sees that. Null for an unknown address.
User* FakeApiServer::user(const QString& email) { return userByEmail(email); }

// Only the argument needs normalising: addUser() and changeEmail() store addresses in that form
// already.
User* FakeApiServer::userByEmail(const QString& email) {
  const QString e = normEmail(email);
  for (auto& u : users_) {
    if (u->email == e) return u.get();
  }
  return nullptr;
}

User* FakeApiServer::userById(qint64 id) {
  for (auto& u : users_) {
    if (u->id == id) return u.get();
  }
  return nullptr;
}

// Stands in for reading the mail: returns the code sendCode() stored for this address and scene.
// Empty if none was asked for or it has been used up.
QString FakeApiServer::emailCode(const QString& email, const QString& scene) const {
  return codes_.value(normEmail(email) + QLatin1Char('\n') + scene);
}

// A limit of 0 or less turns the check off.
void FakeApiServer::setLoginFailureLimit(int failures, int retryAfterSeconds) {
  loginFailureLimit_ = failures;
  retryAfterSeconds_ = retryAfterSeconds;
}

// A copy of the list; changing it doesn't affect the server.
QList<Device> FakeApiServer::devices(const QString& email) const {
  for (const auto& u : users_) {
    if (u->email == normEmail(email)) return devices_.value(u->id);
  }
  return {};
}

// Predictable and six digits long: the remainder is below 900000, so adding 100000 stays within
// 100000 to 999999. The first codes are 107919 and 115838. 7919 shares no factor with 900000, so a
// code comes back only after 900000 calls.
QString FakeApiServer::newCode() { return QString::number(100000 + (++codeCounter_ * 7919) % 900000); }

// Access and refresh token live in one session object; only the access token has an expiry. The
// shared_ptr keeps the returned reference valid while more sessions are added.
FakeApiServer::Session& FakeApiServer::newSession(User& user, const QString& fingerprint) {
  auto session = std::make_shared<Session>();
  session->userId = user.id;
  session->fingerprint = fingerprint;
  session->access = randomToken();
  session->accessExpiresAt = serverTime() + accessLifetime_;
  session->refresh = randomToken();
  sessions_.append(session);
  return *session;
}

// Removing a session ends both of its tokens. Pointers to a removed session must not be used
// afterwards.
void FakeApiServer::revokeSessions(const std::function<bool(const Session&)>& which) {
  sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return which(*s); }),
                  sessions_.end());
}

// Signs in without a password, limits or a device entry. An unknown address gives a pair of empty
// tokens.
FakeApiServer::Tokens FakeApiServer::issueTokens(const QString& email, const QString& deviceFingerprint) {
  User* u = userByEmail(email);
  if (!u) return {};
  Session& session = newSession(*u, deviceFingerprint);
  return {session.access, session.refresh};
}

// Applies to access tokens issued from now on; those already out keep their expiry.
void FakeApiServer::setAccessTokenLifetime(qint64 seconds) { accessLifetime_ = seconds; }
// Time 0 lies in the past, so the next request gets a 401, while the refresh tokens still work.
void FakeApiServer::expireAllAccessTokens() {
  for (auto& session : sessions_) session->accessExpiresAt = 0;
}
// Unlike expireAllAccessTokens(), this ends the refresh tokens too, so the user has to log in
// again.
void FakeApiServer::revokeAllTokens(const QString& email) {
  User* u = userByEmail(email);
  if (!u) return;
  const qint64 id = u->id;
  revokeSessions([id](const Session& session) { return session.userId == id; });
}
// When on, a refresh replaces the refresh token as well, and the old one stops working at once.
void FakeApiServer::setRotateRefreshTokens(bool rotate) { rotateRefresh_ = rotate; }

// The expiry second itself is already too late: a token expiring at 100 is refused at 100, the
// same rule as in authenticate(). A ban on the account is not considered here.
bool FakeApiServer::isAccessTokenValid(const QString& token) const {
  for (const auto& session : sessions_) {
    if (session->access == token) return session->accessExpiresAt > serverTime();
  }
  return false;
}

// Refresh tokens don't expire, so being present in a session is enough.
bool FakeApiServer::isRefreshTokenValid(const QString& token) const {
  return std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& session) { return session->refresh == token; });
}

// Returns either a refusal to send back or the user and session; callers must look at the refusal
// first. If `optional` is set and there is no bearer header, neither is filled in and the caller
// is anonymous. A token that is sent but invalid is refused even then.
FakeApiServer::Caller FakeApiServer::authenticate(const HttpRequest& req, bool allowPendingDeletion, bool optional) {
  Caller c;
  const QByteArray header = req.header("Authorization");
  if (!header.startsWith("Bearer ")) {
    if (!optional) c.refusal = errorResponse(401, "unauthorized");
    return c;
  }
  // "Bearer " is 7 characters long; the rest of the header is the token.
  const QString token = QString::fromLatin1(header.mid(7));
  Session* session = nullptr;
  for (auto& s : sessions_) {
    if (s->access == token) session = s.get();
  }
  if (!session || session->accessExpiresAt <= serverTime()) {
    c.refusal = errorResponse(401, "unauthorized");
    return c;
  }
  User* u = userById(session->userId);
  if (!u) {
    c.refusal = errorResponse(401, "unauthorized");
    return c;
  }
  if (u->banned) {
    c.refusal = errorResponse(403, "account banned");
    return c;
  }
  // Profile and cancelDelete() let such an account through, so that its owner can still see it and
  // take the deletion back.
  if (u->pendingDeletion && !allowPendingDeletion) {
    c.refusal = errorResponse(403, "account pending deletion");
    return c;
  }
  // Marks the device of this session as seen. A session made by issueTokens() without a
  // fingerprint touches no device.
  for (Device& d : devices_[u->id]) {
    if (!session->fingerprint.isEmpty() && d.fingerprint == session->fingerprint) d.lastSeenAt = serverTime();
  }
  c.user = u;
  c.session = session;
  return c;
}

namespace {
// Clients get the numeric id, which the remove calls expect; the fingerprint stays on the server.
// No device counts as current if the caller's fingerprint is unknown.
Json deviceJson(const Device& d, const QString& currentFp) {
  return Json{{"id", d.id},
              {"current", !currentFp.isEmpty() && d.fingerprint == currentFp},
              {"platform", s(d.platform)},
              {"device_name", s(d.name)},
              {"last_seen_at", d.lastSeenAt}};
}
}  // namespace

// Checks run from form to failure limit, password, ban and device limit. The session is created at
// the very end, so a refused login leaves no tokens behind.
HttpResponse FakeApiServer::login(const HttpRequest& req) {
  const auto body = bodyObject(req);
  if (!body) return errorResponse(400, "invalid request");
  const QString account = normEmail(text(*body, "account").value_or(QString()));
  const QString password = text(*body, "password").value_or(QString());
  // Answered before the password is compared, so a malformed try doesn't count as a failure.
  if (account.isEmpty() || password.size() < 6) return errorResponse(400, "email required, password >= 6");
  // Tested before the password: with a limit of 3, three wrong passwords get a 401 and the fourth
  // try gets a 429 even if its password is right. The retry time is only reported to the client;
  // the count is cleared by a successful password check.
  if (loginFailureLimit_ > 0 && loginFailures_.value(account) >= loginFailureLimit_) {
    return jsonResponse(429, Json{{"error", "too many attempts, retry later"}, {"retry_after", retryAfterSeconds_}});
  }
  User* u = userByEmail(account);
  // An unknown address and a wrong password give the same answer, and both are counted.
  if (!u || u->password != password) {
    loginFailures_[account] += 1;
    return errorResponse(401, "invalid credentials");
  }
  loginFailures_.remove(account);
  if (u->banned) return errorResponse(403, "account banned");

  // The fingerprint comes from the body, or from the header if the body has none. In this call
  // "device_id" is a text; removeDeviceUnauth() uses the same member name for the numeric id.
  QString fp = text(*body, "device_id").value_or(QString());
  if (fp.isEmpty()) fp = QString::fromLatin1(req.header("X-Device-Id"));
  if (!fp.isEmpty()) {
    QList<Device>& list = devices_[u->id];
    auto it = std::find_if(list.begin(), list.end(), [&](const Device& d) { return d.fingerprint == fp; });
    if (it == list.end()) {
      // Only a new device can hit the limit; a known one logs in even when the list is full. The
      // answer lists the devices so that the client can pick one for remove-device, which works
      // without a token.
      if (list.size() >= u->deviceLimit) {
        Json devs = Json::array();
        for (const Device& d : list) devs.push_back(deviceJson(d, fp));
        return jsonResponse(403, Json{{"error", "device limit reached"},
                                      {"code", "device_limit"},
                                      {"devices", devs},
                                      {"device_limit", u->deviceLimit}});
      }
      Device d;
      d.id = nextDeviceId_++;
      d.fingerprint = fp;
      d.platform = text(*body, "platform").value_or(QString());
      d.name = text(*body, "device_name").value_or(QString());
      d.lastSeenAt = serverTime();
      list.append(d);
    } else {
      it->lastSeenAt = serverTime();
    }
  }
  // Earlier sessions of the same device stay valid next to the new one.
  const Session& session = newSession(*u, fp);
  Json answer{{"access_token", s(session.access)},
              {"refresh_token", s(session.refresh)},
              {"user_id", u->id},
              {"user_uuid", s(u->uuid)}};
  // The login succeeds in spite of the pending deletion; the flag tells the client. Both flags are
  // left out when false.
  if (u->pendingDeletion) answer["pending_deletion"] = true;
  if (u->initialized) answer["initialized"] = true;
  answer["membership"] = {{"server_time", serverTime()}};
  return jsonResponse(200, answer);
}

// Creates the account but no session: the client has to log in afterwards. The code must have been
// requested for the scene "register".
HttpResponse FakeApiServer::registerUser(const HttpRequest& req) {
  const auto body = bodyObject(req);
  if (!body) return errorResponse(400, "invalid request");
  const QString email = normEmail(text(*body, "email").value_or(QString()));
  const QString password = text(*body, "password").value_or(QString());
  const QString code = text(*body, "code").value_or(QString());
  if (!email.contains(QLatin1Char('@'))) return errorResponse(400, "invalid request");
  if (password.size() < 6) return errorResponse(400, "password >= 6");
  if (userByEmail(email)) return errorResponse(409, "username or email exists");
  const QString key = email + QLatin1String("\nregister");
  // The test for an empty code is needed: a missing entry reads as an empty text, so an empty code
  // would otherwise match when none was sent.
  if (code.isEmpty() || codes_.value(key) != code) return errorResponse(400, "invalid code");
  // A code works once.
  codes_.remove(key);
  User& u = addUser(email, password);
  return jsonResponse(200, Json{{"user_id", u.id}});
}

// Sends no mail; the code is stored for emailCode() to read. A new request for the same address
// and scene replaces the older code.
HttpResponse FakeApiServer::sendCode(const HttpRequest& req) {
  const auto body = bodyObject(req);
  if (!body) return errorResponse(400, "invalid request");
  const QString email = normEmail(text(*body, "email").value_or(QString()));
  const QString scene = text(*body, "scene").value_or(QString());
  if (!email.contains(QLatin1Char('@'))) return errorResponse(400, "invalid request");
  if (scene == QLatin1String("register")) {
    if (userByEmail(email)) return errorResponse(409, "username or email exists");
  } else if (scene == QLatin1String("reset")) {
    // The reset scene needs an existing account, just as the register scene needs a free address.
    if (!userByEmail(email)) return errorResponse(404, "email not registered");
  } else if (scene != QLatin1String("change_email")) {
    return errorResponse(400, "invalid request");
  }
  codes_[email + QLatin1Char('\n') + scene] = newCode();
  return ok();
}

HttpResponse FakeApiServer::resetPassword(const HttpRequest& req) {
  const auto body = bodyObject(req);
  if (!body) return errorResponse(400, "invalid request");
  const QString email = normEmail(text(*body, "email").value_or(QString()));
  const QString code = text(*body, "code").value_or(QString());
  const QString password = text(*body, "new_password").value_or(QString());
  User* u = userByEmail(email);
  if (!u) return errorResponse(404, "email not registered");
  const QString key = email + QLatin1String("\nreset");
  if (code.isEmpty() || codes_.value(key) != code) return errorResponse(400, "invalid code");
  // Comes before the code is removed, so a password that is too short doesn't use it up.
  if (password.size() < 6) return errorResponse(400, "password >= 6");
  codes_.remove(key);
  u->password = password;
  const qint64 id = u->id;
  // Signs the user out on every device, as whoever held the old password may still have tokens.
  revokeSessions([id](const Session& session) { return session.userId == id; });
  return ok();
}

// Needs no access token, so it works after that has expired. An unknown refresh token is answered
// with ok too.
HttpResponse FakeApiServer::logout(const HttpRequest& req) {
  const auto body = bodyObject(req);
  if (!body) return errorResponse(400, "invalid request");
  const QString token = text(*body, "refresh_token").value_or(QString());
  revokeSessions([&](const Session& session) { return session.refresh == token; });
  return ok();
}

// Changes the session in place: the previous access token stops working at once, and the link to
// the device stays.
HttpResponse FakeApiServer::refresh(const HttpRequest& req) {
  const auto body = bodyObject(req);
  if (!body) return errorResponse(400, "invalid request");
  const QString token = text(*body, "refresh_token").value_or(QString());
  Session* session = nullptr;
  for (auto& s : sessions_) {
    if (!token.isEmpty() && s->refresh == token) session = s.get();
  }
  if (!session) return errorResponse(401, "invalid refresh token");
  User* u = userById(session->userId);
  if (!u) return errorResponse(401, "invalid refresh token");
  if (u->banned) return errorResponse(403, "account banned");
  session->access = randomToken();
  session->accessExpiresAt = serverTime() + accessLifetime_;
  // Without rotation the answer repeats the token the client already has.
  if (rotateRefresh_) session->refresh = randomToken();
  return jsonResponse(200, Json{{"access_token", s(session->access)},
                                {"refresh_token", s(session->refresh)},
                                {"membership", {{"server_time", serverTime()}}}});
}

// Needs proof of both mailboxes: one code for the old address and one for the new. Sessions refer
// to the user by id, so they go on working after the change.
HttpResponse FakeApiServer::changeEmail(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  const auto body = bodyObject(req);
  if (!body) return errorResponse(400, "invalid request");
  const QString oldEmail = normEmail(text(*body, "old_email").value_or(QString()));
  const QString oldCode = text(*body, "old_code").value_or(QString());
  const QString newEmail = normEmail(text(*body, "new_email").value_or(QString()));
  const QString newCode = text(*body, "new_code").value_or(QString());
  if (oldEmail != c.user->email || !newEmail.contains(QLatin1Char('@'))) return errorResponse(400, "invalid request");
  if (userByEmail(newEmail)) return errorResponse(409, "new email exists");
  const QString oldKey = oldEmail + QLatin1String("\nchange_email");
  const QString newKey = newEmail + QLatin1String("\nchange_email");
  // Both codes are checked before either is removed, so one wrong code leaves the other usable.
  if (oldCode.isEmpty() || codes_.value(oldKey) != oldCode || newCode.isEmpty() || codes_.value(newKey) != newCode) {
    return errorResponse(400, "invalid code");
  }
  codes_.remove(oldKey);
  codes_.remove(newKey);
  c.user->email = newEmail;
  return ok();
}

// Signs out the other sessions of the user but keeps the one that made the request.
HttpResponse FakeApiServer::changePassword(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  const auto body = bodyObject(req);
  if (!body) return errorResponse(400, "invalid request");
  const QString oldPassword = text(*body, "old_password").value_or(QString());
  const QString newPassword = text(*body, "new_password").value_or(QString());
  if (oldPassword != c.user->password) return errorResponse(400, "wrong password");
  if (newPassword.size() < 6) return errorResponse(400, "password >= 6");
  c.user->password = newPassword;
  const qint64 id = c.user->id;
  const Session* current = c.session;
  // The sessions are compared by address, which is stable because the list holds shared pointers
  // and moves just those around.
  revokeSessions([id, current](const Session& session) { return session.userId == id && &session != current; });
  return ok();
}

// For a client that login() turned away at the device limit: it has no token, so it proves itself
// with the password and names one of the listed devices.
HttpResponse FakeApiServer::removeDeviceUnauth(const HttpRequest& req) {
  const auto body = bodyObject(req);
  if (!body) return errorResponse(400, "invalid request");
  User* u = userByEmail(text(*body, "account").value_or(QString()));
  if (!u || u->password != text(*body, "password").value_or(QString())) return errorResponse(401, "invalid credentials");
  const auto deviceId = integer(*body, "device_id");
  QList<Device>& list = devices_[u->id];
  // Without a numeric device_id nothing matches, and the answer is 404.
  auto it = std::find_if(list.begin(), list.end(), [&](const Device& d) { return deviceId && d.id == *deviceId; });
  if (it == list.end()) return errorResponse(404, "device not found");
  // Copied before erase(), which destroys the entry; the fingerprint is needed to find the
  // sessions.
  const QString fp = it->fingerprint;
  list.erase(it);
  const qint64 id = u->id;
  revokeSessions([id, fp](const Session& session) { return session.userId == id && session.fingerprint == fp; });
  return ok();
}

HttpResponse FakeApiServer::profile(const HttpRequest& req) {
  Caller c = authenticate(req, true);
  if (c.refusal) return *c.refusal;
  return jsonResponse(200, Json{{"email", s(c.user->email)},
                                {"nickname", s(c.user->nickname)},
                                {"avatar_url", s(c.user->avatarUrl)},
                                {"user_uuid", s(c.user->uuid)}});
}

// Members that are absent stay as they are; an empty text does overwrite.
HttpResponse FakeApiServer::updateProfile(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  const auto body = bodyObject(req);
  if (!body) return errorResponse(400, "invalid request");
  if (auto n = text(*body, "nickname")) c.user->nickname = *n;
  if (auto a = text(*body, "avatar_url")) c.user->avatarUrl = *a;
  return ok();
}

// The current device is told by the X-Device-Id header of this request, not by the fingerprint in
// the session.
HttpResponse FakeApiServer::listDevices(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  const QString current = QString::fromLatin1(req.header("X-Device-Id"));
  Json list = Json::array();
  for (const Device& d : devices_.value(c.user->id)) list.push_back(deviceJson(d, current));
  return jsonResponse(200, Json{{"devices", list}});
}

HttpResponse FakeApiServer::deleteDevice(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  bool okId = false;
  // ".../devices/12" gives 12. A last part that is no number clears okId, so nothing matches and
  // the answer is 404.
  const qint64 id = req.path.section(QLatin1Char('/'), -1).toLongLong(&okId);
  QList<Device>& list = devices_[c.user->id];
  auto it = std::find_if(list.begin(), list.end(), [&](const Device& d) { return okId && d.id == id; });
  if (it == list.end()) return errorResponse(404, "device not found");
  const QString fp = it->fingerprint;
  list.erase(it);
  const qint64 uid = c.user->id;
  // A client may remove its own device; its session ends here, so c.session must not be used below
  // this line.
  revokeSessions([uid, fp](const Session& session) { return session.userId == uid && session.fingerprint == fp; });
  return ok();
}

HttpResponse FakeApiServer::dbKey(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  return jsonResponse(200, Json{{"db_key", s(c.user->dbKey)}});
}

// Works during a pending deletion, and does no harm when none is pending.
HttpResponse FakeApiServer::cancelDelete(const HttpRequest& req) {
  Caller c = authenticate(req, true);
  if (c.refusal) return *c.refusal;
  c.user->pendingDeletion = false;
  return ok();
}

// ---------------------------------------------------------------------------------
// Configuration and sinks

void FakeApiServer::setPublicConfig(const QString& platform, const Json& answer) { publicConfig_[platform] = answer; }
// Replaces the whole list, for the answer to clients and for the check in uploadInit() alike.
// Entries need an "ext" to be matched there.
void FakeApiServer::setAttachmentTypes(const Json& types) { attachmentTypes_ = types; }
void FakeApiServer::setStatsRequireAuth(bool require) { statsRequireAuth_ = require; }

// Needs no token. A platform that is not set up, or not named, gets the default.
HttpResponse FakeApiServer::publicConfig(const HttpRequest& req) {
  const QString platform = req.query.queryItemValue(QStringLiteral("platform"));
  return jsonResponse(200, publicConfig_.contains(platform) ? publicConfig_.value(platform) : defaultPublicConfig());
}

HttpResponse FakeApiServer::attachmentTypes(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  return jsonResponse(200, Json{{"types", attachmentTypes_}});
}

HttpResponse FakeApiServer::statsEvents(const HttpRequest& req) {
  // If authentication is not required, a request without a token passes, but one with an expired
  // token still gets a 401.
  Caller c = authenticate(req, false, !statsRequireAuth_);
  if (c.refusal) return *c.refusal;
  const auto body = bodyObject(req);
  if (!body || !body->contains("events") || !(*body)["events"].is_array()) return errorResponse(400, "invalid request");
  // Stores the complete body, one entry per request, whatever number of events it holds.
  stats_.append(*body);
  return ok();
}

HttpResponse FakeApiServer::feedback(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  const auto body = bodyObject(req);
  if (!body || !text(*body, "content")) return errorResponse(400, "invalid request");
  feedback_.append(*body);
  return ok();
}

// ---------------------------------------------------------------------------------
// Sync store

void FakeApiServer::setPushRejected(const QSet<QString>& entityIds) { pushRejected_ = entityIds; }
// Matches by entity id alone, whatever the type, and replaces the previous set. Omitted entities
// are still stored; only their result is missing from the answer.
void FakeApiServer::setPushOmitted(const QSet<QString>& entityIds) { pushOmitted_ = entityIds; }

namespace {
// The stamp is kept beside the record and added to a copy on the way out, so the stored record
// stays as the client pushed it.
Json withServerTime(const Json& record, qint64 serverUpdatedAt) {
  Json r = record;
  r["server_updated_at"] = serverUpdatedAt;
  return r;
}
// A deleted record stays in the store with its deletion time, so that other clients hear of it. A
// "deleted_at" of null means that the record is live.
bool isTombstone(const Json& record) {
  const auto it = record.find("deleted_at");
  return it != record.end() && !it->is_null();
}
}  // namespace

// Includes deleted records, with the server's stamp added.
QList<Json> FakeApiServer::records(const QString& email) const {
  QList<Json> out;
  for (const auto& u : users_) {
    if (u->email != normEmail(email)) continue;
    for (const StoredRecord& r : syncStore_.value(u->id)) out.append(withServerTime(r.record, r.serverUpdatedAt));
  }
  return out;
}

// Lets a record appear as if another device had pushed it. It overwrites without comparing
// "updated_at" and gets a fresh stamp, so the next incremental pull brings it.
void FakeApiServer::putRecord(const QString& email, const Json& record) {
  User* u = userByEmail(email);
  if (!u || !record.is_object()) return;
  const QString key = recordKey(text(record, "entity_type").value_or(QString()), text(record, "entity_id").value_or(QString()));
  syncStore_[u->id][key] = StoredRecord{record, stamp()};
}

// Serves both pulls. The incremental one returns what was stamped after `since`, not at it:
// since=100 leaves out a stamp of 100. The full one ignores `since`. Deleted records are part of
// both.
HttpResponse FakeApiServer::pull(const HttpRequest& req, bool all) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  qint64 since = 0;
  if (!all) {
    bool okSince = false;
    since = req.query.queryItemValue(QStringLiteral("since")).toLongLong(&okSince);
    // A missing `since` fails to parse as well, so it is a 400 and not a silent full pull.
    if (!okSince) return errorResponse(400, "invalid request");
  }
  Json entities = Json::array();
  // Read in place: a copy of a large store would dominate every pull.
  if (const auto store = syncStore_.constFind(c.user->id); store != syncStore_.constEnd()) {
    for (const StoredRecord& r : *store) {
      if (all || r.serverUpdatedAt > since) entities.push_back(withServerTime(r.record, r.serverUpdatedAt));
    }
  }
  Json answer{{"server_time", serverTime()}, {"entities", entities}};
  // Only the incremental answer has this member.
  if (!all) answer["membership"] = {{"server_time", serverTime()}};
  return jsonResponse(200, answer);
}

// Takes a batch and reports per entity whether it was accepted; one rejected entity doesn't stop
// the others.
HttpResponse FakeApiServer::push(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  const auto body = bodyObject(req);
  if (!body || !body->contains("entities") || !(*body)["entities"].is_array()) return errorResponse(400, "invalid request");
  // The whole batch is checked before anything is stored, so a malformed entity can't leave half a
  // push behind.
  for (const Json& e : (*body)["entities"]) {
    if (!e.is_object() || !text(e, "entity_type") || !text(e, "entity_id")) return errorResponse(400, "invalid request");
  }
  auto& store = syncStore_[c.user->id];
  Json results = Json::array();
  for (const Json& e : (*body)["entities"]) {
    const QString id = *text(e, "entity_id");
    const QString key = recordKey(*text(e, "entity_type"), id);
    bool accepted = !pushRejected_.contains(id);
    if (accepted && store.contains(key)) {
      // The later "updated_at" wins and a tie goes to the incoming record, so repeating a push
      // succeeds. With 50 stored, 50 is accepted and 49 rejected; a missing value counts as 0.
      accepted = integer(e, "updated_at").value_or(0) >= integer(store[key].record, "updated_at").value_or(0);
    }
    // The record is replaced as a whole, without merging members.
    if (accepted) store[key] = StoredRecord{e, stamp()};
    if (!pushOmitted_.contains(id)) results.push_back({{"entity_id", s(id)}, {"accepted", accepted}});
  }
  return jsonResponse(200, Json{{"server_time", serverTime()},
                                {"results", results},
                                {"membership", {{"server_time", serverTime()}}}});
}

// Compares the client's list with the store and changes no record. If the client lists A at 5 and
// B at 7 while the store has B at 9 and C at 1, A is missing on the server, B is outdated and C is
// missing on the client.
HttpResponse FakeApiServer::manifest(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  const auto body = bodyObject(req);
  if (!body || !body->contains("entities") || !(*body)["entities"].is_array()) return errorResponse(400, "invalid request");
  // The subscript creates an empty store for a user without records, so the loops below need no
  // special case.
  const auto& store = syncStore_[c.user->id];
  Json missingOnServer = Json::array(), missingOnClient = Json::array(), outdated = Json::array();
  QSet<QString> listed;
  for (const Json& e : (*body)["entities"]) {
    if (!e.is_object()) return errorResponse(400, "invalid request");
    const QString type = text(e, "entity_type").value_or(QString());
    const QString id = text(e, "entity_id").value_or(QString());
    const QString key = recordKey(type, id);
    listed.insert(key);
    const Json ref{{"entity_type", s(type)}, {"entity_id", s(id)}};
    const auto it = store.find(key);
    // A record deleted on the server is reported as missing, just like one it has never seen;
    // confirmDelete() tells the two apart.
    if (it == store.end() || isTombstone(it->record)) {
      missingOnServer.push_back(ref);
    } else if (integer(e, "updated_at").value_or(0) != integer(it->record, "updated_at").value_or(0)) {
      outdated.push_back(ref);
    }
  }
  for (auto it = store.begin(); it != store.end(); ++it) {
    // Deleted records are passed over, or the client would be told to fetch something that no
    // longer exists.
    if (listed.contains(it.key()) || isTombstone(it->record)) continue;
    missingOnClient.push_back({{"entity_type", it->record.value("entity_type", "")},
                               {"entity_id", it->record.value("entity_id", "")}});
  }
  return jsonResponse(200, Json{{"missing_on_server", missingOnServer},
                                {"missing_on_client", missingOnClient},
                                {"outdated", outdated}});
}

// Sorts the ids of one entity type into deleted here, unknown here and still live. Nothing is
// deleted by this call; it only tells the client what may go.
HttpResponse FakeApiServer::confirmDelete(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  const auto body = bodyObject(req);
  if (!body || !text(*body, "entity_type") || !body->contains("entity_ids") || !(*body)["entity_ids"].is_array()) {
    return errorResponse(400, "invalid request");
  }
  const QString type = *text(*body, "entity_type");
  const auto& store = syncStore_[c.user->id];
  Json toDelete = Json::array(), unknown = Json::array(), keep = Json::array();
  for (const Json& idJson : (*body)["entity_ids"]) {
    if (!idJson.is_string()) return errorResponse(400, "invalid request");
    const QString id = QString::fromStdString(idJson.get<std::string>());
    const auto it = store.find(recordKey(type, id));
    if (it == store.end()) {
      unknown.push_back(idJson);
    } else if (isTombstone(it->record)) {
      toDelete.push_back(idJson);
    } else {
      keep.push_back(idJson);
    }
  }
  return jsonResponse(200, Json{{"to_delete", toDelete}, {"unknown", unknown}, {"keep", keep}});
}

// ---------------------------------------------------------------------------------
// Media

void FakeApiServer::setChunkSize(qint64 bytes) { chunkSize_ = bytes; }
// Concerns attachments; packages have an option of their own.
void FakeApiServer::setIgnoreRange(bool ignore) { ignoreRange_ = ignore; }

namespace {
// Lower-case hex, the form uploadInit() demands, so hashes can be compared as text.
QString sha256Hex(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}
}  // namespace

// Places a file directly, without the type check and the upload steps. Returns its new uuid, or an
// empty text for an unknown account.
QString FakeApiServer::putBlob(const QString& email, const QByteArray& data, const QString& filename) {
  User* u = userByEmail(email);
  if (!u) return {};
  const QString uuid = newUuid();
  blobs_[u->id][uuid] = Blob{data, sha256Hex(data), filename};
  return uuid;
}

// An unknown account and an unknown uuid both give nullopt; an empty file gives an empty array
// instead.
std::optional<QByteArray> FakeApiServer::blob(const QString& email, const QString& uuid) const {
  for (const auto& u : users_) {
    if (u->email != normEmail(email)) continue;
    const auto& mine = blobs_.value(u->id);
    if (mine.contains(uuid)) return mine.value(uuid).data;
  }
  return std::nullopt;
}

int FakeApiServer::blobCount(const QString& email) const {
  for (const auto& u : users_) {
    if (u->email == normEmail(email)) return static_cast<int>(blobs_.value(u->id).size());
  }
  return 0;
}

// Has three outcomes: the user already has this content and nothing needs sending, an unfinished
// upload of it is resumed, or a new one begins.
HttpResponse FakeApiServer::uploadInit(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  const auto body = bodyObject(req);
  if (!body) return errorResponse(400, "invalid request");
  const QString sha = text(*body, "sha256").value_or(QString());
  const auto size = integer(*body, "size");
  const QString filename = text(*body, "filename").value_or(QString());
  // Upper-case digits are refused, because the hash is later compared as text with the output of
  // sha256Hex().
  static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
  if (!hex64.match(sha).hasMatch() || !size || *size < 0) return errorResponse(400, "invalid request");

  // Only the part after the last dot counts: "backup.tar.GZ" gives "gz". A name without a dot, or
  // ending in one, gives an empty extension and is refused.
  const int dot = filename.lastIndexOf(QLatin1Char('.'));
  const std::string ext = dot >= 0 ? filename.mid(dot + 1).toLower().toStdString() : std::string();
  const bool allowed = !ext.empty() && std::any_of(attachmentTypes_.begin(), attachmentTypes_.end(), [&](const Json& t) {
    return t.is_object() && t.value("ext", "") == ext;
  });
  if (!allowed) return errorResponse(400, "file type not allowed");

  const auto& mine = blobs_[c.user->id];
  for (auto it = mine.begin(); it != mine.end(); ++it) {
    // Same hash and size within the same account: the client gets the existing uuid and can skip
    // the transfer. Files of other users are not looked at.
    if (it->sha256 == sha && it->data.size() == *size) {
      return jsonResponse(200, Json{{"done", true}, {"uuid", s(it.key())}, {"size", *size}});
    }
  }
  QString uploadId;
  for (auto it = uploads_.begin(); it != uploads_.end(); ++it) {
    // Found by content rather than by name, so a client that has lost its upload id can carry on;
    // the file name of the first request is kept.
    if (it->userId == c.user->id && it->sha256 == sha && it->size == *size) uploadId = it.key();
  }
  if (uploadId.isEmpty()) {
    uploadId = randomToken(12);
    uploads_[uploadId] = UploadSession{c.user->id, sha, *size, filename, {}};
  }
  Json received = Json::array();
  // Tells the client which chunks have arrived, so a resumed upload can send just the missing
  // ones.
  for (int index : uploads_[uploadId].chunks.keys()) received.push_back(index);
  Json answer{{"done", false}, {"upload_id", s(uploadId)}};
  // With no size set, the member is left out altogether.
  if (chunkSize_ > 0) answer["chunk_size"] = chunkSize_;
  answer["received"] = received;
  return jsonResponse(200, answer);
}

// Chunks may come in any order. Sending one again overwrites it, so a repeat after a lost answer
// does no damage.
HttpResponse FakeApiServer::uploadChunk(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  const HttpRequest::Part* id = req.part("upload_id");
  const HttpRequest::Part* index = req.part("index");
  const HttpRequest::Part* file = req.part("file");
  if (!id || !index || !file) return errorResponse(400, "invalid request");
  bool okIndex = false;
  const int i = index->data.toInt(&okIndex);
  if (!okIndex || i < 0) return errorResponse(400, "invalid request");
  auto it = uploads_.find(QString::fromUtf8(id->data));
  // An upload of another user gets the same 404 as one that doesn't exist.
  if (it == uploads_.end() || it->userId != c.user->id) return errorResponse(404, "upload not found");
  it->chunks[i] = file->data;
  return ok();
}

// Joins the chunks, checks the result against the announced size and hash, and turns it into a
// stored file.
HttpResponse FakeApiServer::uploadComplete(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  const auto body = bodyObject(req);
  if (!body) return errorResponse(400, "invalid request");
  const QString id = text(*body, "upload_id").value_or(QString());
  auto it = uploads_.find(id);
  if (it == uploads_.end() || it->userId != c.user->id) return errorResponse(404, "upload not found");
  QByteArray data;
  const QList<int> indices = it->chunks.keys();
  for (int i = 0; i < indices.size(); ++i) {
    // The indices must run 0, 1, 2 without a gap: with 0, 1 and 3, position 2 finds 3 and the call
    // fails. The upload is kept, so the client can send the missing chunk and try again.
    if (indices[i] != i) return errorResponse(400, "missing chunks");
    data += it->chunks.value(i);
  }
  // Copied first, because erasing the entry invalidates the iterator.
  const UploadSession session = *it;
  // Erased before the content check: after a mismatch the upload id is gone and the client has to
  // start again with init. A missing last chunk leaves no gap in the indices and shows up as such
  // a mismatch.
  uploads_.erase(it);
  if (data.size() != session.size || sha256Hex(data) != session.sha256) return errorResponse(400, "file content mismatch");
  const QString uuid = newUuid();
  blobs_[c.user->id][uuid] = Blob{data, session.sha256, session.filename};
  return jsonResponse(200, Json{{"uuid", s(uuid)}, {"sha256", s(session.sha256)}, {"size", session.size}});
}

// Serves a file in full, or from an offset so that a client can resume a download.
HttpResponse FakeApiServer::getAttachment(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  const QString uuid = req.path.mid(QStringLiteral("/api/v1/attachments/").size());
  const auto& mine = blobs_[c.user->id];
  // The search covers the caller's own files, so the uuid of another user's file is a 404.
  if (!mine.contains(uuid)) return errorResponse(404, "not found");
  const QByteArray& data = mine[uuid].data;
  const qint64 total = data.size();

  HttpResponse r;
  r.setHeader("Content-Type", "application/octet-stream");
  r.setHeader("Accept-Ranges", "bytes");
  const QByteArray range = req.header("Range");
  // Understands just the open-ended form "bytes=N-". Other ranges, such as "bytes=0-99", are
  // answered with the whole file and status 200.
  static const QRegularExpression rangeRe(QStringLiteral("^bytes=(\\d+)-$"));
  const auto m = rangeRe.match(QString::fromLatin1(range));
  if (range.isEmpty() || ignoreRange_ || !m.hasMatch()) {
    r.status = 200;
    r.body = data;
    return r;
  }
  const qint64 from = m.captured(1).toLongLong();
  // An offset equal to the size has no byte left to send: for a file of 10 bytes, 10 is refused
  // and 9 gives the last byte. The 416 answer names the real size.
  if (from >= total) {
    r.status = 416;
    r.setHeader("Content-Range", "bytes */" + QByteArray::number(total));
    return r;
  }
  r.status = 206;
  // The last position is inclusive, hence total - 1: a file of 10 bytes from offset 4 gives "bytes
  // 4-9/10" and a body of 6 bytes.
  r.setHeader("Content-Range",
              "bytes " + QByteArray::number(from) + '-' + QByteArray::number(total - 1) + '/' + QByteArray::number(total));
  r.body = data.mid(from);
  return r;
}

HttpResponse FakeApiServer::deleteAttachment(const HttpRequest& req) {
  Caller c = authenticate(req, false);
  if (c.refusal) return *c.refusal;
  const QString uuid = req.path.mid(QStringLiteral("/api/v1/attachments/").size());
  // remove() returns the number of entries taken out, so 0 means that there was no such file.
  // After a removal, uploadInit() asks for the content again.
  if (blobs_[c.user->id].remove(uuid) == 0) return errorResponse(404, "not found");
  return ok();
}

// ---------------------------------------------------------------------------------
// Update packages

void FakeApiServer::putPackage(const QString& path, const QByteArray& data, PackageOptions options) {
  // Replaces data and options of a package already hosted at this path.
  packages_.insert(path, HostedPackage{data, options});
}

void FakeApiServer::setPackageOptions(const QString& path, PackageOptions options) {
  // The check keeps the subscript from creating an empty package, which route() would then serve.
  if (packages_.contains(path)) packages_[path].options = options;
}

// Needs no token. route() calls this only for a path it found in packages_, so the subscript meets
// an existing entry.
HttpResponse FakeApiServer::servePackage(const HttpRequest& req) {
  const HostedPackage& pkg = packages_[req.path];
  const qint64 total = pkg.data.size();
  HttpResponse r;
  r.setHeader("Content-Type", "application/zip");
  r.setHeader("Accept-Ranges", "bytes");
  static const QRegularExpression rangeRe(QStringLiteral("^bytes=(\\d+)-$"));
  const auto m = rangeRe.match(QString::fromLatin1(req.header("Range")));
  // The option makes this package behave like a host without resume support: a range request gets
  // the whole file.
  if (pkg.options.ignoreRange || !m.hasMatch()) {
    r.body = pkg.data;
    return r;
  }
  const qint64 from = m.captured(1).toLongLong();
  // The same rule as for attachments: an offset at or past the end has nothing to send.
  if (from >= total) {
    r.status = 416;
    r.setHeader("Content-Range", "bytes */" + QByteArray::number(total));
    return r;
  }
  r.status = 206;
  r.setHeader("Content-Range",
              "bytes " + QByteArray::number(from) + '-' + QByteArray::number(total - 1) + '/' + QByteArray::number(total));
  r.body = pkg.data.mid(from);
  return r;
}

}  // namespace fakeapi
