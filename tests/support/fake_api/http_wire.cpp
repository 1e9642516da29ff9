/*
 * Turns bytes received from a client into requests and a response into the head that goes back.
 * takeRequest works on a buffer the caller keeps between reads: it looks for the blank line after
 * the headers, checks the request line and headers, waits for the body, and only then cuts the
 * request off the buffer. The path, query and form parts are derived from those pieces, with
 * parseMultipart reading the body by the boundary named in Content-Type. serializeHead writes no
 * body bytes, so sending the body is left to the caller.
 */
#include "http_wire.h"

#include <QUrl>

namespace fakeapi {

namespace {
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qint64 kMaxBodyBytes = 256LL * 1024 * 1024;

// `param` must be given in lower case, since only the header's side is lowered. From `form-data;
// name="file"` the first piece has no '=' and is skipped, and "name" gives `file` without the
// quotes.
QByteArray paramOf(const QByteArray& headerValue, const QByteArray& param) {
  for (const QByteArray& piece : headerValue.split(';')) {
    const QByteArray t = piece.trimmed();
    const int eq = t.indexOf('=');
    if (eq <= 0) continue;
    if (t.left(eq).trimmed().toLower() != param) continue;
    QByteArray v = t.mid(eq + 1).trimmed();
    // The size check keeps a lone quote character, which both starts and ends with a quote, from
    // being cut.
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
    return v;
  }
  return {};
}
}  // namespace

// With repeated headers the first one sent wins.
QByteArray HttpRequest::header(const QByteArray& name) const {
  for (const auto& [k, v] : headers) {
    if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
  }
  return {};
}

// Tells an empty header from an absent one, which header() cannot. takeRequest needs this to
// refuse an empty Content-Length instead of reading it as no body.
bool HttpRequest::hasHeader(const QByteArray& name) const {
  for (const auto& h : headers) {
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// The name is compared case-sensitively and the first match wins. The pointer refers into `parts`,
// so it lasts only while that list is unchanged and the request lives.
const HttpRequest::Part* HttpRequest::part(const QByteArray& name) const {
  for (const Part& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// A name already present keeps its place and spelling and only gets the new value. Returns the
// response itself, so calls can be chained.
HttpResponse& HttpResponse::setHeader(const QByteArray& name, const QByteArray& value) {
  for (auto& h : headers) {
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
      h.second = value;
      return *this;
    }
  }
  headers.append({name, value});
  return *this;
}

// The buffer changes only on success. While a body is still arriving, each call parses the headers
// again from the start.
std::optional<HttpRequest> takeRequest(QByteArray& buffer, bool* bad) {
  *bad = false;
  const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
  if (headEnd < 0) {
    if (buffer.size() > kMaxHeaderBytes) *bad = true;
    return std::nullopt;
  }
  const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
  // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. A doubled space gives
  // an extra empty piece, so the size check refuses it.
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
    *bad = true;
    return std::nullopt;
  }
  HttpRequest req;
  req.method = requestLine[0];
  req.target = requestLine[1];
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    if (line.isEmpty()) continue;
    const int colon = line.indexOf(':');
    if (colon <= 0) {
      *bad = true;
      return std::nullopt;
    }
    req.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
  }
  if (!req.header("Transfer-Encoding").isEmpty()) {
    *bad = true;  // only Content-Length framing is spoken here
    return std::nullopt;
  }
  qint64 length = 0;
  if (req.hasHeader("Content-Length")) {
    bool ok = false;
    length = req.header("Content-Length").toLongLong(&ok);
    if (!ok || length < 0 || length > kMaxBodyBytes) {
      *bad = true;
      return std::nullopt;
    }
  }
  // The 4 is the blank line's "\r\n\r\n". With headEnd 50 and length 10 the body starts at 54 and
  // 64 bytes are needed.
  if (buffer.size() < headEnd + 4 + length) return std::nullopt;
  req.body = buffer.mid(headEnd + 4, length);
  // Bytes past the body belong to the next request and move to the front for the next call.
  buffer.remove(0, headEnd + 4 + length);

  // The target has no scheme or host, so fixed ones are put in front to make a full URL that QUrl
  // can split.
  const QUrl url(QString::fromLatin1("http://host") + QString::fromLatin1(req.target));
  req.path = url.path();
  req.query = QUrlQuery(url);
  req.parts = parseMultipart(req.header("Content-Type"), req.body);
  return req;
}

QList<HttpRequest::Part> parseMultipart(const QByteArray& contentType, const QByteArray& body) {
  QList<HttpRequest::Part> parts;
  if (!contentType.trimmed().toLower().startsWith("multipart/form-data")) return parts;
  const QByteArray boundary = paramOf(contentType, "boundary");
  if (boundary.isEmpty()) return parts;
  const QByteArray delimiter = "--" + boundary;
  // The first delimiter may stand at the very start of the body, so it is searched without a
  // leading line break. Later ones are searched with it, because that break belongs to the
  // delimiter and not to the part's data.
  qsizetype pos = body.indexOf(delimiter);
  while (pos >= 0) {
    pos += delimiter.size();
    if (body.mid(pos, 2) == "--") break;  // closing delimiter
    if (body.mid(pos, 2) == "\r\n") pos += 2;
    const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
    if (headEnd < 0) break;
    const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
    // A part with no delimiter after it is dropped and parsing ends, but the parts before it are
    // kept.
    if (next < 0) break;
    HttpRequest::Part part;
    for (const QByteArray& raw : body.mid(pos, headEnd - pos).split('\n')) {
      const QByteArray line = raw.trimmed();
      const int colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QByteArray name = line.left(colon).trimmed().toLower();
      const QByteArray value = line.mid(colon + 1).trimmed();
      if (name == "content-disposition") {
        part.name = paramOf(value, "name");
        part.filename = paramOf(value, "filename");
      } else if (name == "content-type") {
        part.contentType = value;
      }
    }
    part.data = body.mid(headEnd + 4, next - (headEnd + 4));
    parts.append(part);
    // Skips the line break so that `pos` is on the delimiter again, as the loop expects. With
    // boundary `XY` and next 100, pos becomes 102, and the two bytes at 106 tell whether this was
    // the closing one.
    pos = next + 2;
  }
  return parts;
}

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Other codes still get a word, so the status line keeps its three fields.
    default: return "Status";
  }
}

QByteArray serializeHead(const HttpResponse& response, bool chunked) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
  bool hasLength = false;
  for (const auto& [k, v] : response.headers) {
    // A length set by the response is sent as it stands, even if it differs from the body's size.
    if (k.compare("Content-Length", Qt::CaseInsensitive) == 0) hasLength = true;
    head += k + ": " + v + "\r\n";
  }
  if (chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (!hasLength) {
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  }
  head += "\r\n";
  return head;
}

}  // namespace fakeapi
