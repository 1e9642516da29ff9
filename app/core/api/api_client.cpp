/*
 * Sends JSON calls to the API server and turns the replies into futures. A call collects its
 * headers, goes out through an HttpExchange, and its reply is sorted into a streamed result, a
 * decoded value or an exception. A 401 on a call that carried an access token takes a detour:
 * callers of the same login share one renewal, and a successful one leads to a single repeat. The
 * login number read along with the token travels through the whole chain and is compared with the
 * token store's current one before anything is renewed, stored or ended. Callbacks hold the client
 * through a QPointer, and the destructor settles the promises they leave open.
 */
#include "app/core/api/api_client.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <cstdio>

#include "app/core/api/api_answer.h"
#include "app/core/api/api_settings.h"
#include "app/core/api/http_exchange.h"
#include "app/core/api/streamed_answer.h"
#include "app/core/foundation/debug_log.h"
#include "common/build_version.h"
#include "common/futures.h"
#include "common/platform.h"

namespace app::api {

using namespace vorlenta::futures;

namespace {

// A console line only: Qt's message handler (and with it the debug log's error hook)
// never sees it, so an offline run does not fill the log.
void printNetworkError(const QString& failure) {
  std::fprintf(stderr, "API network error: %s\n", failure.toUtf8().constData());
  std::fflush(stderr);
}

// Finds the charset parameter among the parts of a Content-Type split at ';'. The name is matched
// without regard to case, the 8 characters of "charset=" are cut off and one pair of double quotes
// is removed: `application/json; charset="GBK"` gives GBK. Without the parameter the result is
// empty, which bodyAsUtf8 takes as UTF-8.
QByteArray charsetOf(const QByteArray& contentType) {
  for (const QByteArray& part : contentType.split(';')) {
    const QByteArray t = part.trimmed();
    if (t.toLower().startsWith("charset=")) {
      QByteArray v = t.mid(8).trimmed();
      if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
      return v;
    }
  }
  return {};
}

// No error text quotes the body.
ApiFormatError notJson() { return ApiFormatError("answer is not valid JSON (or nested too deeply)"); }

}  // namespace

QString refreshOutcomeName(RefreshOutcome o) {
  switch (o) {
    case RefreshOutcome::success: return QStringLiteral("_RefreshOutcome.success");
    case RefreshOutcome::sessionInvalid: return QStringLiteral("_RefreshOutcome.sessionInvalid");
    case RefreshOutcome::networkError: return QStringLiteral("_RefreshOutcome.networkError");
  }
  return {};
}

// An absent, UTF-8 or unsupported charset hands the bytes back unchanged, leaving it to the JSON
// parser to accept or refuse them. Otherwise the text goes through QString: an ISO-8859-1 body
// with the byte E9 comes out with C3 A9.
QByteArray bodyAsUtf8(const QByteArray& body, const QByteArray& contentType) {
  const QByteArray charset = charsetOf(contentType).toLower();
  if (charset.isEmpty() || charset == "utf-8" || charset == "utf8") return body;
  QStringDecoder decoder(charset.constData());
  if (!decoder.isValid()) return body;
  const QString text = decoder.decode(body);
  return text.toUtf8();
}

// The result has three readings, which requestImpl tells apart: `empty` for a body without bytes,
// a set `value` for parsed JSON, and neither for text that does not parse. An exception is
// swallowed and leaves a default result, so nothing is thrown out of the worker thread from here.
DecodedAnswer decodeAnswer(const QByteArray& body, const QByteArray& contentType) {
  DecodedAnswer d;
  try {
    const QByteArray text = bodyAsUtf8(body, contentType);
    d.empty = text.isEmpty();
    if (!d.empty) d.value = vorlenta::json::parse(std::string_view(text.constData(), static_cast<size_t>(text.size())));
  } catch (...) {
    d = DecodedAnswer();
  }
  return d;
}

// Starts from a generic "request failed" error, so a body that is not a JSON object still gives a
// usable exception with the status. Members that are absent or null are skipped. A wrong kind ends
// the reading but keeps what was set before it: for {"error":"x","devices":7,"retry_after":5} the
// error is filled in, while devices and retryAfter stay unset.
ApiException errorFromBody(int status, const QByteArray& body, const QByteArray& contentType) {
  ApiException ex(status, QStringLiteral("request failed"));
  const std::optional<Json> parsed = vorlenta::json::parse(bodyAsUtf8(body, contentType).toStdString());
  if (!parsed || !parsed->is_object()) return ex;
  const Json& j = *parsed;
  if (const Json* e = jsonMember(j, "error"); e && !e->is_null()) ex.error = qstr(vorlenta::json::textForm(*e));
  if (const Json* c = jsonMember(j, "code"); c && !c->is_null()) ex.code = qstr(vorlenta::json::textForm(*c));
  if (const Json* d = jsonMember(j, "devices"); d && !d->is_null()) {
    if (!d->is_array()) return ex;
    ex.devices = *d;
  }
  if (const Json* n = jsonMember(j, "device_limit"); n && !n->is_null()) {
    const auto v = jsonTruncatedInt(*n);
    if (!v) return ex;
    ex.deviceLimit = v;
  }
  if (const Json* n = jsonMember(j, "retry_after"); n && !n->is_null()) {
    const auto v = jsonTruncatedInt(*n);
    if (!v) return ex;
    ex.retryAfter = v;
  }
  return ex;
}

// The token store and the fingerprint are held by reference and must outlive the client. Platform
// and version defaults are written back into options_, so options() shows the values in effect;
// the resolved base URL goes to baseUrl_ alone, and options().baseUrl stays as it was passed.
ApiClient::ApiClient(TokenStore& tokens, device::DeviceFingerprint& fingerprint, ApiClientOptions options,
                     QObject* parent)
    : QObject(parent), tokens_(tokens), fingerprint_(fingerprint), options_(std::move(options)) {
  baseUrl_ = normalizedBaseUrl(options_.baseUrl.isEmpty() ? defaultApiBaseUrl() : options_.baseUrl);
  if (options_.platform.isEmpty()) options_.platform = QString::fromLatin1(vorlenta::platform::current().platformName);
  if (options_.clientVersion.isEmpty()) options_.clientVersion = QString::fromLatin1(vorlenta::kBuildVersion);
  nam_ = new QNetworkAccessManager(this);
  ssl_ = QSslConfiguration::defaultConfiguration();
}

ApiClient::~ApiClient() {
  // Every future still open is settled first; then the replies are cut off without
  // running their handlers on a half-destroyed client.
  std::vector<std::function<void()>> settle;
  // An entry answers with an empty function when its promise is gone or already finished. The
  // functions gathered here own their promises, so they can run after the client and its pending_
  // list no longer exist.
  for (const auto& entry : pending_) {
    if (auto s = entry()) settle.push_back(std::move(s));
  }
  pending_.clear();
  if (!settle.empty()) {
    auto all = [settle = std::move(settle)] {
      for (const auto& s : settle) s();
    };
    // Queued on the application object, the failures arrive from its event loop after this
    // destructor has returned. Without an application object there is nothing to queue on, and
    // they are delivered right here.
    if (QCoreApplication::instance()) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), all, Qt::QueuedConnection);
    } else {
      all();
    }
  }
  refresh_.reset();
  for (HttpExchange* exchange : findChildren<HttpExchange*>(Qt::FindDirectChildrenOnly)) exchange->cancel();
  for (QNetworkReply* reply : nam_->findChildren<QNetworkReply*>()) {
    // abort() makes a reply emit finished(), so its connections must be gone before the call; in
    // the other order the handlers would still run.
    reply->disconnect();
    reply->abort();
  }
}

