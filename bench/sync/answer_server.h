#pragma once
// Pieces the sync benchmarks share: a small answer server and the process's resident
// memory.
//
// AnswerServer, meant to run on a thread of its own, answers GET /api/v1/sync/pull-all
// with `records` records made on the fly by `record` (chunked; the next piece is written
// only once the client has taken the last, so it holds no copy of the answer) and every
// other request with no results.

#include <QByteArray>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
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

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:").
inline qint64 residentKb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toLongLong();
  }
  return 0;
}

