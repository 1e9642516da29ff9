// The endpoint methods of ApiClient: one per server route.
#include <QPointer>
#include <QUrl>
#include <QFuture>

#include "app/core/api/api_client.h"
#include "app/core/api/streamed_answer.h"
#include "common/futures.h"

namespace app::api {

using namespace vorlenta::futures;

namespace {

// A missing answer (nullopt) and JSON of another kind, such as a bare list, both throw. The
// reference returned points into `v`, so it holds only while `v` lives.
const Json& requireObject(const std::optional<Json>& v) {
  if (!v || !v->is_object()) throw ApiFormatError("answer is not a JSON object");
  return *v;
}

// The answer object itself, moved out of `v` (answers can be megabytes).
Json takeObject(std::optional<Json>&& v) {
  // The check has to come first: it throws before anything is moved, and it makes the dereference
  // below valid even when the answer was empty.
  requireObject(v);
  return std::move(*v);
}

// The list under `key` of an answer object; [] when absent or null.
Json listMember(const std::optional<Json>& v, const char* key) {
  // A missing list and a malformed one are kept apart: {"devices": null} gives [], while
  // {"devices": 5} throws, as does an answer that is no object at all.
  const Json& obj = requireObject(v);
  const Json* m = jsonMember(obj, key);
  if (!m || m->is_null()) return Json::array();
  if (!m->is_array()) throw ApiFormatError(std::string("answer member is not a list: ") + key);
  return *m;
}

// Builds a request body with its members in the order given. The elements of an initializer_list
// are const, so every value is copied into the object, including a large record list handed in by
// push.
Json object(std::initializer_list<std::pair<const char*, Json>> members) {
  Json o = Json::object();
  for (const auto& [k, v] : members) o[k] = v;
  return o;
}

}  // namespace

// Common path of the plain endpoints: send through request, then let `convert` turn the answer
// into T. A failed request and an exception from `convert` (for instance from requireObject) both
// end as a rejection of the returned future, so converters may simply throw. The callback does not
// use `this`; a converter that needs the client carries its own QPointer.
template <class T, class F>
QFuture<T> ApiClient::call(const QString& method, const QString& path, std::optional<Json> body, bool auth, F convert) {
  auto p = makePromise<T>();
  whenDone(request(method, path, std::move(body), auth), [p, convert](QFuture<std::optional<Json>> f) {
    try {
      std::optional<Json> v = moveResult(f);  // the answer's only reader
      // A void call has no value to resolve with, but its converter still runs first and can still
      // fail the call by throwing.
      if constexpr (std::is_void_v<T>) {
        convert(std::move(v));
        resolve(p);
      } else {
        resolve(p, convert(std::move(v)));
      }
    } catch (...) {
      reject(p, std::current_exception());
    }
  });
  return p->future();
}

namespace {
// With this converter the content of the answer does not matter, even when there is none: only a
// failed request fails the call.
auto ignoreAnswer = [](const std::optional<Json>&) {};
// Takes the answer by value so that the move made in call reaches takeObject without copying the
// JSON.
auto wholeObject = [](std::optional<Json> v) { return takeObject(std::move(v)); };
}  // namespace

// Waits for the device fingerprint, then posts the credentials with `auth` false, since there is
// no session yet. The answer must be an object for AuthResult::fromJson to read.
QFuture<AuthResult> ApiClient::login(const QString& account, const QString& password) {
  auto p = makePromise<AuthResult>();
  // The fingerprint may arrive after the client is destroyed; the QPointer is null by then, and
  // the callback must test it before touching a member.
  QPointer<ApiClient> self(this);
  whenDone(fingerprint_.get(), [self, p, account, password](QFuture<std::optional<QString>> f) {
    if (!self) return;
    std::optional<QString> fp;
    try {
      // A failed lookup is swallowed here: `fp` stays nullopt and the login goes out without
      // "device_id" instead of failing.
      fp = takeResult(f);
    } catch (...) {
    }
    // The one model string fills both "device_model" and "device_name" below.
    const QString name = self->fingerprint_.model();
    Json body = Json::object();
    body["account"] = account.toStdString();
    body["password"] = password.toStdString();
    if (fp) body["device_id"] = fp->toStdString();
    body["platform"] = self->options_.platform.toStdString();
    body["device_model"] = name.toStdString();
    body["device_name"] = name.toStdString();
    // forward ties the outcome of the inner call, value or failure, to the promise whose future
    // the caller already holds.
    forward(self->call<AuthResult>(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/login"), std::move(body), false,
                                   [](const std::optional<Json>& v) { return AuthResult::fromJson(requireObject(v)); }),
            p);
  });
  return p->future();
}

// Two requests in a row: the register answer is ignored, and the AuthResult comes from a normal
// login with the same email and password. If registering succeeds but the login fails, the future
// fails although the account now exists, so repeating the whole call is not the same as repeating
// the login.
QFuture<AuthResult> ApiClient::registerAccount(const QString& email, const QString& password, const QString& code) {
  auto p = makePromise<AuthResult>();
  QPointer<ApiClient> self(this);
  Json body = object({{"email", toJson(email)}, {"password", toJson(password)}, {"code", toJson(code)}});
  whenDone(call<void>(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/register"), std::move(body), false, ignoreAnswer),
           [self, p, email, password](QFuture<void> f) {
             try {
               takeResult(f);
             } catch (...) {
               // Without a registered account there is nothing to log in to, so the first failure
               // goes to the caller unchanged and no second request is sent.
               reject(p, std::current_exception());
               return;
             }
             if (!self) return;
             forward(self->login(email, password), p);
           });
  return p->future();
}

// Like login, goes on without a fingerprint when the lookup fails. The fingerprint travels as
// "device_fp" here, whereas login sends it as "device_id".
QFuture<bool> ApiClient::sendCode(const QString& email, const QString& scene) {
  auto p = makePromise<bool>();
  QPointer<ApiClient> self(this);
  whenDone(fingerprint_.get(), [self, p, email, scene](QFuture<std::optional<QString>> f) {
    if (!self) return;
    std::optional<QString> fp;
    try {
      fp = takeResult(f);
    } catch (...) {
    }
    Json body = object({{"email", toJson(email)}, {"scene", toJson(scene)}});
    if (fp) body["device_fp"] = fp->toStdString();
    forward(self->call<bool>(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/code"), std::move(body), false,
                             [](const std::optional<Json>& v) {
                               // Only a real boolean true counts: {"ok": true} gives true, while
                               // {"ok": 1}, {"ok": "true"}, a missing member or an empty answer
                               // give false and do not fail the call.
                               const Json* ok = v ? jsonMember(*v, "ok") : nullptr;
                               return ok && ok->is_boolean() && ok->get<bool>();
                             }),
            p);
  });
  return p->future();
}

// Sent with `auth` false so that it works without a session; the email and the code are what the
// request offers in place of a token.
QFuture<void> ApiClient::resetPassword(const QString& email, const QString& code, const QString& newPassword) {
  return call<void>(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/reset-password"),
                    object({{"email", toJson(email)}, {"code", toJson(code)}, {"new_password", toJson(newPassword)}}),
                    false, ignoreAnswer);
}

// The order matters: the refresh token is read first because the server logout needs it in its
// body, then the server is told, and the local tokens are cleared last. The returned future
// reports only how the local clearing went.
QFuture<void> ApiClient::logout() {
  auto p = makePromise<void>();
  QPointer<ApiClient> self(this);
  // Shared by both ways out below, so the tokens are cleared whether or not the server was asked.
  // It tests `self` again because the client may go away during the server call.
  auto clearTokens = [self, p] {
    if (!self) return;
    forward(self->tokens_.clear(), p);
  };
  whenDone(tokens_.refreshToken(), [self, clearTokens](QFuture<std::optional<QString>> f) {
    std::optional<QString> token;
    // A token that cannot be read is treated like one that is not there: the server call is
    // skipped and only the local clearing is done.
    try {
      token = takeResult(f);
    } catch (...) {
    }
    if (!self) return;
    if (!token) {
      clearTokens();
      return;
    }
    // Every failure of the server logout is ignored.
    whenDone(self->call<void>(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/logout"),
                              object({{"refresh_token", toJson(*token)}}), false, ignoreAnswer),
             [clearTokens](QFuture<void>) { clearTokens(); });
  });
  return p->future();
}

QFuture<void> ApiClient::changeEmail(const QString& oldEmail, const QString& oldCode, const QString& newEmail,
                                     const QString& newCode) {
  return call<void>(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/change-email"),
                    object({{"old_email", toJson(oldEmail)},
                            {"old_code", toJson(oldCode)},
                            {"new_email", toJson(newEmail)},
                            {"new_code", toJson(newCode)}}),
                    true, ignoreAnswer);
}

QFuture<void> ApiClient::changePassword(const QString& oldPassword, const QString& newPassword) {
  return call<void>(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/change-password"),
                    object({{"old_password", toJson(oldPassword)}, {"new_password", toJson(newPassword)}}), true,
                    ignoreAnswer);
}

// For use without a session: account and password go in the body in place of a token. "device_id"
// is here the numeric id passed in, not the fingerprint as in login; this device's own fingerprint
// is added as "device_fp" when known.
QFuture<void> ApiClient::removeDeviceUnauth(const QString& account, const QString& password, qint64 deviceId) {
  auto p = makePromise<void>();
  QPointer<ApiClient> self(this);
  whenDone(fingerprint_.get(), [self, p, account, password, deviceId](QFuture<std::optional<QString>> f) {
    if (!self) return;
    std::optional<QString> fp;
    try {
      fp = takeResult(f);
    } catch (...) {
    }
    Json body = object({{"account", toJson(account)}, {"password", toJson(password)}, {"device_id", Json(deviceId)}});
    if (fp) body["device_fp"] = fp->toStdString();
    forward(self->call<void>(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/remove-device"), std::move(body),
                             false, ignoreAnswer),
            p);
  });
  return p->future();
}

QFuture<Json> ApiClient::profile() {
  return call<Json>(QStringLiteral("GET"), QStringLiteral("/api/v1/user/profile"), std::nullopt, true, wholeObject);
}

// A nullopt argument leaves its member out of the body, while an empty string is sent as "". With
// nickname "Ann" and no avatar the body is {"nickname": "Ann"}; with neither it is {}.
QFuture<void> ApiClient::updateProfile(const std::optional<QString>& nickname, const std::optional<QString>& avatarUrl) {
  Json body = Json::object();
  if (nickname) body["nickname"] = nickname->toStdString();
  if (avatarUrl) body["avatar_url"] = avatarUrl->toStdString();
  return call<void>(QStringLiteral("PUT"), QStringLiteral("/api/v1/user/profile"), std::move(body), true, ignoreAnswer);
}

QFuture<Json> ApiClient::devices() {
  return call<Json>(QStringLiteral("GET"), QStringLiteral("/api/v1/user/devices"), std::nullopt, true,
                    [](const std::optional<Json>& v) { return listMember(v, "devices"); });
}

QFuture<void> ApiClient::removeDevice(qint64 deviceId) {
  return call<void>(QStringLiteral("DELETE"), QStringLiteral("/api/v1/user/devices/") + QString::number(deviceId),
                    std::nullopt, true, ignoreAnswer);
}

// nullopt means that the server answered but gave no key: the member is absent, null or empty
// text. A failed request or an answer that is no object fails the future instead, so callers can
// tell the two apart.
QFuture<std::optional<QString>> ApiClient::dbKey() {
  return call<std::optional<QString>>(QStringLiteral("GET"), QStringLiteral("/api/v1/user/dbkey"), std::nullopt, true,
                                      [](const std::optional<Json>& v) -> std::optional<QString> {
                                        const Json* k = jsonMember(requireObject(v), "db_key");
                                        if (!k || k->is_null()) return std::nullopt;
                                        const QString text = qstr(vorlenta::json::textForm(*k));
                                        if (text.isEmpty()) return std::nullopt;
                                        return text;
                                      });
}

QFuture<void> ApiClient::cancelDelete() {
  return call<void>(QStringLiteral("POST"), QStringLiteral("/api/v1/user/delete/cancel"), std::nullopt, true,
                    ignoreAnswer);
}

QFuture<Json> ApiClient::publicConfig() {
  // Percent-encoding keeps a space or "&" in the platform name from breaking the query: "a b"
  // becomes "a%20b".
  const QString path = QStringLiteral("/api/v1/config/public?platform=") + QUrl::toPercentEncoding(options_.platform);
  return call<Json>(QStringLiteral("GET"), path, std::nullopt, false, [](const std::optional<Json>& v) {
    const Json& obj = requireObject(v);
    // Accepts a wrapped and a bare answer: {"data": {"x": 1}} gives {"x": 1}, and {"x": 1} is
    // returned as it is. If "data" is no object, the whole answer is returned, "data" included.
    const Json* data = jsonMember(obj, "data");
    if (data && data->is_object()) return *data;
    return obj;
  });
}

QFuture<Json> ApiClient::attachmentTypes() {
  return call<Json>(QStringLiteral("GET"), QStringLiteral("/api/v1/config/attachment-types"), std::nullopt, true,
                    [](const std::optional<Json>& v) { return listMember(v, "types"); });
}

// Unlike the other calls that look up the fingerprint, this one cannot go without it: a failed
// lookup and an empty one both reject with ApiStateError, and nothing is sent. The events are
// copied into the callback because the caller's reference may be gone when it runs.
QFuture<void> ApiClient::reportEvents(const Json& events) {
  auto p = makePromise<void>();
  QPointer<ApiClient> self(this);
  whenDone(fingerprint_.get(), [self, p, events](QFuture<std::optional<QString>> f) {
    if (!self) return;
    std::optional<QString> fp;
    try {
      fp = takeResult(f);
    } catch (...) {
    }
    if (!fp) {
      rejectWith(p, ApiStateError("device fingerprint unavailable"));
      return;
    }
    forward(self->call<void>(QStringLiteral("POST"), QStringLiteral("/api/v1/stats/events"),
                             object({{"device_id", toJson(*fp)}, {"events", events}}), true, ignoreAnswer),
            p);
  });
  return p->future();
}

QFuture<void> ApiClient::sendFeedback(const QString& content) {
  auto p = makePromise<void>();
  QPointer<ApiClient> self(this);
  whenDone(fingerprint_.get(), [self, p, content](QFuture<std::optional<QString>> f) {
    if (!self) return;
    std::optional<QString> fp;
    try {
      fp = takeResult(f);
    } catch (...) {
    }
    Json body = object({{"content", toJson(content)},
                        {"client_version", toJson(self->options_.clientVersion)},
                        {"platform", toJson(self->options_.platform)}});
    // An empty fingerprint is left out as well, which login and sendCode do not check for.
    if (fp && !fp->isEmpty()) body["device_fp"] = fp->toStdString();
    forward(self->call<void>(QStringLiteral("POST"), QStringLiteral("/api/v1/feedback"), std::move(body), true,
                             ignoreAnswer),
            p);
  });
  return p->future();
}

QFuture<Json> ApiClient::pull(qint64 since) {
  QPointer<ApiClient> self(this);
  return call<Json>(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull?since=") + QString::number(since),
                    std::nullopt, true, [self](std::optional<Json> v) {
                      Json obj = takeObject(std::move(v));
                      // Runs before call resolves the promise, so the membership is already
                      // applied when the caller sees the answer. If the client is gone, this step
                      // is skipped and the answer is still delivered.
                      if (const Json* m = jsonMember(obj, "membership"); m && self) self->applyMembership(*m);
                      return obj;
                    });
}

// Unlike pull, hands the answer over without looking at a "membership" member.
QFuture<Json> ApiClient::pullAll() {
  return call<Json>(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull-all"), std::nullopt, true, wholeObject);
}

// Asks the same route as pull but passes a StreamedListAnswer for "entities", which holds the two
// sinks and the answer size limit. It goes to requestImpl directly, because call offers no way to
// pass a stream, and so repeats the conversion and rejection that call would do.
QFuture<Json> ApiClient::pullStreamed(qint64 since, RecordSink onRecord, OversizedSink onOversized) {
  QPointer<ApiClient> self(this);
  auto stream = std::make_shared<StreamedListAnswer>("entities", options_.maxAnswerBytes, std::move(onRecord),
                                                     std::move(onOversized));
  auto p = makePromise<Json>();
  // The callback captures `stream` without using it, which keeps the object and its sinks alive
  // until the request is done.
  whenDone(requestImpl(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull?since=") + QString::number(since),
                       std::nullopt, true, true, stream),
           [self, p, stream](QFuture<std::optional<Json>> f) {
             try {
               Json obj = takeObject(moveResult(f));
               if (const Json* m = jsonMember(obj, "membership"); m && self) self->applyMembership(*m);
               resolve(p, std::move(obj));
             } catch (...) {
               reject(p, std::current_exception());
             }
           });
  return p->future();
}

// Streamed form of pullAll, and like it without the membership step; that is why no QPointer to
// the client is needed here.
QFuture<Json> ApiClient::pullAllStreamed(RecordSink onRecord, OversizedSink onOversized) {
  auto stream = std::make_shared<StreamedListAnswer>("entities", options_.maxAnswerBytes, std::move(onRecord),
                                                     std::move(onOversized));
  auto p = makePromise<Json>();
  whenDone(requestImpl(QStringLiteral("GET"), QStringLiteral("/api/v1/sync/pull-all"), std::nullopt, true, true, stream),
           [p, stream](QFuture<std::optional<Json>> f) {
             try {
               resolve(p, takeObject(moveResult(f)));
             } catch (...) {
               reject(p, std::current_exception());
             }
           });
  return p->future();
}

// The answer is treated as in pull: a "membership" member is applied before the caller gets the
// object.
QFuture<Json> ApiClient::push(const Json& records) {
  QPointer<ApiClient> self(this);
  return call<Json>(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/push"), object({{"entities", records}}), true,
                    [self](std::optional<Json> v) {
                      Json obj = takeObject(std::move(v));
                      if (const Json* m = jsonMember(obj, "membership"); m && self) self->applyMembership(*m);
                      return obj;
                    });
}

QFuture<Json> ApiClient::syncManifest(const Json& entries) {
  return call<Json>(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/manifest"), object({{"entities", entries}}),
                    true, wholeObject);
}

// One call covers one entity type; ids of different types need separate calls.
QFuture<Json> ApiClient::confirmDelete(const Json& entityIds, const QString& entityType) {
  return call<Json>(QStringLiteral("POST"), QStringLiteral("/api/v1/sync/confirm-delete"),
                    object({{"entity_type", toJson(entityType)}, {"entity_ids", entityIds}}), true, wholeObject);
}

// First step of an upload. The pieces then go through uploadChunk and uploadComplete ends it, both
// naming the upload by its upload id rather than by the hash.
QFuture<Json> ApiClient::uploadInit(const QString& sha256, qint64 size, const QString& filename) {
  return call<Json>(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/init"),
                    object({{"sha256", toJson(sha256)}, {"size", Json(size)}, {"filename", toJson(filename)}}), true,
                    wholeObject);
}

QFuture<Json> ApiClient::uploadComplete(const QString& uploadId) {
  return call<Json>(QStringLiteral("POST"), QStringLiteral("/api/v1/attachments/upload/complete"),
                    object({{"upload_id", toJson(uploadId)}}), true, wholeObject);
}

QFuture<void> ApiClient::deleteAttachment(const QString& uuid) {
  // The reference is put into the path unescaped, so it must be checked before the path is built.
  // A bad one gives a future that has already failed, and no request is made.
  if (!isSafeReference(uuid)) {
    return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(ApiStateError("invalid attachment reference")));
  }
  return call<void>(QStringLiteral("DELETE"), QStringLiteral("/api/v1/attachments/") + uuid, std::nullopt, true,
                    ignoreAnswer);
}

}  // namespace app::api
