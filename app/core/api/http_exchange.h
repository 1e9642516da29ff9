#pragma once
// HttpExchange: one HTTP/1.1 request and its whole answer over a connection of its own,
// for the JSON exchanges of ApiClient.
//
// It exists for the answer cap: every byte of the answer that is kept — the status line
// and header lines as well as the body — counts towards `cap`, and the answer is broken
// off as soon as they pass it, so a server that sends header lines (or a chunk-size
// line) without end cannot grow the client's memory until the time limit. Qt's own HTTP
// stack reads the whole header block before it shows anything.
//
// The request carries "Connection: close" and asks for no transfer compression; the
// body is framed by Content-Length, by chunks, or by the end of the connection. Redirects
// are not followed (the answer is what the server said). Plain http is taken only for a
// loopback host (a test server on this computer). TLS uses the given configuration,
// certificates checked against the host name. The callback runs once, on the thread the
// exchange lives on, unless the exchange is cancelled first.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <functional>

class QSslSocket;
class QTimer;

namespace app::api {

class HttpExchange : public QObject {
  Q_OBJECT

 public:
  struct Result {
    bool answered = false;  // a complete answer came
    bool tooLarge = false;  // status line, headers and body passed the cap
    bool timedOut = false;
    bool stopped = false;  // the stream's taker asked to stop reading (stopStream())
    QString failure;  // why there is no answer (no request or answer data in it)
    int status = 0;
    QByteArray contentType;
    QByteArray body;
  };
  using Headers = QList<QPair<QByteArray, QByteArray>>;

  // `sendBody`: the request carries `body` (with its Content-Length), also an empty one.
  HttpExchange(const QUrl& url, const QByteArray& verb, const Headers& headers, const QByteArray& body, bool sendBody,
               const QSslConfiguration& ssl, qint64 cap, int timeoutMs, std::function<void(Result)> done,
               QObject* parent = nullptr);
  ~HttpExchange() override;

  // The body of a successful (2xx) answer goes piece by piece to `sink` instead of into
  // the result, and does not count towards the cap (the status line, headers, chunk
  // lines and trailers still do); the time limit then counts from the last bytes read.
  // The whole exchange is still bounded: it fails once the streamed body passes
  // `maxBytes` (tooLarge) or once `wholeTimeoutMs` have passed since start(), however
  // the bytes come and whether or not reading is paused (timedOut).
  // `sink` answers false to pause reading until resumeReading(). Set before start().
  void setBodyStream(std::function<bool(QByteArray)> sink, qint64 maxBytes, int wholeTimeoutMs) {
    stream_ = std::move(sink);
    streamCap_ = maxBytes;
    wholeTimeoutMs_ = wholeTimeoutMs;
  }
  void resumeReading();
  // The taker of a streamed body can take no more: reading ends at once and the
  // callback gets a result with `stopped` set (nothing if the exchange has ended).
  void stopStream();

  // Connects and sends. The result comes through the callback.
  void start();
  // Ends the exchange without calling back.
  void cancel();

 private:
  enum class Stage { head, body, chunkSize, chunkData, chunkDataEnd, trailers, done };

  void sendRequest();
  void onReadable();
  void onClosed();
  void onSocketError();
  // Takes what the buffer holds; false once the exchange has ended.
  bool parse();
  bool parseHead(const QByteArray& block);
  void complete();
  void fail(const QString& why, bool timedOut = false);
  void refuseTooLarge();
  void finish(Result r);
  // Counts `n` kept bytes towards the cap; false (and refused) past it.
  bool count(qint64 n);
  // Hands body bytes on: into the result, or to the stream (false once it has ended).
  bool takeBody(QByteArray piece);

  QUrl url_;
  QByteArray verb_;
  Headers headers_;
  QByteArray body_;
  bool sendBody_;
  QSslConfiguration ssl_;
  qint64 cap_;
  int timeoutMs_;
  std::function<void(Result)> done_;

  QSslSocket* socket_ = nullptr;
  QTimer* timer_ = nullptr;
  QTimer* wholeTimer_ = nullptr;  // the streamed exchange's bound from start()
  QByteArray in_;        // received and not yet parsed
  qsizetype headScan_ = 0;  // where the header block's next unseen line starts in in_
  qint64 kept_ = 0;      // status line, header and body bytes so far
  Stage stage_ = Stage::head;
  bool untilClose_ = false;
  qint64 remaining_ = 0;  // body bytes still to come (Content-Length) or of the chunk
  Result result_;
  bool ended_ = false;
  std::function<bool(QByteArray)> stream_;
  bool streaming_ = false;  // this answer's body goes to stream_
  bool paused_ = false;
  qint64 streamCap_ = 0;
  qint64 streamed_ = 0;  // body bytes handed to stream_
  int wholeTimeoutMs_ = 0;

  // How much a streamed answer's socket reads ahead while the taker is behind.
  static constexpr qint64 kStreamReadAhead = 256 * 1024;
};

}  // namespace app::api