void ApiClient::addTrustedCaForTests(const QList<QSslCertificate>& certificates) {
  ssl_.addCaCertificates(certificates);
}

bool ApiClient::isSafeReference(const QString& ref) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return re.match(ref).hasMatch();
}

// Reads the token, then the device fingerprint, and passes both on as a header list. Neither
// failing stops the request: a failed or empty read just leaves its header out. accessTokenSent is
// set only when the Authorization header was really added, and requestImpl relies on that to
// decide whether a 401 or a ban concerns the session.
void ApiClient::buildHeaders(bool auth, std::function<void(RequestHeaders)> done) {
  QPointer<ApiClient> self(this);
  auto withToken = [self, done](std::optional<QString> token, quint64 login) {
    if (!self) return;
    whenDone(self->fingerprint_.get(), [token, login, done](QFuture<std::optional<QString>> f) {
      std::optional<QString> fp;
      try {
        fp = takeResult(f);
      } catch (...) {
      }
      RequestHeaders h;
      h.login = login;
      h.list.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
      if (token && !token->isEmpty()) {
        h.list.append({QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8()});
        h.accessTokenSent = true;
      }
      if (fp && !fp->isEmpty()) h.list.append({QByteArrayLiteral("X-Device-Id"), fp->toUtf8()});
      done(std::move(h));
    });
  };
  if (!auth) {
    withToken(std::nullopt, tokens_.login());
    return;
  }
  // The login is noted before the asynchronous read, as the value to use if that read throws. A
  // successful read replaces it with the login the token belongs to, which may have changed in the
  // meantime.
  const quint64 asked = tokens_.login();
  whenDone(tokens_.accessTokenOfLogin(), [withToken, asked](QFuture<app::api::LoginToken> f) {
    app::api::LoginToken t{std::nullopt, asked};
    try {
      t = takeResult(f);
    } catch (...) {
    }
    withToken(t.token, t.login);
  });
}

