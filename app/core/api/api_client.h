#pragma once
// ApiClient: the one HTTP client of the API server.
//
// Every server call of the app goes through it. The transport core (`request`) builds
// the headers, sends JSON, enforces the time limit, maps answers and failures to a value
// or an ApiException, renews an expired access token (one renewal shared by all callers,
// then one repeat per caller) and raises the session-invalid signal once until re-armed.
// The endpoint methods sit on top of it; two of them (chunk upload, ranged download)
// are raw transfers with their own rules.
//
// Rules worth knowing:
// - Renewal and the session-invalid signal only follow a call that actually sent an
//   access token: an anonymous call answered 401 (or "account banned") logs nobody out.
// - A renewal belongs to the login whose token was refused (TokenStore::login()): its
//   answer is dropped once that login has ended (logout, another login), and so is a
//   401 or an "account banned" heard for an ended login. Neither the renewed tokens nor
//   the session-invalid signal ever reach the login that followed; the caller gets its
//   401 (ApiException), and a repeat is only sent with the token of its own login.
// - Every future returned here belongs to its caller alone (a QFuture takes one
//   continuation).
// - Failures: ApiException (status 0 = no answer), ApiFormatError (an answer below 400
//   that is not JSON, nested too deeply or not of the expected shape, or any answer
//   longer than maxAnswerBytes), ApiTransportError (raw transfers), ApiStateError (the
//   call could not be made).
// - Answer bodies are decoded on a worker thread; results still arrive on the main thread.
// - Nothing of a request or an answer (headers, bodies, tokens, passwords) is logged.
//
// Names: `register` is registerAccount (a C++ keyword); private helpers drop their
// leading underscore (request, tryRefresh, RefreshOutcome).

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QFuture>
#include <QPromise>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/api_limits.h"
#include "app/core/api/api_errors.h"
#include "app/core/api/api_json.h"
#include "app/core/api/auth_result.h"
#include "app/core/api/token_store.h"
#include "app/core/device/device_fingerprint.h"

class QNetworkReply;
class QNetworkRequest;

namespace app::api {

class StreamedListAnswer;

struct ApiClientOptions {
  QString baseUrl;               // empty: defaultApiBaseUrl()
  int requestTimeoutMs = 60'000;  // a whole JSON exchange, answer body included
  int transferTimeoutMs = 600'000;  // a whole chunk upload or ranged download, answer body included
  QString platform;              // empty: this build's platform string ("linux")
  QString clientVersion;         // empty: the build's version
  // The longest answer of a JSON exchange, counting its status line and headers with
  // the body (a chunk upload's answer too); a longer one is refused
  // (ApiFormatError) as soon as its declared length or the bytes received pass it.
  qint64 maxAnswerBytes = vorlenta::net::kMaxApiAnswerBytes;
  // A streamed pull or pull-all (pullStreamed) as a whole: its body may not pass
  // maxStreamBytes and the exchange may not last longer than streamTimeoutMs, however
  // the bytes come. Sized for the largest real account (hundreds of MB).
  int streamTimeoutMs = 30 * 60 * 1000;
  qint64 maxStreamBytes = qint64(2) * 1024 * 1024 * 1024;
};

enum class RefreshOutcome { success, sessionInvalid, networkError };
QString refreshOutcomeName(RefreshOutcome o);  // "_RefreshOutcome.success" ...

// The result of a ranged download: how many bytes went into the file, and where they
// start (0 for a whole file, the asked offset for a tail or for "nothing left").
struct DownloadResult {
  int status = 0;                   // 200, 206 or 416
  qint64 bytesWritten = 0;
  qint64 startOffset = 0;
  std::optional<qint64> totalSize;  // the total after "/" of Content-Range, when given
  // The SHA-256 (32 bytes) of the whole file when the answer declares one
  // ("Repr-Digest: sha-256=:<base64>:").
  std::optional<QByteArray> sha256;
};

class ApiClient : public QObject {
  Q_OBJECT

 public:
  ApiClient(TokenStore& tokens, device::DeviceFingerprint& fingerprint, ApiClientOptions options = {},
            QObject* parent = nullptr);
  ~ApiClient() override;

  const QString& baseUrl() const { return baseUrl_; }
  const ApiClientOptions& options() const { return options_; }

  // ---- transport ----------------------------------------------------------------

  // One call: `method` is GET, POST, PUT, PATCH or DELETE (anything else is sent as GET).
  // The value is the decoded answer (object, list or scalar), nullopt for an empty body.
  QFuture<std::optional<Json>> request(const QString& method, const QString& path,
                                       std::optional<Json> body = std::nullopt, bool auth = true,
                                       bool retry = true);

  // Joins the token renewal that is running, or starts one.
  QFuture<RefreshOutcome> tryRefresh();

  // Hands a positive integer "server_time" of a membership object to the token store.
  void applyMembership(const Json& membership);

