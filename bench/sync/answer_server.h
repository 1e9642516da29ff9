#pragma once
// Pieces the sync benchmarks share: a small answer server on a thread of its own, the
// signed-in device that pulls from it, and the process's resident memory.
//
// AnswerServer, meant to run on a thread of its own (ServedAnswers), answers
// GET /api/v1/sync/pull-all with `records` records made on the fly by `record` (chunked;
// the next piece is written only once the client has taken the last, so it holds no copy
// of the answer) and every other request with no results.

#include "app/core/sync/sync_engine.h"
#include "app/main/module_sync_data.h"
#include "bench/support/fake_server_client.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

class AnswerServer : public QTcpServer {
 public:
  using Record = std::function<std::string(int index, int64_t t)>;
  AnswerServer(int64_t t, int records, Record record) : t_(t), records_(records), record_(std::move(record)) {}
  qint64 answerBytes = 0;

 protected:
  void incomingConnection(qintptr fd) override {
    auto* s = new QTcpSocket(this);
    s->setSocketDescriptor(fd);
    auto head = std::make_shared<QByteArray>();
    connect(s, &QTcpSocket::readyRead, s, [this, s, head] {
      *head += s->readAll();
      const qsizetype end = head->indexOf("\r\n\r\n");
      if (end < 0 || head->isEmpty()) return;
      const QByteArray line = head->left(head->indexOf("\r\n"));
      head->clear();
      if (line.startsWith("GET /api/v1/sync/pull-all")) {
        stream(s);
        return;
      }
      const QByteArray body = "{\"server_time\":" + QByteArray::number(t_) + ",\"results\":[]}";
      s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      s->disconnectFromHost();
    });
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
  }

 private:
  void stream(QTcpSocket* s) {
    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    auto next = std::make_shared<int>(-1);
    answerBytes = 0;
    auto pump = [this, s, next] {
      while (s->bytesToWrite() < 256 * 1024 && *next <= records_) {
        std::string piece;
        if (*next == -1) piece = "{\"server_time\":" + std::to_string(t_) + ",\"entities\":[";
        while (piece.size() < 64 * 1024 && *next < records_) {
          ++*next;
          if (*next == records_) break;
          if (*next > 0) piece += ',';
          piece += record_(*next, t_);
        }
        if (*next >= records_) {
          piece += "]}";
          ++*next;
        }
        answerBytes += qint64(piece.size());
        s->write(QByteArray::number(qulonglong(piece.size()), 16) + "\r\n" + QByteArray::fromStdString(piece) + "\r\n");
        if (*next > records_) {
          s->write("0\r\n\r\n");
          s->disconnectFromHost();
          return;
        }
      }
    };
    connect(s, &QTcpSocket::bytesWritten, s, pump);
    pump();
  }

  int64_t t_;
  int records_;
  Record record_;
};

// An AnswerServer listening on the loopback address on a thread of its own while this
// object lives.
class ServedAnswers {
 public:
  ServedAnswers(int64_t t, int records, AnswerServer::Record record) {
    thread_.start();
    context_.moveToThread(&thread_);
    QMetaObject::invokeMethod(&context_, [&] {
      server_ = new AnswerServer(t, records, std::move(record));
      server_->listen(QHostAddress::LocalHost);
    }, Qt::BlockingQueuedConnection);
  }
  ~ServedAnswers() {
    QMetaObject::invokeMethod(&context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  ServedAnswers(const ServedAnswers&) = delete;
  ServedAnswers& operator=(const ServedAnswers&) = delete;

  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort()); }
  // The bytes of the last pull-all answer.
  qint64 answerBytes() const { return server_->answerBytes; }

 private:
  QThread thread_;
  QObject context_;
  AnswerServer* server_ = nullptr;
};

// A device signed in to `baseUrl` with its database in `dbFile`, and its sync engine.
struct PullingDevice {
  PullingDevice(const QString& baseUrl, const QString& dbFile) : client(baseUrl, dbFile) {
    apitest::await(client.tokens.save(QStringLiteral("a"), QStringLiteral("r"), 1, QStringLiteral("u")));
    app::sync::SyncEngineDeps d;
    d.db = client.db;
    d.client = client.client.get();
    d.prefs = &client.prefs;
    d.tokens = &client.tokens;
    d.reconcileEveryN = [] { return int64_t(1000); };
    d.console = [](const QString&) {};
    d.data = app::moduleSyncData(client.db);
    engine = std::make_unique<app::sync::SyncEngine>(d);
  }

  FakeServerClient client;
  std::unique_ptr<app::sync::SyncEngine> engine;
};

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:").
inline qint64 residentKb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toLongLong();
  }
  return 0;
}