QNetworkRequest ApiClient::makeRequest(const QString& path, const QList<QPair<QByteArray, QByteArray>>& headers) const {
  QNetworkRequest req(QUrl(baseUrl_ + path));
  for (const auto& [name, value] : headers) req.setRawHeader(name, value);
  req.setSslConfiguration(ssl_);
  // Never carry the bearer token to another host.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  // The request goes to the network even if a cache could answer it, and its answer is not written
  // to a cache either.
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // The bearer token is the only session the server knows: no cookies either way.
  req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  return req;
}

void ApiClient::sendCollect(const QString& path, const QList<QPair<QByteArray, QByteArray>>& headers,
                            const QByteArray& verb, const QByteArray& body, bool hasBody, int timeoutMs,
                            std::function<void(RawReply)> done, std::shared_ptr<StreamedListAnswer> stream) {
  // GET carries no body, nor does a DELETE without one; the others carry theirs, also an
  // empty one.
  const bool sendBody = verb != "GET" && (hasBody || verb != "DELETE");
  // The client is the parent of the exchange, which is how the destructor finds exchanges still
  // running and cancels them.
  auto* exchange = new HttpExchange(
      QUrl(baseUrl_ + path), verb, headers, body, sendBody, ssl_, options_.maxAnswerBytes, timeoutMs,
      [done](HttpExchange::Result x) {
        RawReply r;
        r.tooLarge = x.tooLarge;
        r.stopped = x.stopped;
        r.timedOut = x.timedOut;
        r.failure = x.failure;
        r.answered = x.answered;
        r.status = x.status;
        r.body = std::move(x.body);
        r.contentType = std::move(x.contentType);
        done(std::move(r));
      },
      this);
  // The stream can slow down or end the reading, and the exchange feeds the stream. The exchange's
  // callback owns the stream, while the stream's callbacks hold just a QPointer back, so the two
  // do not keep each other alive and a late resume or stop after the exchange is gone does
  // nothing. This wiring has to be complete before start().
  if (stream) {
    QPointer<HttpExchange> reader(exchange);
    stream->setResume([reader] {
      if (reader) reader->resumeReading();
    });
    stream->setStop([reader] {
      if (reader) reader->stopStream();
    });
    exchange->setBodyStream([stream](QByteArray piece) { return stream->push(std::move(piece)); },
                            options_.maxStreamBytes, options_.streamTimeoutMs);
  }
  exchange->start();
}

std::shared_ptr<ApiClient::CappedBody> ApiClient::collectBody(QNetworkReply* reply, qint64 cap) {
  auto st = std::make_shared<CappedBody>();
  // Qt's HTTP thread hands the body over in pieces and announces readyRead only once
  // it has no further piece on the way. Without a bound it keeps reading a fast endless
  // body (many small chunks) ahead of this thread: readyRead never comes, the cap is
  // never checked and the bytes pile up until the time limit. A bounded read buffer
  // makes it wait for each piece to be taken.
  reply->setReadBufferSize(kReadBufferBytes);
  // Refused as soon as that is known: from the declared length, or while the bytes
  // (however framed) come in.
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, st, cap] {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) return;  // a redirect that is being followed
    bool ok = false;
    // `ok` stays false when the answer declares no usable length; the limit is then enforced by
    // takeRest on the bytes received.
    const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && declared > cap && !st->tooLarge) {
      // The flag is set before abort(), because abort() emits finished() and a handler of that
      // signal needs to see why the reply ended.
      st->tooLarge = true;
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::readyRead, reply, [reply, st, cap] { takeRest(reply, *st, cap); });
  return st;
}