  // The session-invalid handler (the auth controller's forced logout) and its latch.
  void setOnSessionInvalid(std::function<void()> handler) { onSessionInvalid_ = std::move(handler); }
  void fireSessionInvalid();
  void resetSessionInvalid() { sessionInvalidLatched_ = false; }
  bool sessionInvalidLatched() const { return sessionInvalidLatched_; }

  // Stores a login: tokens, user id and user uuid.
  QFuture<void> persistAuth(const AuthResult& result);

  // Test builds only: trust these CA certificates in addition to the system's. There is
  // no other way to relax certificate checking.
  void addTrustedCaForTests(const QList<QSslCertificate>& certificates);

  // ---- endpoints ----------------------------------------------------------------

  QFuture<AuthResult> login(const QString& account, const QString& password);
  // Registers, then logs in with the same e-mail and password.
  QFuture<AuthResult> registerAccount(const QString& email, const QString& password, const QString& code);
  // True only when the answer's "ok" is the JSON value true.
  QFuture<bool> sendCode(const QString& email, const QString& scene);
  QFuture<void> resetPassword(const QString& email, const QString& code, const QString& newPassword);
  // Tells the server (failures ignored) when a refresh token is stored, then clears the
  // token store.
  QFuture<void> logout();
  QFuture<void> changeEmail(const QString& oldEmail, const QString& oldCode, const QString& newEmail,
                            const QString& newCode);
  QFuture<void> changePassword(const QString& oldPassword, const QString& newPassword);
  QFuture<void> removeDeviceUnauth(const QString& account, const QString& password, qint64 deviceId);

  QFuture<Json> profile();  // the answer object
  QFuture<void> updateProfile(const std::optional<QString>& nickname, const std::optional<QString>& avatarUrl);
  QFuture<Json> devices();  // the "devices" list ([] when absent or null)
  QFuture<void> removeDevice(qint64 deviceId);
  QFuture<std::optional<QString>> dbKey();  // nullopt when absent, null or empty
  QFuture<void> cancelDelete();

  QFuture<Json> publicConfig();     // "data" when it is an object, else the whole answer
  QFuture<Json> attachmentTypes();  // the "types" list ([] when absent or null)
  // Fails with ApiStateError("device fingerprint unavailable") without a fingerprint.
  QFuture<void> reportEvents(const Json& events);
  QFuture<void> sendFeedback(const QString& content);

  QFuture<Json> pull(qint64 since);  // applies "membership"
  QFuture<Json> pullAll();
  // The same answers read as a stream: each element of "entities" goes, as its own JSON
  // text, to `onRecord` on a worker thread (one at a time, in order) instead of into
  // the result, which holds the rest of the answer ("entities" left an empty list). The
  // rest and each record are capped (maxAnswerBytes); the whole body by maxStreamBytes
  // and the whole exchange by streamTimeoutMs; besides, the time limit counts from the
  // last bytes received. The body is read as UTF-8. A failure of `onRecord` fails the
  // call with its error at once (the rest of the answer is not read). A record past the
  // cap goes to `onOversized` (its first bytes and its length) when given, and the
  // answer goes on; without it, it fails the call.
  using RecordSink = std::function<void(std::string&& record)>;
  using OversizedSink = std::function<void(std::string&& head, std::size_t length)>;
  QFuture<Json> pullStreamed(qint64 since, RecordSink onRecord,
                             OversizedSink onOversized = {});  // applies "membership"
  QFuture<Json> pullAllStreamed(RecordSink onRecord, OversizedSink onOversized = {});
  QFuture<Json> push(const Json& records);  // applies "membership"
  QFuture<Json> syncManifest(const Json& entries);
  QFuture<Json> confirmDelete(const Json& entityIds, const QString& entityType);

  QFuture<Json> uploadInit(const QString& sha256, qint64 size, const QString& filename);
  // Raw multipart POST of one chunk; no renewal, no session check.
  QFuture<void> uploadChunk(const QByteArray& bytes, int index, const QString& uploadId);
  QFuture<Json> uploadComplete(const QString& uploadId);
  // Raw ranged GET streamed into `partFile`: 200 rewrites it from the start, 206 writes
  // the tail at `offset` (the file must hold at least `offset` bytes), 416 leaves it
  // alone. Any other status: ApiException{status, "下载失败"}. A broken transfer fails
  // with ApiTransportError and keeps what was written. The file may not pass
  // `maxFileBytes` (the body from where it starts in the file): an answer declaring more
  // is refused, one whose bytes run past it is broken off there; either fails with
  // ApiFormatError and the part file is removed. The whole exchange, however the bytes
  // come, is bounded by transferTimeoutMs.
  QFuture<DownloadResult> downloadAttachmentRange(const QString& uuid, qint64 offset, const QString& partFile,
                                                  qint64 maxFileBytes);
  QFuture<void> deleteAttachment(const QString& uuid);

  // Attachment references that may be put into a URL path.
  static bool isSafeReference(const QString& ref);

