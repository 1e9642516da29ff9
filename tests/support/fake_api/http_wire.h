#pragma once
// HTTP/1.1 pieces of the fake API server: a parsed request (with multipart form
// fields), a response, and how a response is delivered (delays, cuts, drops).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <optional>

namespace fakeapi {

struct HttpRequest {
  struct Part {
    QByteArray name;
    QByteArray filename;
    QByteArray contentType;
    QByteArray data;
  };

  QByteArray method;
  QByteArray target;  // as sent: path and query
  QString path;       // decoded path without the query
  QUrlQuery query;
  QList<QPair<QByteArray, QByteArray>> headers;  // names as sent
  QByteArray body;
  QList<Part> parts;  // multipart/form-data fields, in order

  QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when absent
  bool hasHeader(const QByteArray& name) const;
  const Part* part(const QByteArray& name) const;
};

struct HttpResponse {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;  // Content-Length is added when sent
  QByteArray body;

  HttpResponse& setHeader(const QByteArray& name, const QByteArray& value);
};

// How an answer goes out. Body byte counts refer to the body after the headers.
struct Delivery {
  int delayBeforeHeadersMs = 0;
  qint64 pauseAfterBytes = -1;  // >= 0: stop after this many body bytes ...
  int pauseMs = 0;              // ... for this long, then send the rest
  qint64 cutAfterBytes = -1;    // >= 0: close the connection after this many body bytes
  bool dropWithoutAnswer = false;  // close the connection instead of answering
  bool endlessChunked = false;     // chunked framing; the body is sent again and again, never ending
  QByteArray endlessPrefix;        // sent once (as a chunk) before the endless body
  int endlessEveryMs = 0;          // > 0: one body per this many ms instead of as fast as taken
  bool endlessHeaders = false;     // header lines after the status line, never ending
  bool hold = false;               // sent only when the server releases its held answers
};

// Parses one request from the front of `buffer`. Returns the request and removes its
// bytes when it is complete; nullopt when more bytes are needed. `bad` is set when the
// bytes cannot be a request.
std::optional<HttpRequest> takeRequest(QByteArray& buffer, bool* bad);

// Splits a multipart/form-data body; empty when the type is not multipart.
QList<HttpRequest::Part> parseMultipart(const QByteArray& contentType, const QByteArray& body);

QByteArray reasonPhrase(int status);
// Status line and headers. Content-Length (unless the response sets one) is added,
// or with `chunked` "Transfer-Encoding: chunked".
QByteArray serializeHead(const HttpResponse& response, bool chunked = false);

}  // namespace fakeapi