void ApiClient::takeRest(QNetworkReply* reply, CappedBody& body, qint64 cap) {
  if (body.tooLarge) return;
  body.bytes += reply->readAll();
  // A body of exactly `cap` bytes is accepted: with a cap of 100, pieces of 60 and 40 pass and one
  // more byte breaks the reply off. What was collected is then dropped, and the check at the top
  // ignores later pieces.
  if (body.bytes.size() > cap) {
    body.tooLarge = true;
    body.bytes = QByteArray();
    reply->abort();
  }
}

QFuture<std::optional<Json>> ApiClient::request(const QString& method, const QString& path, std::optional<Json> body,
                                                bool auth, bool retry) {
  return requestImpl(method, path, std::move(body), auth, retry, nullptr);
}

// Encodes the body, has the headers built, sends, and then settles the promise by the kind of
// reply. The order of the checks matters: a stopped stream, an over-long answer and a missing
// answer are dealt with before the status is looked at, since the status means something only for
// a complete answer.
QFuture<std::optional<Json>> ApiClient::requestImpl(const QString& method, const QString& path,
                                                    std::optional<Json> body, bool auth, bool retry,
                                                    std::shared_ptr<StreamedListAnswer> stream,
                                                    std::optional<Repeat> repeat) {
  auto p = makePromise<std::optional<Json>>();
  // Registers the promise for the destructor. The callbacks below can therefore simply return when
  // the client is gone, without leaving the caller's future open.
  track(p);
  // The match is exact and case-sensitive, so "post" would go out as GET, and a body passed with
  // it would be dropped by the next check.
  QByteArray verb = "GET";
  for (const char* m : {"POST", "PUT", "PATCH", "DELETE"}) {
    if (method == QLatin1String(m)) verb = m;
  }
  const bool hasBody = body.has_value() && verb != "GET";
  QByteArray payload;
  if (hasBody) {
    // A body that cannot be encoded fails the call as status 0, the same as no answer, and nothing
    // is sent.
    try {
      payload = QByteArray::fromStdString(body->dump());
    } catch (const std::exception&) {
      printNetworkError(QStringLiteral("request body cannot be encoded"));
      rejectWith(p, ApiException::noAnswer());
      return p->future();
    }
  }

  QPointer<ApiClient> self(this);
  // Captured by value, so method, path and body are still there if the call has to be repeated
  // after a renewal.
  buildHeaders(auth, [=](RequestHeaders h) {
    if (!self) return;
    // A repeat goes out only with a token of the login that was renewed.
    if (repeat && h.login != repeat->login) {
      if (stream) stream->cancel();
      repeat->loginEnded(p);
      return;
    }
    self->sendCollect(path, h.list, verb, payload, hasBody, self->options_.requestTimeoutMs, [=](RawReply r) {
      if (!self) return;
      // The taker failed: its error is the call's.
      if (stream && r.stopped) {
        forward(stream->end(), p);
        return;
      }
      // A broken answer hands out nothing more (only a 2xx body streams).
      if (stream && !r.answered) stream->cancel();
      // Tested ahead of `answered` so that an over-long answer is reported as an ApiFormatError
      // and not as a missing answer.
      if (r.tooLarge) {
        rejectWith(p, ApiFormatError(r.failure.toStdString()));
        return;
      }
      if (!r.answered) {
        printNetworkError(r.failure);
        rejectWith(p, ApiException::noAnswer(r.timedOut));
        return;
      }
      // Error answers (also a 401 the renewal did not resolve).
      // The failure of this answer, into `target` (this call's promise, or the promise of
      // a repeat that could not be sent).
      auto failInto = [self, auth, h, r](PromisePtr<std::optional<Json>> target) {
        offMainThread(
            [r] {
              try {
                return errorFromBody(r.status, r.body, r.contentType);
              } catch (...) {
                return ApiException(r.status, QStringLiteral("request failed"));
              }
            },
            [self, target, auth, h](ApiException ex) {
              // Only the login that sent the token is ended by its refusal.
              if (self && auth && h.accessTokenSent && h.login == self->tokens_.login() &&
                  (ex.error == QLatin1String("account banned") ||
                   ex.error == QLatin1String("account pending deletion"))) {
                // Raised before the promise is rejected, so the session-invalid handler has run by
                // the time the caller learns of the failure.
                self->fireSessionInvalid();
              }
              rejectWith(target, std::move(ex));
            });
      };
      auto fail = [failInto, p] { failInto(p); };
      // All four conditions are needed: a call without a token has nothing to renew, and the
      // repeat is made with retry false, so a second 401 becomes the caller's error instead of
      // starting another round.
      if (r.status == 401 && auth && retry && h.accessTokenSent) {
        self->joinRefresh(h.login, [=](RefreshOutcome outcome) {
          if (!self) return;
          switch (outcome) {
            case RefreshOutcome::success:
              // The repeat builds its headers afresh and so picks up the renewed token. It has a
              // promise of its own, whose outcome is forwarded to this one. The same stream can be
              // used again because the 401 answer put nothing into it. If the login changes before
              // the repeat is sent, failInto reports the first 401 through the repeat's promise.
              forward(self->requestImpl(method, path, body, auth, false, stream, Repeat{h.login, failInto}), p);
              return;
            case RefreshOutcome::sessionInvalid:
              self->fireSessionInvalid();
              fail();
              return;
            // The renewal could not be completed, which says nothing about the session: the caller
            // gets the 401, and the session-invalid signal stays silent.
            case RefreshOutcome::networkError:
              fail();
              return;
          }
        });
        return;
      }
      if (r.status >= 400) {
        fail();
        return;
      }
      if (stream && r.status < 300) {
        forward(stream->end(), p);
        return;
      }
      // Reached by answers below 400 that were not streamed. A 204 without a body resolves to
      // nullopt, which is why `empty` is looked at first: `value` is unset in that case as well as
      // for malformed text.
      offMainThread([body = r.body, type = r.contentType] { return decodeAnswer(body, type); },
                    [p](DecodedAnswer d) {
                      if (d.empty) {
                        resolve(p, std::optional<Json>());
                      } else if (d.value) {
                        resolve(p, std::move(d.value));
                      } else {
                        rejectWith(p, notJson());
                      }
                    });
    }, stream);
  });
  return p->future();
}