 private:
  struct RequestHeaders {
    QList<QPair<QByteArray, QByteArray>> list;
    bool accessTokenSent = false;
    quint64 login = 0;  // the login the access token belongs to
  };
  // The repeat of a request after its login's renewal: sent only with a token of that
  // login; otherwise `loginEnded` fails the repeat's promise with the first answer's failure.
  struct Repeat {
    quint64 login = 0;
    std::function<void(std::shared_ptr<QPromise<std::optional<Json>>>)> loginEnded;
  };
  // One renewal and the callers waiting for it.
  struct RefreshFlight {
    quint64 login = 0;
    std::vector<std::function<void(RefreshOutcome)>> waiters;
  };
  struct RawReply {
    bool answered = false;  // false: no (complete) answer
    bool timedOut = false;
    bool tooLarge = false;  // the answer passed maxAnswerBytes and was broken off
    bool stopped = false;   // a streamed answer's taker failed; reading ended
    QString failure;        // the transport failure's text (no request data)
    int status = 0;
    QByteArray body;
    QByteArray contentType;
  };

  // How far Qt's HTTP thread may read an answer ahead of the client.
  static constexpr qint64 kReadBufferBytes = 64 * 1024;

  // The body of an answer, read as it arrives, up to a cap.
  struct CappedBody {
    QByteArray bytes;
    bool tooLarge = false;  // the answer passed the cap (or declared more); it was aborted
  };
  static std::shared_ptr<CappedBody> collectBody(QNetworkReply* reply, qint64 cap);
  // Reads what `reply` holds into `body` (aborting the reply past `cap`).
  static void takeRest(QNetworkReply* reply, CappedBody& body, qint64 cap);

  QFuture<std::optional<Json>> requestImpl(const QString& method, const QString& path, std::optional<Json> body,
                                           bool auth, bool retry, std::shared_ptr<StreamedListAnswer> stream,
                                           std::optional<Repeat> repeat = std::nullopt);
  void buildHeaders(bool auth, std::function<void(RequestHeaders)> done);
  QNetworkRequest makeRequest(const QString& path, const QList<QPair<QByteArray, QByteArray>>& headers) const;
  // One JSON exchange (HttpExchange): the whole answer, status line and headers
  // included, within maxAnswerBytes and the time limit.
  void sendCollect(const QString& path, const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& verb,
                   const QByteArray& body, bool hasBody, int timeoutMs, std::function<void(RawReply)> done,
                   std::shared_ptr<StreamedListAnswer> stream = nullptr);
  // The renewal for `login` (joined or started); a login that has ended gets
  // networkError at once.
  void joinRefresh(quint64 login, std::function<void(RefreshOutcome)> done);
  void doRefresh(quint64 login, std::function<void(RefreshOutcome)> done);
  void sendRefresh(const QString& refreshToken, quint64 login, std::function<void(RefreshOutcome)> done);
  void takeRefreshAnswer(Json answer, quint64 login, std::function<void(RefreshOutcome)> done);
  // Whether `login` is still the stored login; otherwise logs that `what` was dropped.
  bool loginStillCurrent(quint64 login, const char* what) const;

  // Runs a JSON call and hands its value to `convert`, whose result (or exception)
  // completes the returned future.
  template <class T, class F>
  QFuture<T> call(const QString& method, const QString& path, std::optional<Json> body, bool auth, F convert);

  // Every call still running when the client goes is settled: the promises that only
  // the transport completes (JSON request, token renewal, chunk upload, ranged download)
  // fail with ApiStateError, the promises built on them follow. The failures are
  // delivered from the event loop once the client is gone, so no continuation runs
  // inside the destructor or finds a half-destroyed client.
  template <class T>
  void track(const std::shared_ptr<QPromise<T>>& p) {
    if (pending_.size() >= 64) {
      std::erase_if(pending_, [](const auto& f) { return !f(); });
    }
    pending_.push_back([w = std::weak_ptr<QPromise<T>>(p)]() -> std::function<void()> {
      auto promise = w.lock();
      if (!promise || promise->future().isFinished()) return {};
      return [promise] {
        if (promise->future().isFinished()) return;
        promise->setException(std::make_exception_ptr(ApiStateError("the API client was shut down")));
        promise->finish();
      };
    });
  }
  // Each entry answers the settling of its promise, or nothing when it is done.
  std::vector<std::function<std::function<void()>()>> pending_;

  TokenStore& tokens_;
  device::DeviceFingerprint& fingerprint_;
  ApiClientOptions options_;
  QString baseUrl_;
  QNetworkAccessManager* nam_;
  QSslConfiguration ssl_;

  // The renewal of the current login, if one runs. A renewal of an ended login may
  // still be on its way; it no longer holds the slot.
  std::shared_ptr<RefreshFlight> refresh_;
  bool sessionInvalidLatched_ = false;
  std::function<void()> onSessionInvalid_;
};

// Error fields read from an error answer's body, in the documented order, stopping at
// the first member of the wrong kind. `status` is copied into the result.
ApiException errorFromBody(int status, const QByteArray& body, const QByteArray& contentType);

// The body as UTF-8 text (converted from the answer's charset when it names another).
QByteArray bodyAsUtf8(const QByteArray& body, const QByteArray& contentType);

}  // namespace app::api