bool ApiClient::loginStillCurrent(quint64 login, const char* what) const {
  if (login == tokens_.login()) return true;
  app::dlog(QStringLiteral("[api] ") + QString::fromUtf8(what) + QStringLiteral("到达时该登录已结束 → 丢弃"));
  return false;
}

// Lets simultaneous 401s share one renewal. If three requests of login 7 are refused, the first
// creates the flight and the other two add themselves as waiters; one POST is sent and its outcome
// reaches all three. A flight of an earlier login is not joined; it loses the slot to the new one
// and finishes on its own.
void ApiClient::joinRefresh(quint64 login, std::function<void(RefreshOutcome)> done) {
  // The login whose token was refused has ended: nothing of it is renewed any more.
  if (login != tokens_.login()) {
    done(RefreshOutcome::networkError);
    return;
  }
  if (refresh_ && refresh_->login == login) {
    refresh_->waiters.push_back(std::move(done));
    return;
  }
  auto flight = std::make_shared<RefreshFlight>();
  flight->login = login;
  flight->waiters.push_back(std::move(done));
  // The slot is filled before doRefresh starts, so that callers arriving while the refresh token
  // is read or sent join this flight.
  refresh_ = flight;
  QPointer<ApiClient> self(this);
  doRefresh(login, [self, flight](RefreshOutcome outcome) {
    if (!self) return;
    // Empty the slot first: a 401 heard after this point starts a new renewal.
    if (self->refresh_ == flight) self->refresh_.reset();
    // The waiters run from a local list. One of them may call joinRefresh again, and that must not
    // touch the list being walked.
    auto waiters = std::move(flight->waiters);
    flight->waiters.clear();
    for (auto& w : waiters) w(outcome);
  });
}

// Renews for the login that is current now, without waiting for a 401. The outcome is just
// reported: sessionInvalid does not raise the session-invalid signal on this path, as it does in
// requestImpl.
QFuture<RefreshOutcome> ApiClient::tryRefresh() {
  auto p = makePromise<RefreshOutcome>();
  track(p);
  joinRefresh(tokens_.login(), [p](RefreshOutcome o) { resolve(p, o); });
  return p->future();
}

// Reads the refresh token together with its login and sends it only if that is still the login
// asked for. A read that throws leaves `t` without a token and ends like a missing one, as
// sessionInvalid.
void ApiClient::doRefresh(quint64 login, std::function<void(RefreshOutcome)> done) {
  QPointer<ApiClient> self(this);
  whenDone(tokens_.refreshTokenOfLogin(), [self, login, done](QFuture<LoginToken> f) {
    LoginToken t{std::nullopt, login};
    try {
      t = takeResult(f);
    } catch (...) {
    }
    if (!self) return;
    if (t.login != login) {  // the token read is of the login that followed
      done(RefreshOutcome::networkError);
      return;
    }
    // Tested after the login: a missing token counts as an invalid session just for the login
    // being renewed, not for one that took its place.
    if (!t.token) {
      done(RefreshOutcome::sessionInvalid);
      return;
    }
    self->sendRefresh(*t.token, login, done);
  });
}

// Uses sendCollect directly and sends no Authorization header. Going through requestImpl could
// turn a 401 on the renewal itself into another renewal.
void ApiClient::sendRefresh(const QString& refreshToken, quint64 login, std::function<void(RefreshOutcome)> done) {
  QPointer<ApiClient> self(this);
  Json body = Json::object();
  body["refresh_token"] = refreshToken.toStdString();
  sendCollect(QStringLiteral("/api/v1/auth/refresh"),
              {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}, "POST",
              QByteArray::fromStdString(vorlenta::json::dump(body)), true, options_.requestTimeoutMs,
              [self, login, done](RawReply r) {
                if (!self) return;
                // Whatever it says, an answer for an ended login neither stores tokens
                // nor ends the login that followed.
                if (!self->loginStillCurrent(login, "续期结果")) {
                  done(RefreshOutcome::networkError);
                  return;
                }
                if (!r.answered) {
                  done(RefreshOutcome::networkError);
                  return;
                }
                // These two statuses alone mean that the server refused the refresh token.
                // Everything else that is not a 200, such as a 500, is reported as networkError
                // below, so a server fault does not log the user out.
                if (r.status == 401 || r.status == 403) {
                  done(RefreshOutcome::sessionInvalid);
                  return;
                }
                if (r.status != 200) {
                  done(RefreshOutcome::networkError);
                  return;
                }
                offMainThread([body = r.body, type = r.contentType] { return decodeAnswer(body, type); },
                              [self, login, done](DecodedAnswer d) {
                                if (!self) return;
                                if (!d.value) {
                                  done(RefreshOutcome::networkError);
                                  return;
                                }
                                self->takeRefreshAnswer(std::move(*d.value), login, done);
                              });
              });
}

// Both tokens must be present as strings before anything is saved, so a partial answer cannot
// replace one token and leave the other. success is reported after the store has confirmed the
// write, because the waiting requests read the new token from there for their repeats.
void ApiClient::takeRefreshAnswer(Json answer, quint64 login, std::function<void(RefreshOutcome)> done) {
  const Json* access = jsonMember(answer, "access_token");
  const Json* refresh = jsonMember(answer, "refresh_token");
  if (!access || !access->is_string() || !refresh || !refresh->is_string()) {
    done(RefreshOutcome::networkError);
    return;
  }
  QPointer<ApiClient> self(this);
  // Stored for its own login only: the token store drops it when that login has ended
  // by the time this write has its turn.
  whenDone(tokens_.saveRenewal(qstr(access->get<std::string>()), qstr(refresh->get<std::string>()), login),
           [self, done, answer](QFuture<bool> saved) {
             bool stored = false;
             try {
               stored = takeResult(saved);
             } catch (...) {
               done(RefreshOutcome::networkError);
               return;
             }
             if (!stored) {
               app::dlog(QStringLiteral("[api] 续期结果到达时该登录已结束 → 丢弃"));
               done(RefreshOutcome::networkError);
               return;
             }
             // The write may finish after the client is gone. The membership data is then skipped,
             // but the outcome is still passed on.
             if (self) {
               if (const Json* m = jsonMember(answer, "membership")) self->applyMembership(*m);
             }
             done(RefreshOutcome::success);
           });
}

// Takes just a positive JSON integer: 1700000000 is stored, while 0, a negative number, the string
// "1700000000" and the float 1700000000.0 are ignored without an error.
void ApiClient::applyMembership(const Json& membership) {
  const Json* t = jsonMember(membership, "server_time");
  if (!t || !t->is_number_integer()) return;
  const auto v = jsonTruncatedInt(*t);
  if (!v || *v <= 0) return;
  tokens_.saveServerTime(*v);  // not awaited
}

void ApiClient::fireSessionInvalid() {
  if (sessionInvalidLatched_) return;
  // Latched before the handler runs, so a further failure raised from inside it returns at once.
  // The latch closes even when no handler is set, and stays closed until resetSessionInvalid().
  sessionInvalidLatched_ = true;
  if (onSessionInvalid_) onSessionInvalid_();
}

// Leaves the session-invalid latch as it is; re-arming it after a new login is a separate call.
QFuture<void> ApiClient::persistAuth(const AuthResult& result) {
  return tokens_.save(result.accessToken, result.refreshToken, result.userId, result.userUuid);
}

}  // namespace app::api
